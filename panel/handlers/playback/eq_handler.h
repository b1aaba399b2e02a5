#pragma once
// CEQHandler: the ten-band equaliser page of an output endpoint: the switch
// "Enable_EQ_GFX", the bands "EQ_Slider1".."EQ_Slider10" in whole dB, twelve
// built-in presets and the user's own profiles, kept in a file per endpoint
// family (headset and S/PDIF-out pages share one). A slider move writes its
// band at once, reports it and re-matches the presets.
//
// UI thread only. The factory makes one of the five endpoint subclasses
// below; each names itself and loads its user profiles.
#include <cstdint>
#include <optional>
#include <string>

#include "panel/handlers/playback/eq_profile_file.h"
#include "panel/shell/base_handler.h"

class IEQHandler {
public:
    // Toggles the switch; 1 on success, 0 on failure.
    virtual int Enable() = 0;
    // Writes the band truncated toward zero and keeps `gain` unrounded; 1 on
    // success. Reports nothing: callers do.
    virtual int SetBand(int band, float gain) = 0;
    // Writes a built-in preset's ten bands, reporting each; always 0.
    virtual int SelectPreset(int row) = 0;
    virtual int ApplyUserProfile(int index) = 0;
    virtual int DeleteUserProfile(int index) = 0;
    virtual int SaveUserProfile() = 0;

protected:
    ~IEQHandler() = default;
};

class CEQHandler : public CBaseHandler, public IEQHandler {
public:
    static constexpr int kPresetCount = 12;
    static constexpr int kUserDefined = 12;

    // IEQHandler
    int Enable() override;
    int SetBand(int band, float gain) override;
    int SelectPreset(int row) override;
    // Applies the list's profile at `index` unless the bands are within 0.03
    // of it already; 0 always.
    int ApplyUserProfile(int index) override;
    // 1 after a deletion (or without a list), 0 after a message.
    int DeleteUserProfile(int index) override;
    // 1 when saved (or without a name box), 0 when a message stopped it.
    int SaveUserProfile() override;

    // The first built-in preset within 0.05 dB of every band, else 12.
    static int MatchPreset(const eq_profiles::Gains& bands);
    void ReadState();
    void UpdateControls(bool sliders, bool presets, bool profileControls);

    void RefreshPage() override;
    // The switch first; with the device's switch off nothing else counts.
    bool IsModified() override;
    BOOL Click(LPCWSTR name) override;
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;
    void SelectionChanged(LPCWSTR name, int index) override;

    // Writes the switch off and flat bands on the type's first endpoint
    // when its switch cannot be read.
    static void InitEndpointDefaults(LONG endpointType);

    int GetPresetIndex() const { return presetIndex_; }
    int GetEnabled() const { return enabled_; }
    const eq_profiles::Gains& GetBands() const { return bands_; }
    const eq_profiles::ProfileMap& GetProfiles() const { return profiles_; }
    const std::u16string& GetUserFilePath() const { return userFilePath_; }
    int GetSelectedProfile() const { return selectedProfile_; }

protected:
    // Sets the handler name and loads the user profiles of that name's file.
    explicit CEQHandler(const char16_t* handlerName);

private:
    enum class Message { LoadError, ContentSameAsPreset, Invalid, NameSameAsPreset, SameSettings, OverwriteQuestion,
                         SaveError, DeleteError };

    static const char16_t* PresetButton(int row);
    static const char16_t* BandProperty(int band);
    void UpdateProfileControls();
    // Checks the matched preset's button and enables the buttons with the
    // switch. `onlyChanged`: the buttons are taken to show what this handler
    // last set on them, in the same tree, and only those whose check or
    // enabling differs are touched (a slider step changes two at most).
    void UpdatePresetButtons(bool onlyChanged);
    void LoadUserProfiles();
    // Rewrites the file from the map (beside it, then renamed over it);
    // false when the file could not be replaced.
    bool SaveUserProfiles();
    // A failed rewrite: the map and the list go back to what the file holds.
    void RestoreProfiles(eq_profiles::ProfileMap previous);
    void StoreSelectedProfile();
    INT_PTR ShowMessage(Message message);
    std::u16string KeyGroup() const;
    void ReportBand(int band);
    bool IsValidProfileName(const std::u16string& name);
    bool NameIsPresetCaption(const std::u16string& name);
    bool MatchesSavedProfile() const;
    void ClearNameBox();

    int enabled_ = 0;
    eq_profiles::Gains bands_{};
    int presetIndex_ = kUserDefined;
    int selectedProfile_ = 0;
    std::u16string userFilePath_;
    eq_profiles::ProfileMap profiles_;
    // The file was refused when it was read: it is kept aside as "<file>.bad"
    // before it is first rewritten.
    bool keepRefusedFile_ = false;
    // What the preset buttons were last set to, and in which tree.
    struct PresetButtonsShown {
        CLayerWnd* window = nullptr;
        uint64_t treeVersion = 0;
        int presetIndex = kUserDefined;
        bool enabled = false;
    };
    std::optional<PresetButtonsShown> presetButtonsShown_;
};

class CSpeakerEQHandler final : public CEQHandler { public: CSpeakerEQHandler() : CEQHandler(u"SpeakerEQHandler") {} };
class CSpeakerQuarterEQHandler final : public CEQHandler { public: CSpeakerQuarterEQHandler() : CEQHandler(u"SpeakerQuarterEQHandler") {} };
class CHeadPhoneEQHandler final : public CEQHandler { public: CHeadPhoneEQHandler() : CEQHandler(u"HeadPhoneEQHandler") {} };
class CHeadsetEQHandler final : public CEQHandler { public: CHeadsetEQHandler() : CEQHandler(u"HeadsetEQHandler") {} };
class CSPDIFOutEQHandler final : public CEQHandler { public: CSPDIFOutEQHandler() : CEQHandler(u"SPDIFOutEQHandler") {} };
