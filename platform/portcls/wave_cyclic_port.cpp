#include "platform/portcls/wave_cyclic_port.h"

namespace portcls {
namespace {

class PortWaveCyclic final : public TypedPort<IPortWaveCyclic> {
public:
    PortWaveCyclic() : TypedPort(IID_IPortWaveCyclic, IID_IMiniportWaveCyclic) {}
    void Notify(PSERVICEGROUP ServiceGroup) override {
        if (ServiceGroup != nullptr) ServiceGroup->RequestService();
    }

protected:
    NTSTATUS InitMiniport(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList) override {
        return static_cast<PMINIPORTWAVECYCLIC>(miniport_)->Init(unknownAdapter, resourceList, this);
    }
};

}  // namespace

PUNKNOWN NewWaveCyclicPort() { return (new PortWaveCyclic())->Unknown(); }

}  // namespace portcls
