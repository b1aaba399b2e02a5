#include "platform/outside/common/headset_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/base/text_conversion.h"

namespace outside {

namespace {

// The tokens of one line: bare words, or "quoted" text without quotes inside.
bool Tokenize(std::string_view line, std::vector<std::string_view>& tokens, std::string& error) {
    tokens.clear();
    size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const size_t close = line.find('"', at + 1);
            if (close == std::string_view::npos) {
                error = "unterminated quoted text";
                return false;
            }
            tokens.push_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
        } else {
            size_t end = at;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            tokens.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return true;
}

template <typename Int>
bool ParseInt(std::string_view text, Int& value, int base = 10) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end && !text.empty();
}

bool ParseHexBytes(std::string_view text, std::string& bytes) {
    if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > kMaxKeyBytes) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        if (!ParseInt(text.substr(i, 2), byte, 16)) return false;
        bytes.push_back(static_cast<char>(byte));
    }
    return true;
}

bool ValidValue(ValueKind kind, std::string_view text) {
    if (kind == ValueKind::Integer) {
        int32_t value = 0;
        return ParseInt(text, value);
    }
    if (kind == ValueKind::Float) {
        float value = 0;
        const char* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(text.data(), end, value);
        return ec == std::errc() && ptr == end && !text.empty();
    }
    return true;
}

struct Reader {
    HeadsetModel model;
    bool sawHeader = false;
    std::string error;

    EndpointModel* Endpoint() { return model.endpoints.empty() ? nullptr : &model.endpoints.back(); }

    bool Fail(std::string message) {
        error = std::move(message);
        return false;
    }

    bool Text(std::string_view token, std::u16string& out) {
        if (token.size() > kMaxTextChars * 3) return Fail("text too long");
        out = base::Utf8ToUtf16(token);
        if (out.size() > kMaxTextChars) return Fail("text too long");
        return true;
    }

    bool Statement(const std::vector<std::string_view>& t);
    bool Property(const std::vector<std::string_view>& t);
    bool Keyed(const std::vector<std::string_view>& t);
    bool Curve(const std::vector<std::string_view>& t);
    bool Levels(const std::vector<std::string_view>& t);
};

bool Reader::Statement(const std::vector<std::string_view>& t) {
    const std::string_view word = t[0];
    if (!sawHeader) {
        if (word != "orvanta-headset-model" || t.size() != 2 || t[1] != "1") return Fail("not a headset model, version 1");
        sawHeader = true;
        return true;
    }
    if (word == "device") {
        if (t.size() != 3 || !ParseInt(t[1], model.vendor, 16) || !ParseInt(t[2], model.product, 16))
            return Fail("device wants a vendor and a product in hexadecimal");
        return true;
    }
    if (word == "directx") return t.size() == 2 ? Text(t[1], model.directX) : Fail("directx wants one text");
    if (word == "lighting") {
        if (t.size() != 2 || (t[1] != "0" && t[1] != "1")) return Fail("lighting wants 0 or 1");
        model.lighting = t[1] == "1";
        return true;
    }
    if (word == "testsound") {
        if (t.size() != 2 || !ParseInt(t[1], model.testSoundMilliseconds) ||
            model.testSoundMilliseconds > kMaxTestSoundMilliseconds)
            return Fail("testsound wants a length of 0 to 600000 milliseconds");
        return true;
    }
    if (word == "button") {
        ButtonModel button{};
        if (t.size() != 5 || !ParseInt(t[1], button.code) || !ParseInt(t[2], button.endpointType) ||
            !ParseInt(t[3], button.direction) || !ParseInt(t[4], button.feedback))
            return Fail("button wants code, endpoint type, direction and feedback");
        if (model.buttons.size() == kMaxButtons) return Fail("too many buttons");
        model.buttons.push_back(button);
        return true;
    }
    if (word == "endpoint") {
        EndpointModel endpoint;
        if (t.size() < 5 || t.size() > 6 || !ParseInt(t[1], endpoint.id) || !ParseInt(t[2], endpoint.type) ||
            !ParseInt(t[3], endpoint.direction) || !ParseInt(t[4], endpoint.state) ||
            (t.size() == 6 && t[5] != "default"))
            return Fail("endpoint wants id, type, direction, state and maybe default");
        if (endpoint.id == 0) return Fail("endpoint id 0 is the no-device id");
        for (const EndpointModel& other : model.endpoints)
            if (other.id == endpoint.id) return Fail("endpoint id used twice");
        if (model.endpoints.size() == kMaxEndpoints) return Fail("too many endpoints");
        endpoint.isDefault = t.size() == 6;
        model.endpoints.push_back(std::move(endpoint));
        return true;
    }
    EndpointModel* endpoint = Endpoint();
    if (endpoint == nullptr) return Fail("statement outside an endpoint");
    if (word == "deviceid") return t.size() == 2 ? Text(t[1], endpoint->deviceIdText) : Fail("deviceid wants one text");
    if (word == "name") return t.size() == 2 ? Text(t[1], endpoint->friendlyName) : Fail("name wants one text");
    if (word == "features") return t.size() == 2 ? Text(t[1], endpoint->features) : Fail("features wants one text");
    if (word == "format") {
        FormatModel format{};
        if (t.size() != 4 || !ParseInt(t[1], format.channels) || !ParseInt(t[2], format.bitsPerSample) ||
            !ParseInt(t[3], format.sampleRate))
            return Fail("format wants channels, bits and rate");
        if (endpoint->formats.size() == kMaxFormats) return Fail("too many formats");
        endpoint->formats.push_back(format);
        return true;
    }
    if (word == "terminal") {
        int32_t terminal = 0;
        if (t.size() != 2 || !ParseInt(t[1], terminal) || terminal < 1 || terminal > kMaxOutputTerminal)
            return Fail("terminal wants an output terminal from 1 to 3");
        endpoint->terminal = terminal;
        return true;
    }
    if (word == "property") return Property(t);
    if (word == "keyed") return Keyed(t);
    if (word == "curve") return Curve(t);
    if (word == "levels") return Levels(t);
    return Fail("unknown statement");
}

bool Reader::Levels(const std::vector<std::string_view>& t) {
    EndpointModel& endpoint = *Endpoint();
    LevelModel level;
    if (t.size() != 6 || !Text(t[1], level.scalar) || !Text(t[2], level.dB) || !Text(t[3], level.lower) ||
        !Text(t[4], level.upper) || !ParseInt(t[5], level.channels))
        return error.empty() ? Fail("levels wants fraction, dB, lower, upper and a channel count") : false;
    if (level.channels < 1 || level.channels > kMaxLevelChannels) return Fail("levels wants 1 to 64 channels");
    for (const std::u16string* keyedName : {&level.scalar, &level.dB}) {
        const PropertyModel* property = endpoint.FindProperty(*keyedName);
        if (property == nullptr || property->kind != ValueKind::Float || property->key != KeyKind::Integer)
            return Fail("levels wants two float properties keyed by int");
        if (endpoint.FindLevel(*keyedName) != nullptr) return Fail("a level coupled twice");
    }
    if (level.scalar == level.dB) return Fail("levels wants two different properties");
    for (const std::u16string* limit : {&level.lower, &level.upper}) {
        const PropertyModel* property = endpoint.FindProperty(*limit);
        if (property == nullptr || property->kind != ValueKind::Float || property->key != KeyKind::None)
            return Fail("levels wants its limits as float properties without a key");
    }
    endpoint.levels.push_back(std::move(level));
    return true;
}

bool Reader::Property(const std::vector<std::string_view>& t) {
    EndpointModel& endpoint = *Endpoint();
    if (t.size() < 4) return Fail("property wants name, kind and default");
    PropertyModel property;
    if (!Text(t[1], property.name) || property.name.empty()) return error.empty() ? Fail("empty name") : false;
    if (endpoint.FindProperty(property.name) != nullptr) return Fail("property declared twice");
    if (t[2] == "int") property.kind = ValueKind::Integer;
    else if (t[2] == "float") property.kind = ValueKind::Float;
    else if (t[2] == "text") property.kind = ValueKind::Text;
    else return Fail("kind must be int, float or text");
    if (!ValidValue(property.kind, t[3])) return Fail("default does not fit the kind");
    if (!Text(t[3], property.defaultText)) return false;
    size_t at = 4;
    if (at < t.size() && t[at] == "readonly") {
        property.readOnly = true;
        ++at;
    }
    if (at < t.size()) {
        if (t[at] != "key" || at + 1 >= t.size()) return Fail("expected key int or key bytes <n>");
        if (t[at + 1] == "int" && at + 2 == t.size()) {
            property.key = KeyKind::Integer;
            property.keyBytes = 4;
        } else if (t[at + 1] == "bytes" && at + 3 == t.size() && ParseInt(t[at + 2], property.keyBytes) &&
                   property.keyBytes > 0 && property.keyBytes <= kMaxKeyBytes) {
            property.key = KeyKind::Bytes;
        } else {
            return Fail("expected key int or key bytes <1-64>");
        }
    }
    if (endpoint.properties.size() == kMaxPropertiesPerEndpoint) return Fail("too many properties");
    endpoint.properties.push_back(std::move(property));
    return true;
}

bool Reader::Curve(const std::vector<std::string_view>& t) {
    EndpointModel& endpoint = *Endpoint();
    if (t.size() != 6) return Fail("curve wants name and two points");
    std::u16string name;
    if (!Text(t[1], name)) return false;
    auto* property = const_cast<PropertyModel*>(endpoint.FindProperty(name));
    if (property == nullptr || property->kind != ValueKind::Integer || property->key == KeyKind::None ||
        property->keyBytes < 4)
        return Fail("curve names no integer property keyed by four or more bytes");
    CurveModel curve;
    if (!ParseInt(t[2], curve.xFrom) || !ParseInt(t[3], curve.yFrom) || !ParseInt(t[4], curve.xTo) ||
        !ParseInt(t[5], curve.yTo))
        return Fail("curve points must be decimal integers");
    if (curve.xFrom == curve.xTo) return Fail("curve points need two different x");
    if (property->curve) return Fail("curve given twice");
    property->curve = curve;
    return true;
}

bool Reader::Keyed(const std::vector<std::string_view>& t) {
    EndpointModel& endpoint = *Endpoint();
    if (t.size() != 4) return Fail("keyed wants name, key and value");
    std::u16string name;
    if (!Text(t[1], name)) return false;
    auto* property = const_cast<PropertyModel*>(endpoint.FindProperty(name));
    if (property == nullptr || property->key == KeyKind::None) return Fail("keyed names no keyed property");
    std::string key;
    if (property->key == KeyKind::Integer) {
        int32_t value = 0;
        if (!ParseInt(t[2], value)) return Fail("key must be a decimal integer");
        key.assign(reinterpret_cast<const char*>(&value), sizeof(value));
    } else if (!ParseHexBytes(t[2], key) || key.size() != property->keyBytes) {
        return Fail("key must be the property's bytes in hexadecimal");
    }
    // A keyed answer is taken as text whatever the kind: one key of a block
    // property may answer an identity where the others answer numbers.
    if (property->keyed.size() == kMaxKeyedValues && !property->keyed.contains(key)) return Fail("too many keyed values");
    return Text(t[3], property->keyed[key]);
}

}  // namespace

const PropertyModel* EndpointModel::FindProperty(std::u16string_view name) const {
    for (const PropertyModel& property : properties)
        if (property.name == name) return &property;
    return nullptr;
}

const LevelModel* EndpointModel::FindLevel(std::u16string_view name) const {
    for (const LevelModel& level : levels)
        if (level.scalar == name || level.dB == name) return &level;
    return nullptr;
}

std::optional<HeadsetModel> ReadHeadsetModel(std::string_view text, ModelError& error) {
    error = {};
    if (text.size() > kMaxModelBytes) {
        error.message = "model larger than 1 MiB";
        return std::nullopt;
    }
    Reader reader;
    std::vector<std::string_view> tokens;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        ++lineNumber;
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        bool ok = line.size() <= kMaxLineBytes ? Tokenize(line, tokens, reader.error) : reader.Fail("line too long");
        if (ok && !tokens.empty()) ok = reader.Statement(tokens);
        if (!ok) {
            error = {lineNumber, reader.error};
            return std::nullopt;
        }
    }
    if (!reader.sawHeader) {
        error = {0, "not a headset model, version 1"};
        return std::nullopt;
    }
    return std::move(reader.model);
}

std::optional<int32_t> CurveAnswer(const PropertyModel& property, std::string_view key) {
    if (!property.curve || key.size() < sizeof(int32_t)) return std::nullopt;
    const CurveModel& curve = *property.curve;
    int32_t x = 0;
    std::memcpy(&x, key.data() + key.size() - sizeof(x), sizeof(x));
    // In double: the product of two 33-bit spans can pass 64 bits.
    const int64_t low = std::min(curve.xFrom, curve.xTo), high = std::max(curve.xFrom, curve.xTo);
    const int64_t held = std::clamp<int64_t>(x, low, high);
    const double y = static_cast<double>(curve.yFrom) + static_cast<double>(held - curve.xFrom) *
                                                            static_cast<double>(int64_t{curve.yTo} - curve.yFrom) /
                                                            static_cast<double>(int64_t{curve.xTo} - curve.xFrom);
    // It lies between the two y values, so it fits 32 bits.
    return static_cast<int32_t>(std::round(y));
}

std::optional<std::string> KeyOfParameter(const PropertyModel& property, const void* parameter) {
    if (property.key == KeyKind::None) return std::nullopt;
    if (parameter == nullptr) return std::string(property.keyBytes, '\0');
    return std::string(static_cast<const char*>(parameter), property.keyBytes);
}

}  // namespace outside
