#include "tests/fakes/recording_driver_instance.h"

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

}  // namespace

std::vector<std::string> RecordingDriverInstance::Lines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : log)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

int RecordingDriverInstance::RefreshDefaultEndpoints() {
    log.push_back("RefreshDefaultEndpoints");
    return defaultsChanged;
}

LONG RecordingDriverInstance::SetProperty(LPCWSTR name, const void* value, LONG, LONG, const void*, LONG, LONG) {
    LONG number = 0;
    std::memcpy(&number, value, sizeof(number));
    log.push_back("Set " + Narrow(name) + "=" + std::to_string(number));
    if (unwritable.count(name) != 0) return 5;
    device[name] = number;
    cache[name] = number;
    return 0;
}

LONG RecordingDriverInstance::GetProperty(LPCWSTR name, void* value, LONG, LONG valueSize, void*, LONG, LONG,
                                          BOOL storeInCache, BOOL fromCache) {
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
    return found != endpointStates.end() ? found->second : 0;
}

int RecordingDriverInstance::SetDefaultRenderEndpoint(const std::u16string& typeName) {
    log.push_back("DefaultRender " + Narrow(typeName));
    return 0;
}

int RecordingDriverInstance::SetDefaultCaptureEndpoint(const std::u16string& typeName) {
    log.push_back("DefaultCapture " + Narrow(typeName));
    return 0;
}

int RecordingDriverInstance::SelectEndpoint(const std::u16string& pageName) {
    log.push_back("Select " + Narrow(pageName));
    std::u16string typeName;
    EndpointTypeName(typeName, EndpointTypeFromNamePrefix(pageName));
    if (!typeName.empty()) currentType = typeName;
    return typeName.empty() ? 0 : 1;
}

void RecordingDriverInstance::GetEndpointPageName(std::u16string& pageName, const std::u16string& typeName) {
    pageName = EndpointTypeFromName(typeName) > 0 ? typeName + u"Vol" : u"";
}

void RecordingDriverInstance::StopAllListenToDevice(BOOL markAll) {
    log.push_back("StopAllListen " + std::to_string(markAll));
}

int RecordingDriverInstance::SetListenToDevice(LONG endpointType, BOOL enable) {
    log.push_back("Listen " + std::to_string(endpointType) + " " + std::to_string(enable));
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
