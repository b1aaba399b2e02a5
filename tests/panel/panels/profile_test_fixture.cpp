/*
 * Builds the device model and the profile documents that the profile tests run on, and reads back
 * what the code under test did. A test starts the device first, then puts documents on a simulated
 * C: drive, which is the "C" directory below the fixture's folder. The document builders only join
 * strings, while every file goes through one write helper. Profile writers return the path as the
 * panel would spell it, with drive letter and backslashes, not the host path. Device writes and
 * debug lines are filtered copies of logs kept by the base fixture and the machine.
 */
#include "tests/panel/panels/profile_test_fixture.h"

#include <filesystem>
#include <fstream>

#include "panel/markup/profile_control.h"
#include "platform/kernel/debug_print.h"

namespace profile_test {

namespace {

std::string ProfileTestModel(ULONG defaultPlayback) {
    // Only the three playback endpoints consult this, so an id of 4 or 0 gives a model with no
    // default playback endpoint.
    const auto mark = [&](ULONG id) { return id == defaultPlayback ? " default" : ""; };
    std::string model = "orvanta-headset-model 1\ndevice F1A0 0220\n";
    // The speaker: equaliser, environment and virtual speaker pages.
    model += std::string("endpoint 1 1 0 1") + mark(kSpeakerId) +
             "\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_00\"\nname \"Speakers\"\n"
             "features 7,0,0,0,0,0,0\nformat 8 16 48000\n"
             "property Enable_EQ_GFX int 0\nproperty EQ_Slider1 int 0\nproperty EQ_Slider2 int 0\n"
             "property Enable_RFX_GFX int 0\nproperty RFX_ENVIRONMENT int 0\nproperty Enable_SS_LFX int 0\n"
             "property SS_LF_ANGLE int 30\nproperty HWEQBassControl float 0\nproperty HWEQTrebleControl float 0\n"
             "property VolumeControl float 0 key int\nproperty DeviceSpecificControl int 0\n"
             "property DevChannelNumControl int 8\nproperty DevSampleRateControl int 48000\n"
             "property DevBitDepthControl int 16\nproperty OutputTerminalTypeControl int 1 key int\n"
             "keyed OutputTerminalTypeControl 2 3\n";
    // The headphone starts with its equaliser and virtual speaker on, unlike the speaker, so a
    // test can tell which endpoint a value came from.
    model += std::string("endpoint 2 7 0 1") + mark(kHeadphoneId) +
             "\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_01\"\nname \"Headphones\"\n"
             "features 7,0,0,0,0,0,0\nformat 2 16 48000\n"
             "property Enable_EQ_GFX int 1\nproperty EQ_Slider1 int 5\nproperty Enable_RFX_GFX int 0\n"
             "property Enable_SS_LFX int 1\nproperty DevChannelNumControl int 2\n";
    model += std::string("endpoint 3 4 0 1") + mark(kSpdifId) +
             "\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_02\"\nname \"SPDIF\"\n"
             "features 4,0,0,0,0,0,0\nformat 2 16 48000\n"
             "property Enable_EQ_GFX int 0\nproperty DevChannelNumControl int 2\n"
             "property DevSampleRateControl int 48000\nproperty DevBitDepthControl int 16\n";
    // The microphone is the default whatever the argument, as capture has a default of its own.
    model += "endpoint 4 2 1 1 default\ndeviceid \"usb\\vid_f1a0&pid_0220&mi_03\"\nname \"Microphone\"\n"
             "features 0,0,0,0,0,0,0\nformat 1 16 48000\n";
    return model;
}

}  // namespace

// The arguments go in unescaped, so a quote, ampersand or angle bracket must already be written as
// an XML entity.
std::string ProfileProperty(const std::string& name, const std::string& value, const std::string& args) {
    return "<Property Name=\"" + name + "\" Value=\"" + value + "\" UIName=\"\" ValueType=\"\" Args=\"" + args +
           "\" ArgsType=\"\" />";
}

std::string ProfileDocumentText(std::initializer_list<std::pair<std::string, std::string>> endpoints) {
    std::string text = "<Profile Name=\"UserDefine\">";
    for (const auto& [kind, body] : endpoints) {
        // Any kind outside these four is written as playback: "Mic" gives "In", "Speakers" gives
        // "Out".
        const bool capture = kind == "Mic" || kind == "Line" || kind == "DesktopMic" || kind == "StereoMix";
        text += "<Endpoint Name=\"" + kind + "\" DataFlow=\"" + (capture ? "In" : "Out") + "\">" + body + "</Endpoint>";
    }
    return text + "</Profile>";
}

void ProfileFixture::StartProfileDevice(ULONG defaultPlayback) {
    // A failed ASSERT leaves only this function; the calling test runs on unless it checks for a
    // fatal failure.
    ASSERT_NE(StartDevice(ProfileTestModel(defaultPlayback)), nullptr);
}

void ProfileFixture::WriteMachineFile(const std::string& path, const std::string& text) {
    const std::filesystem::path file = folder_ / "C" / path;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // caller loads it. Binary mode keeps line ends as given.
    std::ofstream(file, std::ios::binary) << text;
}

XmlTree ProfileFixture::ReadDocumentTree(const std::string& document) {
    struct Keep final : IProfileControllerListener {
        XmlTree tree;
        // The tree takes ownership of the root, which therefore outlives the load.
        void OnDocumentLoaded(IXmlObject* root) override { tree.reset(root); }
        void OnParseError(LPCWSTR) override {}
    } keep;
    // Each call overwrites the same file, so only the latest document is there to read.
    WriteMachineFile("ProgramData/Orvanta/tree.xml", document);
    CProfileControl::GetInstance()->SetListener(&keep);
    CProfileControl::GetInstance()->Load(u"C:\\ProgramData\\Orvanta\\tree.xml");
    // The tree is a member of a local, which a return does not move implicitly, hence the explicit
    // move. After a parse error it is still null.
    return std::move(keep.tree);
}

bool ProfileFixture::MachineFileExists(const std::string& path) const {
    return std::filesystem::exists(folder_ / "C" / path);
}

std::u16string ProfileFixture::WriteBuiltIn(const std::string& stem, const std::string& document,
                                            const std::string& entry) {
    const std::string folder = "Program Files/Orvanta/profile/default/";
    WriteMachineFile(folder + stem + ".profile", document);
    if (!entry.empty()) WriteMachineFile(folder + stem + ".kvl", entry);
    const std::string path = "C:\\Program Files\\Orvanta\\profile\\default\\" + stem + ".profile";
    // Widens char by char, which is right only for ASCII names.
    return std::u16string(path.begin(), path.end());
}

std::u16string ProfileFixture::WriteUserProfile(const std::string& typeName, const std::string& stem,
                                                const std::string& document, const std::string& entry) {
    const std::string folder = "ProgramData/Orvanta/Profile/" + typeName + "/";
    WriteMachineFile(folder + stem + ".profile", document);
    // An empty entry skips the second file but does not delete one left by an earlier call with
    // the same stem.
    if (!entry.empty()) WriteMachineFile(folder + stem + ".kvl", entry);
    const std::string path = "C:\\ProgramData\\Orvanta\\Profile\\" + typeName + "\\" + stem + ".profile";
    return std::u16string(path.begin(), path.end());
}

std::vector<std::string> ProfileFixture::Writes(const std::set<std::string>& names) {
    std::vector<std::string> writes;
    for (std::string& write : DeviceWrites(true)) {
        const size_t colon = write.find(':');
        // Takes the text between the first colon and the last equals sign: in "1:EQ_Slider1=0"
        // these are at 1 and 12, so 10 characters from 2 give "EQ_Slider1".
        const std::string name = write.substr(colon + 1, write.rfind('=') - colon - 1);
        if (names.empty() || names.contains(name)) writes.push_back(std::move(write));
    }
    return writes;
}

std::vector<std::string> ProfileFixture::DebugLines(const std::string& part) {
    auto& debug = machine_.Get<kernel::DebugOutput>();
    std::vector<std::string> lines;
    for (const kernel::DebugOutput::Message& line : debug.Messages())
        if (line.text.find(part) != std::string::npos) lines.push_back(line.text);
    // Lines that did not match are dropped too, so look for several parts with one call and an
    // empty part, which matches every line.
    debug.Clear();
    return lines;
}

}  // namespace profile_test
