#include "platform/outside/common/call_log.h"

#include <algorithm>
#include <cstring>

namespace outside {

void CallLog::Add(std::string line) {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
}

LONG CallLog::Record(const char* exportName, const std::string& detail, LONG result) {
    Add(std::string(exportName) + "(" + detail + ")=" + std::to_string(result));
    return result;
}

void CallLog::Clear() {
    std::lock_guard guard(lock_);
    lines_.clear();
}

ULONG CallLog::CopyOut(char* buffer, ULONG capacity) const {
    std::string text;
    {
        std::lock_guard guard(lock_);
        for (const std::string& line : lines_) text += line + "\n";
    }
    if (buffer != nullptr && capacity > 0) {
        const size_t copied = std::min<size_t>(text.size(), capacity - 1);
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<ULONG>(text.size() + 1);
}

}  // namespace outside
