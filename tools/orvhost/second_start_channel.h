#pragma once
// A second start from the host: `orvhost --state DIR panel [SWITCHES]` while
// a panel runs on DIR starts the program a second time inside that running
// machine, as a second start of it there does (its single instance brings
// the first window forward, with the switches: "/q" closes it).
//
// The running panel listens on a Unix-domain socket in the state folder,
// DIR/.orvhost.panel (mode 0600), which only the run holding the folder's
// lock makes: it removes whatever an earlier run left there (a run that
// crashed) before it binds, and removes its own at its end. Both sides
// reach the socket through /proc/self/fd/N/.orvhost.panel, N a descriptor
// of the folder, so a folder deeper than a socket address holds (108 bytes)
// works the same; no side changes its working folder. Each side refuses a
// peer that is not the same user.
//
// What passes is small and bounded: the headset model the asker names and
// the program's switches (each "/..." of printable characters, no blanks or
// quotes, at most kMostProgramSwitches); the answer is one short line. The
// running side treats the request as untrusted input: checked again, read
// with a time bound, never handed to a shell.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "host_options.h"
#include "platform/kernel/machine.h"
#include "tools/panel_machine/second_start_inbox.h"

namespace orvhost {

// The socket's name in the state folder.
inline constexpr const char* kSecondStartSocket = ".orvhost.panel";

class SecondStartListener {
public:
    SecondStartListener() = default;
    ~SecondStartListener();
    SecondStartListener(const SecondStartListener&) = delete;
    SecondStartListener& operator=(const SecondStartListener&) = delete;

    // Binds the socket in `folder`, whose lock this run holds; `model` is
    // the headset the panel shows. False with one line in `error`.
    bool Open(const std::filesystem::path& folder, std::string model, std::string& error);
    // Takes requests on a thread of its own, in `machine`'s scope, and hands
    // them to `inbox`; each is told on stdout in one line.
    void Start(kernel::Machine& machine, panel_machine::SecondStartInbox& inbox);
    // Before the inbox and the machine go: no request is taken after it.
    // Removes the socket.
    void Stop();

private:
    void Serve(kernel::Machine& machine, panel_machine::SecondStartInbox& inbox);
    void Answer(int connection, panel_machine::SecondStartInbox& inbox);

    int folder_ = -1;     // the state folder, opened as a path
    int listening_ = -1;  // the bound socket
    int wake_[2] = {-1, -1};
    std::string model_;
    std::thread server_;
};

// The asking side, when the state folder's lock is held by another run:
// kExitOk after one line when the running panel took the second start;
// otherwise the status after one line on stderr: `refusal` (status 1) when
// nothing listens there, 2 for what a second start cannot take (a --script
// or --snapshot, another headset than the running one's).
int StartInRunningPanel(const HostOptions& options, const std::string& refusal);

}  // namespace orvhost
