#pragma once
// Kernel debug output. Every message is formatted by the one formatter, cut
// to 511 characters as one call carries at most 512 bytes on Windows, and
// kept by the machine it was printed in, so a test can assert it; it is also
// written to stderr when the machine's echo is on (at start from the
// environment variable ORV_DEBUG_PRINT set to anything but "" or "0").
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/windows_types.h"

// Levels of DbgPrintEx; a level above 31 is a bit mask.
#define DPFLTR_ERROR_LEVEL   0
#define DPFLTR_WARNING_LEVEL 1
#define DPFLTR_TRACE_LEVEL   2
#define DPFLTR_INFO_LEVEL    3
#define DPFLTR_MASK          0x80000000UL

ULONG DbgPrint(PCSTR format, ...);
ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR format, ...);

// As on Windows, the arguments come in double parentheses: KdPrint(("%d\n", x)).
#define KdPrint(args) DbgPrint args
#define KdPrintEx(args) DbgPrintEx args

namespace kernel {

class DebugOutput {
public:
    // The component recorded for DbgPrint, which names none.
    static constexpr ULONG kDbgPrintComponent = 0xFFFFFFFF;

    struct Message {
        ULONG componentId;
        ULONG level;
        std::string text;
    };

    enum class Echo { Off, ToStderr };

    DebugOutput();

    void Print(ULONG componentId, ULONG level, std::string text);
    std::vector<Message> Messages() const;
    // True when some message's text contains `part`.
    bool Contains(std::string_view part) const;
    void Clear();
    void SetEcho(Echo echo);

private:
    mutable std::mutex lock_;
    std::vector<Message> messages_;
    Echo echo_;
};

}  // namespace kernel
