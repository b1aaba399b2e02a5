#include "driver/usb/chip_level_encoding.h"

namespace chip_levels {
namespace {

constexpr LONG kDb = 65536;           // one dB as a level
constexpr LONG kStep15 = 98304;       // 1.5 dB
constexpr LONG kSixDb = 6 * kDb;

// The low 16 bits, as the device takes them.
SHORT Cut16(LONGLONG value) { return static_cast<SHORT>(static_cast<USHORT>(value & 0xFFFF)); }

LONG HighByte(SHORT device) { return LONG(device) >> 8; }

// Encoding A: (level in 1/256 dB, device value), both falling.
struct TablePair {
    SHORT level;
    SHORT device;
};
constexpr TablePair kTableA[] = {
    {0, 0},           {-192, -256},     {-256, -512},     {-320, -768},     {-386, -1024},    {-455, -1280},
    {-527, -1536},    {-599, -1792},    {-676, -2048},    {-752, -2304},    {-835, -2560},    {-916, -2816},
    {-1006, -3072},   {-1096, -3328},   {-1193, -3584},   {-1290, -3840},   {-1395, -4096},   {-1503, -4352},
    {-1618, -4608},   {-1736, -4864},   {-1866, -5120},   {-1999, -5376},   {-2145, -5632},   {-2296, -5888},
    {-2465, -6144},   {-2637, -6400},   {-2816, -6656},   {-3046, -6912},   {-3277, -7168},   {-3533, -7424},
    {-3840, -7680},   {-4198, -7936},   {-4582, -8192},   {-5120, -8448},   {-5767, -8704},   {-6707, -8960},
    {-8294, -9216},   {-32768, -9472},
};

// The level of the step above the first table step that lies below the
// device value; past the table's end the value is taken as 1/256 dB.
LONG TableFromDevice(SHORT device) {
    for (size_t k = 1; k < sizeof(kTableA) / sizeof(kTableA[0]); ++k)
        if (kTableA[k].device < device) return LONG(kTableA[k - 1].level) * 256;
    return LONG(device) * 256;
}

// The first step at or below the level. Only a level under -128 dB misses
// every step; it is sent as the quietest value the device has, not cut to
// 16 bits (which would turn it into a loud positive value).
SHORT TableToDevice(LONG level) {
    const LONG l = level >> 8;
    for (const TablePair& pair : kTableA)
        if (pair.level <= l) return pair.device;
    return static_cast<SHORT>(-32767);
}

// Encoding B: 1.5 dB per step of the high byte, high byte -15 at +6 dB. The
// device's own read formula, (d_hi x 384 + 1664) x 256, lands about 22 dB
// below what the write formula sent, so a read back would move every re-read
// level; the read is the write's inverse instead.
LONG StepsBFromDevice(SHORT device) { return (HighByte(device) + 15) * kStep15 + kSixDb; }
SHORT StepsBToDevice(LONG level) { return Cut16(((LONGLONG(level) - kSixDb) / kStep15 - 15) * 256); }

// Encoding C: 1.5 dB per step of the high byte, high byte -4 at 0 dB; the
// product is cut to 16 bits before it becomes 1/65536 dB.
LONG StepsCFromDevice(SHORT device) { return LONG(Cut16((HighByte(device) + 4) * 384)) * 256; }
SHORT StepsCToDevice(LONG level) { return Cut16(((LONGLONG(level) + 2359296) / kStep15 - 28) * 256); }

// Encoding D: whole dB, 192 per dB, -16 at 0 dB.
LONG WholeDbFromDevice(SHORT device) { return ((LONG(device) + 16) / 192) * kDb; }
SHORT WholeDbToDevice(LONG level) { return Cut16(-16 - 192 * ((-LONGLONG(level)) >> 16)); }

// Encoding E: the class's own 1/256 dB.
LONG ClassFromDevice(SHORT device) { return LONG(device) * 256; }
SHORT ClassToDevice(LONG level) { return Cut16(level >> 8); }

// Encoding F: 384 per 1.5 dB, 3456 at 0 dB, 0 at -13.5 dB; the write's
// division is unsigned.
LONG StepsFFromDevice(SHORT device) { return ((LONG(device) - 3456) / 384) * kStep15; }
SHORT StepsFToDevice(LONG level) { return Cut16(LONGLONG((ULONG(level) + 884736u) / ULONG(kStep15)) * 384); }

}  // namespace

const ChipLevelEncoding kEncodingA{&TableFromDevice, &TableToDevice, 0, -2162688, 8192};
const ChipLevelEncoding kEncodingB{&StepsBFromDevice, &StepsBToDevice, 2162688, -393216, kStep15};
const ChipLevelEncoding kEncodingC{&StepsCFromDevice, &StepsCToDevice, 1474560, -2359296, kStep15};
const ChipLevelEncoding kEncodingD{&WholeDbFromDevice, &WholeDbToDevice, 0, -2424832, kDb};
const ChipLevelEncoding kEncodingE{&ClassFromDevice, &ClassToDevice, 1474560, 0, kStep15};
const ChipLevelEncoding kEncodingF{&StepsFFromDevice, &StepsFToDevice, 589825, -884736, kStep15};

LONG LevelFromDevice(const ChipLevelEncoding& encoding, SHORT device) {
    return device == kDeviceSilence ? kSilence : encoding.fromDevice(device);
}

SHORT LevelToDevice(const ChipLevelEncoding& encoding, LONG level) {
    return level == kSilence ? kDeviceSilence : encoding.toDevice(level);
}

}  // namespace chip_levels
