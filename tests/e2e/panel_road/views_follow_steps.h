#pragma once
// One road through three views that follow a change made elsewhere, the
// same headless and on the X screen: a user equaliser setting saved shows
// its name in the list; the main window's master slider at its right end
// shows on the headphone volume page; a swatch's colour shows in the red,
// green and blue boxes. A picture is taken at each point; on the X screen
// each waits for its go-ahead file before the road goes on.
#include <filesystem>
#include <string>

namespace views_follow {

// The pictures, in the road's order; each is also the golden's stem.
inline constexpr const char* kShots[] = {"views_eq", "views_master", "views_colour"};

// setting.ini of a panel that has welcomed its user and lights the headset
// with a steady colour.
inline constexpr const char* kSettings =
    "[Setting]\r\nWelcomeMsg=0\r\n[LED_Configuration]\r\nLED_Status=1\r\nLED_Mode=0\r\nLED_ArrarySize=128\r\n"
    "LED_Millisecond=60\r\nLED_TableRed=10\r\nLED_TableGreen=20\r\nLED_TableBlue=30\r\n";

inline std::filesystem::path ShotPath(const std::filesystem::path& folder, const char* shot) {
    return folder / (std::string(shot) + ".png");
}
inline std::filesystem::path GoAheadPath(const std::filesystem::path& folder, const char* shot) {
    return folder / (std::string(shot) + ".done");
}

// The script: pictures in `folder`, each followed by an await of its
// go-ahead file when `awaitEach`.
inline std::string Script(const std::filesystem::path& folder, bool awaitEach) {
    const char* const parts[] = {
        ("page HeadPhoneEQ\nclick BtnEnableEQ\nclick BtnRock\nslide Hz1K 5\nclick EQProfileName\ntype Road mix\n"
         "click BtnSave\nwait 200\n"),
        "page HeadPhoneVol\nwait 200\nslide SpeakerVol 100\nwait 200\n",
        "page PanelLEDLight\nwait 200\nclick Color04\nwait 200\n",
    };
    std::string script = "wait 600\n";
    for (size_t i = 0; i < std::size(kShots); ++i) {
        script += parts[i];
        script += "snapshot " + ShotPath(folder, kShots[i]).string() + "\n";
        if (awaitEach) script += "await " + GoAheadPath(folder, kShots[i]).string() + "\n";
    }
    return script + "exit\n";
}

}  // namespace views_follow
