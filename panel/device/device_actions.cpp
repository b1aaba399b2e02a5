// Test sounds, listen-to-device and the ASIO panel.
#include "panel/device/device_id_text.h"
#include "panel/device/driver_instance.h"
#include "panel/framework/app_services.h"
#include "platform/ui/com_api.h"
#include "platform/ui/profile_api.h"

namespace {

// Speaker-position bits of the wave format's channel mask, by test channel.
constexpr ULONG kChannelMasks[] = {0x1, 0x2, 0x10, 0x20, 0x4, 0x8, 0x200, 0x400};

ULONG MaskOfChannel(int channel) {
    return channel >= 0 && channel < static_cast<int>(std::size(kChannelMasks)) ? kChannelMasks[channel] : 0x1;
}

}  // namespace

int CDriverInstance::PlayTestSound(const std::u16string& wavePath, int channel) {
    if (conforaExports_.PlayTestSound == nullptr || current_ == nullptr) return 0;
    const DeviceId device = current_->deviceId;
    return conforaExports_.PlayTestSound(wavePath.c_str(), MaskOfChannel(channel), &device, -1) == 0 ? 1 : 0;
}

int CDriverInstance::StopTestSound() {
    if (conforaExports_.StopTestSound == nullptr || current_ == nullptr) return 0;
    return conforaExports_.StopTestSound(this, -1) == 0 ? 1 : 0;
}

int CDriverInstance::CloseTestSound() {
    if (conforaExports_.CloseTestSound == nullptr || current_ == nullptr) return 0;
    return conforaExports_.CloseTestSound(this, -1) == 0 ? 1 : 0;
}

// A missing export is a failure, not a success: the listen flags would
// otherwise record a state the device never took.
LONG CDriverInstance::RunListenToDevice(const EndpointRecord* record) {
    if (conforaExports_.RunListen2Device == nullptr || record == nullptr) return -1;
    const DeviceId device = record->deviceId;
    return conforaExports_.RunListen2Device(&device);
}

LONG CDriverInstance::StopListenToDevice(const EndpointRecord* record) {
    if (conforaExports_.StopListen2Device == nullptr || record == nullptr) return -1;
    const DeviceId device = record->deviceId;
    return conforaExports_.StopListen2Device(&device);
}

int CDriverInstance::SetListenToDevice(LONG endpointType, BOOL enable) {
    EndpointRecord* input = nullptr;
    LONG* stopped = nullptr;
    if (endpointType == 2 || endpointType == 10) input = micIn_, stopped = &micListenStopped_;
    else if (endpointType == 3) input = lineIn_, stopped = &lineListenStopped_;
    else if (endpointType == 5) input = auxIn_, stopped = &auxListenStopped_;
    if (input == nullptr) return 0;
    const LONG stop = StopListenToDevice(input);
    if (stop == 0) *stopped = 1;
    if (enable && *stopped) {
        if (RunListenToDevice(input) != 0) return 0;
        *stopped = 0;
        return 1;
    }
    return stop == 0 ? 1 : 0;
}

void CDriverInstance::StopAllListenToDevice(BOOL markAll) {
    const std::pair<EndpointRecord*, LONG*> inputs[] = {
        {micIn_, &micListenStopped_}, {lineIn_, &lineListenStopped_}, {auxIn_, &auxListenStopped_}};
    for (const auto& [input, stopped] : inputs)
        if (input != nullptr && StopListenToDevice(input) == 0) *stopped = 1;
    if (markAll) micListenStopped_ = lineListenStopped_ = auxListenStopped_ = 1;
}

void CDriverInstance::RestoreListenToDevice() {
    const std::pair<ListenInput, LONG> inputs[] = {
        {ListenInput::MicIn, 2}, {ListenInput::LineIn, 3}, {ListenInput::AuxIn, 5}};
    for (const auto& [input, type] : inputs)
        if (app_.ListenToDevice(input) == 1) SetListenToDevice(type, TRUE);
}

bool VendorAndProduct(const std::u16string& deviceIdText, std::u16string& vendor, std::u16string& product) {
    auto behind = [&](const char16_t* first, const char16_t* second, std::u16string& out) {
        size_t at = deviceIdText.find(first);
        if (at == std::u16string::npos) at = deviceIdText.find(second);
        if (at == std::u16string::npos || deviceIdText.size() - (at + 4) < 4) return false;
        out = deviceIdText.substr(at + 4, 4);
        for (char16_t& c : out)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        return true;
    };
    return behind(u"vid_", u"ven_", vendor) && behind(u"pid_", u"dev_", product);
}

void CDriverInstance::ReadAsioGuid() {
    asioGuid_.clear();
    if (current_ == nullptr) return;
    WCHAR text[256] = {};
    if (GetDeviceProperty(current_, u"GetDeviceID", text, 3, sizeof(text), nullptr, 0, 0, TRUE, FALSE) != 0) return;
    std::u16string vendor, product;
    if (!VendorAndProduct(text, vendor, product)) return;
    const std::u16string section = vendor + product;
    const std::u16string path = app_.ProgramFolder() + u"ASIO.ini";
    WCHAR guid[100] = {};
    GetPrivateProfileStringW(section.c_str(), u"GUID", nullptr, guid, 100, path.c_str());
    asioGuid_ = guid;
}

void CDriverInstance::ShowAsioPanel() {
    if (conforaExports_.ShowAsioPanel == nullptr || asioGuid_.empty()) return;
    UUID driver{};
    std::u16string text = asioGuid_;
    UuidFromStringW(text.data(), &driver);
    conforaExports_.ShowAsioPanel(&driver);
}
