// The HVA1 layer's capabilities: the chip's identification bytes, the
// product's switches from the registry, the per-product rules, then the trim
// of the chip's descriptor and the walks over what is left.
#include "driver/usb/hva1_audio_hal.h"

#include "driver/adapter/registry_settings.h"
#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/hva1_chip_requests.h"
#include "driver/usb/hva1_entities.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/debug_print.h"

namespace {

constexpr CHva1AudioHal::ChipRegister kInitialRegisters[CHva1AudioHal::kRegisterCount] = {
    {0x2004, CHva1AudioHal::kFlagRestore}, {0x3002, CHva1AudioHal::kFlagRestore},
    {0xF800, CHva1AudioHal::kFlagRestore}, {0x143F, CHva1AudioHal::kFlagRestore},
    {0x0000, CHva1AudioHal::kFlagRestore}, {0x3000, CHva1AudioHal::kFlagRestore},
};

constexpr ULONG kDefaultMask = 0x3FE08F;
constexpr UCHAR kChipX = 0x9F;
constexpr UCHAR kChipY = 0x03;
constexpr UCHAR kYMask = 0x63;
constexpr USHORT kJackRegisterValue = 0x3032;  // register 1 on the jack-polling product

using SwitchField = UCHAR Hva1Switches::*;

// The registry values, in the HAL's order.
struct SwitchValue {
    PCWSTR name;
    SwitchField field;
};
constexpr SwitchValue kSwitchValues[] = {
    {u"DisableMicInTerminal", &Hva1Switches::disableMicInTerminal},
    {u"DisableLineInTerminal", &Hva1Switches::disableLineInTerminal},
    {u"DisableSpdifInTerminal", &Hva1Switches::disableSpdifInTerminal},
    {u"DisableMicInAAUnit", &Hva1Switches::disableMicInAAUnit},
    {u"DisableLineInAAUnit", &Hva1Switches::disableLineInAAUnit},
    {u"DisableMicInRecUnit", &Hva1Switches::disableMicInRecUnit},
    {u"DisableLineInRecUnit", &Hva1Switches::disableLineInRecUnit},
    {u"DisableStereoMixRecUnit", &Hva1Switches::disableStereoMixRecUnit},
    {u"SupportHPOut", &Hva1Switches::supportHPOut},
    {u"SupportSpdifOut", &Hva1Switches::supportSpdifOut},
    {u"Disable2ChOutSupported", &Hva1Switches::disable2ChOutSupported},
    {u"Disable4ChOutSupported", &Hva1Switches::disable4ChOutSupported},
    {u"Disable6ChOutSupported", &Hva1Switches::disable6ChOutSupported},
    {u"Disable8ChOutSupported", &Hva1Switches::disable8ChOutSupported},
};

struct SwitchSet {
    SwitchField field;
    UCHAR value;
};

// What a per-product rule does. The four limits: no line-in and S/PDIF-in
// terminals, no headphone and S/PDIF output types.
enum RuleEffect : ULONG {
    kFourLimits = 0x01,
    kEightOff = 0x02,
    kEightOn = 0x04,
    kJackPolling = 0x08,
    kSetMask = 0x10,
};
constexpr ULONG kAnyProduct = 0x10000;
constexpr SwitchSet kFourLimitSets[] = {{&Hva1Switches::disableLineInTerminal, 1},
                                        {&Hva1Switches::disableSpdifInTerminal, 1},
                                        {&Hva1Switches::supportHPOut, 0},
                                        {&Hva1Switches::supportSpdifOut, 0}};

struct ProductRule {
    USHORT vendorId;
    ULONG productId;       // kAnyProduct: every product of the vendor
    bool needsChip;        // applies only when X and Y name the chip (0x9F, 3)
    ULONG effects;
    ULONG mask;            // with kSetMask
    SwitchSet sets[6];     // further switches, up to the first null field
};

// The first row that matches is the device's rule; a device no row matches
// keeps its registry switches.
constexpr ProductRule kProductRules[] = {
    {.vendorId = device_ids::kVendorF, .productId = 0x3750, .needsChip = true,
     .effects = kEightOff | kJackPolling | kSetMask, .mask = 0x3E0084,
     .sets = {{&Hva1Switches::disableLineInRecUnit, 1}, {&Hva1Switches::disableStereoMixRecUnit, 1},
              {&Hva1Switches::supportHPOut, 0}, {&Hva1Switches::supportSpdifOut, 0},
              {&Hva1Switches::disableSpdifInTerminal, 1}, {&Hva1Switches::disable4ChOutSupported, 1}}},
    {.vendorId = device_ids::kVendorF, .productId = kAnyProduct, .needsChip = true, .effects = kEightOff},
    {.vendorId = device_ids::kVendorF, .productId = kAnyProduct, .needsChip = false, .effects = 0},
    {.vendorId = device_ids::kVendorH, .productId = 0x001C, .needsChip = true, .effects = kEightOff | kSetMask,
     .mask = 0,
     .sets = {{&Hva1Switches::disableStereoMixRecUnit, 1}, {&Hva1Switches::supportHPOut, 0},
              {&Hva1Switches::disableSpdifInTerminal, 1}, {&Hva1Switches::disable2ChOutSupported, 1},
              {&Hva1Switches::disable4ChOutSupported, 1}, {&Hva1Switches::supportSpdifOut, 0}}},
    {.vendorId = device_ids::kVendorH, .productId = kAnyProduct, .needsChip = true, .effects = kEightOff},
    {.vendorId = device_ids::kVendorH, .productId = kAnyProduct, .needsChip = false, .effects = 0},
    {.vendorId = device_ids::kVendorE, .productId = 0x268E, .needsChip = false, .effects = kFourLimits | kSetMask,
     .mask = 0x3E09F},
    {.vendorId = device_ids::kMakerVendor, .productId = 0x0163, .needsChip = false, .effects = kFourLimits},
    {.vendorId = device_ids::kMakerVendor, .productId = 0x0053, .needsChip = true, .effects = kFourLimits | kEightOff},
    {.vendorId = device_ids::kMakerVendor, .productId = 0x0078, .needsChip = true, .effects = kFourLimits | kEightOff},
    {.vendorId = device_ids::kMakerVendor, .productId = kAnyProduct, .needsChip = true, .effects = kEightOff},
    {.vendorId = device_ids::kMakerVendor, .productId = kAnyProduct, .needsChip = false, .effects = 0},
    {.vendorId = device_ids::kVendorI, .productId = 0x0110, .needsChip = false, .effects = kFourLimits | kEightOff},
    {.vendorId = device_ids::kVendorJ, .productId = 0x0160, .needsChip = false, .effects = kFourLimits | kEightOn},
};
// Every other device, and the products of E, I and J no row names.
constexpr ULONG kOtherDeviceEffects = kEightOff;

}  // namespace

CHva1AudioHal::CHva1AudioHal(PUNKNOWN outerUnknown, USHORT vendorId, USHORT productId)
    : CUac1AudioHal(outerUnknown, vendorId, productId) {
    runsNodeStartStop_ = false;
    for (ULONG r = 0; r < kRegisterCount; ++r) registers_[r] = kInitialRegisters[r];
    KeInitializeTimerEx(&jackTimer_, SynchronizationTimer);
    KeInitializeEvent(&jackStopEvent_, NotificationEvent, FALSE);
    KeInitializeEvent(&jackExitEvent_, NotificationEvent, FALSE);
}

CHva1AudioHal::~CHva1AudioHal() {
    PAGED_CODE();
    StopJackThread();
    SetJackGainUnit(nullptr);
}

ULONG CHva1AudioHal::EntityTag() const { return usb_tags::kHva1; }

NTSTATUS CHva1AudioHal::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUac1AudioHal::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IHva1ChipAccess, static_cast<IHva1ChipAccess*>(this)}});
}

NTSTATUS CHva1AudioHal::CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId,
                                     CUacEntity** entity) {
    if (MakeHva1Entity(subtype, descriptor, VendorId(), ProductId(), EntityTag(), provisionalId, entity))
        return *entity != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    return CUac1AudioHal::CreateEntity(subtype, descriptor, provisionalId, entity);
}

void CHva1AudioHal::SetJackGainUnit(CHva1JackGainUnit* unit) {
    if (unit != nullptr) unit->NonDelegatingAddRef();
    if (jackGainUnit_ != nullptr) jackGainUnit_->NonDelegatingRelease();
    jackGainUnit_ = unit;
}

CHva1AudioHal::ChipRegister CHva1AudioHal::Register(ULONG reg) {
    KernelMutexScope hold(registerLock_);
    return reg < kRegisterCount ? registers_[reg] : ChipRegister{};
}

// X's read may fail (X stays 0); Y's may not. A block that cannot be
// allocated leaves both 0 and reads nothing.
NTSTATUS CHva1AudioHal::ReadIdentification(IUsbDeviceIo* usb, UCHAR* x, UCHAR* y) {
    *x = 0;
    *y = 0;
    ChipRequestBlock* block = ChipRequestBlock::Allocate();
    if (block == nullptr) return STATUS_SUCCESS;
    UCHAR answer = 0;
    if (NT_SUCCESS(block->ReadIdentificationByte(usb, kChipIdentificationX, &answer))) *x = answer;
    const NTSTATUS status = block->ReadIdentificationByte(usb, kChipIdentificationY, &answer);
    if (NT_SUCCESS(status)) *y = answer & kYMask;
    ChipRequestBlock::Free(block);
    return status;
}

// Only a value's low byte counts, any non-zero value sets; a missing one
// keeps the default.
void CHva1AudioHal::ReadSwitches() {
    switches_ = Hva1Switches{};
    for (const SwitchValue& row : kSwitchValues) {
        ULONG value = 0;
        if (NT_SUCCESS(RegistrySettings::ReadWriteBinary(functionalDeviceObject_, kRegistryRead, &value,
                                                         sizeof(value), row.name)))
            switches_.*row.field = (value & 0xFF) != 0 ? 1 : 0;
    }
}

void CHva1AudioHal::ApplyProductRules(UCHAR x, UCHAR y) {
    const bool chip = x == kChipX && y == kChipY;
    ULONG effects = chip ? kOtherDeviceEffects : 0;
    const ProductRule* rule = nullptr;
    for (const ProductRule& row : kProductRules) {
        if (row.vendorId != VendorId() || (row.productId != kAnyProduct && row.productId != ProductId())) continue;
        if (row.needsChip && !chip) continue;
        rule = &row;
        effects = row.effects;
        break;
    }
    if (effects & kFourLimits)
        for (const SwitchSet& set : kFourLimitSets) switches_.*set.field = set.value;
    if (rule != nullptr)
        for (const SwitchSet& set : rule->sets)
            if (set.field != nullptr) switches_.*set.field = set.value;
    if (effects & kEightOff) switches_.disable8ChOutSupported = 1;
    if (effects & kEightOn) switches_.disable8ChOutSupported = 0;
    if (effects & kJackPolling) {
        jackPolling_ = 1;
        registers_[1].value = kJackRegisterValue;
    }
    if ((effects & kSetMask) && rule != nullptr) engineInfo_.featureMask = rule->mask;
}

// The chip's layout is its own: a descriptor set that breaks it is refused
// before any walk reads it, and the line says where.
NTSTATUS CHva1AudioHal::TrimDescriptors(PUSB_CONFIGURATION_DESCRIPTOR configuration) {
    Hva1TrimRefusal refusal;
    const NTSTATUS status = TrimHva1Descriptors(configuration, switches_, &refusal);
    if (!NT_SUCCESS(status))
        DbgPrint("%s: the chip's descriptor layout: %s at byte %lu refused (%08lX)\n", HalName(),
                 refusal.reason != nullptr ? refusal.reason : "the configuration", refusal.at,
                 static_cast<ULONG>(status));
    return status;
}

NTSTATUS CHva1AudioHal::DetectCapabilities() {
    PAGED_CODE();
    {
        KernelMutexScope hold(registerLock_);
        for (ULONG r = 0; r < kRegisterCount; ++r) registers_[r] = kInitialRegisters[r];
    }
    IUsbDeviceIo* usb = UsbDevice();
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    UCHAR x = 0, y = 0;
    NTSTATUS status = ReadIdentification(usb, &x, &y);
    if (NT_SUCCESS(status)) {
        ReadSwitches();
        engineInfo_ = EngineInfo{};
        engineInfo_.featureMask = kDefaultMask;
        jackPolling_ = 0;
        ApplyProductRules(x, y);
        if (switches_.disable2ChOutSupported) switches_.supportHPOut = switches_.supportSpdifOut = 0;
        status = TrimDescriptors(usb->GetConfigurationDescriptor());
    }
    if (NT_SUCCESS(status)) status = FindAudioControlInterface(usb);
    if (NT_SUCCESS(status)) status = FindAudioStreamingInterfaces(usb);
    usb->Release();
    if (NT_SUCCESS(status)) status = RestoreChipRegisters(0);
    return status;
}

NTSTATUS CHva1AudioHal::RestoreHardware(ULONG) { return RestoreChipRegisters(0); }

// The chip reports no status: the terminal's own re-evaluation (and with it
// every engine's) takes the place of the filter's re-installation.
NTSTATUS CHva1AudioHal::OnRenamedEngine(IStreamEngine*, PVOID argument) {
    return OnStatusInterrupt(static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(argument)));
}
