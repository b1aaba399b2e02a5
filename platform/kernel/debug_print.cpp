/*
 * Formats printf-style kernel messages into a fixed stack buffer and appends them to the current
 * machine's message list. One mutex covers the list, the echo setting and the stderr write, so a
 * machine's echoed lines come out in stored order.
 */
#include "platform/kernel/debug_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/format.h"
#include "platform/base/ntstatus.h"
#include "platform/kernel/machine.h"

namespace kernel {

namespace {
// Compared as text, not as a number: "00" or "false" turns the echo on.
DebugOutput::Echo EchoFromEnvironment() {
    const char* value = std::getenv("ORV_DEBUG_PRINT");
    const bool on = value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    return on ? DebugOutput::Echo::ToStderr : DebugOutput::Echo::Off;
}
}  // namespace

DebugOutput::DebugOutput() : echo_(EchoFromEnvironment()) {}

void DebugOutput::Print(ULONG componentId, ULONG level, std::string text) {
    std::lock_guard guard(lock_);
    // Must come before the push, which moves the text away.
    if (echo_ == Echo::ToStderr) std::fputs(text.c_str(), stderr);
    messages_.push_back({componentId, level, std::move(text)});
}

std::vector<DebugOutput::Message> DebugOutput::Messages() const {
    std::lock_guard guard(lock_);
    // The copy is made while the guard is held, so the caller can walk it while other threads
    // print.
    return messages_;
}

// An empty `part` matches as soon as one message is kept.
bool DebugOutput::Contains(std::string_view part) const {
    std::lock_guard guard(lock_);
    for (const Message& message : messages_)
        if (message.text.find(part) != std::string::npos) return true;
    return false;
}

void DebugOutput::Clear() {
    std::lock_guard guard(lock_);
    messages_.clear();
}

void DebugOutput::SetEcho(Echo echo) {
    std::lock_guard guard(lock_);
    echo_ = echo;
}

}  // namespace kernel

namespace {
constexpr size_t kMessageBytes = 512;

// Reports success even when the text was cut.
ULONG PrintV(ULONG componentId, ULONG level, PCSTR format, va_list args) {
    char text[kMessageBytes];
    base::FormatBoundedV(text, sizeof(text), format, args);
    kernel::CurrentMachine().Get<kernel::DebugOutput>().Print(componentId, level, text);
    return STATUS_SUCCESS;
}
}  // namespace

ULONG DbgPrint(PCSTR format, ...) {
    va_list args;
    va_start(args, format);
    const ULONG status = PrintV(kernel::DebugOutput::kDbgPrintComponent, DPFLTR_INFO_LEVEL, format, args);
    va_end(args);
    return status;
}

// The level filters nothing here; it is only recorded with the message.
ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR format, ...) {
    va_list args;
    va_start(args, format);
    const ULONG status = PrintV(componentId, level, format, args);
    va_end(args);
    return status;
}
