#pragma once
// The machine's sleep and wake, as the power manager drives them: every
// started stack is asked (IRP_MN_QUERY_POWER with the system state), then
// told (IRP_MN_SET_POWER); a refused query cancels the sleep with S0 to the
// stacks already asked. Listeners (the audio stack's part in user mode) are
// told before the stacks go to sleep and after they have all woken.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/io/io_types.h"
#include "platform/kernel/machine.h"

namespace io {

enum class SleepPhase { GoingToSleep, Woken };

class SystemPower {
public:
    explicit SystemPower(kernel::Machine& machine);
    SystemPower(const SystemPower&) = delete;
    SystemPower& operator=(const SystemPower&) = delete;

    // PASSIVE_LEVEL, from outside the kernel (a test, the host tool). `state`
    // must be a sleeping state, S1 to S4, else STATUS_INVALID_PARAMETER; a
    // machine already asleep answers STATUS_INVALID_DEVICE_STATE. A stack's
    // refusal is returned, and the machine stays awake.
    NTSTATUS Sleep(SYSTEM_POWER_STATE state);
    // S0 to every stack, then the listeners; STATUS_INVALID_DEVICE_STATE when
    // the machine is awake.
    NTSTATUS Wake();
    SYSTEM_POWER_STATE State() const;

    using Listener = std::function<void(SleepPhase)>;
    // Listeners are called on the thread that sleeps or wakes the machine,
    // in the order they were added; a listener must not add or remove one.
    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    NTSTATUS SendSystemPower(PDEVICE_OBJECT pdo, UCHAR minor, SYSTEM_POWER_STATE state);
    void Tell(SleepPhase phase);

    kernel::Machine& machine_;
    mutable std::mutex lock_;
    SYSTEM_POWER_STATE state_ = PowerSystemWorking;
    bool changing_ = false;  // a sleep or a wake is under way
    std::vector<PDEVICE_OBJECT> asleep_;  // the stacks put to sleep, in start order
    struct Entry {
        int id;
        Listener listener;
    };
    std::vector<Entry> listeners_;
    int nextId_ = 1;
};

}  // namespace io
