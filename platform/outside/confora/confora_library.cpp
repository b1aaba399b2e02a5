#include "platform/outside/confora/confora_library.h"

#include <charconv>
#include <cstdio>

#include "platform/base/text_conversion.h"
#include "platform/outside/common/model_file.h"

namespace outside {

namespace {

std::string GuidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

}  // namespace

void ConforaLibrary::Bind(const OrvLibraryImports* imports) {
    std::lock_guard guard(lock_);
    imports_ = imports;
    ReadModelLocked();
}

void ConforaLibrary::Reset() {
    thread_.Stop();
    faults_.Clear();
    std::lock_guard guard(lock_);
    log_.Clear();
    for (auto& list : listed_) list.clear();
    initialised_ = false;
    soundEnd_ = 0;
    callback_ = nullptr;
    context_ = nullptr;
    if (imports_ == nullptr) return;
    ForgetKeptValues(imports_->hostFolder);
    ReadModelLocked();
}

void ConforaLibrary::ReadModelLocked() {
    // The live endpoints point into the model they replace.
    endpoints_.clear();
    kept_.clear();
    model_ = ReadModelFileLogged(imports_->hostFolder, log_, &modelFingerprint_);
    if (!model_) return;
    for (const EndpointModel& endpoint : model_->endpoints)
        endpoints_.push_back({&endpoint, endpoint.state, endpoint.isDefault, {}});
    RestoreKeptValuesLocked();
}

namespace {

// A kept value's key: the endpoint's id, the property's name and its raw
// key in hexadecimal ("-" for none), separated by blanks.
std::string KeptKey(uint32_t endpointId, const std::u16string& name, const std::string& key) {
    std::string hex;
    for (const char byte : key) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned char>(byte));
        hex += digits;
    }
    return std::to_string(endpointId) + " " + base::Utf16ToUtf8(name) + " " + (hex.empty() ? "-" : hex);
}

// The parts of a kept key; false for one that does not read.
bool ReadKeptKey(std::string_view text, uint32_t& endpointId, std::string& name, std::string& key) {
    const size_t first = text.find(' ');
    const size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (second == std::string_view::npos || text.find(' ', second + 1) != std::string_view::npos) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + first, endpointId);
    if (ec != std::errc() || end != text.data() + first) return false;
    name = std::string(text.substr(first + 1, second - first - 1));
    const std::string_view hex = text.substr(second + 1);
    key.clear();
    if (hex == "-") return !name.empty();
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > kMaxKeyBytes) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned byte = 0;
        const auto [at, problem] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
        if (problem != std::errc() || at != hex.data() + i + 2) return false;
        key += static_cast<char>(byte);
    }
    return !name.empty();
}

}  // namespace

void ConforaLibrary::RestoreKeptValuesLocked() {
    kept_ = ReadKeptValues(imports_->hostFolder, modelFingerprint_, log_);
    for (const auto& [keptKey, text] : kept_) {
        uint32_t id = 0;
        std::string name, key;
        const bool read = ReadKeptKey(keptKey, id, name, key);
        LiveEndpoint* endpoint = nullptr;
        for (LiveEndpoint& each : endpoints_)
            if (read && each.model->id == id) endpoint = &each;
        const PropertyModel* property =
            endpoint != nullptr ? endpoint->model->FindProperty(base::Utf8ToUtf16(name)) : nullptr;
        // The limit is the client's, in UTF-16 units; the file's text is UTF-8.
        std::u16string wide = base::Utf8ToUtf16(text);
        if (property == nullptr || property->readOnly || wide.size() > kMaxTextChars) {
            log_.Add("kept values: " + keptKey + " not restored");
            continue;
        }
        endpoint->values[{property->name, key}] = std::move(wide);
    }
}

bool ConforaLibrary::KeepValuesLocked() {
    if (imports_ == nullptr || !model_) return true;
    KeptValues now;
    for (const LiveEndpoint& endpoint : endpoints_)
        for (const auto& [nameAndKey, text] : endpoint.values)
            now[KeptKey(endpoint.model->id, nameAndKey.first, nameAndKey.second)] = base::Utf16ToUtf8(text);
    if (now == kept_) return true;
    const KeptWrite written = WriteKeptValues(imports_->hostFolder, modelFingerprint_, now, log_);
    if (written == KeptWrite::Written) kept_ = std::move(now);
    return !IsRefused(written);
}

LiveEndpoint* ConforaLibrary::FindLocked(LONG id) {
    for (LiveEndpoint& endpoint : endpoints_)
        if (static_cast<LONG>(endpoint.model->id) == id && endpoint.state != 0) return &endpoint;
    return nullptr;
}

LONG ConforaLibrary::Init(const GUID* guid) {
    const char* name = guid != nullptr ? "ConforaInitWithGUID" : "ConforaInit";
    const std::string detail = guid != nullptr ? GuidText(*guid) : "";
    if (auto fault = faults_.NextExportLogged(name, detail, log_)) return *fault;
    if (!thread_.Start()) return log_.Record(name, detail, kConforaNotInitialised);
    std::lock_guard guard(lock_);
    initialised_ = true;
    return log_.Record(name, detail, 0);
}

LONG ConforaLibrary::UnInit() {
    if (auto fault = faults_.NextExportLogged("ConforaUnInit", "", log_)) return *fault;
    thread_.Stop();
    std::lock_guard guard(lock_);
    initialised_ = false;
    callback_ = nullptr;
    return log_.Record("ConforaUnInit", "", 0);
}

LONG ConforaLibrary::RegisterCallback(ConforaEventCallback callback, void* context) {
    if (auto fault = faults_.NextExportLogged("RegisterCallbackFunction", "", log_)) return *fault;
    std::lock_guard guard(lock_);
    callback_ = callback;
    context_ = context;
    return log_.Record("RegisterCallbackFunction", callback != nullptr ? "callback" : "null", 0);
}

int32_t ConforaLibrary::OutputTerminalLocked() const {
    for (const LiveEndpoint& endpoint : endpoints_) {
        const PropertyModel* property = endpoint.model->FindProperty(u"OutputTerminalTypeControl");
        if (property == nullptr) continue;
        // The terminal chosen is the value without a parameter (key 0).
        const int32_t zero = 0;
        const std::string key = KeyOfParameter(*property, &zero).value_or(std::string());
        const std::string text = base::Utf16ToUtf8(ValueTextLocked(endpoint, *property, key));
        int32_t terminal = 0;
        std::from_chars(text.data(), text.data() + text.size(), terminal);
        return terminal;
    }
    return 0;
}

LONG ConforaLibrary::CreateDeviceList() {
    if (auto fault = faults_.NextExportLogged("CreateDeviceList", "", log_)) return *fault;
    std::lock_guard guard(lock_);
    if (!initialised_) return log_.Record("CreateDeviceList", "", kConforaNotInitialised);
    for (auto& list : listed_) list.clear();
    const int32_t terminal = OutputTerminalLocked();
    for (const LiveEndpoint& endpoint : endpoints_) {
        if (endpoint.model->terminal != 0 && endpoint.model->terminal != terminal) continue;
        if (endpoint.state != 0 && (endpoint.model->direction == 0 || endpoint.model->direction == 1))
            listed_[endpoint.model->direction].push_back(static_cast<LONG>(endpoint.model->id));
    }
    return log_.Record("CreateDeviceList", std::to_string(listed_[0].size()) + "," + std::to_string(listed_[1].size()), 0);
}

LONG ConforaLibrary::GetDeviceCount(LONG direction, LONG* count) {
    const std::string detail = std::to_string(direction);
    if (auto fault = faults_.NextExportLogged("GetDeviceCount", detail, log_)) return *fault;
    std::lock_guard guard(lock_);
    if (count == nullptr || (direction != 0 && direction != 1)) return log_.Record("GetDeviceCount", detail, kConforaBadArgument);
    *count = static_cast<LONG>(listed_[direction].size());
    return log_.Record("GetDeviceCount", detail + "," + std::to_string(*count), 0);
}

LONG ConforaLibrary::GetDeviceById(LONG direction, LONG index, DeviceId* record) {
    const std::string detail = std::to_string(direction) + "," + std::to_string(index);
    if (auto fault = faults_.NextExportLogged("GetDeviceById", detail, log_)) return *fault;
    std::lock_guard guard(lock_);
    if (record == nullptr || (direction != 0 && direction != 1) || index < 0 ||
        static_cast<size_t>(index) >= listed_[direction].size())
        return log_.Record("GetDeviceById", detail, kConforaBadArgument);
    const LiveEndpoint* endpoint = FindLocked(listed_[direction][static_cast<size_t>(index)]);
    if (endpoint == nullptr) return log_.Record("GetDeviceById", detail, kConforaNoEndpoint);
    *record = DeviceId{static_cast<LONG>(endpoint->model->id), endpoint->model->type, endpoint->model->direction,
                       endpoint->state};
    return log_.Record("GetDeviceById", detail, 0);
}

LONG ConforaLibrary::EndpointCall(const char* exportName, const DeviceId* device, const std::string& detail) {
    const std::string logged = (device != nullptr ? std::to_string(device->id) : "null") + detail;
    if (auto fault = faults_.NextExportLogged(exportName, logged, log_)) return *fault;
    std::lock_guard guard(lock_);
    if (!initialised_) return log_.Record(exportName, logged, kConforaNotInitialised);
    if (device == nullptr) return log_.Record(exportName, logged, kConforaBadArgument);
    const LiveEndpoint* endpoint = FindLocked(device->id);
    if (endpoint == nullptr || endpoint->state != 1) return log_.Record(exportName, logged, kConforaNoEndpoint);
    return log_.Record(exportName, logged, 0);
}

LONG ConforaLibrary::ContextCall(const char* exportName) {
    if (auto fault = faults_.NextExportLogged(exportName, "", log_)) return *fault;
    std::lock_guard guard(lock_);
    return log_.Record(exportName, "", initialised_ ? 0 : kConforaNotInitialised);
}

LONG ConforaLibrary::ShowAsioPanel(const GUID* guid) {
    const std::string detail = guid != nullptr ? GuidText(*guid) : "null";
    if (auto fault = faults_.NextExportLogged("ShowAsioPanel", detail, log_)) return *fault;
    return log_.Record("ShowAsioPanel", detail, guid != nullptr ? 0 : kConforaBadArgument);
}

LONG ConforaLibrary::SetState(ULONG endpointId, LONG state) {
    {
        std::lock_guard guard(lock_);
        LiveEndpoint* endpoint = nullptr;
        for (LiveEndpoint& each : endpoints_)
            if (each.model->id == endpointId) endpoint = &each;
        if (endpoint == nullptr) return -1;
        endpoint->state = state;
        log_.Add("test: endpoint " + std::to_string(endpointId) + " state " + std::to_string(state));
    }
    // Arrival for an active endpoint, removal otherwise; event type 3 is no
    // type the client treats apart.
    return RaiseEvent(endpointId, 3, state == 1 ? 1 : 2);
}

std::pair<ConforaEventCallback, void*> ConforaLibrary::EventTarget(ULONG endpointId, LONG eventType, LONG eventKind) {
    std::lock_guard guard(lock_);
    log_.Add("event(" + std::to_string(endpointId) + "," + std::to_string(eventType) + "," +
             std::to_string(eventKind) + ")");
    return {callback_, context_};
}

LONG ConforaLibrary::RaiseEvent(ULONG endpointId, LONG eventType, LONG eventKind) {
    const auto target = EventTarget(endpointId, eventType, eventKind);
    if (target.first == nullptr) return 0;
    return thread_.Run([=] { target.first(target.second, endpointId, eventType, eventKind); }) ? 0 : -1;
}

LONG ConforaLibrary::PlayTestSound(const DeviceId* device, const std::string& detail) {
    const LONG result = EndpointCall("PlayTestSound", device, detail);
    if (result != 0) return result;
    std::lock_guard guard(lock_);
    thread_.Cancel(soundEnd_);
    soundEnd_ = 0;
    const DWORD length = model_ ? model_->testSoundMilliseconds : 0;
    if (length == 0) return 0;
    const auto endpointId = static_cast<ULONG>(device->id);
    soundEnd_ = thread_.Schedule(length, [this, endpointId] {
        const auto [callback, context] = EventTarget(endpointId, kConforaTestSoundEnded, 0);
        if (callback != nullptr) callback(context, endpointId, kConforaTestSoundEnded, 0);
    });
    return 0;
}

LONG ConforaLibrary::EndTestSoundCall(const char* exportName) {
    const LONG result = ContextCall(exportName);
    if (result != 0) return result;
    std::lock_guard guard(lock_);
    thread_.Cancel(soundEnd_);
    soundEnd_ = 0;
    return 0;
}

namespace {

// A hook's name, "<property>" or "<property>@<int key>", as the property
// and its raw key; false when the key is no decimal int or the property is
// not keyed by one.
bool HookTarget(const EndpointModel& model, std::u16string_view name, const PropertyModel*& property,
                std::string& key) {
    const size_t at = name.find(u'@');
    property = model.FindProperty(name.substr(0, at));
    key.clear();
    if (property == nullptr) return false;
    // Without a channel, a keyed property's hook is its parameter 0, as a
    // read without a parameter is.
    if (at == std::u16string_view::npos) {
        key = KeyOfParameter(*property, nullptr).value_or(std::string());
        return true;
    }
    const std::string digits = base::Utf16ToUtf8(name.substr(at + 1));
    int32_t channel = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), channel);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        property->key != KeyKind::Integer)
        return false;
    key.assign(reinterpret_cast<const char*>(&channel), sizeof(channel));
    return true;
}

}  // namespace

LONG ConforaLibrary::SetValue(ULONG endpointId, std::u16string_view name, std::u16string_view text) {
    std::lock_guard guard(lock_);
    LiveEndpoint* endpoint = FindLocked(static_cast<LONG>(endpointId));
    const PropertyModel* property = nullptr;
    std::string key;
    if (endpoint == nullptr || !HookTarget(*endpoint->model, name, property, key) || text.size() > kMaxTextChars)
        return -1;
    const auto before = endpoint->values;
    if (!StoreLocked(*endpoint, *property, key, std::u16string(text))) return -1;
    if (KeepValuesLocked()) return 0;
    endpoint->values = before;
    return -1;
}

LONG ConforaLibrary::GetValue(ULONG endpointId, std::u16string_view name, std::u16string& text) {
    std::lock_guard guard(lock_);
    LiveEndpoint* endpoint = FindLocked(static_cast<LONG>(endpointId));
    const PropertyModel* property = nullptr;
    std::string key;
    if (endpoint == nullptr || !HookTarget(*endpoint->model, name, property, key)) return -1;
    text = ValueTextLocked(*endpoint, *property, key);
    return 0;
}

}  // namespace outside
