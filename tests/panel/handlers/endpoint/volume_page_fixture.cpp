/*
 * Builds the two texts a volume page test runs on, a device model and the page markup, and reads
 * back the results from both sides. The model gives each endpoint a block of properties whose
 * fraction and dB views are coupled, so a write to one view shows in the other. The markup carries
 * the control names and channel tags the handlers look up. Level and SetLevel reach the device
 * past the page, while SliderPos, BoxText and the other control readers see what the page shows,
 * so a test can let the two differ.
 */
#include "tests/panel/handlers/endpoint/volume_page_fixture.h"

#include <cstdio>

#include "panel/skin/layer_wnd.h"
#include "platform/base/text_conversion.h"

namespace volume_test {

namespace {

// %g drops trailing zeros, so -40 is written "-40" and a half "0.5", short forms like those the
// tests compare device levels with.
std::string VolText(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

// The id also becomes the last digit of the device id's mi_0 part, so it has to stay a single
// digit. Direction is 0 for outputs and 1 for inputs. Property lines appended after this block
// belong to this endpoint.
std::string VolEndpoint(int id, int type, int direction, bool isDefault, unsigned features) {
    const std::string tail = std::to_string(id);
    return "endpoint " + tail + " " + std::to_string(type) + " " + std::to_string(direction) + " 1" +
           (isDefault ? " default" : "") + "\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_0" + tail + "\"\nfeatures " +
           std::to_string(features) + ",0,0,0,0,0,0\nformat 2 16 44100\n";
}

// The tag is the channel number, with -1 for the master. Positions run from 0 to 100, a hundred
// times the device's fraction.
std::string VolSlider(const char* name, int tag, int left) {
    return std::string("<Slider Name=\"") + name + "\" Tag=\"" + std::to_string(tag) + "\" Left=\"" +
           std::to_string(left) + "\" Top=\"10\" Width=\"20\" Height=\"100\" Orientation=\"Vertical\" "
           "Minimum=\"0\" Maximum=\"100\"/>";
}
std::string VolBox(const char* name, int left, int top = 120) {
    return std::string("<TextBox Name=\"") + name + "\" Left=\"" + std::to_string(left) + "\" Top=\"" +
           std::to_string(top) + "\" Width=\"50\" Height=\"20\" IsNumberOnly=\"True\"/>";
}
// `extra` goes in directly after the last attribute, so it has to begin with a space, as the
// listen box's tag does.
std::string VolCheck(const char* name, int left, int top, const std::string& extra = "") {
    return std::string("<CheckBox Name=\"") + name + "\" Left=\"" + std::to_string(left) + "\" Top=\"" +
           std::to_string(top) + "\" Width=\"20\" Height=\"20\"" + extra + "/>";
}

}  // namespace

std::string VolumeLevels(const std::string& prefix, int channels, float lower, float upper, float start) {
    const std::string scalar = prefix + "VolumeScalarControl", dB = prefix + "VolumeControl";
    const std::string low = "Get" + prefix + "MinVol", high = "Get" + prefix + "MaxVol";
    // The starting dB is placed linearly in the range so that both views agree from the start: -40
    // + 0.5 * (6 - -40) = -17.
    const std::string startdB = VolText(lower + start * (upper - lower));
    // The closing "levels" line ties the four properties together by name. With the prefix "AA"
    // these are AAVolumeScalarControl, AAVolumeControl, GetAAMinVol and GetAAMaxVol.
    return "property " + scalar + " float " + VolText(start) + " key int\nproperty " + dB + " float " + startdB +
           " key int\nproperty " + low + " float " + VolText(lower) + " readonly\nproperty " + high + " float " +
           VolText(upper) + " readonly\nlevels " + scalar + " " + dB + " " + low + " " + high + " " +
           std::to_string(channels) + "\n";
}

// The endpoint ids have to match the kVol constants of the header, since the tests address the
// device by them.
std::string VolumeDeviceModel(const VolumeModelOptions& options) {
    std::string model = "orvanta-headset-model 1\ndevice F1A0 0220\n";
    model += VolEndpoint(1, 7, 0, true, 0) + VolumeLevels("", 2, -40, 6, 0.5f) + "property MuteControl int 0\n";
    model += VolEndpoint(2, 2, 1, true, options.micFeatures) + VolumeLevels("", options.micChannels, -20, 30, 0.5f) +
             "property MuteControl int 0\nproperty Enable_AEC_LFX int 0\nproperty Enable_MICARRAY_LFX int 0\n"
             "property Enable_NOISEREDUCTION_LFX int 0\nproperty Enable_ENC_LFX int 0\n";
    // Has to come before the speaker's endpoint line, or the second set would land on the speaker.
    if (options.micAA) model += VolumeLevels("AA", 2, -10, 20, 0.5f) + "property AAMuteControl int 0\n";
    // The speaker has levels for 8 channels whatever the options say. `speakerChannels` changes
    // just the count reported by DevChannelNumControl.
    model += VolEndpoint(3, 1, 0, false, 0) + VolumeLevels("", 8, -60, 0, 0.5f) +
             "property MuteControl int 0\nproperty DevChannelNumControl int " + std::to_string(options.speakerChannels) +
             "\nproperty DeviceSpecificControl int 0 key int\n";
    // Both sets start at 5 dB, -20 + 25 and -10 + 15, so their starting dB texts do not tell them
    // apart.
    model += VolEndpoint(4, 3, 1, false, 0) + VolumeLevels("", 2, -20, 30, 0.5f) + VolumeLevels("AA", 2, -10, 20, 0.5f) +
             "property MuteControl int 0\nproperty AAMuteControl int 0\n";
    model += VolEndpoint(5, 4, 0, false, 0) + VolumeLevels("", 2, -40, 0, 0.5f) + "property MuteControl int 0\n";
    model += VolEndpoint(6, 104, 1, false, 0) + VolumeLevels("", 2, -40, 0, 0.5f) + "property MuteControl int 0\n";
    return model;
}

// The second group repeats the first with AA names and the same tags 0 and 1, so a slider's tag
// alone does not say which level set it moves.
std::string VolumePageMarkup(const std::string& listenTag) {
    std::string markup = "<Canvas Name=\"MainGroup\" Left=\"20\" Top=\"20\" Width=\"150\" Height=\"300\">" +
                         VolSlider("LeftChannel", 0, 10) + VolSlider("RightChannel", 1, 60) + VolBox("LdB", 0) +
                         VolBox("RdB", 60) + VolCheck("Balance", 40, 150) + VolCheck("Mute", 40, 180) + "</Canvas>";
    markup += "<Canvas Name=\"AAGroup\" Left=\"220\" Top=\"20\" Width=\"150\" Height=\"300\">" +
              VolSlider("AALeft", 0, 10) + VolSlider("AARight", 1, 60) + VolBox("AALdB", 0) + VolBox("AARdB", 60) +
              VolCheck("AABalance", 40, 150) + VolCheck("AAMute", 40, 180) + "</Canvas>";
    markup += VolCheck("ListenToDevice", 400, 20, " Tag=\"" + listenTag + "\"") + VolCheck("SpeakerMute", 400, 60);
    return markup;
}

std::string SpeakerPageMarkup() {
    std::string markup = VolSlider("MasterVol", -1, 0) + VolBox("MasterdB", 0, 120) + VolCheck("BtnMute", 0, 150) +
                         "<RadioButton Name=\"BtnDeviceSpecificControlHP\" GroupName=\"Jack\" Left=\"0\" Top=\"180\" "
                         "Width=\"20\" Height=\"20\"/><RadioButton Name=\"BtnDeviceSpecificControlRCA\" "
                         "GroupName=\"Jack\" Left=\"0\" Top=\"210\" Width=\"20\" Height=\"20\"/>";
    // Each row is one group: canvas, two sliders, their two dB boxes and the link box. The row's
    // place fixes the channels, so reordering rows would change the tags.
    const char* groups[4][6] = {{"FrontChannels", "FrontLeft", "FrontRight", "LFdB", "RFdB", "FrontBalance"},
                                {"RearChannels", "RearLeft", "RearRight", "LBdB", "RBdB", "RearBalance"},
                                {"CWChannels", "CWLeft", "CWRight", "CdB", "WdB", "CWBalance"},
                                {"SideChannels", "SideLeft", "SideRight", "LSdB", "RSdB", "SideBalance"}};
    for (int i = 0; i < 4; ++i) {
        // Group i takes tags 2i and 2i + 1, so the side pair gets 6 and 7. The canvases start at
        // 80, 200, 320 and 440, and their width of 110 leaves a gap of 10.
        markup += std::string("<Canvas Name=\"") + groups[i][0] + "\" Left=\"" + std::to_string(80 + 120 * i) +
                  "\" Top=\"10\" Width=\"110\" Height=\"200\">" + VolSlider(groups[i][1], 2 * i, 10) +
                  VolSlider(groups[i][2], 2 * i + 1, 60) + VolBox(groups[i][3], 0) + VolBox(groups[i][4], 55) +
                  VolCheck(groups[i][5], 40, 150) + "</Canvas>";
    }
    return markup;
}

// A channel's value is addressed as the property name, "@" and the channel, such as
// "VolumeControl@0".
std::string VolumePageTest::Level(ULONG endpoint, const char* property, int channel) {
    const std::string name = std::string(property) + "@" + std::to_string(channel);
    return DeviceValue(endpoint, base::Utf8ToUtf16(name).c_str());
}

// Writes to the device without telling the page, which shows the new level after its next read.
void VolumePageTest::SetLevel(ULONG endpoint, const char* property, int channel, const char* text) {
    const std::string name = std::string(property) + "@" + std::to_string(channel);
    SetDeviceValue(endpoint, base::Utf8ToUtf16(name).c_str(), base::Utf8ToUtf16(text).c_str());
}

float VolumePageTest::SliderPos(const char16_t* name) const {
    auto* slider = dynamic_cast<IxSkinSlider*>(Control(name));
    // -1 lies outside the slider's 0 to 100, so a missing slider cannot match an expected
    // position.
    return slider != nullptr ? slider->GetPos() : -1.0f;
}

std::u16string VolumePageTest::BoxText(const char16_t* name) const {
    auto* box = dynamic_cast<IxSkinTextBox*>(Control(name));
    // Sets a missing box apart from an empty one.
    return box != nullptr ? box->GetText() : u"<none>";
}

// A missing control also reads as unchecked, so a false result alone does not prove that the box
// exists. Enabled and Shown answer the same way.
bool VolumePageTest::Checked(const char16_t* name) const {
    auto* button = dynamic_cast<IxSkinButton*>(Control(name));
    return button != nullptr && button->GetCheck() != FALSE;
}

bool VolumePageTest::Enabled(const char16_t* name) const {
    CxSkinCtrl* control = Control(name);
    return control != nullptr && control->IsEnabled(FALSE) != FALSE;
}

bool VolumePageTest::Shown(const char16_t* name) const {
    CxSkinCtrl* control = Control(name);
    return control != nullptr && control->IsVisible() != FALSE;
}

// The rectangle stays all zero when there is no such control.
RECT VolumePageTest::RectOf(const char16_t* name) const {
    RECT rect{};
    if (CxSkinCtrl* control = Control(name)) control->GetRect(&rect);
    return rect;
}

size_t VolumePageTest::WritesOf(const std::string& property) {
    size_t count = 0;
    // The name has to start the entry and be followed by "=", so counting VolumeControl leaves out
    // AAVolumeControl and VolumeScalarControl.
    for (const std::string& write : DeviceWrites())
        if (write.rfind(property + "=", 0) == 0) ++count;
    return count;
}

}  // namespace volume_test
