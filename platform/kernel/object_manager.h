#pragma once
// Referenced kernel objects: what ObReferenceObjectByHandle hands out (thread
// objects, events behind user handles, callback objects) stays alive until
// its last ObDereferenceObject, whether or not a handle still names it.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/machine.h"

using ACCESS_MASK = ULONG;
constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x0002;
constexpr ACCESS_MASK EVENT_ALL_ACCESS = 0x001F0003;
constexpr ACCESS_MASK THREAD_ALL_ACCESS = 0x001FFFFF;

struct OBJECT_TYPE {
    const char* Name;
};
using POBJECT_TYPE = OBJECT_TYPE*;

// As on Windows, each names a variable that holds the type.
extern POBJECT_TYPE* PsThreadType;
extern POBJECT_TYPE* ExEventObjectType;
extern POBJECT_TYPE* ExCallbackObjectType;

// `objectType` null accepts any type. STATUS_INVALID_HANDLE for an unknown
// handle, STATUS_OBJECT_TYPE_MISMATCH for another type. A KernelMode handle
// is looked up in the machine's table; a UserMode one in the table of the
// user process the calling thread runs a request for (none: invalid).
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE accessMode, PVOID* object, PVOID handleInformation);
VOID ObReferenceObject(PVOID object);
// Returns the references left.
LONG_PTR ObDereferenceObject(PVOID object);

namespace kernel {

// A kernel object that can be referenced; Body() is the pointer callers get
// (for a waitable object its DISPATCHER_HEADER comes first there).
class ObjectBody : public KernelObject {
public:
    virtual PVOID Body() = 0;
    virtual POBJECT_TYPE Type() const = 0;
};

// Makes `handles` the table UserMode handles resolve in on this thread while
// the scope lives: the I/O manager sets it around each request of a user
// process. Scopes nest; null means no user process.
class UserHandlesScope {
public:
    explicit UserHandlesScope(HandleTable* handles);
    ~UserHandlesScope();
    UserHandlesScope(const UserHandlesScope&) = delete;
    UserHandlesScope& operator=(const UserHandlesScope&) = delete;

private:
    HandleTable* previous_;
};

class ObjectManager {
public:
    void Reference(std::shared_ptr<ObjectBody> object);
    // The body must already be referenced.
    void Reference(PVOID body);
    LONG_PTR Dereference(PVOID body);
    LONG_PTR References(PVOID body) const;

private:
    struct Entry {
        std::shared_ptr<ObjectBody> object;
        LONG_PTR references;
    };
    mutable std::mutex lock_;
    std::unordered_map<PVOID, Entry> entries_;
};

}  // namespace kernel
