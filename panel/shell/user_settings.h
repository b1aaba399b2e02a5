#pragma once
// The panel's settings record: section "Setting" of "setting.ini" in the
// app-data folder, read once at start-up and written back at exit and after
// the settings dialogs change it. Users read and change the fields directly.
// The same file holds the lighting section, which the device layer keeps on
// its own; a save leaves it as it was.
#include <string>

class CUserSettings {
public:
    // Sets the defaults (`defaultLanguage` for "MultiLanguage"), then Load.
    // `iniPath` is the full path of "setting.ini".
    CUserSettings(std::u16string iniPath, std::u16string defaultLanguage);

    // Reads the section: a text key that is missing or empty keeps the
    // field's default; at most 99 characters are taken.
    void Load();
    // Writes every text key whose field is not empty and every number key as
    // decimal text; the noise-cancellation prompt flag is never written. The
    // whole section goes to a copy of the file in the same folder that
    // replaces the old file in one rename: false when the file was not
    // written, and then it is byte for byte as it was.
    bool Save();
    // A change shows or takes away the main window's tray icon; taking it
    // away while the main window is hidden brings the window back (nothing
    // else would reach it). Then the field takes the value.
    void SetSystemTray(int value);

    std::u16string GetMultiLanguage() const { return multiLanguage; }
    std::u16string GetLastAPOName() const { return lastAPOName; }
    std::u16string GetAudioDevice() const { return audioDevice; }
    std::u16string GetSkin() const { return skin; }
    const std::u16string& IniPath() const { return iniPath_; }

    std::u16string audioDevice;
    std::u16string asioDriver;  // kept and written back only
    std::u16string multiLanguage;
    std::u16string skin = u"Lumivane";
    int uiTransparent = 1;
    int systemTray = 1;
    int welcomeMsg = 1;
    int encPrompt = 1;  // shown again at every start: never stored
    int micInListenToDevice = 0;
    int lineInListenToDevice = 0;
    int auxInListenToDevice = 0;
    std::u16string lastAPOName;
    int eqIndex = 0;
    int quarterEqIndex = 0;

private:
    bool WriteSection(const std::u16string& path) const;

    std::u16string iniPath_;
};
