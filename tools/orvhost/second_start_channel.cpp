#include "second_start_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "host_commands.h"
#include "model_table.h"
#include "second_start_request.h"
#include "platform/base/text_conversion.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using panel_machine::SecondStartInbox;

constexpr size_t kLongestAnswer = 512;
static_assert(kSecondStartRequestBound + kSecondStartRunBound < kSecondStartAnswerBound,
              "the asker waits longer than the running side may take to answer");

// The answer's first word, which tells the asker's status.
constexpr std::string_view kStarted = "started ";
constexpr std::string_view kBadInput = "input ";
constexpr std::string_view kRefused = "refused ";

// Why a connection that sent no whole request in time is let go. Appended
// piece by piece: g++'s -O3 misreads a literal + string chain as writing
// past a short string's buffer.
std::string NoWholeRequest() {
    std::string why = "no whole request came within ";
    why += std::to_string(kSecondStartRequestBound.count());
    why += " ms: nothing was started";
    return why;
}

// The socket's address through the folder's descriptor: short whatever the
// folder's own path (a socket address holds 108 bytes).
std::optional<sockaddr_un> AddressIn(int folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int written = std::snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d/%s", folder,
                                      kSecondStartSocket);
    if (written < 0 || static_cast<size_t>(written) >= sizeof(address.sun_path)) return std::nullopt;
    return address;
}

bool Connect(int connection, const sockaddr_un& address) {
    return ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

int OpenFolder(const fs::path& folder) { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

void CloseDescriptor(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

bool SameUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
           peer.uid == ::geteuid();
}

// What a file type is called in a line a person reads.
const char* KindOf(mode_t mode) {
    static constexpr struct {
        mode_t type;
        const char* name;
    } kKinds[] = {{S_IFDIR, "a folder"},           {S_IFREG, "a file"},
                  {S_IFIFO, "a FIFO"},             {S_IFLNK, "a symbolic link"},
                  {S_IFCHR, "a character device"}, {S_IFBLK, "a block device"},
                  {S_IFSOCK, "a socket"}};
    for (const auto& kind : kKinds)
        if ((mode & S_IFMT) == kind.type) return kind.name;
    return "something";
}

// What stands at the socket's place when it is not free: none when nothing
// does, or a socket nobody listens on (a run that is gone left it), which
// is then removed. Anything else is named and left as it is.
std::optional<std::string> Occupant(int folder, const sockaddr_un& address) {
    struct stat standing {};
    if (::fstatat(folder, kSecondStartSocket, &standing, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<std::string>(std::strerror(errno));
    if (!S_ISSOCK(standing.st_mode)) return std::string(KindOf(standing.st_mode));
    // Only a connection refused says nobody listens; one taken, or a full
    // queue, is a listener's, whoever it is.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return std::string(std::strerror(errno));
    const bool connected = Connect(probe, address);
    const int reason = errno;
    ::close(probe);
    if (connected || reason != ECONNREFUSED) return std::string("a socket another program listens on");
    if (::unlinkat(folder, kSecondStartSocket, 0) != 0 && errno != ENOENT)
        return "a socket this run cannot remove (" + std::string(std::strerror(errno)) + ")";
    return std::nullopt;
}

// Sends a line that fits a fresh socket's buffer; a peer that has gone or
// stopped reading loses it.
void SendLine(int connection, std::string_view kind, const std::string& text) {
    // Every kind is far shorter than an answer: the text is cut to fit.
    const std::string line =
        std::string(kind) + PrintableLine(text.substr(0, kLongestAnswer - 1 - kind.size())) + '\n';
    (void)::send(connection, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string AnswerLine(SecondStartInbox::Outcome outcome) {
    using Outcome = SecondStartInbox::Outcome;
    switch (outcome) {
    case Outcome::Started: break;
    case Outcome::NotRunning: return "the panel there has not started or has ended: nothing was started";
    case Outcome::TimedOut: return "the panel there did not take the second start in time: nothing was started";
    case Outcome::StillBusy: return "the panel there took the second start but it has not ended yet";
    }
    return {};
}

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    // Rounded up, so a wake-up never comes before the deadline it is for.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

const std::string& ModelName(const HostOptions& options) {
    static const std::string fallback(DefaultModel().name);
    return options.model.empty() ? fallback : options.model;
}

}  // namespace

// Wakes the serving thread: when a start has settled (from the UI thread)
// and at the end. The calls back from the inbox hold it, so its pipe is
// there as long as anyone may write to it.
class SecondStartListener::Wake {
public:
    Wake() { ok_ = ::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) == 0; }
    ~Wake() {
        CloseDescriptor(ends_[0]);
        CloseDescriptor(ends_[1]);
    }
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;
    bool Ok() const { return ok_; }
    int ReadEnd() const { return ends_[0]; }
    // Never waits: a full pipe already holds a wake-up.
    void Ring() {
        const char byte = 1;
        while (::write(ends_[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void Drain() {
        char bytes[64];
        while (::read(ends_[0], bytes, sizeof(bytes)) > 0) {
        }
    }

private:
    int ends_[2] = {-1, -1};
    bool ok_ = false;
};

// One client: what it has sent, and once its request is whole and handed
// over, the second start it waits for. The deadline is the whole
// exchange's.
struct SecondStartListener::Connection {
    int descriptor = -1;
    Clock::time_point arrived;
    std::string bytes;
    SecondStartInbox::Ticket start;
    std::string step;  // the second start's line, for the run's output
    bool answered = false;

    Clock::time_point RequestDeadline() const { return arrived + kSecondStartRequestBound; }
    Clock::time_point RunDeadline() const { return RequestDeadline() + kSecondStartRunBound; }
    Clock::time_point Deadline() const { return start ? RunDeadline() : RequestDeadline(); }
    void Answer(std::string_view kind, const std::string& text) {
        SendLine(descriptor, kind, text);
        answered = true;
    }
};

SecondStartListener::~SecondStartListener() { Stop(); }

bool SecondStartListener::Open(const fs::path& folder, std::string model, std::string& error) {
    model_ = std::move(model);
    const std::string place = (folder / kSecondStartSocket).string();
    const auto fail = [&](const std::string& why) {
        error = "the panel takes no second starts from the host: " + why;
        Stop();
        return false;
    };
    folder_ = OpenFolder(folder);
    if (folder_ < 0) return fail("cannot open " + folder.string() + " (" + std::strerror(errno) + ")");
    const std::optional<sockaddr_un> address = AddressIn(folder_);
    if (!address) return fail("the socket's address is too long");
    if (const std::optional<std::string> occupant = Occupant(folder_, *address))
        return fail(*occupant + " stands at " + place + ", where its socket goes (left as it is)");
    wake_ = std::make_shared<Wake>();
    if (!wake_->Ok()) return fail(std::strerror(errno));
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening_ < 0) return fail(std::strerror(errno));
    if (::bind(listening_, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        // Something came to the place since it was looked at: it is not this
        // run's to remove.
        const std::string why = std::strerror(errno);
        CloseDescriptor(listening_);
        return fail("cannot bind " + place + " (" + why + ")");
    }
    struct stat bound {};
    // Only this user may connect (the peer check refuses others anyway).
    if (::fstatat(folder_, kSecondStartSocket, &bound, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fchmodat(folder_, kSecondStartSocket, S_IRUSR | S_IWUSR, 0) != 0 ||
        ::listen(listening_, static_cast<int>(kMostSecondStartConnections)) != 0) {
        const std::string why = std::strerror(errno);
        ::unlinkat(folder_, kSecondStartSocket, 0);
        CloseDescriptor(listening_);
        return fail("cannot listen on " + place + " (" + why + ")");
    }
    socketDevice_ = bound.st_dev;
    socketInode_ = bound.st_ino;
    return true;
}

void SecondStartListener::Start(kernel::Machine& machine, panel_machine::SecondStartInbox& inbox) {
    if (listening_ < 0) return;
    stopping_ = false;
    server_ = std::thread([this, &machine, &inbox] { Serve(machine, inbox); });
}

void SecondStartListener::Stop() {
    if (server_.joinable()) {
        stopping_ = true;
        wake_->Ring();
        server_.join();
    }
    // The socket is removed only while it is the one this run bound: what
    // someone put there since is theirs.
    struct stat standing {};
    if (listening_ >= 0 && ::fstatat(folder_, kSecondStartSocket, &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(standing.st_mode) && standing.st_dev == socketDevice_ && standing.st_ino == socketInode_)
        ::unlinkat(folder_, kSecondStartSocket, 0);
    CloseDescriptor(listening_);
    CloseDescriptor(folder_);
    wake_.reset();
}

void SecondStartListener::Serve(kernel::Machine& machine, panel_machine::SecondStartInbox& inbox) {
    kernel::MachineScope scope(machine);
    const std::shared_ptr<Wake> wake = wake_;
    std::vector<Connection> connections;
    connections.reserve(kMostSecondStartConnections);
    std::vector<pollfd> watched;

    // A request read whole: checked, then handed to the panel.
    const auto take = [&](Connection& client) {
        std::string model;
        std::vector<std::string> switches;
        switch (ParseSecondStartRequest(client.bytes, model, switches)) {
        case RequestBytes::Partial: return;
        case RequestBytes::Bad: return client.Answer(kBadInput, "not a second start the panel can take");
        case RequestBytes::Whole: break;
        }
        if (model != model_)
            return client.Answer(kBadInput, "the panel running there shows the " + model_ + " headset, not " +
                                                PrintableLine(model) + " (--model starts a new run): nothing was started");
        client.step = switches.empty() ? "second" : "second " + SwitchesLine(switches);
        client.start = inbox.Submit(base::Utf8ToUtf16(SwitchesLine(switches)), [wake] { wake->Ring(); });
        if (!client.start) client.Answer(kRefused, AnswerLine(SecondStartInbox::Outcome::NotRunning));
    };
    // Reads what a client has sent, never waiting; its end before a whole
    // request is a request cut short.
    const auto read = [&](Connection& client) {
        char bytes[256];
        for (;;) {
            const size_t room = std::min(sizeof(bytes), kLongestRequest - client.bytes.size());
            const ssize_t got = room == 0 ? 0 : ::recv(client.descriptor, bytes, room, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return take(client);
            if (got <= 0) {
                take(client);
                if (!client.answered && !client.start)
                    client.Answer(kBadInput, "not a second start the panel can take");
                return;
            }
            client.bytes.append(bytes, static_cast<size_t>(got));
        }
    };
    const auto answerStart = [&](Connection& client, const SecondStartInbox::Answer& answer) {
        if (answer.outcome != SecondStartInbox::Outcome::Started) return client.Answer(kRefused, AnswerLine(answer.outcome));
        const std::string ended = "ended with " + std::to_string(answer.exitCode);
        std::printf("panel: %s (from another orvhost): %s\n", client.step.c_str(), ended.c_str());
        std::fflush(stdout);
        client.Answer(kStarted, ended);
    };
    // A client beyond the cap: the oldest that has not sent a whole request
    // makes room; when every one waits for its second start, the newcomer is
    // turned away.
    const auto admit = [&](int descriptor, Clock::time_point now) {
        Connection client{descriptor, now};
        const auto turnAway = [&client](const std::string& why) {
            client.Answer(kRefused, why);
            ::close(client.descriptor);
        };
        if (!SameUser(descriptor)) return turnAway("the panel takes second starts from its own user only");
        if (connections.size() >= kMostSecondStartConnections) {
            const auto oldest = std::find_if(connections.begin(), connections.end(),
                                             [](const Connection& each) { return !each.start && !each.answered; });
            if (oldest == connections.end())
                return turnAway("the panel there is busy with " + std::to_string(connections.size()) +
                                " second starts: nothing was started");
            oldest->Answer(kRefused, "too many connections at once: this one, the oldest without a whole request, "
                                     "was closed for a newer one: nothing was started");
            ::close(oldest->descriptor);
            connections.erase(oldest);
        }
        connections.push_back(std::move(client));
        read(connections.back());
        if (connections.back().answered) {
            ::close(connections.back().descriptor);
            connections.pop_back();
        }
    };

    for (;;) {
        watched.assign({{wake->ReadEnd(), POLLIN, 0}, {listening_, POLLIN, 0}});
        Clock::time_point nearest = Clock::time_point::max();
        for (const Connection& each : connections) {
            // A client waiting for its start is not watched: one that hung
            // up meanwhile would wake the wait at once, again and again.
            watched.push_back({each.start ? -1 : each.descriptor, POLLIN, 0});
            nearest = std::min(nearest, each.Deadline());
        }
        const int timeout = nearest == Clock::time_point::max() ? -1 : MillisecondsUntil(nearest, Clock::now());
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) break;
        if ((watched[0].revents & POLLIN) != 0) wake->Drain();
        if (stopping_) break;
        const Clock::time_point now = Clock::now();
        for (size_t index = 0; index < connections.size(); ++index) {
            Connection& client = connections[index];
            if (client.answered) continue;
            if (!client.start && watched[2 + index].revents != 0) read(client);
            if (client.start && !client.answered)
                if (const std::optional<SecondStartInbox::Answer> settled = inbox.Settled(client.start))
                    answerStart(client, *settled);
            if (client.answered || now < client.Deadline()) continue;
            if (client.start) answerStart(client, inbox.Withdraw(client.start));
            else
                client.Answer(kRefused, NoWholeRequest());
        }
        std::erase_if(connections, [](const Connection& each) {
            if (each.answered) ::close(each.descriptor);
            return each.answered;
        });
        // The queue is emptied each round, at most a round's worth at a time,
        // so a flood of connections cannot keep the others from being served.
        if ((watched[1].revents & POLLIN) == 0) continue;
        for (size_t accepted = 0; accepted < kMostSecondStartConnections; ++accepted) {
            const int descriptor = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (descriptor < 0) break;
            admit(descriptor, Clock::now());
        }
    }
    // The end: nobody is kept waiting, and a start not yet taken never runs.
    for (Connection& client : connections) {
        if (client.start) answerStart(client, inbox.Withdraw(client.start));
        else client.Answer(kRefused, "the panel there is ending: nothing was started");
        ::close(client.descriptor);
    }
}

std::optional<std::string> AskOnConnection(int connection, const std::string& request, Clock::time_point deadline) {
    // The request fits the socket's buffer: it is sent whole or not at all.
    // One the running side shut before it came (a refusal that needed no
    // request) is not sent, and its line is read all the same.
    const ssize_t put = ::send(connection, request.data(), request.size(), MSG_NOSIGNAL);
    const bool sent = put == static_cast<ssize_t>(request.size());
    const int sendError = put < 0 ? errno : EMSGSIZE;
    const bool shut = !sent && (sendError == EPIPE || sendError == ECONNRESET);
    if (!sent && !shut) return std::nullopt;
    // One line, by the deadline, however the bytes come.
    std::string line;
    bool whole = false;
    while (!whole && line.size() < kLongestAnswer) {
        pollfd readable{connection, POLLIN, 0};
        const int ready = ::poll(&readable, 1, MillisecondsUntil(deadline, Clock::now()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char bytes[kLongestAnswer];
        const ssize_t got = ::recv(connection, bytes, kLongestAnswer - line.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        const std::string_view taken(bytes, static_cast<size_t>(got));
        const size_t end = taken.find('\n');
        line.append(taken.substr(0, end));
        whole = end != std::string_view::npos;
    }
    if (whole) return line;
    errno = sent ? ETIMEDOUT : sendError;
    return std::nullopt;
}

int StartInRunningPanel(const HostOptions& options, const std::string& refusal) {
    const std::string& state = *options.stateFolder;
    const std::string place = (fs::path(state) / kSecondStartSocket).string();
    int folder = OpenFolder(state);
    int connection = -1;
    const auto finish = [&](int code, const std::string& message) {
        CloseDescriptor(folder);
        CloseDescriptor(connection);
        return Complain(code, message);
    };
    const std::optional<sockaddr_un> address = folder >= 0 ? AddressIn(folder) : std::nullopt;
    if (!address) return finish(kExitDevice, refusal);
    // Nothing listens (a command other than a panel holds the folder, or a
    // panel that has not come up yet): the folder is in use, as before.
    // Something else at the socket's place tells why no panel can listen.
    struct stat standing {};
    if (::fstatat(folder, kSecondStartSocket, &standing, AT_SYMLINK_NOFOLLOW) != 0) return finish(kExitDevice, refusal);
    if (!S_ISSOCK(standing.st_mode))
        return finish(kExitDevice, refusal + " (no panel there takes second starts: " + KindOf(standing.st_mode) +
                                       " stands at " + place + ", where its socket goes)");
    connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return finish(kExitDevice, refusal);
    // A connection the running side's queue cannot take waits this long.
    const timeval waiting{kSecondStartRequestBound.count() / 1000, (kSecondStartRequestBound.count() % 1000) * 1000};
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &waiting, sizeof(waiting));
    if (!Connect(connection, *address)) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return finish(kExitDevice, "the panel running on " + state + " did not take the connection within " +
                                           std::to_string(kSecondStartRequestBound.count()) +
                                           " ms (too many at once): nothing was started");
        return finish(kExitDevice, refusal);
    }
    // Counted from the connection, as the running side counts its own from
    // taking it (at once, whatever other clients do).
    const Clock::time_point deadline = Clock::now() + kSecondStartAnswerBound;
    CloseDescriptor(folder);
    if (!SameUser(connection))
        return finish(kExitDevice, "the panel listening in " + state + " is another user's: nothing was sent");
    if (options.script || options.snapshot)
        return finish(kExitBadInput, "a panel runs on " + state +
                                         ": --script and --snapshot start a new run, a second start takes only the "
                                         "program's switches: nothing was started");
    const std::optional<std::string> answered =
        AskOnConnection(connection, EncodeSecondStartRequest(ModelName(options), options.arguments), deadline);
    const int unanswered = errno;
    CloseDescriptor(connection);
    if (!answered) {
        if (unanswered != ETIMEDOUT)
            return Complain(kExitDevice, "the panel running on " + state +
                                             " did not take the second start: nothing was started");
        return Complain(kExitDevice, "the panel running on " + state + " did not answer the second start within " +
                                         std::to_string(kSecondStartAnswerBound.count() / 1000) + " s");
    }
    const std::string& line = *answered;
    if (line.starts_with(kStarted)) {
        std::printf("panel: started a second time in the panel running on %s: %s (the second start %s)\n",
                    state.c_str(), SecondStartEffect(options.arguments).c_str(),
                    PrintableLine(line.substr(kStarted.size())).c_str());
        return kExitOk;
    }
    if (line.starts_with(kBadInput)) return Complain(kExitBadInput, line.substr(kBadInput.size()));
    if (line.starts_with(kRefused)) return Complain(kExitDevice, line.substr(kRefused.size()));
    return Complain(kExitDevice, "the panel running on " + state + " did not answer the second start");
}

}  // namespace orvhost
