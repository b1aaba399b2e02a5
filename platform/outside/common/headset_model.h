#pragma once
// The headset model both outside stand-ins answer from: a text file beside
// each library ("Headset.model"), UTF-8, one statement per line, '#' starts
// a comment, "quoted" tokens hold blanks (no quote inside):
//
//   orvanta-headset-model 1
//   device F1A0 0220                       USB vendor and product, hexadecimal
//   directx "DirectX 12"                   answer of "GetDirectXVer"
//   lighting 1                             the lighting library reports support
//   testsound <milliseconds>               a started test sound ends after that
//                                          long (event type 8); 0 or none: never
//   button <code> <endpoint type> <direction> <feedback>
//   endpoint <id> <type> <direction> <state> [default]
//     deviceid "<text of GetDeviceID>"
//     name "<friendly name>"
//     features <comma-separated decimal pieces of GetSupportFeature>
//     format <channels> <bits> <rate>     answers IsSupportFormat with 1
//     property <name> int|float|text <default> [readonly] [key int|key bytes <n>]
//     keyed <name> <key: decimal, or hexadecimal bytes> <value>
//     curve <name> <x from> <y from> <x to> <y to>
//     levels <scalar> <dB> <lower> <upper> <channels>
//     terminal <1 to 3>                   listed only while the output
//                                          terminal is that one
//
// Statements after an endpoint belong to it. A property keyed by its
// parameter keeps one value per key (the parameter's first integer, or its
// first n bytes); a key without a "keyed" line starts from the default. A
// keyed property read or written without a parameter is parameter 0.
// Keyed answers are text whatever the kind (writes are read by the kind).
//
// A curve makes an integer property keyed by four or more bytes a
// conversion, as a device's lookup queries are: asked with a key whose last
// 32-bit word is x, it answers the straight line through the two points at
// x (x held to their span), rounded to the nearest whole number, halves
// away from zero. Either direction is allowed, so two curves can be each
// other's inverse. A stored write to a key still answers first.
//
// "levels" couples two float properties keyed by channel, declared before
// it: a fraction (0 to 1) and its level in dB, on the master (-1) and the
// channels 0 to channels - 1 (none is channel 0, as for every keyed
// property); any other channel is refused. A write of either sets the
// other, dB = lower + fraction x (upper - lower), with the limits as the two
// float properties named read at that moment (the fraction is 0 while
// upper <= lower). Nothing is clamped: what is written is kept. The model
// gives both views of a start value itself.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace outside {

enum class ValueKind { Integer, Float, Text };
enum class KeyKind { None, Integer, Bytes };

struct CurveModel {
    int32_t xFrom = 0, yFrom = 0, xTo = 0, yTo = 0;  // xFrom != xTo
};

struct PropertyModel {
    std::u16string name;
    ValueKind kind = ValueKind::Integer;
    bool readOnly = false;
    KeyKind key = KeyKind::None;
    uint32_t keyBytes = 0;  // KeyKind::Integer: 4
    std::u16string defaultText;
    std::map<std::string, std::u16string> keyed;  // raw key bytes -> value text
    std::optional<CurveModel> curve;
};

struct FormatModel {
    uint16_t channels;
    uint16_t bitsPerSample;
    uint32_t sampleRate;
    bool operator==(const FormatModel&) const = default;
};

// A coupled pair of levels ("levels" statement).
struct LevelModel {
    std::u16string scalar;
    std::u16string dB;
    std::u16string lower;
    std::u16string upper;
    int32_t channels = 0;
};
constexpr int32_t kMaxLevelChannels = 64;

struct EndpointModel {
    uint32_t id = 0;
    int32_t type = 0;
    int32_t direction = 0;
    int32_t state = 0;
    bool isDefault = false;
    std::u16string deviceIdText;
    std::u16string friendlyName;
    std::u16string features;
    std::vector<FormatModel> formats;
    std::vector<PropertyModel> properties;
    std::vector<LevelModel> levels;
    // The output terminal the endpoint belongs to (1 speakers, 2 headphone,
    // 3 S/PDIF): a device list made while another terminal is chosen (the
    // "OutputTerminalTypeControl" of the first endpoint that has it) leaves
    // it out. 0: always listed.
    int32_t terminal = 0;

    const PropertyModel* FindProperty(std::u16string_view name) const;
    // The coupling the property belongs to (as fraction or dB), or none.
    const LevelModel* FindLevel(std::u16string_view name) const;
};

struct ButtonModel {
    int32_t code;
    int32_t endpointType;
    int32_t direction;
    int32_t feedback;
};

struct HeadsetModel {
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::u16string directX;
    bool lighting = false;
    uint32_t testSoundMilliseconds = 0;  // 0: a test sound plays until stopped
    std::vector<ButtonModel> buttons;
    std::vector<EndpointModel> endpoints;
};

// Limits a model must keep; larger counts are errors, not truncations.
constexpr size_t kMaxModelBytes = 1 << 20;
constexpr size_t kMaxLineBytes = 4096;
// More than a client takes in one direction (64), so a model can show a
// client's cap.
constexpr size_t kMaxEndpoints = 128;
constexpr size_t kMaxPropertiesPerEndpoint = 512;
constexpr size_t kMaxKeyedValues = 64;
constexpr size_t kMaxFormats = 32;
constexpr size_t kMaxButtons = 16;
constexpr size_t kMaxTextChars = 511;  // what a 1,024-byte answer holds with its zero
constexpr uint32_t kMaxKeyBytes = 64;
constexpr uint32_t kMaxTestSoundMilliseconds = 600000;
constexpr int32_t kMaxOutputTerminal = 3;

struct ModelError {
    size_t line = 0;  // 1-based; 0 for the file as a whole
    std::string message;
};

// The whole model, or nothing and the first error.
std::optional<HeadsetModel> ReadHeadsetModel(std::string_view text, ModelError& error);

// The curve's answer for a raw key, or nothing when the property has no
// curve or the key is shorter than four bytes.
std::optional<int32_t> CurveAnswer(const PropertyModel& property, std::string_view key);

// The raw key of a parameter for `property`, or nothing when the property is
// not keyed. A keyed property asked without a parameter answers for the
// parameter 0 (a key of zero bytes), as the device does.
std::optional<std::string> KeyOfParameter(const PropertyModel& property, const void* parameter);

}  // namespace outside
