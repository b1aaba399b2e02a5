// Service groups: a stream's miniport hands one to its port, and each
// RequestService calls every member's RequestService in turn.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/kernel/irql.h"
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
    ~ServiceGroup() override {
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
    // Delayed service runs at once: nothing here asks for a delay.
    void SupportDelayedService() override {}
    void RequestDelayedService(ULONGLONG) override { RequestService(); }
    void CancelDelayedService() override {}

private:
    std::mutex lock_;
    std::vector<PSERVICESINK> members_;
};

}  // namespace
}  // namespace portcls

NTSTATUS PcNewServiceGroup(PSERVICEGROUP* OutServiceGroup, PUNKNOWN OuterUnknown) {
    if (OutServiceGroup == nullptr || OuterUnknown != nullptr) return STATUS_INVALID_PARAMETER;
    *OutServiceGroup = new portcls::ServiceGroup;
    return STATUS_SUCCESS;
}
