#include "platform/portcls/wave_cyclic_port.h"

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
        if (KeRemoveQueueDpc(&serviceDpc_)) queuedGroup_->Release();
    }
    // Port class defers the service to a DPC, so it runs after the caller of
    // Notify has returned and released its locks.
    void Notify(PSERVICEGROUP ServiceGroup) override {
        if (ServiceGroup == nullptr) return;
        ServiceGroup->AddRef();
        if (KeInsertQueueDpc(&serviceDpc_, ServiceGroup, nullptr)) {
            queuedGroup_ = ServiceGroup;
            AddRef();  // the queued DPC holds the port
        } else {
            ServiceGroup->Release();  // one service is already on its way
        }
    }
    NTSTATUS CreatePin(FilterContext& filter, const KSPIN_CONNECT& connect, PKSDATAFORMAT format, ULONG,
                       PFILE_OBJECT file, PVOID* context) override {
        return CreateWavePin(*this, filter, connect, format, file, context);
    }

protected:
    NTSTATUS InitMiniport(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList) override {
        return static_cast<PMINIPORTWAVECYCLIC>(miniport_)->Init(unknownAdapter, resourceList, this);
    }

private:
    static VOID ServiceDpc(KDPC*, PVOID context, PVOID group, PVOID) {
        auto* port = static_cast<PortWaveCyclic*>(context);
        auto* serviceGroup = static_cast<PSERVICEGROUP>(group);
        serviceGroup->RequestService();
        serviceGroup->Release();
        port->Release();
    }

    KDPC serviceDpc_;
    PSERVICEGROUP queuedGroup_ = nullptr;
};

}  // namespace

PUNKNOWN NewWaveCyclicPort() { return (new PortWaveCyclic())->Unknown(); }

}  // namespace portcls
