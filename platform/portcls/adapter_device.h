#pragma once
// The adapter device: port class's state for one functional device object,
// kept behind the reserved start of the device extension. It owns the
// subdevices registered by name, their device interfaces and the physical
// connections between them.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/portcls/port.h"
#include "platform/portcls/portcls.h"

namespace portcls {

struct Subdevice {
    std::u16string name;
    PUNKNOWN unknown;  // referenced
    PortBase* port;
    std::vector<UNICODE_STRING> links;  // one per filter category
};

struct PhysicalConnection {
    PortBase* from;
    ULONG fromPin;
    PortBase* to;
    ULONG toPin;
};

struct AdapterDevice {
    PDEVICE_OBJECT fdo = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    PDEVICE_OBJECT lower = nullptr;
    PCPFNSTARTDEVICE startDevice = nullptr;
    ULONG maxObjects = 0;
    PADAPTERPOWERMANAGEMENT power = nullptr;  // referenced
    DEVICE_POWER_STATE powerState = PowerDeviceD0;
    std::mutex lock;
    std::vector<std::unique_ptr<Subdevice>> subdevices;
    std::vector<PhysicalConnection> connections;
};

struct ContentForward {
    ULONG contentId;
    DRMFORWARD forward;
};
// The content ids forwarded on this machine, in order.
class ForwardedContent {
public:
    void Add(const ContentForward& forward);
    std::vector<ContentForward> All() const;

private:
    mutable std::mutex lock_;
    std::vector<ContentForward> forwards_;
};

// Null for a device object that port class did not create.
AdapterDevice* AdapterOf(PDEVICE_OBJECT fdo);
// The subdevice registered under `name` (no case), or null.
Subdevice* FindSubdevice(AdapterDevice& adapter, std::u16string_view name);
// The subdevice whose port is `port`, or null.
Subdevice* FindSubdevice(AdapterDevice& adapter, const PortBase* port);

}  // namespace portcls
