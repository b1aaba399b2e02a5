#include "tests/fakes/ks_road_handles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "driver/adapter/adapter_driver.h"
#include "platform/portcls/ks_guids.h"
#include "tests/fakes/pcm_range.h"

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
    const KSDATARANGE_AUDIO range = PcmRange(channels, bits, rate);
    HANDLE pin = nullptr;
    EXPECT_EQ(client.OpenPin(filter, 0, range.DataRange, &pin), STATUS_SUCCESS);
    if (pin != nullptr) handles.push_back(pin);
    return pin;
}

std::vector<UCHAR> StereoRamp(ULONG frames) {
    // Made as one array of frames and copied once: the roads make seconds
    // of it, and unoptimised a copy and a subscript a frame were a good part
    // of a deterministic road's time under the sanitizers.
    std::vector<USHORT> samples(size_t{frames} * 2);
    USHORT* out = samples.data();
    for (ULONG n = 0; n < frames; ++n, out += 2) {
        out[0] = static_cast<USHORT>(n);
        out[1] = static_cast<USHORT>(0x8000 | (n >> 16));
    }
    std::vector<UCHAR> ramp(samples.size() * sizeof(USHORT));
    std::memcpy(ramp.data(), samples.data(), ramp.size());
    return ramp;
}

KsRoadBuffer& StreamAndRun(portcls::KsClient& client, HANDLE pin, ULONG code, UCHAR* data, ULONG bytes,
                           std::list<KsRoadBuffer>& buffers) {
    KsRoadBuffer& buffer = buffers.emplace_back();
    buffer.header.Data = data;
    buffer.header.FrameExtent = bytes;
    buffer.header.DataUsed = code == IOCTL_KS_WRITE_STREAM ? bytes : 0;
    EXPECT_EQ(client.SubmitStream(pin, buffer.header, code, buffer.request), STATUS_PENDING);
    EXPECT_EQ(client.Run(pin), STATUS_SUCCESS);
    return buffer;
}

std::vector<std::string> JackDescriptions(portcls::KsClient& client, HANDLE topology) {
    ULONG pins = 0;
    EXPECT_EQ(client.PinCount(topology, &pins), STATUS_SUCCESS);
    std::vector<std::string> jacks;
    for (ULONG pin = 0; pin < pins; ++pin) {
        KSP_PIN request{};
        request.Property = {{{KSPROPSETID_Jack, KSPROPERTY_JACK_DESCRIPTION, KSPROPERTY_TYPE_GET}}};
        request.PinId = pin;
        ULONG words[2 + 7 * 4] = {};  // KSMULTIPLE_ITEM, then 28-byte descriptions
        ULONG returned = 0;
        if (!NT_SUCCESS(client.Property(topology, &request, sizeof(request), words, sizeof(words), &returned)))
            continue;
        for (ULONG j = 0; j < words[1] && j < 4; ++j) {
            const ULONG* jack = &words[2 + 7 * j];
            char text[48];
            std::snprintf(text, sizeof(text), "%x/%06x/%u", unsigned(jack[0]), unsigned(jack[1]), unsigned(jack[6]));
            jacks.push_back(text);
        }
    }
    return jacks;
}

void ExpectContiguousRamp(const std::vector<UCHAR>& captured, ULONG rate) {
    std::vector<USHORT> samples(captured.size() / 2);
    std::memcpy(samples.data(), captured.data(), samples.size() * 2);
    // Through a pointer: seconds of samples, each a call when subscripted unoptimised.
    const USHORT* sample = samples.data();
    const size_t count = samples.size();
    // Silence may lead the ramp in.
    size_t start = 0;
    while (start + 1 < count && static_cast<USHORT>(sample[start] + 1) != sample[start + 1]) ++start;
    ASSERT_LT(start, size_t{rate} / 20);
    size_t gaps = 0;
    for (size_t i = start + 1; i < count; ++i) {
        if (sample[i] == static_cast<USHORT>(sample[i - 1] + 1)) continue;
        if (gaps++ < 5) ADD_FAILURE() << "gap at sample " << i << ": " << sample[i - 1] << " then " << sample[i];
    }
    EXPECT_EQ(gaps, 0u);
}

}  // namespace fakes
