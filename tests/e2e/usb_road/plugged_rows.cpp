/*
 * Renders what a started driver offers and prints as plain text, so a table row can state its
 * expectation as strings. The formats are read from the adapter's engines directly, not through
 * KS.
 */
#include "tests/e2e/usb_road/plugged_rows.h"

#include <cstdio>

#include "driver/adapter/adapter_driver.h"
#include "platform/kernel/debug_print.h"

namespace usb_road {

std::vector<std::string> OfferedFormats(PDEVICE_OBJECT fdo) {
    IAdapterCommon* adapter = AdapterRecordOf(fdo)->adapter;
    std::vector<std::string> filters;
    for (ULONG e = 0; e < adapter->GetEngineCount(); ++e) {
        IStreamEngine* engine = nullptr;
        if (!NT_SUCCESS(adapter->GetEngine(e, &engine))) continue;  // no reference added
        WCHAR name[60] = {};
        // The size is passed in bytes, not characters.
        engine->GetName(name, sizeof(name));
        // Each UTF-16 unit is narrowed to one char, which keeps ASCII names intact.
        std::string line(name, name + std::char_traits<char16_t>::length(name));
        line += "Wave:";
        for (ULONG f = 0; f < engine->GetFormatCount(); ++f) {
            WAVEFORMATEXTENSIBLE format{};
            engine->GetFormat(f, &format);
            char text[48];
            // The mask is in hex and the rest decimal: 16-bit stereo with mask 3 at 48000 Hz gives
            // " 2x16/3@48000".
            std::snprintf(text, sizeof(text), " %ux%u/%x@%u", format.Format.nChannels, format.Format.wBitsPerSample,
                          unsigned(format.dwChannelMask), unsigned(format.Format.nSamplesPerSec));
            line += text;
        }
        filters.push_back(line);
    }
    return filters;
}

std::string DebugText(kernel::Machine& machine) {
    std::string text;
    for (const auto& message : machine.Get<kernel::DebugOutput>().Messages()) text += message.text;
    return text;
}

}  // namespace usb_road
