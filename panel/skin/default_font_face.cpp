// The face every new control starts with.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "panel/skin/skin_ctrl.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/registry_types.h"
#include "platform/ui/registry_api.h"

namespace {

constexpr char16_t kFallbackFace[] = u"Tahoma";
constexpr char16_t kSubstitutesKey[] = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes";
constexpr char16_t kDialogFaceValue[] = u"MS Shell Dlg 2";
// The value is read into 100 bytes and always ends inside them.
constexpr size_t kFaceBufferChars = 100 / sizeof(char16_t);

// Read once per program run: one emulated machine is one program.
struct DefaultFaceCache {
    // Empty until the first call; afterwards it holds the face, fallback included.
    std::optional<std::u16string> face;
};

// Looks up which font the system substitutes for the dialog face. A missing key, a missing value,
// a type other than REG_SZ or an empty text all end in the fallback face.
std::u16string ReadDialogFace() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSubstitutesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return kFallbackFace;
    DWORD type = 0;
    DWORD size = 0;
    std::u16string face;
    // The first query fetches only the type and byte count, so the buffer below can be sized.
    if (RegQueryValueExW(key, kDialogFaceValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::vector<BYTE> data(std::max<DWORD>(size, 1));
        if (RegQueryValueExW(key, kDialogFaceValue, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            // At most 49 characters are taken. A 13-letter name stored with its terminator is 28
            // bytes, so 14 characters are copied here and the cut at the first null brings it back
            // to 13.
            const size_t chars = std::min<size_t>(size / sizeof(char16_t), kFaceBufferChars - 1);
            face.resize(chars);
            std::memcpy(face.data(), data.data(), chars * sizeof(char16_t));
            face.resize(std::char_traits<char16_t>::length(face.c_str()));
        }
    }
    RegCloseKey(key);
    return face.empty() ? std::u16string(kFallbackFace) : face;
}

}  // namespace

// The registry is read on the first call only; later changes there are not seen by the running
// program.
std::u16string CxSkinCtrl::DefaultFontFace() {
    DefaultFaceCache& cache = kernel::CurrentMachine().Get<DefaultFaceCache>();
    if (!cache.face) cache.face = ReadDialogFace();
    return *cache.face;
}
