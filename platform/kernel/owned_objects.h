#pragma once
// The kernel objects other than pool blocks that a driver's code allocates
// and must give back before the driver unloads: IRPs, MDLs, handles (keys,
// files, threads) and callback registrations. Each is kept with the driver
// it was made for (CurrentPoolOwner(), pool.h) and where, so that the
// driver's unload finds what it left behind, as the pool ledger finds its
// blocks; objects made by the machine's own code or by a test calling in
// directly (no owner) are not kept.
//
// One per machine.
#include <array>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "platform/base/windows_types.h"

namespace kernel {

enum class OwnedKind { Irp, Mdl, RegistryKeyHandle, FileHandle, ThreadHandle, CallbackRegistration };

// "IRP", "registry key handle" ...: the words of the unload report.
const char* OwnedKindName(OwnedKind kind);

class OwnedObjectLedger {
public:
    // `object` (an address, or a handle's value) was made for the calling
    // code's driver, if any; the answer says whether it was kept, which the
    // caller may remember to skip Forget for an object nobody owns.
    bool Note(const void* object, OwnedKind kind);
    // The object is given back (closed, freed); unknown objects are ignored.
    void Forget(const void* object);

    // A driver unloads: any object made for it and not given back stops the
    // machine loudly, naming each object's kind and allocation site.
    void CheckUnloaded(const void* owner, const char* driverName);
    // How many objects of `kind` the driver `owner` holds now.
    size_t HeldBy(const void* owner, OwnedKind kind) const;

private:
    static constexpr size_t kFrames = 5;
    struct Held {
        OwnedKind kind;
        const void* owner;
        std::array<void*, kFrames> callers;
    };
    mutable std::mutex lock_;
    std::unordered_map<const void*, Held> held_;
};

}  // namespace kernel
