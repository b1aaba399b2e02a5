#include "platform/portcls/wave_cyclic_port.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/timer.h"
#include "platform/portcls/wave_pin.h"

namespace portcls {
namespace {

class PortWaveCyclic final : public TypedPort<IPortWaveCyclic> {
public:
    PortWaveCyclic() : TypedPort(IID_IPortWaveCyclic, IID_IMiniportWaveCyclic) {
        KeInitializeDpc(&serviceDpc_, &ServiceDpc, this);
    }
    ~PortWaveCyclic() override {
        // A queued DPC holds the port, so nothing is pending by now; this
        // only guards a port torn down with its DPC removed.
        KeRemoveQueueDpc(&serviceDpc_);
        for (PSERVICEGROUP group : TakePending()) group->Release();
    }
    // Port class defers the service to a DPC, so it runs after the caller of
    // Notify has returned and released its locks. Each stream has its own
    // group; groups notified before the DPC runs are all served by it, and a
    // group notified twice is served once.
    void Notify(PSERVICEGROUP ServiceGroup) override {
        if (ServiceGroup == nullptr) return;
        {
            std::lock_guard guard(pendingLock_);
            for (ULONG i = 0; i < pendingCount_; ++i)
                if (pending_[i] == ServiceGroup) return;
            if (pendingCount_ == kMaxPendingGroups) kernel::Fail("more service groups notified than streams can have");
            ServiceGroup->AddRef();
            pending_[pendingCount_++] = ServiceGroup;
        }
        AddRef();  // the queued DPC holds the port
        if (!KeInsertQueueDpc(&serviceDpc_, nullptr, nullptr)) Release();  // already on its way
    }
    NTSTATUS CreatePin(FilterContext& filter, const MiniportInUse& miniport, const KSPIN_CONNECT& connect,
                       PKSDATAFORMAT format, ULONG, PFILE_OBJECT file, PVOID* context) override {
        return CreateWavePin(*this, filter, miniport, connect, format, file, context);
    }

protected:
    NTSTATUS InitMiniport(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList) override {
        return static_cast<PMINIPORTWAVECYCLIC>(miniport_)->Init(unknownAdapter, resourceList, this);
    }

private:
    // Streams of one filter that can run at once; far above any filter's pin count.
    static constexpr ULONG kMaxPendingGroups = 32;
    struct Pending {
        PSERVICEGROUP groups[kMaxPendingGroups];
        ULONG count;
        PSERVICEGROUP* begin() { return groups; }
        PSERVICEGROUP* end() { return groups + count; }
    };

    Pending TakePending() {
        std::lock_guard guard(pendingLock_);
        Pending taken{};
        std::copy(pending_, pending_ + pendingCount_, taken.groups);
        taken.count = std::exchange(pendingCount_, 0);
        return taken;
    }

    static VOID ServiceDpc(KDPC*, PVOID context, PVOID, PVOID) {
        auto* port = static_cast<PortWaveCyclic*>(context);
        for (PSERVICEGROUP group : port->TakePending()) {
            group->RequestService();
            group->Release();
        }
        port->Release();
    }

    KDPC serviceDpc_;
    std::mutex pendingLock_;
    PSERVICEGROUP pending_[kMaxPendingGroups] = {};
    ULONG pendingCount_ = 0;
};

}  // namespace

PUNKNOWN NewWaveCyclicPort() { return (new PortWaveCyclic())->Unknown(); }

}  // namespace portcls
