#pragma once
// An event behind a handle, as a user-mode program hands one to a driver
// (which references it with ObReferenceObjectByHandle and ExEventObjectType,
// then sets it with KeSetEvent). The platform layer that models user handles
// makes these; the referenced body is the KEVENT itself.
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/object_manager.h"

namespace kernel {

class EventObject : public ObjectBody {
public:
    EventObject(EVENT_TYPE type, bool signalled) { KeInitializeEvent(&event_, type, signalled ? TRUE : FALSE); }
    PVOID Body() override { return &event_; }
    POBJECT_TYPE Type() const override { return *ExEventObjectType; }
    PRKEVENT Event() { return &event_; }

private:
    KEVENT event_;
};

}  // namespace kernel
