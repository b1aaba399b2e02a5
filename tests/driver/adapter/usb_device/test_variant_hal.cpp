#include "test_variant_hal.h"

#include "driver/adapter/usb_hal_creators.h"
#include "platform/kernel/machine.h"

namespace usb_device_test {
namespace {

VariantLog& Log() { return kernel::CurrentMachine().Get<VariantLog>(); }

template <ULONG Tag>
NTSTATUS CreateTestVariant(PUNKNOWN* unknown, PUNKNOWN outerUnknown, IUsbDeviceIo* usbDevice, USHORT vendorId,
                           USHORT productId) {
    *unknown = nullptr;
    auto* hal = new (NonPagedPool, Tag) CTestVariantHal(outerUnknown);
    if (hal == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    Log().usbDevice = usbDevice;
    Log().vendorId = vendorId;
    Log().productId = productId;
    *unknown = hal->NonDelegatingUnknown();
    (*unknown)->AddRef();
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS CTestVariantHal::DetectCapabilities() {
    Log().calls.push_back("detect");
    return STATUS_SUCCESS;
}

void CTestVariantHal::PowerChangeState(POWER_STATE newState) {
    Log().calls.push_back("power D" + std::to_string(newState.DeviceState - PowerDeviceD0));
    CAudioHal::PowerChangeState(newState);
}

void InstallTestVariants() {
    AudioHalCreators& creators = kernel::CurrentMachine().Get<AudioHalCreators>();
    creators.uac1 = &CreateTestVariant<kUac1Tag>;
    creators.hva1 = &CreateTestVariant<kHva1Tag>;
    creators.hva2 = &CreateTestVariant<kHva2Tag>;
    creators.hva3 = &CreateTestVariant<kHva3Tag>;
    creators.hvb1 = &CreateTestVariant<kHvb1Tag>;
    creators.uac2 = &CreateTestVariant<kUac2Tag>;
}

}  // namespace usb_device_test
