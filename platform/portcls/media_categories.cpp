/*
 * Finds the display name for a pin. LookUpPinName tries the registry for the name GUID, then for
 * the category GUID, then the table of standard names, and the first hit wins. ReadRegisteredName
 * writes its output only on success, so a failed step leaves the caller's text as it was.
 */
#include "platform/portcls/media_categories.h"

#include <cstring>

#include "platform/kernel/machine.h"
#include "platform/kernel/registry_tree.h"
#include "platform/portcls/ks_guids.h"

namespace portcls {
namespace {

struct StandardName {
    const GUID* category;
    const char16_t* name;
};

constexpr StandardName kStandardNames[] = {
    {&KSNODETYPE_SPEAKER, u"Speakers"},
    {&KSNODETYPE_HEADPHONES, u"Headphones"},
    {&KSNODETYPE_HEADSET, u"Headset"},
    {&KSNODETYPE_MICROPHONE, u"Microphone"},
    {&KSNODETYPE_ANALOG_CONNECTOR, u"Analog Connector"},
    {&KSNODETYPE_LINE_CONNECTOR, u"Line"},
    {&KSNODETYPE_SPDIF_INTERFACE, u"SPDIF Interface"},
    {&KSNODETYPE_HDMI_INTERFACE, u"HDMI"},
    {&KSNODETYPE_DISPLAYPORT_INTERFACE, u"DisplayPort"},
};

// A REG_SZ "Name" under MediaCategories\{GUID}; its text up to the first
// terminator (registry data need not be terminated, nor even).
bool ReadRegisteredName(const GUID& guid, std::u16string& text) {
    auto& tree = kernel::CurrentMachine().Get<kernel::RegistryTree>();
    kernel::RegistryKeyRef key;
    std::u16string path = u"\\Registry\\Machine\\";
    path += kMediaCategoriesPath;
    path += u"\\";
    path += base::FormatGuidW(guid);
    if (!NT_SUCCESS(tree.OpenPath(path, key))) return false;
    kernel::RegistryValue value;
    if (!NT_SUCCESS(tree.QueryValue(key, u"Name", value)) || value.type != REG_SZ) return false;
    // The division drops an odd last byte: 7 bytes of data give 3 characters, and 6 bytes are
    // copied.
    std::u16string read(value.data.size() / sizeof(char16_t), u'\0');
    if (!read.empty()) std::memcpy(read.data(), value.data.data(), read.size() * sizeof(char16_t));
    // c_str() ends in a terminator, so the search stops at the string's end at the latest.
    read.resize(std::char_traits<char16_t>::length(read.c_str()));
    text = std::move(read);
    return true;
}

}  // namespace

NTSTATUS LookUpPinName(const GUID* name, const GUID* category, std::u16string& text) {
    // An empty registered name still counts as found and ends the search.
    if (name != nullptr && ReadRegisteredName(*name, text)) return STATUS_SUCCESS;
    if (category == nullptr) return STATUS_NOT_FOUND;
    if (ReadRegisteredName(*category, text)) return STATUS_SUCCESS;
    for (const StandardName& row : kStandardNames) {
        // Compares the GUID values, not their addresses.
        if (*row.category != *category) continue;
        text = row.name;
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_FOUND;
}

}  // namespace portcls
