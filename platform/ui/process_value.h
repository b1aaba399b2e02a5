#pragma once
// A program's process-wide variable as the code that uses it finds it: the
// calling thread's process's value (ui::Process::Get) when the thread runs
// in a machine, else one value of its own for code that runs outside any
// machine (a unit test of a reader, a fuzz target), as a plain global would.
#include "platform/kernel/machine.h"
#include "platform/ui/process.h"

namespace ui {

template <typename Value>
Value& ProcessValue() {
    if (kernel::CurrentMachineOrNull() == nullptr) {
        static Value outsideAnyMachine;
        return outsideAnyMachine;
    }
    return CurrentProcess().Get<Value>();
}

}  // namespace ui
