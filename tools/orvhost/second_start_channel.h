#pragma once
// A second start from the host: `orvhost --state DIR panel [SWITCHES]` while
// a panel runs on DIR starts the program a second time inside that running
// machine, as a second start of it there does (its single instance brings
// the first window forward, with the switches: "/q" closes it).
//
// The running panel listens on a Unix-domain socket in the state folder,
// DIR/.orvhost.panel (mode 0600), which only the run holding the folder's
// lock makes. What it finds at that place is the user's: a socket nobody
// listens on (left by a run that crashed) is replaced; anything else (a
// folder, a file, a FIFO, a symbolic link, a socket something listens on)
// is left as it is, and the panel runs without second starts from the host.
// At its end it removes its own socket, and only that. Both sides reach the
// socket through /proc/self/fd/N/.orvhost.panel, N a descriptor of the
// folder, so a folder deeper than a socket address holds (108 bytes) works
// the same; no side changes its working folder. Each side refuses a peer
// that is not the same user.
//
// What passes is small and bounded: the headset model the asker names and
// the program's switches (each "/..." of printable characters, no blanks or
// quotes, at most kMostProgramSwitches); the answer is one short line of
// printable text. The running side treats every connection as untrusted:
// one thread serves them all at once, each with one deadline for the whole
// exchange counted from its arrival, so a client that sends slowly or not
// at all holds nobody else up; their number is capped (the oldest that has
// not sent a whole request is closed for a newer one, with a line saying
// why). A request is checked again, never handed to a shell, and run only
// while its answer can still reach the asker in time: the asker waits
// longer than the running side's deadline, so a second start it gave up on
// never runs.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host_options.h"
#include "platform/kernel/machine.h"
#include "tools/panel_machine/second_start_inbox.h"

namespace orvhost {

// The socket's name in the state folder.
inline constexpr const char* kSecondStartSocket = ".orvhost.panel";

// The running side's deadlines, from a connection's arrival: its whole
// request, and then the panel's taking and ending of the second start. The
// asker waits kSecondStartAnswerBound from its connection, longer than both
// together, so it hears the running side's answer (a connection the running
// side's queue cannot take waits at most kSecondStartRequestBound before).
inline constexpr std::chrono::milliseconds kSecondStartRequestBound{2000};
inline constexpr std::chrono::milliseconds kSecondStartRunBound{20000};
inline constexpr std::chrono::milliseconds kSecondStartAnswerBound{25000};
// Connections served at once.
inline constexpr size_t kMostSecondStartConnections = 16;

class SecondStartListener {
public:
    SecondStartListener() = default;
    ~SecondStartListener();
    SecondStartListener(const SecondStartListener&) = delete;
    SecondStartListener& operator=(const SecondStartListener&) = delete;

    // Binds the socket in `folder`, whose lock this run holds; `model` is
    // the headset the panel shows. False with one line in `error` that says
    // why the panel takes no second starts from the host; what stands at the
    // socket's place then is left as it was.
    bool Open(const std::filesystem::path& folder, std::string model, std::string& error);
    // Takes requests on a thread of its own, in `machine`'s scope, and hands
    // them to `inbox`; each is told on stdout in one line.
    void Start(kernel::Machine& machine, panel_machine::SecondStartInbox& inbox);
    // Before the inbox and the machine go, at once whatever the clients do:
    // every connection is answered and closed, and no request is taken
    // after it. Removes the socket when it is still this run's.
    void Stop();

private:
    struct Connection;
    class Wake;

    void Serve(kernel::Machine& machine, panel_machine::SecondStartInbox& inbox);

    int folder_ = -1;     // the state folder, opened as a path
    int listening_ = -1;  // the bound socket
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::shared_ptr<Wake> wake_;  // shared with the inbox's calls back, which may outlive a Stop
    std::atomic<bool> stopping_{false};
    std::string model_;
    std::thread server_;
};

// Sends a second start's request on a connection to the running side and
// reads its one answer line by `deadline` (steady clock). A running side
// may answer and shut the connection before the request came (a refusal
// that needs none): its line is heard though nothing could be sent. No
// whole line: nullopt, with errno ETIMEDOUT where the request went and no
// line came in time, else send's error.
std::optional<std::string> AskOnConnection(int connection, const std::string& request,
                                           std::chrono::steady_clock::time_point deadline);

// The asking side, when the state folder's lock is held by another run:
// kExitOk after one line when the running panel took the second start;
// otherwise the status after one line on stderr saying why: `refusal`
// (status 1) when nothing listens there, 1 when the panel there refused or
// did not answer in time, 2 for what a second start cannot take (a --script
// or --snapshot, another headset than the running one's).
int StartInRunningPanel(const HostOptions& options, const std::string& refusal);

}  // namespace orvhost
