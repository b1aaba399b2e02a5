// Kernel-streaming property requests from a hostile client: the request
// structure (with any instance data) and the value size are the input; port
// class's own sets and the miniport's automation tables must answer every
// one with a status, never a crash or a read outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/io/pnp_manager.h"
#include "platform/portcls/ks_client.h"
#include "toy_adapter.h"

namespace {

struct Fixture {
    Fixture() {
        kernel::MachineScope scope(machine);
        io::DeviceIdentity identity;
        identity.hardwareIds = {u"ROOT\\TOYAUDIO"};
        PDEVICE_OBJECT pdo = machine.Get<io::PnpManager>().CreateRootDevice(identity);
        PDRIVER_OBJECT driver = nullptr;
        machine.Get<io::PnpManager>().LoadDriver(u"toyaudio", &toy::DriverEntry, &driver);
        machine.Get<io::PnpManager>().StartDevice(pdo, driver);
        for (const GUID& category : {KSCATEGORY_TOPOLOGY, KSCATEGORY_RENDER}) {
            HANDLE filter = nullptr;
            client.OpenFilter(client.ListFilters(category).at(0), &filter);
            filters.push_back(filter);
        }
    }
    kernel::Machine machine;
    portcls::KsClient client{machine};
    std::vector<HANDLE> filters;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture& fixture = *new Fixture;  // lives for the whole run
    kernel::MachineScope scope(fixture.machine);
    if (size < 3) return 0;
    const HANDLE filter = fixture.filters[data[0] % fixture.filters.size()];
    const ULONG valueBytes = data[1] % 129;
    std::vector<UCHAR> request(data + 2, data + size);  // exactly the client's bytes, so overreads show
    std::vector<UCHAR> value(valueBytes);
    ULONG returned = 0;
    fixture.client.Property(filter, request.empty() ? nullptr : request.data(), static_cast<ULONG>(request.size()),
                            value.empty() ? nullptr : value.data(), valueBytes, &returned);
    return 0;
}
