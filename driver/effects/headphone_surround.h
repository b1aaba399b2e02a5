#pragma once
// CHeadphoneSurround: the control layer of the headphone virtualiser that the
// Ulvo unit runs on its wet path. It keeps a headphone set and a speaker set
// of room, angle and variant, turns the active set into the virtualiser's
// room and angle codes, and folds the input to stereo when it is disabled or
// has no virtualiser.
//
// The core makes its virtualiser (CHeadphoneSurroundApp, tag "USHP") when
// constructed. A setter of the active set hands it the room and
// ActiveAngleCode, and the mode and crosstalk setters its crosstalk angle (0
// in headphone mode). Without a virtualiser setters only store, SetFormat
// answers -1 and Process folds; so does a virtualiser that cannot run the
// format (a rate of factor other than 1 or 2, or memory it could not have):
// SetFormat then answers 0 and the core folds until a format runs.
// Setters come from the property path and unit initialisation
// (PASSIVE_LEVEL); Process runs under the unit's spin lock at
// DISPATCH_LEVEL and never allocates.
#include "driver/adapter/pool_object.h"
#include "driver/virtualizer/headphonefir.h"
#include "platform/portcls/ks_types.h"

class CHeadphoneSurround : public CPoolObject {
public:
    CHeadphoneSurround();
    // The owner releases the core through this deleting destructor.
    virtual ~CHeadphoneSurround();
    CHeadphoneSurround(const CHeadphoneSurround&) = delete;
    CHeadphoneSurround& operator=(const CHeadphoneSurround&) = delete;

    void SetEnable(ULONG enable);
    // Switches the crosstalk stage with the mode; the newly active set's room
    // and angle are not re-applied (the owner sets them after a change).
    void SetSpeakerMode(ULONG speakerMode);
    // Selection 0 ... 4 -> 5, 10, 15, 20, 30 degrees; any other value is kept
    // as given. The stage runs only in speaker mode.
    void SetCtcAngle(ULONG selection);
    // Each setter stores; the set applies only while its mode is active.
    void SetHeadphoneRoom(ULONG room);
    void SetHeadphoneAngle(ULONG selection);
    void SetHeadphoneVariant(ULONG variant);
    void SetSpeakerRoom(ULONG room);
    void SetSpeakerAngle(ULONG selection);
    void SetSpeakerVariant(ULONG variant);

    ULONG GetSpeakerMode() const { return speakerMode_; }
    ULONG GetHeadphoneRoom() const { return headphoneRoom_; }
    ULONG GetHeadphoneVariant() const { return headphoneVariant_; }
    ULONG GetSpeakerRoom() const { return speakerRoom_; }
    ULONG GetSpeakerVariant() const { return speakerVariant_; }
    ULONG GetCtcAngle() const { return ctcAngle_; }
    ULONG GetChannelCount() const { return channelCount_; }
    // The angle code of the set of the current mode.
    LONG ActiveAngleCode() const;

    // Keeps the stream's channel count (1 ... 8; another count is refused
    // with -1 and the old one kept) and formats the virtualiser for the
    // stream's rate, 8 inputs and the count as outputs: its answer (1 when it
    // runs, 0 when it cannot); -1 without a virtualiser.
    int SetFormat(const WAVEFORMATEX& format);
    // In place on eight channel buffers (channels 3 to 5 are read whatever
    // the count); the stereo result is in channels 0 and 1, rendered by the
    // virtualiser (one device block and its filters later) when enabled and
    // it runs, else folded.
    void Process(float* const* channels, ULONG frames);

    // The virtualiser's angle code for a variant flag and an angle
    // selection; -1 for a selection outside the table.
    static LONG AngleCode(ULONG variant, ULONG selection);
    static ULONG CtcAngleDegrees(ULONG selection);

    // Null when it could not be made.
    const CHeadphoneSurroundApp* Virtualiser() const { return virtualiser_; }
    // Enabled and the virtualiser runs the current format.
    bool Renders() const { return enable_ != 0 && virtualiserRuns_; }

private:
    void Fold(float* const* channels, ULONG frames) const;
    void ApplyHeadphoneSet();
    void ApplySpeakerSet();
    void ApplyCtcAngle();

    CHeadphoneSurroundApp* virtualiser_ = nullptr;
    bool virtualiserRuns_ = false;  // the last SetFormat ran

    ULONG speakerMode_ = 0;
    ULONG enable_ = 0;  // the virtualiser renders only while set
    ULONG speakerRoom_ = 1;
    ULONG headphoneRoom_ = 1;
    ULONG speakerAngle_ = 40;
    ULONG headphoneAngle_ = 40;
    ULONG ctcAngle_ = 20;  // degrees
    ULONG speakerVariant_ = 0;
    ULONG headphoneVariant_ = 0;
    ULONG channelCount_ = 8;
};
