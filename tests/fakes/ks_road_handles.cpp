#include "tests/fakes/ks_road_handles.h"

#include <gtest/gtest.h>

#include "driver/adapter/adapter_driver.h"
#include "platform/portcls/ks_guids.h"

namespace fakes {

HANDLE OpenFilterNamed(portcls::KsClient& client, const std::u16string& name, std::vector<HANDLE>& handles) {
    for (const std::u16string& link : client.ListFilters(GUID_DriverEnumerationInterface)) {
        if (!link.ends_with(u"\\" + name)) continue;
        HANDLE filter = nullptr;
        EXPECT_EQ(client.OpenFilter(link, &filter), STATUS_SUCCESS);
        if (filter != nullptr) handles.push_back(filter);
        return filter;
    }
    ADD_FAILURE() << "no enumeration link for the filter";
    return nullptr;
}

HANDLE OpenPcmPin(portcls::KsClient& client, HANDLE filter, ULONG channels, ULONG rate,
                  std::vector<HANDLE>& handles, ULONG bits) {
    KSDATARANGE_AUDIO range{};
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    range.MaximumChannels = channels;
    range.MinimumBitsPerSample = range.MaximumBitsPerSample = bits;
    range.MinimumSampleFrequency = range.MaximumSampleFrequency = rate;
    HANDLE pin = nullptr;
    EXPECT_EQ(client.OpenPin(filter, 0, range.DataRange, &pin), STATUS_SUCCESS);
    if (pin != nullptr) handles.push_back(pin);
    return pin;
}

}  // namespace fakes
