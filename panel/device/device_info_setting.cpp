#include "panel/device/device_info_setting.h"

#include <cstring>

#include "panel/device/endpoint_types.h"
#include "panel/markup/profile_control.h"
#include "platform/base/format.h"
#include "platform/ui/file_api.h"
#include "platform/ui/process_value.h"

namespace {

// The last document the process loaded: its path and bytes, the lists the
// load started from and the lists it gave.
struct LoadedProfileXml {
    std::mutex lock;
    std::u16string path;
    std::string bytes;
    std::vector<std::vector<DeviceInfoProperty>> before, after;
    // `before` was the lists as an instance builds them: an instance whose
    // lists are still those need not compare them record by record.
    bool beforeAsBuilt = false;
};

// The file's bytes, or false when it cannot be read whole.
bool ReadProfileBytes(const std::u16string& path, std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // The document is a few kilobytes; a file past this is parsed each time.
    constexpr LONGLONG kMostKept = 1 << 20;
    bool read = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMostKept;
    if (read) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size();
    }
    CloseHandle(file);
    return read;
}

enum ListKind { kSpeakerLinks, kRotation, kSingleLink, kAnalogLinks };

// The lists in the order the entries name them; entries 14 and 15 share the
// speaker's lists, so the quarter speaker and the speaker keep one set.
constexpr ListKind kLists[] = {kSpeakerLinks, kRotation,  kSingleLink, kRotation,   kAnalogLinks,
                               kAnalogLinks,  kSingleLink, kSingleLink, kRotation,   kSingleLink,
                               kSingleLink,   kAnalogLinks, kSingleLink, kSingleLink};

DeviceInfoProperty Record(const char16_t* uiName, const char16_t* value) {
    return {u"", value, uiName, u"System.Boolean", u"", u""};
}

std::vector<DeviceInfoProperty> BuildList(ListKind kind) {
    switch (kind) {
    case kSpeakerLinks:
        return {Record(u"__FrontBalance", u"1"), Record(u"__CWBalance", u"1"), Record(u"__RearBalance", u"1"),
                Record(u"__SideBalance", u"1")};
    case kRotation:
        return {Record(u"__WiseArround", u"0"), Record(u"__CounterClockwise", u"0"), Record(u"__Clockwise", u"0"),
                Record(u"__Manual", u"0")};
    case kSingleLink: return {Record(u"__Balance", u"1")};
    case kAnalogLinks: return {Record(u"__Balance", u"1"), Record(u"__AABalance", u"1")};
    }
    return {};
}

// The entries an endpoint type tries, in order (indexes into kEntries).
struct TypeEntries {
    LONG type;
    int first, second;  // -1: none
};
constexpr TypeEntries kTypeEntries[] = {
    {1, 0, 1},  {2, 4, -1},  {3, 5, -1},  {4, 2, 3},   {7, 7, 8},   {8, 9, -1},   {9, 10, -1},
    {10, 11, -1}, {11, 12, -1}, {12, 13, 14}, {13, 15, -1}, {104, 6, -1},
};

std::u16string ValueText(const void* value, LONG valueType) {
    if (valueType == 0 || valueType == 1) {
        LONG number = 0;
        std::memcpy(&number, value, sizeof(number));
        return base::FormatString(u"%d", number);
    }
    if (valueType == 2) {
        float number = 0;
        std::memcpy(&number, value, sizeof(number));
        return base::FormatString(u"%f", static_cast<double>(number));
    }
    const auto* chars = static_cast<const char16_t*>(value);
    size_t length = 0;
    while (length < 255 && chars[length] != u'\0') ++length;
    return std::u16string(chars, length);
}

}  // namespace

const CDeviceInfoSetting::Entry CDeviceInfoSetting::kEntries[16] = {
    {1, u"SpeakerVolume", 0},         {1, u"VirtualSpeaker", 1},      {4, u"SPDIFOutVolume", 2},
    {4, u"SPDIFOutVirtual", 3},       {2, u"MicInVolume", 4},         {3, u"LineInVolume", 5},
    {104, u"SPDIFInVolume", 6},       {7, u"HeadphoneVolume", 7},     {7, u"HeadphoneVirtual", 8},
    {8, u"StereoMixVolume", 9},       {9, u"HDMIVolume", 10},         {10, u"DesktopMicVolume", 11},
    {11, u"SPDIFInRCAVolume", 12},    {12, u"SpeakerQuarterVolume", 0}, {12, u"VirtualSpeakerQuarter", 1},
    {13, u"HeadsetVolume", 13},
};

CDeviceInfoSetting::CDeviceInfoSetting(std::u16string dataFolder) : path_(std::move(dataFolder) + u"Profile.xml") {}

// Built when first used: a store whose load takes the lists of the
// process's last load never needs them.
std::vector<std::vector<DeviceInfoProperty>>& CDeviceInfoSetting::ListsLocked() const {
    if (lists_.empty())
        for (ListKind kind : kLists) lists_.push_back(BuildList(kind));
    return lists_;
}

// Made from the lists when asked (only a save asks): a driver instance
// made at each start would otherwise build it from the defaults and again
// from the lists its load took, and drop both unread.
DeviceInfoProfile CDeviceInfoSetting::Document() const {
    std::lock_guard guard(lock_);
    DeviceInfoProfile profile{u"Backup", {}};
    for (const EndpointKind& kind : kEndpointKindTable) {
        DeviceInfoEndpoint endpoint{std::u16string(kind.name), std::u16string(kind.dataFlow), {}};
        for (const Entry& entry : kEntries)
            if (entry.endpointType == kind.type) endpoint.effects.push_back({entry.effectName, ListsLocked()[entry.list]});
        profile.endpoints.push_back(std::move(endpoint));
    }
    return profile;
}

DeviceInfoProperty* CDeviceInfoSetting::FindInEntry(const Entry& entry, const std::u16string& name) {
    std::vector<DeviceInfoProperty>& list = ListsLocked()[entry.list];
    if (list.size() == 1 || list.size() == 2) {
        if (name == u"__Balance") return &list[0];
        if (name == u"__AABalance" && list.size() == 2) return &list[1];
        return nullptr;
    }
    for (DeviceInfoProperty& record : list)
        if (record.UIName == name) return &record;
    return nullptr;
}

LONG CDeviceInfoSetting::AccessLocalProperty(LONG endpointType, const std::u16string& name, void* value,
                                             LONG valueType, LONG, bool write) {
    const TypeEntries* tried = nullptr;
    for (const TypeEntries& row : kTypeEntries)
        if (row.type == endpointType) tried = &row;
    if (tried == nullptr || value == nullptr) return -1;
    {
        std::lock_guard guard(lock_);
        DeviceInfoProperty* record = FindInEntry(kEntries[tried->first], name);
        if (record == nullptr && tried->second >= 0) record = FindInEntry(kEntries[tried->second], name);
        if (record == nullptr) return -1;
        if (!write) {
            std::memcpy(value, record->Value.data(), std::min<size_t>(record->Value.size(), 511) * sizeof(char16_t));
            return 0;
        }
        record->Value = ValueText(value, valueType);
        listsAsBuilt_ = false;
    }
    return SaveProfileXml() == 1 ? 0 : -2;
}

int CDeviceInfoSetting::SaveProfileXml() {
    CProfileControl* controller = CProfileControl::GetInstance();
    if (controller == nullptr) return 0;
    controller->SetListener(this);
    const DeviceInfoProfile document = Document();
    IXmlObject* root = controller->CreateNode(u"Profile");
    if (root == nullptr) return 0;
    root->Init(u"Profile", nullptr);
    root->SetAttribute(u"Name", document.name.c_str());
    for (const DeviceInfoEndpoint& endpoint : document.endpoints) {
        IXmlObject* endpointNode = controller->CreateNode(u"Endpoint");
        if (endpointNode == nullptr) continue;
        endpointNode->Init(u"Endpoint", root);
        endpointNode->SetAttribute(u"Name", endpoint.Name.c_str());
        endpointNode->SetAttribute(u"DataFlow", endpoint.DataFlow.c_str());
        root->AddChild(endpointNode);
        for (const DeviceInfoEffect& effect : endpoint.effects) {
            IXmlObject* effectNode = controller->CreateNode(u"ApoEffect");
            if (effectNode == nullptr) continue;
            effectNode->Init(u"ApoEffect", endpointNode);
            effectNode->SetAttribute(u"Name", effect.Name.c_str());
            endpointNode->AddChild(effectNode);
            for (const DeviceInfoProperty& property : effect.properties) {
                IXmlObject* node = controller->CreateNode(u"Property");
                if (node == nullptr) continue;
                node->Init(u"Property", effectNode);
                node->SetAttribute(u"Name", property.Name.c_str());
                node->SetAttribute(u"Value", property.Value.c_str());
                node->SetAttribute(u"UIName", property.UIName.c_str());
                node->SetAttribute(u"ValueType", property.ValueType.c_str());
                node->SetAttribute(u"Args", property.Args.c_str());
                node->SetAttribute(u"ArgsType", property.ArgsType.c_str());
                effectNode->AddChild(node);
            }
        }
    }
    const int saved = controller->Save(path_.c_str(), root);
    root->Release();
    return saved;
}

int CDeviceInfoSetting::LoadProfileXml() {
    std::string bytes;
    const bool read = ReadProfileBytes(path_, bytes);
    if (read && TakeLoadedLists(bytes)) return 1;
    CProfileControl* controller = CProfileControl::GetInstance();
    if (controller == nullptr) return 0;
    std::vector<std::vector<DeviceInfoProperty>> before;
    bool beforeAsBuilt = false;
    {
        std::lock_guard guard(lock_);
        before = ListsLocked();
        beforeAsBuilt = listsAsBuilt_;
    }
    controller->SetListener(this);
    const int loaded = controller->Load(path_.c_str());
    // Kept only when the file did not change while it was parsed.
    std::string after;
    if (loaded == 1 && read && ReadProfileBytes(path_, after) && after == bytes)
        KeepLoadedLists(bytes, before, beforeAsBuilt);
    return loaded;
}

bool CDeviceInfoSetting::TakeLoadedLists(const std::string& bytes) {
    auto& loaded = ui::ProcessValue<LoadedProfileXml>();
    std::scoped_lock guard(loaded.lock, lock_);
    if (loaded.path != path_ || loaded.bytes != bytes) return false;
    if (!(loaded.beforeAsBuilt && listsAsBuilt_) && loaded.before != ListsLocked()) return false;
    lists_ = loaded.after;
    listsAsBuilt_ = false;
    return true;
}

void CDeviceInfoSetting::KeepLoadedLists(const std::string& bytes,
                                         const std::vector<std::vector<DeviceInfoProperty>>& before,
                                         bool beforeAsBuilt) {
    auto& loaded = ui::ProcessValue<LoadedProfileXml>();
    std::scoped_lock guard(loaded.lock, lock_);
    loaded.path = path_;
    loaded.bytes = bytes;
    loaded.before = before;
    loaded.beforeAsBuilt = beforeAsBuilt;
    loaded.after = ListsLocked();
}

void CDeviceInfoSetting::OnDocumentLoaded(IXmlObject* root) {
    if (root == nullptr) return;
    {
        std::lock_guard guard(lock_);
        listsAsBuilt_ = false;
        for (int i = 0; i < root->GetChildCount(); ++i) {
            IXmlObject* endpoint = root->GetChild(i);
            for (int j = 0; j < endpoint->GetChildCount(); ++j) {
                IXmlObject* effect = endpoint->GetChild(j);
                std::u16string effectName;
                if (!effect->FindAttribute(u"Name", effectName)) continue;
                const Entry* entry = nullptr;
                for (const Entry& each : kEntries)
                    if (entry == nullptr && effectName == each.effectName) entry = &each;
                if (entry == nullptr) continue;
                for (int k = 0; k < effect->GetChildCount(); ++k) {
                    IXmlObject* property = effect->GetChild(k);
                    std::u16string uiName, value;
                    if (!property->FindAttribute(u"UIName", uiName) || !property->FindAttribute(u"Value", value))
                        continue;
                    for (DeviceInfoProperty& record : ListsLocked()[entry->list]) {
                        if (record.UIName == uiName) {
                            record.Value = value.substr(0, 255);
                            break;
                        }
                    }
                }
            }
        }
    }
    root->Release();
}

void CDeviceInfoSetting::OnParseError(LPCWSTR) {}
