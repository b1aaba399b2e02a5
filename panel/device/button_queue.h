#pragma once
// Headset presses on their way from the lighting library's thread to the UI
// thread: the button callback pushes a copy of the record (the library's own
// record lives only for the call) and posts a message that carries no
// pointer; the UI thread takes the records and runs each one's button step.
#include <deque>
#include <mutex>
#include <vector>

#include "platform/outside/kvhid/kvhid_exports.h"

class CHeadsetButtonQueue {
public:
    // At most this many presses wait; more are dropped (a stuck UI thread
    // must not make the library's thread grow memory without end).
    static constexpr size_t kCapacity = 64;

    // False when the press was dropped.
    bool Push(const ButtonDescription& button);
    std::vector<ButtonDescription> TakeAll();

private:
    std::mutex lock_;
    std::deque<ButtonDescription> pending_;
};
