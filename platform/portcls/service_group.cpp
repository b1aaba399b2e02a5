// Service groups: a stream's miniport hands one to its port, and each
// RequestService calls every member's RequestService in turn. A delayed
// service runs on the DPC path once its delay has passed, never on the
// caller's thread; a later request or a cancel replaces it.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/timer.h"
#include "platform/portcls/unknown_base.h"

namespace portcls {
namespace {

class ServiceGroup final : public UnknownBase, public IServiceGroup {
public:
    PORTCLS_IUNKNOWN_METHODS
    NTSTATUS QueryInterfaceImpl(REFIID iid, PVOID* object) {
        return FindInterface(iid, object,
                             {{&IID_IUnknown, static_cast<IServiceGroup*>(this)},
                              {&IID_IServiceSink, static_cast<IServiceGroup*>(this)},
                              {&IID_IServiceGroup, static_cast<IServiceGroup*>(this)}});
    }
    ServiceGroup() {
        KeInitializeTimer(&delayTimer_);
        KeInitializeDpc(&delayDpc_, &DelayedServiceDpc, this);
    }
    ~ServiceGroup() override {
        if (delayedServiceSupported_) {
            // A delayed service still set or on its way must not outlive the group.
            KeCancelTimer(&delayTimer_);
            KeRemoveQueueDpc(&delayDpc_);
            if (KeGetCurrentIrql() == PASSIVE_LEVEL) KeFlushQueuedDpcs();
        }
        for (PSERVICESINK member : members_) member->Release();
    }
    void RequestService() override {
        std::vector<PSERVICESINK> members;
        {
            std::lock_guard guard(lock_);
            members = members_;
            for (PSERVICESINK member : members) member->AddRef();
        }
        for (PSERVICESINK member : members) {
            member->RequestService();
            member->Release();
        }
    }
    NTSTATUS AddMember(PSERVICESINK sink) override {
        if (sink == nullptr) return STATUS_INVALID_PARAMETER;
        std::lock_guard guard(lock_);
        sink->AddRef();
        members_.push_back(sink);
        return STATUS_SUCCESS;
    }
    void RemoveMember(PSERVICESINK sink) override {
        std::lock_guard guard(lock_);
        auto found = std::find(members_.begin(), members_.end(), sink);
        if (found == members_.end()) return;
        members_.erase(found);
        sink->Release();
    }
    // PASSIVE_LEVEL, before any delayed request.
    void SupportDelayedService() override {
        kernel::AssertIrqlAtMost(PASSIVE_LEVEL, "IServiceGroup::SupportDelayedService");
        delayedServiceSupported_ = true;
    }
    // The delay as KeSetTimer takes a due time (negative: relative, in
    // 100 ns). A request still pending is replaced. Up to DISPATCH_LEVEL.
    void RequestDelayedService(ULONGLONG delay) override {
        if (!delayedServiceSupported_)
            kernel::Fail("IServiceGroup::RequestDelayedService without SupportDelayedService");
        LARGE_INTEGER due;
        due.QuadPart = static_cast<LONGLONG>(delay);
        KeSetTimer(&delayTimer_, due, &delayDpc_);
    }
    void CancelDelayedService() override {
        if (!delayedServiceSupported_) return;
        KeCancelTimer(&delayTimer_);
        KeRemoveQueueDpc(&delayDpc_);
    }

private:
    static VOID DelayedServiceDpc(KDPC*, PVOID context, PVOID, PVOID) {
        static_cast<ServiceGroup*>(context)->RequestService();
    }

    std::mutex lock_;
    std::vector<PSERVICESINK> members_;
    bool delayedServiceSupported_ = false;
    KTIMER delayTimer_{};
    KDPC delayDpc_{};
};

}  // namespace
}  // namespace portcls

NTSTATUS PcNewServiceGroup(PSERVICEGROUP* OutServiceGroup, PUNKNOWN OuterUnknown) {
    if (OutServiceGroup == nullptr || OuterUnknown != nullptr) return STATUS_INVALID_PARAMETER;
    *OutServiceGroup = new portcls::ServiceGroup;
    return STATUS_SUCCESS;
}
