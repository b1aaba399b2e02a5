#pragma once
// The stand-in libraries kept loaded across a fuzzer's inputs. A load maps
// a fresh copy of each library (the host loader maps a file once), a good
// part of each input's cost; the libraries read their model only when
// loaded, so each input resets them over its own model instead: a reset
// library answers as a fresh load does.
#include <cstdlib>
#include <string>

#include "platform/outside/confora/confora_exports.h"
#include "platform/outside/kvhid/kvhid_exports.h"
#include "platform/ui/library_api.h"

namespace fuzz {

class HeldStandIns {
public:
    // With the machine entered and both libraries installed under
    // `programFolder` (with a trailing separator), where a 64-bit panel on
    // Vista or later looks for them.
    explicit HeldStandIns(const std::u16string& programFolder)
        : confora_(LoadLibraryW((programFolder + u"Driver\\x64\\vista\\Confora.dll").c_str())),
          kvhid_(LoadLibraryW((programFolder + u"Driver\\KVHID\\KVHID_X64.dll").c_str())),
          resetConfora_(Hook<PFN_ConforaTestReset>(confora_, "ConforaTestReset")),
          resetKvhid_(Hook<PFN_KvhidTestReset>(kvhid_, "KvhidTestReset")),
          conforaRunning_(Hook<PFN_ConforaTestThreadRunning>(confora_, "ConforaTestThreadRunning")),
          kvhidRunning_(Hook<PFN_KvhidTestThreadRunning>(kvhid_, "KvhidTestThreadRunning")),
          conforaClearLog_(Hook<PFN_ConforaTestClearLog>(confora_, "ConforaTestClearLog")),
          kvhidClearLog_(Hook<PFN_KvhidTestClearLog>(kvhid_, "KvhidTestClearLog")) {}
    HeldStandIns(const HeldStandIns&) = delete;
    HeldStandIns& operator=(const HeldStandIns&) = delete;

    // Before an input, with its model written beside both libraries.
    void Reset() const {
        resetConfora_();
        resetKvhid_();
    }
    // After an input, with its model taken away: nothing the input made
    // stays held (its model, values, log), so an input gives back all it
    // took and the leak check sees its own leaks only.
    void Empty() const {
        Reset();
        conforaClearLog_();
        kvhidClearLog_();
    }
    // After an input: the program that used the libraries has let them go,
    // so neither may still run its thread (a load would have had it stopped
    // by the unload, and a reset would hide that it was not).
    bool Stopped() const { return conforaRunning_() == 0 && kvhidRunning_() == 0; }

private:
    // A missing library or hook is the fuzzer's own fault, not a finding.
    template <typename Proc>
    static Proc Hook(HMODULE module, const char* name) {
        auto proc = module != nullptr ? reinterpret_cast<Proc>(GetProcAddress(module, name)) : nullptr;
        if (proc == nullptr) std::abort();
        return proc;
    }

    HMODULE confora_;
    HMODULE kvhid_;
    PFN_ConforaTestReset resetConfora_;
    PFN_KvhidTestReset resetKvhid_;
    PFN_ConforaTestThreadRunning conforaRunning_;
    PFN_KvhidTestThreadRunning kvhidRunning_;
    PFN_ConforaTestClearLog conforaClearLog_;
    PFN_KvhidTestClearLog kvhidClearLog_;
};

}  // namespace fuzz
