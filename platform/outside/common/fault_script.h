#pragma once
// Scripted failures of a stand-in library: per export, and per property and
// access. A script lets `skip` calls pass, then fails the next `count`
// (count < 0: all of them).
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/windows_types.h"
#include "platform/outside/common/call_log.h"

namespace outside {

enum class Access : LONG { Read = 1, Write = 2, Both = 3 };

class FaultScript {
public:
    // count 0 clears the script of that export.
    void ScriptExport(std::string exportName, LONG result, LONG skip, LONG count);
    void ScriptProperty(std::u16string name, Access access, LONG result, LONG skip, LONG count);
    // Drops every script.
    void Clear();
    // The scripted result of this call, when it is to fail; consumes one.
    std::optional<LONG> NextExport(const std::string& exportName);
    std::optional<LONG> NextProperty(const std::u16string& name, Access access);
    // NextExport, with the failed call written to `log` when it fires.
    std::optional<LONG> NextExportLogged(const char* exportName, const std::string& detail, CallLog& log);

private:
    struct Fault {
        LONG result;
        LONG skip;
        LONG remaining;  // < 0: unbounded
    };
    static std::optional<LONG> Consume(Fault& fault);

    std::mutex lock_;
    std::map<std::string, Fault> exports_;
    std::map<std::pair<std::u16string, LONG>, Fault> properties_;
};

}  // namespace outside
