#pragma once
// Port class calls a test can make fail on one machine, to see how a driver
// recovers from them: the installation and removal steps of a subdevice and
// of a physical connection, and the device's removal. An armed call answers its status and does
// nothing else, as the real call does when it fails before changing
// anything. Nothing is armed unless a test asks. The one exception is the
// removal: port class still takes its part of the device down and only
// answers the armed status, as if the stack below had refused the removal,
// for a removal cannot be undone; what a driver keeps past it is its own.
#include <array>
#include <mutex>

#include "platform/base/ntstatus.h"

namespace portcls {

enum class PortClassCall {
    NewPort,                       // PcNewPort
    RegisterSubdevice,             // PcRegisterSubdevice
    RegisterPhysicalConnection,    // PcRegisterPhysicalConnection
    UnregisterSubdevice,           // IUnregisterSubdevice::UnregisterSubdevice
    UnregisterPhysicalConnection,  // IUnregisterPhysicalConnection::UnregisterPhysicalConnection
    DispatchRemoval,               // PcDispatchIrp of IRP_MN_REMOVE_DEVICE
    Count,
};

// A machine service.
class InjectedFailures {
public:
    // The nth call of `call` from now on (1 = the next) answers `status`;
    // one armed failure per call, a new one replaces it.
    void FailNth(PortClassCall call, ULONG n, NTSTATUS status);
    void Clear();
    // What this call of `call` answers: an armed status, or STATUS_SUCCESS
    // to go on normally. Counts the call.
    NTSTATUS Take(PortClassCall call);

private:
    struct Armed {
        ULONG callsLeft = 0;  // 0: nothing armed
        NTSTATUS status = STATUS_SUCCESS;
    };
    std::mutex lock_;
    std::array<Armed, static_cast<size_t>(PortClassCall::Count)> armed_{};
};

// The current machine's answer for this call (see InjectedFailures::Take).
NTSTATUS InjectedFailure(PortClassCall call);

}  // namespace portcls
