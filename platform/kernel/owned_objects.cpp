#include "platform/kernel/owned_objects.h"

#include <cstdio>
#include <string>

#include "platform/kernel/code_address.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/pool.h"

namespace kernel {
namespace {

struct OwnedKindRow {
    OwnedKind kind;
    const char* name;
};
constexpr OwnedKindRow kOwnedKindRows[] = {
    {OwnedKind::Irp, "IRP"},
    {OwnedKind::Mdl, "MDL"},
    {OwnedKind::RegistryKeyHandle, "registry key handle"},
    {OwnedKind::FileHandle, "file handle"},
    {OwnedKind::ThreadHandle, "thread handle"},
    {OwnedKind::CallbackRegistration, "callback registration"},
};

}  // namespace

const char* OwnedKindName(OwnedKind kind) {
    for (const OwnedKindRow& row : kOwnedKindRows)
        if (row.kind == kind) return row.name;
    return "object";
}

bool OwnedObjectLedger::Note(const void* object, OwnedKind kind) {
    const void* owner = CurrentPoolOwner();
    if (owner == nullptr || object == nullptr) return false;
    Held held{.kind = kind, .owner = owner, .callers = {}};
    // Leaves out Note and the platform call that made the object.
    CaptureCallers(held.callers.data(), held.callers.size(), 1);
    std::lock_guard guard(lock_);
    held_.insert_or_assign(object, held);
    return true;
}

void OwnedObjectLedger::Forget(const void* object) {
    std::lock_guard guard(lock_);
    held_.erase(object);
}

size_t OwnedObjectLedger::HeldBy(const void* owner, OwnedKind kind) const {
    std::lock_guard guard(lock_);
    size_t count = 0;
    for (const auto& [object, held] : held_)
        if (held.owner == owner && held.kind == kind) ++count;
    return count;
}

void OwnedObjectLedger::CheckUnloaded(const void* owner, const char* driverName) {
    if (owner == nullptr) return;
    std::string report;
    size_t leaked = 0;
    {
        std::lock_guard guard(lock_);
        for (auto it = held_.begin(); it != held_.end();) {
            if (it->second.owner != owner) {
                ++it;
                continue;
            }
            ++leaked;
            if (leaked <= 8) {  // enough to find the fault; the count says the rest
                char at[48];
                std::snprintf(at, sizeof at, " %p, made", it->first);
                report += std::string("\n  ") + OwnedKindName(it->second.kind) + at;
                for (void* caller : it->second.callers)
                    if (caller != nullptr) report += "\n    by " + DescribeReturnAddress(caller);
            }
            // A later driver may sit at this one's address: nobody's from now on.
            it = held_.erase(it);
        }
    }
    if (leaked != 0)
        Fail("driver %s unloaded with %zu kernel objects it made still outstanding:%s", driverName, leaked,
             report.c_str());
}

}  // namespace kernel
