// The profile document as the writer saves it over the real driver
// instance and the configuration stand-in: the bytes for a speaker and a
// headphone default endpoint (pages only where the device offers them,
// properties in table order with six attributes, "%f" with Args 0 for
// floats, "%ld" else, panel-local names under UIName, no volume, mute or
// balance), a read that fails or answers no number left out, and an
// endpoint that is not active written as the root alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "panel/markup/profile_control.h"
#include "panel/panels/profile_adding_dlg_handler.h"
#include "tests/fakes/effect_page_fixture.h"

namespace effect_test {
namespace {

// Records nothing: the writer only needs a listener to set.
class SilentProfileListener final : public IProfileControllerListener {
public:
    void OnDocumentLoaded(IXmlObject* root) override {
        if (root != nullptr) root->Release();
    }
    void OnParseError(LPCWSTR) override {}
};

// One playback endpoint of `type`, the default one, offering the equaliser
// and the virtual speaker pages (and the setting page by its channels);
// the properties the table names for it, some left out so their reads fail.
std::string WriterModel(int type, int state) {
    std::string model = "orvanta-headset-model 1\ndevice F1A0 0220\n";
    model += "endpoint 1 " + std::to_string(type) + " 0 " + std::to_string(state) +
             " default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Out\"\n"
             "features 5,0,0,0,0,0,0\nformat 8 16 44100\n"
             "property MuteControl int 1\nproperty VolumeControl float -10\nproperty VolumeScalarControl float 0.5\n"
             "property GetMinVol float -40 readonly\nproperty GetMaxVol float 0 readonly\n"
             "property Enable_SMART_VOLUME_GFX int 1\nproperty AGCControl int 0\n"
             "property DevChannelNumControl int 8\nproperty DevSampleRateControl int 48000\n"
             "property DevBitDepthControl int 16\n"
             "property HWEQBassControl float -3\nproperty HWEQTrebleControl float 2.5\n"
             "property Enable_EQ_GFX int 1\n";
    for (int band = 1; band <= 10; ++band)
        model += "property EQ_Slider" + std::to_string(band) + " int " + std::to_string(band - 4) + "\n";
    model += "property Enable_SS_LFX int 0\nproperty SS_LF_ANGLE int 30\nproperty Enable_Channel_COPY_LFX int 1\n";
    return model;
}

std::string WriterProperty(const std::string& name, const std::string& value, const std::string& uiName = "",
                           const std::string& args = "") {
    return "      <Property Name=\"" + name + "\" Value=\"" + value + "\" UIName=\"" + uiName +
           "\" ValueType=\"\" Args=\"" + args + "\" ArgsType=\"\" />\n";
}

// What the model above gives for an endpoint whose pages are named with
// `prefix`: pages in the order the table first names their Category, the
// equaliser's integers as "%ld", the tone levels as "%f" with Args 0, the
// speaker page's rotation flags from the panel's own store.
std::string WriterExpected(const std::string& kind, const std::string& prefix) {
    std::string text = "<Profile Name=\"UserDefine\">\n  <Endpoint Name=\"" + kind + "\" DataFlow=\"Out\">\n";
    text += "    <ApoEffect Name=\"" + prefix + "Vol\">\n" + WriterProperty("Enable_SMART_VOLUME_GFX", "1") +
            WriterProperty("AGCControl", "0") + "    </ApoEffect>\n";
    text += "    <ApoEffect Name=\"" + prefix + "Setting\">\n" + WriterProperty("DevChannelNumControl", "8");
    text += "    </ApoEffect>\n";
    text += "    <ApoEffect Name=\"" + prefix + "HWEQ\">\n" + WriterProperty("HWEQBassControl", "-3.000000", "", "0") +
            WriterProperty("HWEQTrebleControl", "2.500000", "", "0") + "    </ApoEffect>\n";
    text += "    <ApoEffect Name=\"" + prefix + "SamplingRate\">\n" + WriterProperty("DevSampleRateControl", "48000") +
            WriterProperty("DevBitDepthControl", "16") + "    </ApoEffect>\n";
    text += "    <ApoEffect Name=\"" + prefix + "EQ\">\n" + WriterProperty("Enable_EQ_GFX", "1");
    for (int band = 1; band <= 10; ++band)
        text += WriterProperty("EQ_Slider" + std::to_string(band), std::to_string(band - 4));
    text += "    </ApoEffect>\n";
    text += "    <ApoEffect Name=\"" + prefix + "Virtual\">\n" + WriterProperty("Enable_SS_LFX", "0") +
            WriterProperty("SS_LF_ANGLE", "30") + WriterProperty("Enable_Channel_COPY_LFX", "1");
    for (const char* flag : {"__WiseArround", "__CounterClockwise", "__Clockwise", "__Manual"})
        text += WriterProperty("", "0", flag);
    text += "    </ApoEffect>\n  </Endpoint>\n</Profile>\n";
    return text;
}

class ProfileWriterTest : public EffectPageFixture {
protected:
    ~ProfileWriterTest() override {
        if (CProfileControl* profiles = CProfileControl::GetInstance()) profiles->Release();
    }
    // Writes the document and answers its bytes ("" when the save failed).
    std::string Write() {
        const int saved = CProfileAddingDlgHandler::WriteProfileDocument(&listener_, u"C:\\ProgramData\\Orvanta\\w.profile");
        if (saved != 1) return "";
        std::ifstream file(folder_ / "C" / "ProgramData" / "Orvanta" / "w.profile", std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    SilentProfileListener listener_;
};

TEST_F(ProfileWriterTest, ASpeakerDocumentHoldsItsOfferedPagesInTableOrder) {
    ASSERT_NE(StartDevice(WriterModel(1, 1)), nullptr);
    EXPECT_EQ(Write(), WriterExpected("Speakers", "Speaker"));
}

TEST_F(ProfileWriterTest, AHeadphoneDocumentIsNamedHeadphoneWithHeadPhonePages) {
    ASSERT_NE(StartDevice(WriterModel(7, 1)), nullptr);
    EXPECT_EQ(Write(), WriterExpected("Headphone", "HeadPhone"));
}

TEST_F(ProfileWriterTest, ALevelThatIsNoNumberIsLeftOutAsAFailedRead) {
    ASSERT_NE(StartDevice(WriterModel(1, 1)), nullptr);
    for (const char16_t* text : {u"nan", u"inf", u"-inf"}) {
        SetDeviceValue(1, u"HWEQBassControl", text);
        std::string expected = WriterExpected("Speakers", "Speaker");
        const std::string bass = WriterProperty("HWEQBassControl", "-3.000000", "", "0");
        expected.erase(expected.find(bass), bass.size());
        EXPECT_EQ(Write(), expected);
    }
}

// Volume and mute are never stored, yet their page is opened: with the
// page's other properties unreadable it stays, empty.
TEST_F(ProfileWriterTest, TheVolumePageStandsEmptyWithoutVolumeOrMute) {
    std::string model = WriterModel(1, 1);
    for (const std::string line : {"property Enable_SMART_VOLUME_GFX int 1\n", "property AGCControl int 0\n"})
        model.erase(model.find(line), line.size());
    ASSERT_NE(StartDevice(model), nullptr);
    std::string expected = WriterExpected("Speakers", "Speaker");
    const size_t page = expected.find("    <ApoEffect Name=\"SpeakerVol\">");
    const size_t next = expected.find("    <ApoEffect Name=\"SpeakerSetting\">");
    expected.replace(page, next - page, "    <ApoEffect Name=\"SpeakerVol\" />\n");
    EXPECT_EQ(Write(), expected);
}

TEST_F(ProfileWriterTest, AnEndpointThatIsNotActiveLeavesTheRootAlone) {
    ASSERT_NE(StartDevice(WriterModel(1, 4)), nullptr);
    EXPECT_EQ(Write(), "<Profile Name=\"UserDefine\" >\n</Profile>\n");
}

}  // namespace
}  // namespace effect_test
