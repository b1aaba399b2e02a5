#include "platform/outside/common/fault_script.h"

namespace outside {

void FaultScript::ScriptExport(std::string exportName, LONG result, LONG skip, LONG count) {
    std::lock_guard guard(lock_);
    if (count == 0) exports_.erase(exportName);
    else exports_[std::move(exportName)] = {result, skip, count};
}

void FaultScript::ScriptProperty(std::u16string name, Access access, LONG result, LONG skip, LONG count) {
    std::lock_guard guard(lock_);
    for (Access one : {Access::Read, Access::Write}) {
        if ((static_cast<LONG>(access) & static_cast<LONG>(one)) == 0) continue;
        const auto key = std::make_pair(name, static_cast<LONG>(one));
        if (count == 0) properties_.erase(key);
        else properties_[key] = {result, skip, count};
    }
}

void FaultScript::Clear() {
    std::lock_guard guard(lock_);
    exports_.clear();
    properties_.clear();
}

std::optional<LONG> FaultScript::Consume(Fault& fault) {
    if (fault.remaining == 0) return std::nullopt;
    if (fault.skip > 0) {
        --fault.skip;
        return std::nullopt;
    }
    if (fault.remaining > 0) --fault.remaining;
    return fault.result;
}

std::optional<LONG> FaultScript::NextExport(const std::string& exportName) {
    std::lock_guard guard(lock_);
    auto found = exports_.find(exportName);
    return found == exports_.end() ? std::nullopt : Consume(found->second);
}

std::optional<LONG> FaultScript::NextProperty(const std::u16string& name, Access access) {
    std::lock_guard guard(lock_);
    auto found = properties_.find({name, static_cast<LONG>(access)});
    return found == properties_.end() ? std::nullopt : Consume(found->second);
}

std::optional<LONG> FaultScript::NextExportLogged(const char* exportName, const std::string& detail, CallLog& log) {
    auto fault = NextExport(exportName);
    if (fault) log.Record(exportName, detail, *fault);
    return fault;
}

}  // namespace outside
