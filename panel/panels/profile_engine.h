#pragma once
// The profile engine: turns profile documents into device writes, keeps a
// comparable copy of every loaded profile, decides which one equals the
// device (the current profile, or "P_UD" when none does), follows single
// changes and finds properties changed behind the panel's back. It works on
// the default playback endpoint through the application's driver instance,
// looked up afresh by every operation (none: every operation does nothing).
//
// UI thread only: the engine belongs to the thread that made it, and a call
// from any other thread is refused (logged, nothing read or written).
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panel/panels/profile_record.h"

class IDriverInstance;

enum class ProfileWalkMode { Apply, Collect };
// Which endpoints an apply walk writes: the default playback endpoint's
// only (a selection), or every endpoint the document names (the factory
// default).
enum class ApplyScope { DefaultPlayback, AllEndpoints };

class ProfileEngine {
public:
    using Profiles = std::map<std::u16string, std::unique_ptr<ProfileRecord>>;

    // `defaultDeviceChanged` tells the main window that a default endpoint
    // was written (its private message "default device changed").
    explicit ProfileEngine(std::function<void()> defaultDeviceChanged);
    ProfileEngine(const ProfileEngine&) = delete;
    ProfileEngine& operator=(const ProfileEngine&) = delete;

    Profiles& LoadedProfiles() { return profiles_; }
    const Profiles& LoadedProfiles() const { return profiles_; }
    const std::u16string& CurrentProfileName() const { return current_; }
    void SetCurrentProfileName(std::u16string name) { current_ = std::move(name); }

    // Reads the document into a new record listed under `key` (a record
    // already listed there is freed first); the record owns the tree.
    void ListDocument(const std::u16string& key, IXmlObject* root);
    // Switches reset, the document's values of the default playback
    // endpoint written where they differ, then the format; the pending
    // default-endpoint list starts empty. False without a driver instance.
    bool ApplyProfile(const ProfileRecord& record);
    // One apply walk over the tree (it stays the caller's), then the format
    // values it met are forgotten: they belong to the endpoint just walked.
    void ApplyDocument(IXmlObject* root, ApplyScope scope);

    // The steps, public for their tests.
    void WalkProfileDocument(IXmlObject* node, ProfileWalkMode mode, ProfileRecord* record, ApplyScope scope);
    void ResetEnableSwitches(LONG mask);
    void ApplyDeviceFormat(LONG endpointType);
    void AddMissingSwitches(ProfileRecord& record) const;
    bool IsSwitchOn(const ProfileRecord& record, const std::u16string& typeName, const std::u16string& name) const;
    // 1 when every page of every present endpoint of the document is
    // supported (with an empty key only the endpoints are looked at).
    bool WalkApoEffects(IXmlObject* node, const std::u16string& key);

    bool MatchesDeviceState(const ProfileRecord& record);
    // The first loaded profile, in key order, that equals the device, or "P_UD".
    std::u16string FindMatchingProfile();
    // False when a shown, available profile of the present endpoint equals
    // the device; the add dialog opens only on true.
    bool IsCurrentStateNew();
    // key: "<type name>.<property>"; true when the current profile changed.
    bool OnPropertyChanged(const std::u16string& key);
    // The first effect property of a supported page whose device value
    // differs from the cache; that value is then kept in the cache, so one
    // change is reported once.
    bool FindChangedProperty(std::u16string& key);

    // Playback endpoint types whose "DefaultDeviceControl" the apply walks
    // met, in walk order.
    std::vector<LONG>& PendingDefaultEndpoints() { return pendingDefaults_; }
    // The type of the default playback endpoint, -1 when none.
    LONG DefaultPlaybackType() const;
    bool OnOwnerThread() const;

private:
    struct FormatPair {
        bool pending = false;
        LONG value = 0;
    };
    enum class LiveCompare { Equal, Differs, Unread };

    LONG ApplyProperty(IDriverInstance& driver, ApplyScope scope);
    void CollectProperty(ProfileRecord& record);
    LONG RememberedEndpointType() const;
    const std::u16string& RememberedPropertyName() const;
    void SetEndpointAttribute(const std::u16string& name, const std::u16string& value);
    void SetPropertyAttribute(const std::u16string& name, const std::u16string& value);
    void ClearEndpointAttributes();
    void ClearPropertyAttributes();
    FormatPair* FormatPairOf(const std::u16string& name);
    void ClearFormatPairs();
    LiveCompare CompareLive(IDriverInstance& driver, LONG endpointType, const std::u16string& name,
                            const ProfileValue& stored) const;
    // Every looked-at value equal and at least one read back.
    bool ValuesEqualDevice(IDriverInstance& driver, const ProfileRecord& record, LONG defaultType,
                           const std::u16string* typeNameInKey);
    bool RefuseOffThread(const char16_t* operation) const;

    std::function<void()> defaultDeviceChanged_;
    std::thread::id owner_;
    Profiles profiles_;
    std::u16string current_;
    std::array<std::u16string, 2> endpointAttributes_;
    std::array<bool, 2> endpointAttributeSet_{};
    std::array<std::u16string, 6> propertyAttributes_;
    std::array<FormatPair, 3> formatPairs_{};  // channel count, sample rate, bit depth
    std::vector<LONG> pendingDefaults_;
};
