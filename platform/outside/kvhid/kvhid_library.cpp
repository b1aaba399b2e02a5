#include "platform/outside/kvhid/kvhid_library.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "platform/base/text_conversion.h"
#include "platform/outside/common/kept_values.h"
#include "platform/outside/common/model_file.h"

namespace outside {

namespace {

// "0x" and four hexadecimal digits, either case.
std::optional<uint16_t> ParseUsbId(LPCWSTR text) {
    if (text == nullptr) return std::nullopt;
    char narrow[7] = {};
    for (size_t i = 0; i < 6; ++i) {
        if (text[i] == u'\0' || text[i] > 0x7F) return std::nullopt;
        narrow[i] = static_cast<char>(text[i]);
    }
    if (text[6] != u'\0' || narrow[0] != '0' || (narrow[1] != 'x' && narrow[1] != 'X')) return std::nullopt;
    uint16_t value = 0;
    auto [end, ec] = std::from_chars(narrow + 2, narrow + 6, value, 16);
    if (ec != std::errc() || end != narrow + 6) return std::nullopt;
    return value;
}

std::string Printable(LPCWSTR text) {
    if (text == nullptr) return "null";
    size_t length = 0;
    while (length < 16 && text[length] != u'\0') ++length;
    return base::Utf16ToUtf8(std::u16string_view(text, length));
}

}  // namespace

void KvhidLibrary::Bind(const OrvLibraryImports* imports) {
    std::lock_guard guard(lock_);
    imports_ = imports;
    model_ = ReadModelFileLogged(imports->hostFolder, log_, &modelFingerprint_);
    RestoreLightingLocked();
}

namespace {

// The lighting as kept values: its numbers and its colours in hexadecimal.
struct LedNumberRow {
    const char* key;
    LONG KvhidLedState::*field;
};
constexpr LedNumberRow kLedNumbers[] = {
    {"status", &KvhidLedState::status},
    {"mode", &KvhidLedState::mode},
    {"size", &KvhidLedState::arraySize},
    {"interval", &KvhidLedState::intervalMs},
};
struct LedColourRow {
    const char* key;
    BYTE (KvhidLedState::*field)[128];
};
constexpr LedColourRow kLedColours[] = {
    {"red", &KvhidLedState::red},
    {"green", &KvhidLedState::green},
    {"blue", &KvhidLedState::blue},
};
// Seven short lines, a colour's the longest: the lighting always fits what a
// kept file holds, so a lighting call is never refused for its keeping.
static_assert(sizeof("green\t") + 2 * sizeof(KvhidLedState::red) <= kMaxKeptLineBytes &&
              std::size(kLedNumbers) + std::size(kLedColours) <= kMaxKeptValues);

}  // namespace

void KvhidLibrary::KeepLightingLocked() {
    if (imports_ == nullptr || !model_) return;
    KeptValues values;
    for (const LedNumberRow& row : kLedNumbers) values[row.key] = std::to_string(led_.*row.field);
    for (const LedColourRow& row : kLedColours) {
        std::string& hex = values[row.key];
        for (const BYTE byte : led_.*row.field) {
            static constexpr char kDigits[] = "0123456789abcdef";
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 0xF];
        }
    }
    if (values == kept_) return;
    if (WriteKeptValues(imports_->hostFolder, modelFingerprint_, values, log_) == KeptWrite::Written)
        kept_ = std::move(values);
}

void KvhidLibrary::RestoreLightingLocked() {
    led_ = {};
    kept_.clear();
    if (!model_ || !model_->lighting) return;
    const KeptValues values = ReadKeptValues(imports_->hostFolder, modelFingerprint_, log_);
    if (values.empty()) return;
    KvhidLedState kept{};
    for (const LedNumberRow& row : kLedNumbers) {
        const auto found = values.find(row.key);
        const std::string text = found != values.end() ? found->second : "";
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), kept.*row.field);
        if (ec != std::errc() || end != text.data() + text.size()) return log_.Add("kept values: no lighting kept");
    }
    for (const LedColourRow& row : kLedColours) {
        const auto found = values.find(row.key);
        if (found == values.end() || found->second.size() != 2 * sizeof(kept.*row.field))
            return log_.Add("kept values: no lighting kept");
        for (size_t i = 0; i < sizeof(kept.*row.field); ++i) {
            const auto [end, ec] =
                std::from_chars(found->second.data() + 2 * i, found->second.data() + 2 * i + 2, (kept.*row.field)[i], 16);
            if (ec != std::errc() || end != found->second.data() + 2 * i + 2)
                return log_.Add("kept values: no lighting kept");
        }
    }
    led_ = kept;
    kept_ = values;
}

LONG KvhidLibrary::StartDevice(KvhidButtonCallback callback, LPCWSTR vendor, LPCWSTR product) {
    const std::string detail = Printable(vendor) + "," + Printable(product);
    if (auto fault = faults_.NextExportLogged("StartDevice", detail, log_)) return *fault;
    {
        std::lock_guard guard(lock_);
        const auto vendorId = ParseUsbId(vendor);
        const auto productId = ParseUsbId(product);
        if (!model_ || !vendorId || !productId || *vendorId != model_->vendor || *productId != model_->product)
            return log_.Record("StartDevice", detail, kKvhidWrongDevice);
    }
    if (!thread_.Start()) return log_.Record("StartDevice", detail, kKvhidNotOpen);
    std::lock_guard guard(lock_);
    open_ = true;
    callback_ = callback;
    return log_.Record("StartDevice", detail, 0);
}

LONG KvhidLibrary::CloseDevice() {
    if (auto fault = faults_.NextExportLogged("CloseDevice", "", log_)) return *fault;
    thread_.Stop();
    std::lock_guard guard(lock_);
    open_ = false;
    callback_ = nullptr;
    return log_.Record("CloseDevice", "", 0);
}

HRESULT KvhidLibrary::GetButtonDescription(ButtonDescription* buffer, ULONG* bytes) {
    const std::string detail = buffer != nullptr ? "buffer" : "null";
    if (auto fault = faults_.NextExportLogged("GetButtonDescription", detail, log_)) return *fault;
    std::lock_guard guard(lock_);
    if (bytes == nullptr) return log_.Record("GetButtonDescription", detail, E_INVALIDARG);
    const size_t count = model_ ? model_->buttons.size() : 0;
    const ULONG needed = static_cast<ULONG>(count * sizeof(ButtonDescription));
    if (buffer == nullptr || *bytes < needed) {
        *bytes = needed;
        return log_.Record("GetButtonDescription", detail + "," + std::to_string(needed), E_INVALIDARG);
    }
    for (size_t i = 0; i < count; ++i) {
        const ButtonModel& button = model_->buttons[i];
        buffer[i] = ButtonDescription{button.code, {}, 0, button.endpointType, button.direction, button.feedback, 0};
    }
    *bytes = needed;
    return log_.Record("GetButtonDescription", detail + "," + std::to_string(needed), S_OK);
}

namespace {
KvhidLibrary* gFeedbackTarget = nullptr;
LONG FeedbackEntry(ButtonDescription* button, LONG) {
    return gFeedbackTarget != nullptr ? gFeedbackTarget->Feedback(button) : kKvhidNotOpen;
}
}  // namespace

void KvhidLibrary::Reset() {
    thread_.Stop();
    faults_.Clear();
    std::lock_guard guard(lock_);
    log_.Clear();
    open_ = false;
    callback_ = nullptr;
    led_ = {};
    // A feedback function handed out before answers as one never fetched.
    if (gFeedbackTarget == this) gFeedbackTarget = nullptr;
    kept_.clear();
    if (imports_ == nullptr) return;
    ForgetKeptValues(imports_->hostFolder);
    model_ = ReadModelFileLogged(imports_->hostFolder, log_, &modelFingerprint_);
}

LONG KvhidLibrary::GetCallBack(KvhidFeedbackFunction* slot) {
    if (auto fault = faults_.NextExportLogged("GetCallBack", "", log_)) return *fault;
    if (slot == nullptr) return log_.Record("GetCallBack", "null", kKvhidBadArgument);
    gFeedbackTarget = this;
    *slot = &FeedbackEntry;
    return log_.Record("GetCallBack", "slot", 0);
}

LONG KvhidLibrary::Feedback(const ButtonDescription* button) {
    if (button == nullptr) return log_.Record("Feedback", "null", kKvhidBadArgument);
    return log_.Record("Feedback", std::to_string(button->buttonCode) + "," + std::to_string(button->state), 0);
}

LONG KvhidLibrary::GetLedSupport(LONG* supported) {
    if (auto fault = faults_.NextExportLogged("GetLEDSupport", "", log_)) return *fault;
    std::lock_guard guard(lock_);
    if (supported == nullptr) return log_.Record("GetLEDSupport", "null", kKvhidBadArgument);
    *supported = model_ && model_->lighting ? 1 : 0;
    return log_.Record("GetLEDSupport", std::to_string(*supported), 0);
}

LONG KvhidLibrary::SetLedStatus(LONG status) {
    const std::string detail = std::to_string(status);
    if (auto fault = faults_.NextExportLogged("SetLEDStatus", detail, log_)) return *fault;
    std::lock_guard guard(lock_);
    if (!model_ || !model_->lighting) return log_.Record("SetLEDStatus", detail, kKvhidNoLighting);
    if (status != 1 && status != 2) return log_.Record("SetLEDStatus", detail, kKvhidBadArgument);
    led_.status = status;
    KeepLightingLocked();
    return log_.Record("SetLEDStatus", detail, 0);
}

LONG KvhidLibrary::SetLedConfiguration(LONG mode, LONG arraySize, LONG intervalMs) {
    const std::string detail = std::to_string(mode) + "," + std::to_string(arraySize) + "," + std::to_string(intervalMs);
    if (auto fault = faults_.NextExportLogged("SetLEDConfiguration", detail, log_)) return *fault;
    std::lock_guard guard(lock_);
    if (!model_ || !model_->lighting) return log_.Record("SetLEDConfiguration", detail, kKvhidNoLighting);
    if (mode < 0 || mode > 3 || arraySize < 1 || arraySize > 128 || intervalMs < 0)
        return log_.Record("SetLEDConfiguration", detail, kKvhidBadArgument);
    led_.mode = mode;
    led_.arraySize = arraySize;
    led_.intervalMs = intervalMs;
    KeepLightingLocked();
    return log_.Record("SetLEDConfiguration", detail, 0);
}

LONG KvhidLibrary::SetLedColorArray(LONG count, const BYTE* red, const BYTE* green, const BYTE* blue) {
    std::string detail = std::to_string(count);
    if (count >= 1 && count <= 128 && red && green && blue)
        for (const BYTE* first : {red, green, blue}) detail.append(first == red ? "," : "/").append(std::to_string(*first));
    if (auto fault = faults_.NextExportLogged("SetLEDColorArray", detail, log_)) return *fault;
    std::lock_guard guard(lock_);
    if (!model_ || !model_->lighting) return log_.Record("SetLEDColorArray", detail, kKvhidNoLighting);
    if (count < 1 || count > 128 || red == nullptr || green == nullptr || blue == nullptr)
        return log_.Record("SetLEDColorArray", detail, kKvhidBadArgument);
    std::memcpy(led_.red, red, static_cast<size_t>(count));
    std::memcpy(led_.green, green, static_cast<size_t>(count));
    std::memcpy(led_.blue, blue, static_cast<size_t>(count));
    KeepLightingLocked();
    return log_.Record("SetLEDColorArray", detail, 0);
}

LONG KvhidLibrary::Press(LONG buttonCode) {
    KvhidButtonCallback callback;
    ButtonDescription record{};
    {
        std::lock_guard guard(lock_);
        if (!open_ || callback_ == nullptr || !model_) return -1;
        const auto found = std::find_if(model_->buttons.begin(), model_->buttons.end(),
                                        [&](const ButtonModel& button) { return button.code == buttonCode; });
        if (found == model_->buttons.end()) return -1;
        record = ButtonDescription{found->code, {}, 0, found->endpointType, found->direction, found->feedback, 0};
        callback = callback_;
        log_.Add("press(" + std::to_string(buttonCode) + ")");
    }
    return thread_.Run([callback, record]() mutable { callback(&record); }) ? 0 : -1;
}

KvhidLedState KvhidLibrary::LedState() const {
    std::lock_guard guard(lock_);
    return led_;
}

}  // namespace outside
