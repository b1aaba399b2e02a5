#pragma once
// CHeadphoneSurround: the control layer of the headphone virtualiser that the
// Ulvo unit runs on its wet path. It keeps a headphone set and a speaker set
// of room, angle and variant, turns the active set into the virtualiser's
// room and angle codes, and folds the input to stereo when it is disabled or
// has no virtualiser.
//
// The virtualiser (driver/virtualizer) is not built yet. Until it joins,
// the core behaves as when the virtualiser cannot be made: setters only
// store, SetFormat answers -1 and Process folds. With it, a setter of the
// active set hands the virtualiser the room and ActiveAngleCode, and the mode
// and crosstalk setters its crosstalk angle (0 in headphone mode).
// Setters come from the property path and unit initialisation
// (PASSIVE_LEVEL); Process runs under the unit's spin lock at
// DISPATCH_LEVEL and never allocates.
#include "driver/adapter/pool_object.h"
#include "platform/portcls/ks_types.h"

class CHeadphoneSurround : public CPoolObject {
public:
    CHeadphoneSurround() = default;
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
    // and the old one kept); -1 without a virtualiser.
    int SetFormat(const WAVEFORMATEX& format);
    // In place on eight channel buffers (channels 3 to 5 are read whatever
    // the count); the stereo result is in channels 0 and 1.
    void Process(float* const* channels, ULONG frames);

    // The virtualiser's angle code for a variant flag and an angle
    // selection; -1 for a selection outside the table.
    static LONG AngleCode(ULONG variant, ULONG selection);
    static ULONG CtcAngleDegrees(ULONG selection);

private:
    void Fold(float* const* channels, ULONG frames) const;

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
