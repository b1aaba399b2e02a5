#pragma once
// The panel-local properties (names beginning with two underscores): balance
// links of the volume pages and rotation flags of the speaker shifter, kept
// per endpoint type in value lists and persisted in "Profile.xml" of the
// data folder, in the profile document vocabulary. Every instance builds its
// own lists, so two instances (two tests of one process) never share values.
// The lists have a lock of their own; the document is written on the thread
// of the writing caller (the UI thread).
#include <mutex>
#include <string>
#include <vector>

#include "panel/markup/profile_controller_listener.h"
#include "platform/base/windows_types.h"

struct DeviceInfoProperty {
    std::u16string Name, Value, UIName, ValueType, Args, ArgsType;
    bool operator==(const DeviceInfoProperty&) const = default;
};
struct DeviceInfoEffect {
    std::u16string Name;
    std::vector<DeviceInfoProperty> properties;
    bool operator==(const DeviceInfoEffect&) const = default;
};
struct DeviceInfoEndpoint {
    std::u16string Name, DataFlow;
    std::vector<DeviceInfoEffect> effects;
    bool operator==(const DeviceInfoEndpoint&) const = default;
};
struct DeviceInfoProfile {
    std::u16string name;
    std::vector<DeviceInfoEndpoint> endpoints;
    bool operator==(const DeviceInfoProfile&) const = default;
};

class CDeviceInfoSetting : public IProfileControllerListener {
public:
    // `dataFolder` ends with a backslash; the document is "Profile.xml" in it.
    explicit CDeviceInfoSetting(std::u16string dataFolder);
    virtual ~CDeviceInfoSetting() = default;

    // 1 when the file was read into the lists, else 0. The lists a load
    // gives depend on the file's bytes and the lists it starts from only:
    // a load that finds both as the process's last successful load found
    // them takes that load's lists instead of parsing the file again (a
    // driver instance made after one was released reads the document its
    // predecessor read).
    int LoadProfileXml();
    // 1 when the file was written, else 0 (the old file then stays).
    int SaveProfileXml();
    // 0 when the property exists for the endpoint type (a read copies its
    // text into `value`, which the caller cleared; a write stores the value's
    // text and saves the document), -1 when it does not, -2 when a write was
    // kept in memory but the document could not be saved.
    LONG AccessLocalProperty(LONG endpointType, const std::u16string& name, void* value, LONG valueType,
                             LONG valueSize, bool write);
    DeviceInfoProfile Document() const;

    void OnDocumentLoaded(IXmlObject* root) override;
    void OnParseError(LPCWSTR message) override;

private:
    struct Entry {
        LONG endpointType;
        const char16_t* effectName;
        size_t list;  // index into lists_
    };
    static const Entry kEntries[16];

    bool TakeLoadedLists(const std::string& bytes);
    void KeepLoadedLists(const std::string& bytes, const std::vector<std::vector<DeviceInfoProperty>>& before,
                         bool beforeAsBuilt);
    DeviceInfoProperty* FindInEntry(const Entry& entry, const std::u16string& name);
    std::vector<std::vector<DeviceInfoProperty>>& ListsLocked() const;  // with the lock held

    std::u16string path_;
    mutable std::mutex lock_;
    mutable std::vector<std::vector<DeviceInfoProperty>> lists_;  // empty until first used
    bool listsAsBuilt_ = true;  // no write or load has touched the lists yet
};
