#pragma once
// CVirtualHandler: the speaker shifter page. The user places the eight
// virtual speakers of a multichannel stream around the listener on the
// speaker panel ("PanelVSRoom"): each speaker has an angle in whole degrees
// and a distance, and the distance fixes the speaker's level in dB, which
// the device converts both ways (two queries). Speakers are dragged one at
// a time, turned together by dragging one, or turned continuously
// clockwise or counter-clockwise by the panel itself; two buttons step every
// level by 1 dB and a reset puts every speaker back.
//
// The rotation mode is remembered in four local flags ("__Clockwise" ...),
// never sent to the device; a turning rotation writes the angles to the
// first active endpoint of the page's endpoint type.
//
// Every call, the panel's rotation steps and a held level button's repeats
// included, comes on the UI thread (the panel and the repeat button tick
// through the window's queue). The lock still guards the two loops that
// write several channels, so that one is never interleaved with the other.
#include <mutex>
#include <optional>

#include "panel/shell/base_handler.h"
#include "panel/shell/speaker_rotation.h"

class CPanelVirtualSpeaker;

class IVirtualHandler {
public:
    // Toggles the shifter; 1.
    virtual int Enable() = 0;
    // 0 Manual, 1 Clockwise, 2 CounterClockwise, 3 WiseArround; 0.
    virtual int SetRotationMode(int mode) = 0;
    // Every speaker back to its default angle and to -4 dB; 1.
    virtual int Reset() = 0;
    // Every level +1 dB / -1 dB; 0.
    virtual int LevelUp() = 0;
    virtual int LevelDown() = 0;
    // One speaker (angle in radians, radius ratio); 1.
    virtual int PlaceSpeaker(int channel, float angle, float ratio, int redraw) = 0;
    // 1.
    virtual int ToggleChannelCopy() = 0;

protected:
    ~IVirtualHandler() = default;
};

namespace speaker_shifter {

constexpr int kChannelCount = 8;
constexpr int kMinimumLevel = -13;
constexpr int kMaximumLevel = 4;
constexpr int kResetLevel = -4;
constexpr int kMinimumDistance = 19;

// One channel of the page, in the panel's speaker order.
struct Channel {
    const char16_t* angle;
    const char16_t* distance;
    const char16_t* levelBar;
    const char16_t* levelText;
    int defaultDegrees;
};
extern const Channel kChannels[kChannelCount];

// A panel angle (radians, float) in whole degrees, exactly as stored angles
// have always been made: t = trunc(a x -57.3) in double, then
// ((180 - t) rem 360) - 180. Below -pi the result falls under -180.
int AngleToDegrees(float angle);
// Any whole degree folded into -180..179, the device's range.
int FoldDegrees(int degrees);
// What the page writes for a panel angle: both of the above.
int WrittenDegrees(float angle);
float DegreesToAngle(int degrees);
float DistanceToRatio(int distance);
// trunc(ratio x 50) in single precision, at least 19.
int RatioToDistance(float ratio);

}  // namespace speaker_shifter

class CVirtualHandler : public CBaseHandler, public IVirtualHandler, public ISpeakerRotationPage {
public:
    ~CVirtualHandler() override = default;

    // IHandler
    void RefreshPage() override;
    void StopSpeakerTest() override { StopRotation(0, 0); }
    // The page stays alive while hidden: its panel keeps its rotation.
    bool KeepPageCached() override { return true; }
    bool IsModified() override;
    bool IsElementEnabled(LPCWSTR name) override;

    // IVirtualHandler
    int Enable() override;
    int SetRotationMode(int mode) override;
    int Reset() override;
    int LevelUp() override;
    int LevelDown() override;
    int PlaceSpeaker(int channel, float angle, float ratio, int redraw) override;
    int ToggleChannelCopy() override;

    // ISpeakerRotationPage
    void StopRotation(int ignored, int persist) override;

    // Listeners: the click answers 1; the panel's calls.
    BOOL Click(LPCWSTR name) override;
    BOOL SpeakerMoved(int index, float angle, float ratio, int flag) override { return OnSpeakerMoved(index, angle, ratio, flag); }
    BOOL SpeakersRotated(const float* positions, int flag) override { return OnSpeakersRotated(positions, flag); }
    void RotationStep() override { OnRotationStep(); }
    int OnSpeakerMoved(int channel, float angle, float ratio, int redraw);
    int OnSpeakersRotated(const float* speakers, int redraw);
    void OnRotationStep();

    int IsShifterEnabled();
    void SetShifterEnabled(int on);
    void UpdateRoomPanel(int redrawPanel);
    void UpdateEnableState(int syncSwitch);
    void CheckRotationButton(int redraw);
    void StepAllLevels(int step);
    void ResetSpeakers();
    // The level of a distance, 0 when the query fails.
    int GetLevelByDistance(int distance);
    // The distance of a level on the current endpoint, 0 when the query fails.
    static int GetDistanceByLevel(int level);

    // Writes the family's defaults on the first active endpoint of the type
    // when its switch cannot be read there.
    static void InitEndpointDefaults(LONG endpointType);

    LONG EndpointType() const { return endpointType_; }
    // True when no one holds the lock (asked from another thread).
    bool LockIsFree();

protected:
    CVirtualHandler(const char16_t* handlerName, LONG endpointType);

private:
    CPanelVirtualSpeaker* Panel() const;
    int PanelMode() const;
    void ShowLevel(int channel, int level, BOOL redraw);
    void InvalidateWindow();

    // Re-entrant, as a critical section is.
    std::recursive_mutex lock_;
    const LONG endpointType_;
};

class CSpeakerVirtualHandler final : public CVirtualHandler { public: CSpeakerVirtualHandler() : CVirtualHandler(u"SpeakerVirtualHandler", 1) {} };
class CSpeakerQuarterVirtualHandler final : public CVirtualHandler { public: CSpeakerQuarterVirtualHandler() : CVirtualHandler(u"SpeakerQuarterVirtualHandler", 12) {} };
class CHeadPhoneVirtualHandler final : public CVirtualHandler { public: CHeadPhoneVirtualHandler() : CVirtualHandler(u"HeadPhoneVirtualHandler", 7) {} };
class CSPDIFOutVirtualHandler final : public CVirtualHandler { public: CSPDIFOutVirtualHandler() : CVirtualHandler(u"SPDIFOutVirtualHandler", 4) {} };
class CHeadsetVirtualHandler final : public CVirtualHandler { public: CHeadsetVirtualHandler() : CVirtualHandler(u"HeadsetVirtualHandler", 13) {} };
