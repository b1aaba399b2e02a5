#include "tests/fakes/recording_driver_instance.h"

#include <cstdio>
#include <cstring>

namespace shell_fake {
namespace {

struct TypeRow {
    const char16_t* name;
    LONG type;
};
// Longer names before the names they begin with.
constexpr TypeRow kTypes[] = {
    {u"SpeakerQuarter", 12}, {u"Speaker", 1},    {u"MicIn", 2},       {u"LineIn", 3},
    {u"SPDIFOut", 4},        {u"HeadPhone", 7},  {u"StereoMix", 8},   {u"HDMI", 9},
    {u"DesktopMic", 10},     {u"SPDIFInRCA", 11}, {u"Headset", 13},   {u"SPDIFIn", 104},
};

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

LONG ReadFrom(const RecordingDriverInstance::Values& values, const std::set<std::u16string>& unreadable, LPCWSTR name,
              void* value, LONG valueSize) {
    const auto found = values.find(name);
    if (found == values.end() || unreadable.count(name) != 0) return -1;
    if (value != nullptr && valueSize >= static_cast<LONG>(sizeof(LONG))) std::memcpy(value, &found->second, sizeof(LONG));
    return 0;
}

bool IsQueryBlock(const void* parameter, LONG parameterSize) {
    return parameter != nullptr && parameterSize >= static_cast<LONG>(2 * sizeof(LONG));
}

std::string QueryText(LPCWSTR name, const void* parameter, LONG parameterType, LONG parameterSize) {
    LONG words[2] = {};
    std::memcpy(words, parameter, sizeof(words));
    return Narrow(name) + " " + std::to_string(words[0]) + "," + std::to_string(words[1]) + " " +
           std::to_string(parameterType) + " " + std::to_string(parameterSize);
}

}  // namespace

LONG RecordingDriverInstance::AnswerQuery(const std::string& line, LPCWSTR name, const void* parameter, void* value) {
    Record(line);
    LONG argument = 0;
    std::memcpy(&argument, static_cast<const char*>(parameter) + sizeof(LONG), sizeof(argument));
    const std::optional<LONG> answer = query ? query(name, argument) : std::nullopt;
    if (!answer) return -1;
    if (value != nullptr) std::memcpy(value, &*answer, sizeof(LONG));
    return 0;
}

std::vector<std::string> RecordingDriverInstance::Calls() const {
    std::lock_guard guard(lock_);
    return log_;
}

std::vector<std::string> RecordingDriverInstance::Lines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : Calls())
        if (line.starts_with(prefix)) lines.push_back(line);
    return lines;
}

void RecordingDriverInstance::Clear() {
    std::lock_guard guard(lock_);
    log_.clear();
}

void RecordingDriverInstance::Record(std::string line) {
    std::lock_guard guard(lock_);
    log_.push_back(std::move(line));
}

void RecordingDriverInstance::RefreshEndpoints() {
    Record("RefreshEndpoints");
    if (usableAfterRefresh >= 0) usable = usableAfterRefresh;
    if (endpointsAfterRefresh >= 0) endpoints = endpointsAfterRefresh;
    if (!currentTypeAfterRefresh.empty()) currentType = currentTypeAfterRefresh;
}

int RecordingDriverInstance::RefreshDefaultEndpoints() {
    Record("RefreshDefaultEndpoints");
    return defaultsChanged;
}

LONG RecordingDriverInstance::RegisterNotifyCallback(ConforaEventCallback callback) {
    Record("RegisterNotifyCallback");
    eventCallback = callback;
    return 0;
}

void RecordingDriverInstance::StartHidDevice(KvhidButtonCallback callback, KvhidFeedbackFunction* slot) {
    Record("StartHidDevice");
    buttonCallback = callback;
    feedbackSlot = slot;
}

void RecordingDriverInstance::ToggleButtonProperty(LONG endpointType, LONG direction, const std::u16string& name,
                                                   LONG* state, BOOL toggle) {
    Record("ToggleButtonProperty " + std::to_string(endpointType) + " " + std::to_string(direction) + " " +
           Narrow(name) + " " + std::to_string(toggle));
    if (state != nullptr) *state = toggledState;
}

void RecordingDriverInstance::ButtonToProperty(const ButtonDescription* button, LONG* endpointType, LONG* direction,
                                               std::u16string* name) {
    Record("ButtonToProperty " + std::to_string(button->buttonCode));
    *endpointType = button->endpointType;
    *direction = button->direction;
    *name = button->buttonCode == 105 ? u"Enable_TOVREN_HPSPK_LFX" : u"Enable_ENC_LFX";
}

LONG RecordingDriverInstance::CloseHidDevice() {
    Record("CloseHidDevice");
    return 0;
}

LONG RecordingDriverInstance::SetMainProperty(LPCWSTR name, const void* value, LONG valueType, LONG,
                                              const void* parameter, LONG, LONG) {
    Record("SetMainProperty " + Narrow(name) + " " + std::to_string(value != nullptr ? *static_cast<const LONG*>(value) : 0) + " " +
           std::to_string(valueType) + " " + std::to_string(parameter != nullptr ? *static_cast<const LONG*>(parameter) : 0));
    return mainPropertyResult;
}

LONG RecordingDriverInstance::GetMainProperty(LPCWSTR name, void*, LONG, LONG, void* parameter, LONG, LONG,
                                              BOOL storeInCache, BOOL) {
    Record("GetMainProperty " + Narrow(name) + " " + std::to_string(parameter != nullptr ? *static_cast<LONG*>(parameter) : 0) + " " +
           std::to_string(storeInCache));
    return mainPropertyResult;
}

HANDLE RecordingDriverInstance::InitEndpointFeatureDefaults() {
    Record("InitEndpointFeatureDefaults");
    return nullptr;
}

LONG RecordingDriverInstance::Bits(float value) {
    LONG bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float RecordingDriverInstance::Real(LONG bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

namespace {

std::string ValueText(LONG bits, LONG valueType) {
    if (valueType != 2) return std::to_string(bits);
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(RecordingDriverInstance::Real(bits)));
    return text;
}

}  // namespace

LONG RecordingDriverInstance::SetPropertyByType(LONG endpointType, LPCWSTR name, const void* value, LONG valueType,
                                                LONG, const void*, LONG, LONG) {
    LONG number = 0;
    std::memcpy(&number, value, sizeof(number));
    Record("SetByType " + std::to_string(endpointType) + " " + Narrow(name) + "=" + ValueText(number, valueType));
    const auto endpoint = byType.find(endpointType);
    if (endpoint == byType.end()) return -1;
    if (unwritable.count(name) != 0) return 5;
    endpoint->second[name] = number;
    byTypeCache[endpointType][name] = number;
    return 0;
}

LONG RecordingDriverInstance::GetPropertyByType(LONG endpointType, LPCWSTR name, void* value, LONG, LONG valueSize,
                                                void* parameter, LONG parameterType, LONG parameterSize,
                                                BOOL storeInCache, BOOL fromCache) {
    if (query && !fromCache && IsQueryBlock(parameter, parameterSize))
        return AnswerQuery("QueryByType " + std::to_string(endpointType) + " " +
                               QueryText(name, parameter, parameterType, parameterSize),
                           name, parameter, value);
    if (fromCache) return ReadFrom(byTypeCache[endpointType], {}, name, value, valueSize);
    if (onReadByType) onReadByType(endpointType, name != nullptr ? std::u16string(name) : std::u16string());
    const auto endpoint = byType.find(endpointType);
    if (endpoint == byType.end()) return -1;
    // The endpoint is there: a property it cannot answer is the library's refusal.
    if (ReadFrom(endpoint->second, unreadableByType, name, value, valueSize) != 0) return 5;
    if (storeInCache) byTypeCache[endpointType][name] = endpoint->second[name];
    return 0;
}

int RecordingDriverInstance::PlayTestSound(const std::u16string& wavePath, int channel) {
    const size_t slash = wavePath.find_last_of(u'\\');
    Record("PlayTestSound " + Narrow(slash == std::u16string::npos ? wavePath : wavePath.substr(slash + 1)) + " " +
           std::to_string(channel));
    return playResult;
}

int RecordingDriverInstance::StopTestSound() {
    if (onStopTestSound) onStopTestSound();
    Record("StopTestSound");
    return 0;
}

int RecordingDriverInstance::CloseTestSound() {
    Record("CloseTestSound");
    return 0;
}

LONG RecordingDriverInstance::SetProperty(LPCWSTR name, const void* value, LONG valueType, LONG, const void*, LONG,
                                          LONG) {
    LONG number = 0;
    std::memcpy(&number, value, sizeof(number));
    Record("Set " + Narrow(name) + "=" + ValueText(number, valueType));
    if (unwritable.count(name) != 0) return 5;
    device[name] = number;
    cache[name] = number;
    return 0;
}

LONG RecordingDriverInstance::GetProperty(LPCWSTR name, void* value, LONG, LONG valueSize, void* parameter,
                                          LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) {
    if (query && !fromCache && IsQueryBlock(parameter, parameterSize))
        return AnswerQuery("Query " + QueryText(name, parameter, parameterType, parameterSize), name, parameter, value);
    if (fromCache) return ReadFrom(cache, {}, name, value, valueSize);
    const LONG status = ReadFrom(device, unreadable, name, value, valueSize);
    if (status == 0 && storeInCache) cache[name] = device[name];
    return status;
}

LONG RecordingDriverInstance::GetDefaultRenderProperty(LPCWSTR name, void* value, LONG, LONG valueSize, void*, LONG,
                                                       LONG, BOOL storeInCache, BOOL fromCache) {
    if (fromCache) return ReadFrom(defaultRenderCache, {}, name, value, valueSize);
    const LONG status = ReadFrom(defaultRender, unreadable, name, value, valueSize);
    if (status == 0 && storeInCache) defaultRenderCache[name] = defaultRender[name];
    return status;
}

LONG RecordingDriverInstance::GetEndpointState(const std::u16string& typeName) {
    const auto found = endpointStates.find(typeName);
    return found != endpointStates.end() ? found->second : missingEndpointState;
}

int RecordingDriverInstance::SetDefaultRenderEndpoint(const std::u16string& typeName) {
    Record("DefaultRender " + Narrow(typeName));
    return 0;
}

int RecordingDriverInstance::SetDefaultCaptureEndpoint(const std::u16string& typeName) {
    Record("DefaultCapture " + Narrow(typeName));
    return 0;
}

int RecordingDriverInstance::SelectEndpoint(const std::u16string& pageName) {
    Record("Select " + Narrow(pageName));
    std::u16string typeName;
    EndpointTypeName(typeName, EndpointTypeFromNamePrefix(pageName));
    if (!typeName.empty()) currentType = typeName;
    return typeName.empty() ? 0 : 1;
}

void RecordingDriverInstance::GetEndpointPageName(std::u16string& pageName, const std::u16string& typeName) {
    pageName = EndpointTypeFromName(typeName) > 0 ? typeName + u"Vol" : u"";
}

void RecordingDriverInstance::StopAllListenToDevice(BOOL markAll) {
    Record("StopAllListenToDevice " + std::to_string(markAll));
}

int RecordingDriverInstance::SetListenToDevice(LONG endpointType, BOOL enable) {
    Record("Listen " + std::to_string(endpointType) + " " + std::to_string(enable));
    return 0;
}

LONG RecordingDriverInstance::EndpointTypeFromName(const std::u16string& name) {
    for (const TypeRow& row : kTypes)
        if (name == row.name) return row.type;
    return 0;
}

LONG RecordingDriverInstance::EndpointTypeFromNamePrefix(const std::u16string& name) {
    for (const TypeRow& row : kTypes)
        if (name.rfind(row.name, 0) == 0) return row.type;
    return 0;
}

void RecordingDriverInstance::EndpointTypeName(std::u16string& name, LONG endpointType) {
    name.clear();
    for (const TypeRow& row : kTypes)
        if (row.type == endpointType) name = row.name;
}

}  // namespace shell_fake
