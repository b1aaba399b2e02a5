#pragma once
// The main window's master controls as the tests of every control that
// works them see them (the main window's own, the tray popup's): a main
// window with the master slider, the mute and the quick switches; the cases
// of the all-muted rule, how a recording driver instance holds them, and the
// writes one toggle makes.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/recording_driver_instance.h"

namespace shell_test {

// "MainWindow.kvl": the side panels, "SpeakerVol", "SpeakerMute", the three
// quick switches and the content area.
inline std::string MasterControlsMainWindow() {
    return "<Window Name=\"MainWindow\" Width=\"400\" Height=\"300\">"
           "<Canvas Name=\"PanelStatus\" Left=\"300\" Top=\"0\" Width=\"100\" Height=\"100\"/>"
           "<Canvas Name=\"PanelProfile\" Left=\"300\" Top=\"0\" Width=\"100\" Height=\"100\" "
           "Visibility=\"Hidden\"/>"
           "<Slider Name=\"SpeakerVol\" Left=\"0\" Top=\"200\" Width=\"100\" Height=\"16\" "
           "Orientation=\"Horizontal\" Minimum=\"0\" Maximum=\"100\"/>"
           "<Button Name=\"SpeakerMute\" Left=\"100\" Top=\"200\" Width=\"20\" Height=\"20\"/>"
           "<Button Name=\"EnableSmartVol\" Left=\"120\" Top=\"200\" Width=\"20\" Height=\"20\"/>"
           "<Button Name=\"EnableGX\" Left=\"140\" Top=\"200\" Width=\"20\" Height=\"20\"/>"
           "<Button Name=\"EnableENC\" Left=\"160\" Top=\"200\" Width=\"20\" Height=\"20\"/>"
           "<Embed Name=\"FrameContent\" Left=\"50\" Top=\"0\" Width=\"250\" Height=\"200\"/>"
           "</Window>";
}

struct OutputMuteCase {
    const char* name;
    std::map<LONG, LONG> mutes;  // type -> MuteControl; types missing have no endpoint
    std::set<std::u16string> unreadable;
    bool allMuted;
};

// Only an absent endpoint counts as muted; a refused read does not.
inline const OutputMuteCase kOutputMuteCases[] = {
    {"only a headphone, muted", {{7, 1}}, {}, true},
    {"only a headphone, not muted", {{7, 0}}, {}, false},
    {"headphone muted, speaker not", {{7, 1}, {1, 0}}, {}, false},
    {"every type muted", {{1, 1}, {7, 1}, {4, 1}, {12, 1}, {13, 1}}, {}, true},
    {"every present type muted, the others absent", {{7, 1}, {13, 1}}, {}, true},
    {"a mute that cannot be read counts as not muted", {{7, 1}}, {u"MuteControl"}, false},
    {"no output endpoint at all", {}, {}, true},
};

inline void PlantOutputMutes(shell_fake::RecordingDriverInstance& driver, const OutputMuteCase& row) {
    driver.byType.clear();
    for (const auto& [type, mute] : row.mutes) driver.byType[type][u"MuteControl"] = mute;
    driver.unreadableByType = row.unreadable;
}

// One toggle's writes to `state`, in the mute's write order.
inline std::vector<std::string> OutputMuteWrites(int state) {
    std::vector<std::string> writes;
    for (LONG type : {1, 12, 7, 4, 13})
        writes.push_back("SetByType " + std::to_string(type) + " MuteControl=" + std::to_string(state));
    return writes;
}

}  // namespace shell_test
