// Which features and pages the device offers per endpoint, the per-endpoint
// defaults walk and the DirectX-version worker.
#include "panel/device/driver_instance.h"
#include "panel/device/endpoint_types.h"
#include "panel/device/feature_defaults.h"
#include "panel/framework/app_services.h"
#include "platform/ui/com_api.h"

namespace {

// Everything a table row may consult while answering one query. It holds references only, so it
// must not outlive the call that builds it.
struct FeatureContext {
    CDriverInstance& instance;
    EndpointRecord& record;
    bool vista;

    bool Render() const { return record.Direction() == 0; }
    // The default -1 is the "no type" answer of the name lookups, so a call with one argument in
    // effect tests that type alone.
    bool TypeIs(LONG a, LONG b = -1) const { return record.Type() == a || record.Type() == b; }
    bool MicType() const { return TypeIs(kEndpointMicIn, kEndpointDesktopMic); }
    LONG W0(LONG mask) const { return record.featureWord0 & mask; }
    LONG W1(LONG mask) const { return record.featureWord1 & mask; }
    LONG W2(LONG mask) const { return record.featureWord2 & mask; }
    // More than stereo: a count of 2 fails and 6 passes.
    bool ManyChannels() const { return instance.GetMaxChannelCount(&record) > 2; }
    // Only the return code counts, with 0 as success. The value read is dropped, so a property
    // that exists but holds 0 still makes the feature supported.
    bool Reads(const char16_t* name, LONG valueType) const {
        BYTE value[4] = {};
        LONG selector = 0;
        return instance.GetDeviceProperty(&record, name, value, valueType, 4, &selector, 0, 4, TRUE, FALSE) == 0;
    }
    // Comparing parsed GUIDs rather than text makes the case of the hex digits irrelevant. A
    // failed read answers 0, and text that does not parse leaves an all-zero GUID, which equals
    // none of those the rows ask for.
    LONG EffectIs(const GUID& wanted) const {
        WCHAR text[1024] = {};  // 2,048 bytes asked; the exchange buffer gives at most 1,024
        if (instance.GetDeviceProperty(&record, u"GetVirtualSurroundEffectGUID", text, 3, sizeof(text), nullptr, 0, 0,
                                       TRUE, FALSE) != 0)
            return 0;
        CLSID effect{};
        CLSIDFromString(text, &effect);
        return effect == wanted ? 1 : 0;
    }
};

// A row that is a single bit test answers the bit; a flag row answers the
// flag; the others answer 1 or 0.
struct FeatureRow {
    const char16_t* name;
    // Lambdas without captures convert to this plain pointer, which lets the table be constexpr. A
    // row whose expression is a bool must spell out "-> LONG", or its lambda has the wrong return
    // type and does not convert.
    LONG (*supported)(const FeatureContext& c);
};

// Names are matched whole, after any type prefix has been removed. Some rows exclude each other:
// with featureWord0 at 0x100010, "SVN" answers 0 because the 0x100000 bit is set, while
// "UlvoSmartVolume" answers 0x100000.
constexpr FeatureRow kFeatures[] = {
    {u"Vol", [](const FeatureContext&) -> LONG { return 1; }},
    {u"SamplingRate", [](const FeatureContext&) -> LONG { return 1; }},
    {u"Setting",
     [](const FeatureContext& c) -> LONG {
         // The property is asked first, and success settles it for either direction. Only when
         // that read fails does a render endpoint qualify by being a headphone or headset, or by
         // having more than two channels.
         return c.Reads(u"OutputTerminalTypeControl", 0) ||
                (c.Render() && (c.TypeIs(kEndpointHeadPhone, kEndpointHeadset) || c.ManyChannels()));
     }},
    {u"Virtual", [](const FeatureContext& c) { return c.W0(0x1); }},
    {u"EM", [](const FeatureContext& c) { return c.W0(0x2); }},
    {u"EQ", [](const FeatureContext& c) { return c.W0(0x4); }},
    {u"Lowdrift", [](const FeatureContext& c) -> LONG { return c.TypeIs(1, 12) && c.W0(0x8); }},
    {u"UlvoSmartVolume", [](const FeatureContext& c) { return c.W0(0x100000); }},
    {u"UlvoDynamicBass", [](const FeatureContext& c) { return c.W0(0x80000); }},
    {u"UlvoGlintra", [](const FeatureContext& c) { return c.W0(0x200000); }},
    {u"UlvoVoiceClarity", [](const FeatureContext& c) { return c.W0(0x40000); }},
    {u"HWEQ", [](const FeatureContext& c) { return c.record.hardwareTone; }},
    {u"UlvoSurroundHeadPhone", [](const FeatureContext& c) -> LONG { return c.Render() && c.W0(0x20); }},
    {u"UlvoSurroundSpeakers", [](const FeatureContext& c) -> LONG { return c.Render() && c.W0(0x40); }},
    {u"Orbiqa", [](const FeatureContext& c) -> LONG { return c.Render() && c.W0(0x80); }},
    {u"BeamForming", [](const FeatureContext& c) { return c.W0(0x400); }},
    {u"AEC", [](const FeatureContext& c) { return c.W0(0x800); }},
    {u"ENC", [](const FeatureContext& c) -> LONG { return c.MicType() && c.W0(0x1000); }},
    {u"NoiseReduction", [](const FeatureContext& c) -> LONG { return c.MicType() && c.W0(0x200); }},
    {u"Karaoke",
     [](const FeatureContext& c) -> LONG {
         // Either bit is enough for render, but a microphone needs both of its bits. A microphone
         // with 0x28000 has "Karaoke" and not "UlvoMimicra"; with 0x20000 alone it is the other
         // way round.
         if (c.Render()) return c.W0(0x2000) || c.W0(0x4000);
         return c.MicType() && c.W0(0x20000) && c.W0(0x8000);
     }},
    {u"DTSNeoPC", [](const FeatureContext& c) -> LONG { return c.ManyChannels() && c.W1(0x40); }},
    {u"DTSSS", [](const FeatureContext& c) -> LONG { return c.W1(0x80) != 0; }},
    {u"DolbyHPVS", [](const FeatureContext& c) -> LONG { return c.W1(0x2) || c.W1(0x4); }},
    {u"DolbyHPV2", [](const FeatureContext& c) -> LONG { return c.W1(0x400) != 0; }},
    {u"DolbyPLIIx", [](const FeatureContext& c) -> LONG { return c.ManyChannels() && c.W1(0x8); }},
    {u"EX", [](const FeatureContext& c) -> LONG { return c.vista && c.W2(0x1); }},
    {u"SVN", [](const FeatureContext& c) -> LONG { return c.W0(0x10) && !c.W0(0x100000); }},
    {u"UlvoMimicra", [](const FeatureContext& c) -> LONG { return c.MicType() && c.W0(0x20000) && !c.W0(0x8000); }},
    {u"IsSupportDolbyDigitalLive", [](const FeatureContext& c) { return c.record.dolbyDigitalLive; }},
    {u"IsSupportDTSInteractive", [](const FeatureContext& c) { return c.record.dtsInteractive; }},
    {u"IsSupportUlvoSurround71", [](const FeatureContext& c) { return c.record.surround71; }},
    // Read on the record the name's prefix chose.
    {u"AAVolumeControl", [](const FeatureContext& c) -> LONG { return c.Reads(u"AAVolumeControl", 2); }},
    {u"PitchShifter", [](const FeatureContext& c) { return c.W0(0x2000); }},
    {u"VocalFading", [](const FeatureContext& c) { return c.W0(0x4000); }},
    {u"SingingEcho", [](const FeatureContext& c) { return c.W0(0x8000); }},
    {u"Mimicra", [](const FeatureContext& c) { return c.W0(0x20000); }},
    {u"Boost", [](const FeatureContext& c) { return c.record.boost; }},
    {u"AGC", [](const FeatureContext& c) { return c.record.agc; }},
    {u"VirtualUlvoSurroundHeadPhone",
     [](const FeatureContext& c) { return c.EffectIs(base::GuidFromText("{C7600B33-1AA6-4383-918D-30D848BBAD3E}")); }},
    {u"VirtualDolbyHPVS",
     [](const FeatureContext& c) { return c.EffectIs(base::GuidFromText("{D0456018-89C4-4D6E-8134-D45F4A711CC1}")); }},
    {u"VirtualDolbyHPV2",
     [](const FeatureContext& c) { return c.EffectIs(base::GuidFromText("{AC02E636-CB62-42EF-A97C-5F4C1CDFEC13}")); }},
};

// The families after "Virtual" and karaoke, in the order their defaults run.
constexpr const char16_t* kDefaultsOrder[] = {
    u"Setting",        u"EQ",         u"EM",         u"DTSSS",           u"DTSNeoPC",
    u"DolbyPLIIx",     u"DolbyHPVS",  u"BeamForming", u"AEC",            u"ENC",
    u"NoiseReduction", u"Boost",      u"Lowdrift",   u"UlvoSmartVolume", u"UlvoDynamicBass",
    u"UlvoGlintra",    u"UlvoVoiceClarity", u"UlvoSurroundHeadPhone", u"UlvoSurroundSpeakers",
};

void RunDefaults(const char16_t* feature, LONG type) {
    if (EndpointDefaultsFunction function = FindEndpointDefaults(feature)) function(type);
}

}  // namespace

// A word with no row answers 0, the same as an unsupported feature.
LONG CDriverInstance::FeatureOf(const EndpointRecord& record, const std::u16string& feature) {
    // The cast is needed because the context holds a non-const record, while callers here have
    // only a const one.
    const FeatureContext context{*this, const_cast<EndpointRecord&>(record), app_.IsVistaOrLater() != FALSE};
    for (const FeatureRow& row : kFeatures)
        if (feature == row.name) return row.supported(context);
    return 0;
}

// "SpeakerEQ" splits into type 1 and "EQ", which is asked of the first present speaker and answers
// 0x4 when that bit is set. Plain "EQ" has no type prefix, so it is asked of the current endpoint.
// Treat the result as zero or nonzero. A new feature word must not begin with a type name, or its
// unprefixed form would be split as well.
LONG CDriverInstance::IsFeatureSupported(const std::u16string& name) {
    const LONG type = EndpointTypeOfNamePrefix(name);
    const EndpointRecord* record = current_;
    std::u16string feature = name;
    if (type >= 1) {
        record = FirstPresentOfType(type);
        feature = name.substr(EndpointTypeNameOf(type).size());
    }
    // The feature is empty when the name was only a type, such as "Speaker"; the record is null
    // when that type is not present or no endpoint is current.
    if (record == nullptr || feature.empty()) return 0;
    return FeatureOf(*record, feature);
}

// Runs the registered defaults for each record in a fixed order: "Virtual", then karaoke, then
// kDefaultsOrder. Call it after the endpoints are enumerated and the families registered, since it
// works from what both hold at that moment.
HANDLE CDriverInstance::InitEndpointFeatureDefaults() {
    for (size_t i = 0; i < endpoints_.size(); ++i) {
        const EndpointRecord& record = *endpoints_[i];
        const LONG type = record.Type();
        // Support is asked by name, so a record takes the answer of the first present endpoint of
        // its type. A type without a name becomes "Unknown", which matches no prefix and no row,
        // so nothing runs for it.
        const std::u16string name(EndpointTypeNameOf(type));
        if (IsFeatureSupported(name + u"Virtual")) RunDefaults(u"Virtual", type);
        if (record.Direction() == 0) {
            if (IsFeatureSupported(name + u"Karaoke")) RunDefaults(u"Karaoke", type);
        } else {
            // The capture family is called once with both answers, and only if one is nonzero.
            // Line-in gets 0 for both, because the two rows require a microphone type on the
            // capture side.
            const LONG karaoke = IsFeatureSupported(name + u"Karaoke");
            const LONG voiceEffect = IsFeatureSupported(name + u"UlvoMimicra");
            if ((karaoke || voiceEffect) && FindMicKaraokeDefaults() != nullptr)
                FindMicKaraokeDefaults()(type, karaoke, voiceEffect);
        }
        for (const char16_t* feature : kDefaultsOrder)
            if (IsFeatureSupported(name + feature)) RunDefaults(feature, type);
    }
    // One worker for the instance's life (the version does not change while
    // the program runs); the instance joins it before it goes.
    if (directXWorker_ == nullptr) directXWorker_ = CreateThread(nullptr, 0, &DirectXVersionWorker, this, 0, nullptr);
    // The instance still owns this handle and closes it in WaitForDirectXWorker, so the caller may
    // wait on it but must not close it. It is null if the thread could not be created, and the
    // next call then tries again.
    return directXWorker_;
}

// Waits without a time limit, because the worker uses the instance and its lock until it returns.
// Clearing the handle afterwards makes a second call do nothing instead of waiting on a closed
// handle.
void CDriverInstance::WaitForDirectXWorker() {
    if (directXWorker_ == nullptr) return;
    WaitForSingleObject(directXWorker_, INFINITE);
    CloseHandle(directXWorker_);
    directXWorker_ = nullptr;
}

// Runs on its own thread, so it sets up COM for that thread and balances it before returning. If
// the query fails, directXVersion_ keeps its earlier value.
DWORD CDriverInstance::DirectXVersionWorker(LPVOID parameter) {
    auto* instance = static_cast<CDriverInstance*>(parameter);
    if (instance == nullptr) return 0;
    CoInitialize(nullptr);
    EndpointRecord noDevice;  // the all-zero device id
    WCHAR text[256] = {};
    // The size is in bytes, 512 for these 256 characters. The lock is taken only after the query,
    // around the assignment, so a slow query does not hold up anyone waiting for it; readers of
    // the string need the same lock.
    if (instance->GetDeviceProperty(&noDevice, u"GetDirectXVer", text, 3, sizeof(text), nullptr, 0, 0, TRUE, FALSE) == 0) {
        EnterCriticalSection(&instance->directXLock_);
        instance->directXVersion_ = text;
        LeaveCriticalSection(&instance->directXLock_);
    }
    CoUninitialize();
    return 0;
}
