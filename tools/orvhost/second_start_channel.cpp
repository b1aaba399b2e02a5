#include "second_start_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "host_commands.h"
#include "model_table.h"
#include "second_start_request.h"
#include "platform/base/text_conversion.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

constexpr size_t kLongestAnswer = 512;

// How long the running side waits for a request's bytes, and for the panel
// to take and end the second start; the asker waits a little longer than
// both together, so it hears the running side's answer.
constexpr int kRequestTimeoutMs = 2000;
constexpr auto kStartBound = std::chrono::seconds(20);
constexpr int kAnswerTimeoutMs = 25000;

// The answer's first word, which tells the asker's status.
constexpr std::string_view kStarted = "started ";
constexpr std::string_view kBadInput = "input ";
constexpr std::string_view kRefused = "refused ";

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

void SetTimeouts(int connection, int receiveMs, int sendMs) {
    const timeval receive{receiveMs / 1000, (receiveMs % 1000) * 1000};
    const timeval send{sendMs / 1000, (sendMs % 1000) * 1000};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof(receive));
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof(send));
}

bool SendAll(int connection, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(connection, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

const std::string& ModelName(const HostOptions& options) {
    static const std::string fallback(DefaultModel().name);
    return options.model.empty() ? fallback : options.model;
}

}  // namespace

SecondStartListener::~SecondStartListener() { Stop(); }

bool SecondStartListener::Open(const fs::path& folder, std::string model, std::string& error) {
    model_ = std::move(model);
    const auto fail = [&](const std::string& why) {
        error = "cannot listen for second starts in " + folder.string() + ": " + why;
        Stop();
        return false;
    };
    folder_ = OpenFolder(folder);
    if (folder_ < 0) return fail(std::strerror(errno));
    const std::optional<sockaddr_un> address = AddressIn(folder_);
    if (!address) return fail("the socket's address is too long");
    // This run holds the folder's lock: a socket there is an earlier run's,
    // which ended without removing it, and nobody listens on it.
    ::unlinkat(folder_, kSecondStartSocket, 0);
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening_ < 0) return fail(std::strerror(errno));
    if (::bind(listening_, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return fail(std::strerror(errno));
    // Only this user may connect (the peer check refuses others anyway).
    if (::fchmodat(folder_, kSecondStartSocket, S_IRUSR | S_IWUSR, 0) != 0 || ::listen(listening_, 4) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
        return fail(std::strerror(errno));
    return true;
}

void SecondStartListener::Start(kernel::Machine& machine, panel_machine::SecondStartInbox& inbox) {
    if (listening_ < 0) return;
    server_ = std::thread([this, &machine, &inbox] { Serve(machine, inbox); });
}

void SecondStartListener::Stop() {
    if (server_.joinable()) {
        const char stop = 1;
        while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        server_.join();
    }
    if (listening_ >= 0) ::unlinkat(folder_, kSecondStartSocket, 0);
    CloseDescriptor(listening_);
    CloseDescriptor(wake_[0]);
    CloseDescriptor(wake_[1]);
    CloseDescriptor(folder_);
}

void SecondStartListener::Serve(kernel::Machine& machine, panel_machine::SecondStartInbox& inbox) {
    kernel::MachineScope scope(machine);
    for (;;) {
        pollfd watched[2] = {{listening_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0) return;
        if ((watched[0].revents & POLLIN) == 0) continue;
        const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Answer(connection, inbox);
        ::close(connection);
    }
}

void SecondStartListener::Answer(int connection, panel_machine::SecondStartInbox& inbox) {
    SetTimeouts(connection, kRequestTimeoutMs, kRequestTimeoutMs);
    const auto answer = [connection](std::string_view kind, const std::string& text) {
        // Every kind is far shorter than an answer: the text is cut to fit.
        const std::string line = std::string(kind) + text.substr(0, kLongestAnswer - 1 - kind.size()) + '\n';
        SendAll(connection, line.data(), line.size());
    };
    if (!SameUser(connection)) return answer(kRefused, "the panel takes second starts from its own user only");
    std::string model;
    std::vector<std::string> switches;
    if (!ReadSecondStartRequest(connection, model, switches)) return answer(kBadInput, "not a second start the panel can take");
    if (model != model_)
        return answer(kBadInput, "the panel running there shows the " + model_ + " headset, not " + model +
                                     " (--model starts a new run): nothing was started");
    const std::string step = switches.empty() ? "second" : "second " + SwitchesLine(switches);
    const panel_machine::SecondStartInbox::Answer started = inbox.Start(base::Utf8ToUtf16(SwitchesLine(switches)), kStartBound);
    using Outcome = panel_machine::SecondStartInbox::Outcome;
    switch (started.outcome) {
    case Outcome::Started: {
        const std::string ended = "ended with " + std::to_string(started.exitCode);
        std::printf("panel: %s (from another orvhost): %s\n", step.c_str(), ended.c_str());
        std::fflush(stdout);
        return answer(kStarted, ended);
    }
    case Outcome::NotRunning: return answer(kRefused, "the panel there has not started or has ended: nothing was started");
    case Outcome::TimedOut: return answer(kRefused, "the panel there did not take the second start in time: nothing was started");
    case Outcome::StillBusy: return answer(kRefused, "the panel there took the second start but it has not ended yet");
    }
}

int StartInRunningPanel(const HostOptions& options, const std::string& refusal) {
    const std::string& state = *options.stateFolder;
    int folder = OpenFolder(state);
    const std::optional<sockaddr_un> address = folder >= 0 ? AddressIn(folder) : std::nullopt;
    int connection = address ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (connection >= 0) SetTimeouts(connection, kAnswerTimeoutMs, kRequestTimeoutMs);
    // Nothing listens (a command other than a panel holds the folder, or a
    // panel that has not come up yet): the folder is in use, as before.
    const bool connected =
        connection >= 0 && ::connect(connection, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
    CloseDescriptor(folder);
    const auto finish = [&connection](int code, const std::string& message) {
        CloseDescriptor(connection);
        return Complain(code, message);
    };
    if (!connected) return finish(kExitDevice, refusal);
    if (!SameUser(connection))
        return finish(kExitDevice, "the panel listening in " + state + " is another user's: nothing was sent");
    if (options.script || options.snapshot)
        return finish(kExitBadInput, "a panel runs on " + state +
                                         ": --script and --snapshot start a new run, a second start takes only the "
                                         "program's switches: nothing was started");
    const std::string request = EncodeSecondStartRequest(ModelName(options), options.arguments);
    std::string line;
    if (SendAll(connection, request.data(), request.size())) {
        char byte = 0;
        while (line.size() < kLongestAnswer && ::recv(connection, &byte, 1, 0) == 1 && byte != '\n') line += byte;
    }
    CloseDescriptor(connection);
    if (line.starts_with(kStarted)) {
        std::printf("panel: started a second time in the panel running on %s: %s (the second start %s)\n",
                    state.c_str(), SecondStartEffect(options.arguments).c_str(), line.substr(kStarted.size()).c_str());
        return kExitOk;
    }
    if (line.starts_with(kBadInput)) return Complain(kExitBadInput, line.substr(kBadInput.size()));
    if (line.starts_with(kRefused)) return Complain(kExitDevice, line.substr(kRefused.size()));
    return Complain(kExitDevice, "the panel running on " + state + " did not answer the second start");
}

}  // namespace orvhost
