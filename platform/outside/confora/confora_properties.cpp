// PropertyControl of the configuration library stand-in: the library's own
// pseudo-properties, then the model's properties with remembered writes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/text_conversion.h"
#include "platform/outside/confora/confora_library.h"

namespace outside {

namespace {

constexpr size_t kBufferBytes = 1024;
constexpr size_t kBufferChars = kBufferBytes / sizeof(char16_t);

// Identity answers are given for endpoints that are present but not active,
// so that a client can tell an unplugged jack from a missing device.
constexpr std::u16string_view kIdentityNames[] = {u"GetDeviceID", u"GetSupportFeature", u"GetDeviceFriendlyName"};

bool IsIdentity(std::u16string_view name) {
    for (std::u16string_view identity : kIdentityNames)
        if (identity == name) return true;
    return false;
}

bool IsPresent(LONG state) { return state == 1 || state == 2 || state == 3 || state == 4 || state == 8; }

// Terminated text in the client's 1,024-byte buffer (the model keeps every
// text within 511 characters).
void Answer(void** value, std::u16string_view text) {
    auto* buffer = static_cast<char16_t*>(*value);
    const size_t length = std::min(text.size(), kBufferChars - 1);
    std::memcpy(buffer, text.data(), length * sizeof(char16_t));
    buffer[length] = u'\0';
}

template <typename T>
T ReadScalar(const void* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

std::u16string Decimal(int32_t value) { return base::Utf8ToUtf16(std::to_string(value)); }

std::u16string FloatText(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof(text), value);
    return ec == std::errc() ? base::Utf8ToUtf16(std::string_view(text, static_cast<size_t>(end - text))) : u"0";
}

std::optional<double> FloatOf(std::u16string_view text) {
    const std::string narrow = base::Utf16ToUtf8(text);
    float value = 0;
    auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (ec != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
    return value;
}

// A coupled level answers only its master (-1) and its channels.
bool LevelChannelKnown(const LevelModel& level, const std::string& key) {
    if (key.size() != sizeof(int32_t)) return false;
    const auto channel = ReadScalar<int32_t>(key.data());
    return channel >= -1 && channel < level.channels;
}

}  // namespace

std::u16string ConforaLibrary::ValueTextLocked(const LiveEndpoint& endpoint, const PropertyModel& property,
                                               const std::string& key) {
    if (auto stored = endpoint.values.find({property.name, key}); stored != endpoint.values.end()) return stored->second;
    if (const std::optional<int32_t> converted = CurveAnswer(property, key)) return Decimal(*converted);
    if (auto keyed = property.keyed.find(key); keyed != property.keyed.end()) return keyed->second;
    return property.defaultText;
}

bool ConforaLibrary::StoreLocked(LiveEndpoint& endpoint, const PropertyModel& property, const std::string& key,
                                 std::u16string text) {
    const LevelModel* level = endpoint.model->FindLevel(property.name);
    if (level == nullptr) {
        endpoint.values[{property.name, key}] = std::move(text);
        return true;
    }
    if (!LevelChannelKnown(*level, key)) return false;
    const double written = FloatOf(text).value_or(std::nan(""));
    const double before = FloatOf(ValueTextLocked(endpoint, property, key)).value_or(std::nan(""));
    endpoint.values[{property.name, key}] = std::move(text);
    // A text that is no number leaves the other view as it was.
    if (std::isnan(written)) return true;
    const EndpointModel& model = *endpoint.model;
    const double lower = FloatOf(ValueTextLocked(endpoint, *model.FindProperty(level->lower), {})).value_or(0.0);
    const double upper = FloatOf(ValueTextLocked(endpoint, *model.FindProperty(level->upper), {})).value_or(0.0);
    const bool toScalar = property.name == level->dB;
    const auto coupleOther = [&](const std::string& each, double value) {
        double other = 0.0;
        if (!toScalar) other = lower + value * (upper - lower);
        else if (upper > lower) other = (value - lower) / (upper - lower);
        endpoint.values[{toScalar ? level->scalar : level->dB, each}] = FloatText(static_cast<float>(other));
    };
    coupleOther(key, written);
    // The master (-1) carries the channels with it, as a device's master
    // level does: each moves by as much as the master did, within the view's
    // range, so a master written back unchanged moves none.
    if (ReadScalar<int32_t>(key.data()) != -1 || std::isnan(before) || written == before) return true;
    const double low = toScalar ? lower : 0.0, high = toScalar ? upper : 1.0;
    for (int32_t channel = 0; channel < level->channels; ++channel) {
        const std::string each(reinterpret_cast<const char*>(&channel), sizeof(channel));
        const double now = FloatOf(ValueTextLocked(endpoint, property, each)).value_or(std::nan(""));
        if (std::isnan(now)) continue;
        const double moved = high > low ? std::clamp(now + (written - before), low, high) : now + (written - before);
        endpoint.values[{property.name, each}] = FloatText(static_cast<float>(moved));
        coupleOther(each, moved);
    }
    return true;
}

LONG ConforaLibrary::PropertyControl(const DeviceId* device, LPCWSTR name, void** value, void** parameter,
                                     BYTE write) {
    const std::u16string nameText = name != nullptr ? std::u16string(name, std::min<size_t>(
        std::char_traits<char16_t>::length(name), kBufferChars)) : u"";
    const std::string detail = (device != nullptr ? std::to_string(device->id) : "null") + "," +
                               base::Utf16ToUtf8(nameText) + (write ? ",write" : ",read");
    if (auto fault = faults_.NextExportLogged("PropertyControl", detail, log_)) return *fault;
    if (device == nullptr || name == nullptr || value == nullptr || *value == nullptr)
        return log_.Record("PropertyControl", detail, kConforaBadArgument);
    if (auto fault = faults_.NextProperty(nameText, write ? Access::Write : Access::Read))
        return log_.Record("PropertyControl", detail, *fault);
    std::lock_guard guard(lock_);
    if (!initialised_) return log_.Record("PropertyControl", detail, kConforaNotInitialised);
    if (nameText == u"GetDirectXVer" && device->id == 0 && !write && model_) {
        Answer(value, model_->directX);
        return log_.Record("PropertyControl", detail, 0);
    }
    LiveEndpoint* endpoint = FindLocked(device->id);
    const bool reachable = endpoint != nullptr && (endpoint->state == 1 || (IsIdentity(nameText) && IsPresent(endpoint->state)));
    if (!reachable) return log_.Record("PropertyControl", detail, kConforaNoEndpoint);
    if (!write) return log_.Record("PropertyControl", detail, ReadLocked(*endpoint, nameText, value, parameter));
    // A write the device cannot keep is refused whole: the endpoint's values
    // stay as they stood, as the kept file does.
    const auto before = endpoint->values;
    LONG result = WriteLocked(*endpoint, nameText, value, parameter);
    if (result == 0 && !KeepValuesLocked()) {
        endpoint->values = before;
        result = kConforaCannotKeep;
    }
    return log_.Record("PropertyControl", detail, result);
}

LONG ConforaLibrary::ReadLocked(LiveEndpoint& endpoint, const std::u16string& name, void** value, void** parameter) {
    const EndpointModel& model = *endpoint.model;
    const void* parameterBytes = parameter != nullptr ? *parameter : nullptr;
    if (name == u"GetDeviceID") Answer(value, model.deviceIdText);
    else if (name == u"GetSupportFeature") Answer(value, model.features);
    else if (name == u"GetDeviceFriendlyName") Answer(value, model.friendlyName);
    else if (name == u"DefaultDeviceControl") Answer(value, endpoint.isDefault ? u"1" : u"0");
    else if (name == u"IsSupportFormat") {
        if (parameterBytes == nullptr) return kConforaBadArgument;
        const auto* bytes = static_cast<const unsigned char*>(parameterBytes);
        const FormatModel asked{ReadScalar<uint16_t>(bytes), ReadScalar<uint16_t>(bytes + 2),
                                ReadScalar<uint32_t>(bytes + 4)};
        bool playable = false;
        for (const FormatModel& format : model.formats) playable = playable || format == asked;
        Answer(value, playable ? u"1" : u"0");
    } else {
        const PropertyModel* property = model.FindProperty(name);
        if (property == nullptr) return kConforaUnknownProperty;
        const std::string key = KeyOfParameter(*property, parameterBytes).value_or(std::string());
        const LevelModel* level = model.FindLevel(name);
        if (level != nullptr && !LevelChannelKnown(*level, key)) return kConforaBadArgument;
        Answer(value, ValueTextLocked(endpoint, *property, key));
    }
    return 0;
}

LONG ConforaLibrary::WriteLocked(LiveEndpoint& endpoint, const std::u16string& name, void** value, void** parameter) {
    const void* parameterBytes = parameter != nullptr ? *parameter : nullptr;
    if (name == u"DefaultDeviceControl") {
        // Role 2 makes the endpoint the default of its direction; other roles
        // are taken and change nothing here.
        const int32_t role = parameterBytes != nullptr ? ReadScalar<int32_t>(parameterBytes) : 0;
        if (role == 2 && ReadScalar<int32_t>(*value) != 0) {
            for (LiveEndpoint& other : endpoints_)
                if (other.model->direction == endpoint.model->direction) other.isDefault = false;
            endpoint.isDefault = true;
        }
        return 0;
    }
    if (name == u"DevFormatControl") return WriteFormatLocked(endpoint, *value);
    const PropertyModel* property = endpoint.model->FindProperty(name);
    if (property == nullptr) return IsIdentity(name) || name == u"IsSupportFormat" ? kConforaReadOnly : kConforaUnknownProperty;
    if (property->readOnly) return kConforaReadOnly;
    std::u16string text;
    switch (property->kind) {
    case ValueKind::Integer: text = Decimal(ReadScalar<int32_t>(*value)); break;
    case ValueKind::Float: text = FloatText(ReadScalar<float>(*value)); break;
    case ValueKind::Text: {
        const auto* chars = static_cast<const char16_t*>(*value);
        size_t length = 0;
        while (length < kBufferChars && chars[length] != u'\0') ++length;
        if (length > kMaxTextChars) return kConforaBadArgument;  // no room for its zero in an answer
        text.assign(chars, length);
        break;
    }
    }
    const std::string key = KeyOfParameter(*property, parameterBytes).value_or(std::string());
    return StoreLocked(endpoint, *property, key, std::move(text)) ? 0 : kConforaBadArgument;
}

LONG ConforaLibrary::WriteFormatLocked(LiveEndpoint& endpoint, const void* value) {
    // Three 32-bit values, sample rate, bits and channels: one change of
    // format, kept by each of the three format properties the endpoint has.
    const auto* bytes = static_cast<const unsigned char*>(value);
    const std::pair<std::u16string_view, int32_t> parts[] = {
        {u"DevSampleRateControl", ReadScalar<int32_t>(bytes)},
        {u"DevBitDepthControl", ReadScalar<int32_t>(bytes + 4)},
        {u"DevChannelNumControl", ReadScalar<int32_t>(bytes + 8)},
    };
    bool any = false;
    for (const auto& [part, number] : parts) {
        const PropertyModel* property = endpoint.model->FindProperty(std::u16string(part));
        if (property == nullptr || property->readOnly) continue;
        StoreLocked(endpoint, *property, {}, Decimal(number));
        any = true;
    }
    return any ? 0 : kConforaUnknownProperty;
}

}  // namespace outside
