#pragma once
// A display of the test's own that passes every byte between its clients
// and a real X server, and that can stop reading its clients as a server
// that hangs or goes away does: a client's next write then fails (EPIPE,
// and SIGPIPE where the writer lets it), while the server's side keeps
// coming, so the client meets the break only by writing. The display's
// number is an abstract socket's, taken by binding it: no file is left
// behind and two tests never share one.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace x11_test {

class X11Relay {
public:
    // `server` is the real server's display (":N").
    explicit X11Relay(const std::string& server) : serverPath_("/tmp/.X11-unix/X" + server.substr(1)) {
        if (pipe(wake_) != 0) return;
        for (int tries = 0; tries < 1000 && name_.empty(); ++tries) {
            const int number = 2000 + (getpid() + tries) % 1000;
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, path.data(), path.size());  // sun_path[0] == 0: abstract
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0 && listen(socket, 4) == 0) {
                listening_ = socket;
                name_ = ":" + std::to_string(number);
            } else {
                close(socket);
            }
        }
        if (!name_.empty()) thread_ = std::thread([this] { Run(); });
    }
    ~X11Relay() {
        stopping_ = true;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
        if (thread_.joinable()) thread_.join();
        for (const Pair& pair : pairs_) {
            if (pair.client >= 0) close(pair.client);
            if (pair.server >= 0) close(pair.server);
        }
        if (listening_ >= 0) close(listening_);
        for (int fd : wake_)
            if (fd >= 0) close(fd);
    }
    X11Relay(const X11Relay&) = delete;
    X11Relay& operator=(const X11Relay&) = delete;

    // The display to give the client (":M"); empty when none could be made.
    const std::string& name() const { return name_; }
    // The number of clients that connected so far.
    int Clients() const { return clients_.load(); }

    // From now on nothing the clients write is read: their writes fail.
    void StopReadingTheClients() {
        deaf_ = true;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
    }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        bool deaf = false;     // the client's side is shut for reading
        bool drained = false;  // and what the client wrote before that is passed on
    };

    int ConnectToServer() const {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, serverPath_.data(), std::min(serverPath_.size(), sizeof(address.sun_path) - 1));
        if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return socket;
        close(socket);
        return -1;
    }

    // Passes what is ready from `from` to `to`; false when either side ended.
    static bool Pass(int from, int to) {
        char chunk[65536];
        const ssize_t got = read(from, chunk, sizeof(chunk));
        if (got <= 0) return false;
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t now = send(to, chunk + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
            if (now <= 0) return false;
            sent += now;
        }
        return true;
    }

    static void End(Pair& pair) {
        close(pair.client);
        close(pair.server);
        pair.client = pair.server = -1;
    }

    void Run() {
        while (!stopping_) {
            std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listening_, POLLIN, 0}};
            for (Pair& pair : pairs_) {
                if (pair.client < 0) continue;
                if (deaf_ && !pair.deaf) {
                    shutdown(pair.client, SHUT_RD);
                    pair.deaf = true;
                }
                fds.push_back({pair.server, POLLIN, 0});
                fds.push_back({pair.drained ? -1 : pair.client, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents != 0) {
                char drain[64];
                [[maybe_unused]] const ssize_t got = read(wake_[0], drain, sizeof(drain));
            }
            size_t at = 2;
            for (Pair& pair : pairs_) {
                if (pair.client < 0) continue;
                const bool fromServer = fds[at].revents != 0, fromClient = fds[at + 1].revents != 0;
                at += 2;
                if (fromClient && pair.deaf) {
                    // What the client wrote before the shut still reaches the
                    // server, as it would have read it: a client waiting for
                    // a reply to it gets one (and does not wait for ever),
                    // and a client held up on a full queue wakes; its next
                    // write meets the shut.
                    pair.drained = !Pass(pair.client, pair.server);
                } else if (fromClient && !Pass(pair.client, pair.server)) {
                    End(pair);
                    continue;
                }
                if (fromServer && !Pass(pair.server, pair.client)) End(pair);
            }
            if (fds[1].revents != 0) {
                const int client = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                const int server = ConnectToServer();
                if (server < 0) {
                    close(client);
                    continue;
                }
                pairs_.push_back({client, server, false, false});
                ++clients_;
            }
        }
    }

    std::string serverPath_;
    std::string name_;
    int listening_ = -1;
    int wake_[2] = {-1, -1};
    std::vector<Pair> pairs_;  // the relay's thread only, until it ends
    std::atomic<bool> deaf_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> clients_{0};
    std::thread thread_;
};

}  // namespace x11_test
