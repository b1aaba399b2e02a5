#pragma once
// Every call a stand-in library takes, one UTF-8 line each, for tests to
// read back through the library's log hook.
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/windows_types.h"

namespace outside {

class CallLog {
public:
    void Add(std::string line);
    // One call as "Export(detail)=result"; returns the result.
    LONG Record(const char* exportName, const std::string& detail, LONG result);
    void Clear();
    // Copies the lines ("\n" after each) with a terminating zero, cut to the
    // capacity; returns the bytes the whole log needs.
    ULONG CopyOut(char* buffer, ULONG capacity) const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace outside
