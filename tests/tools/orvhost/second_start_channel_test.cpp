// What a running panel's socket does with the bytes other processes send
// it: anything but a whole, bounded request from a second start of the same
// headset is answered as bad input and changes nothing; a length that would
// ask for a huge buffer is refused before anything is read into it; a peer
// that sends nothing is answered once the request's deadline is up; every
// answer is one line of printable text, whatever bytes the request quoted;
// the listener answers the next request after each. A good request to a
// panel that has not come up is answered "not started". Clients that send
// slowly or not at all, more of them than the listener serves at once, hold
// no real second start up: it is answered within the request's deadline,
// with its own reason, and each client turned away is told why. What stands
// at the socket's place is replaced only when it is a socket nobody listens
// on; anything else is left as it was, with one line saying why the panel
// takes no second starts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_commands.h"
#include "model_table.h"
#include "platform/kernel/machine.h"
#include "second_start_channel.h"
#include "second_start_request.h"
#include "tools/panel_machine/second_start_inbox.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kMagic = "orvhost second start 1\n";
// Longer than any wait of the listener's: a row that waits for it fails
// instead of hanging.
constexpr auto kGiveUp = std::chrono::seconds(60);

std::string Length(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(value >> shift & 0xFF));
    return bytes;
}

// A request as a second start sends it: the model, then the switches.
std::string Request(const std::vector<std::string>& strings) {
    std::string bytes = kMagic + Length(static_cast<uint32_t>(strings.size()));
    for (const std::string& each : strings) bytes += Length(static_cast<uint32_t>(each.size())) + each;
    return bytes;
}

// A connection to the socket in `folder`, or -1.
int Dial(const fs::path& folder) {
    const int directory = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d/%s", directory, kSecondStartSocket);
    int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(connection);
        connection = -1;
    }
    ::close(directory);
    return connection;
}

// Everything the listener sends on `connection` until it closes it (or the
// row gives up), waiting for its bytes, never for a fixed time.
std::string AnswerOn(int connection) {
    std::string answer;
    const auto giveUp = Clock::now() + kGiveUp;
    while (answer.size() < 4096) {
        pollfd readable{connection, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) break;
        char bytes[256];
        const ssize_t got = ::recv(connection, bytes, sizeof(bytes), 0);
        if (got <= 0) break;
        answer.append(bytes, static_cast<size_t>(got));
    }
    return answer;
}

// Whether `answer` is one line of printable text.
bool OnePrintableLine(const std::string& answer) {
    return answer.ends_with('\n') && std::all_of(answer.begin(), answer.end() - 1, [](char c) {
               return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E;
           });
}

class SecondStartChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(testing::TempDir()) / ("second_start_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        listener_.Stop();
        fs::remove_all(folder_);
    }
    void Listen() {
        std::string error;
        ASSERT_TRUE(listener_.Open(folder_, std::string(DefaultModel().name), error)) << error;
        listener_.Start(machine_, inbox_);
    }

    // Sends `bytes` (the write side closed after them when `close` says so)
    // and returns the whole answer.
    std::string Ask(const std::string& bytes, bool close) {
        const int connection = Dial(folder_);
        EXPECT_GE(connection, 0);
        if (connection < 0) return {};
        EXPECT_EQ(::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        if (close) ::shutdown(connection, SHUT_WR);
        const std::string answer = AnswerOn(connection);
        ::close(connection);
        return answer;
    }

    fs::path folder_;
    kernel::Machine machine_;
    panel_machine::SecondStartInbox inbox_;
    SecondStartListener listener_;
};

TEST_F(SecondStartChannelTest, WhatIsNoWholeRequestIsRefusedAndTheNextIsStillAnswered) {
    Listen();
    const std::string model(DefaultModel().name);
    const struct {
        const char* name;
        std::string bytes;
        bool close;  // the write side closed after the bytes (else the peer just stops)
        std::string answer;
    } rows[] = {
        {"not the magic", "GET / HTTP/1.0\r\n\r\n", true, "input not a second start"},
        {"no strings", kMagic + Length(0), true, "input not a second start"},
        {"more strings than a start has", kMagic + Length(1000), true, "input not a second start"},
        {"a model name past its bound", Request({std::string(33, 'u')}), true, "input not a second start"},
        {"a switch's length of 4 GB", kMagic + Length(2) + Length(4) + model + Length(0xFFFFFFFFu), true,
         "input not a second start"},
        {"a switch with a blank", Request({model, "/q x"}), true, "input not a second start"},
        {"a switch with a double quote", Request({model, "/q\"x"}), true, "input not a second start"},
        {"a switch with an apostrophe", Request({model, "/q'x"}), true, "input not a second start"},
        {"a word that is no switch", Request({model, "rm"}), true, "input not a second start"},
        {"cut short", Request({model, "/q"}).substr(0, kMagic.size() + 10), true, "input not a second start"},
        {"a peer that stops sending", kMagic, false, "refused no whole request came within 2000 ms"},
        {"another headset", Request({"hvb1"}), true,
         "input the panel running there shows the " + model + " headset, not hvb1"},
        {"a model's name of raw bytes", Request({std::string("hv\0b1\n\r\x1b[2J\x7f\xff", 13), "/q"}), true,
         "input the panel running there shows the " + model + " headset, not hv?b1???[2J?? "},
        {"a good one before the panel is up", Request({model, "/q"}), true,
         "refused the panel there has not started or has ended"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string answer = Ask(row.bytes, row.close);
        EXPECT_EQ(answer.rfind(row.answer, 0), 0u) << answer;
        EXPECT_TRUE(OnePrintableLine(answer)) << answer;
    }
}

// More idle clients than the listener serves at once, and one that drips
// its request a byte at a time, are there before a real second start: it is
// answered with its own reason (the panel has not come up) within the
// request's deadline, and every client the listener turned away was told
// why.
TEST_F(SecondStartChannelTest, SlowAndIdleClientsHoldNoRealSecondStartUp) {
    Listen();
    std::vector<int> idle;
    for (size_t each = 0; each < 3 * kMostSecondStartConnections; ++each) {
        idle.push_back(Dial(folder_));
        ASSERT_GE(idle.back(), 0) << "idle client " << each << " was not let in";
    }
    const int dripping = Dial(folder_);
    ASSERT_GE(dripping, 0);
    // One byte, then the next once the listener has not answered for a
    // while: a request that never comes whole, sent as slowly as a client
    // that means to hold the listener sends it.
    std::string dripAnswer;
    std::thread dripper([&] {
        const std::string bytes = Request({std::string(DefaultModel().name), "/q"});
        for (char byte : bytes) {
            if (::send(dripping, &byte, 1, MSG_NOSIGNAL) != 1) break;
            pollfd answered{dripping, POLLIN, 0};
            if (::poll(&answered, 1, 700) != 0) break;
        }
        dripAnswer = AnswerOn(dripping);
    });

    HostOptions options;
    options.stateFolder = folder_.string();
    testing::internal::CaptureStderr();
    const auto asked = Clock::now();
    const int status = StartInRunningPanel(options, "in use by another run");
    const auto answeredAfter = Clock::now() - asked;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kExitDevice);
    EXPECT_EQ(said, "orvhost: the panel there has not started or has ended: nothing was started\n");
    EXPECT_LT(answeredAfter, kSecondStartRequestBound)
        << std::chrono::duration_cast<std::chrono::milliseconds>(answeredAfter).count() << " ms";

    dripper.join();
    EXPECT_TRUE(dripAnswer.starts_with("refused ")) << dripAnswer;
    EXPECT_TRUE(OnePrintableLine(dripAnswer)) << dripAnswer;
    const std::string firstIdle = AnswerOn(idle.front());
    EXPECT_TRUE(firstIdle.starts_with("refused too many connections at once")) << firstIdle;
    EXPECT_TRUE(OnePrintableLine(firstIdle)) << firstIdle;
    ::close(dripping);
    for (int each : idle) ::close(each);
}

// A socket at the place that answers one connection with `answer`, as a
// panel that sent control bytes would, and lets go once it has answered.
class OneAnswer {
public:
    OneAnswer(const fs::path& folder, std::string answer) {
        listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", (folder / kSecondStartSocket).c_str());
        EXPECT_EQ(::bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listening_, 1), 0);
        server_ = std::thread([this, answer = std::move(answer)] {
            const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        });
    }
    ~OneAnswer() {
        server_.join();
        ::close(listening_);
    }
    OneAnswer(const OneAnswer&) = delete;
    OneAnswer& operator=(const OneAnswer&) = delete;

private:
    int listening_ = -1;
    std::thread server_;
};

// Whatever bytes the running side's answer holds, the asker's line is
// printable text: a terminal's control sequences never reach its screen.
TEST_F(SecondStartChannelTest, TheAskersLineIsPrintableWhateverTheAnswerHolds) {
    HostOptions options;
    options.stateFolder = folder_.string();
    const struct {
        const char* name;
        std::string answer;
        int status;
        std::string out, err;
    } rows[] = {
        {"started", std::string("started \x1b]0;title\x07 ok\0!\n", 24), kExitOk,
         "panel: started a second time in the panel running on " + folder_.string() +
             ": it comes forward (the second start ?]0;title? ok?!)\n",
         ""},
        {"refused", "refused \x1b[2J\r gone\n", kExitDevice, "", "orvhost: ?[2J? gone\n"},
        {"input", "input \x9b\x7f\n", kExitBadInput, "", "orvhost: ??\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(folder_ / kSecondStartSocket);
        const OneAnswer panel(folder_, row.answer);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = StartInRunningPanel(options, "in use by another run");
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(out, row.out);
        EXPECT_EQ(err, row.err);
    }
}

// The running side answered and shut the connection before the request
// came (a refusal that needs none): the asker hears its line though the
// request could not go; a side that shut without a word, or one that
// never answers, is told apart from it.
TEST(SecondStartAskTest, AnAnswerSentBeforeTheRequestIsHeard) {
    const struct {
        const char* name;
        const char* answer;  // null: the side keeps the connection open and says nothing
        bool shut;           // the side closes before the request
        std::optional<std::string> heard;
        int error;  // errno when nothing was heard
    } rows[] = {
        {"refused at once", "refused too many at once\n", true, "refused too many at once", 0},
        {"shut without a word", "", true, std::nullopt, EPIPE},
        {"silent", nullptr, false, std::nullopt, ETIMEDOUT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        if (row.answer != nullptr)
            ASSERT_EQ(::send(pair[1], row.answer, std::strlen(row.answer), MSG_NOSIGNAL),
                      static_cast<ssize_t>(std::strlen(row.answer)));
        if (row.shut) ::close(pair[1]);
        errno = 0;
        const std::optional<std::string> heard =
            AskOnConnection(pair[0], "panel\n", Clock::now() + std::chrono::milliseconds(50));
        const int error = errno;
        EXPECT_EQ(heard, row.heard);
        if (!row.heard) EXPECT_EQ(error, row.error);
        ::close(pair[0]);
        if (!row.shut) ::close(pair[1]);
    }
}

// What stands at the socket's place before the panel listens there.
struct PlaceCase {
    const char* name;
    std::function<void(const fs::path& place)> make;
    bool listens;      // the panel binds its socket there
    const char* kind;  // else: how its line names what stands there
};

// A socket file as a run that crashed leaves it: bound, nobody listening.
void LeaveStaleSocket(const fs::path& place) {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", place.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << place;
    ::close(stale);
}

// What stands at `place`, as a row compares it before and after: its type,
// and a file's bytes or a link's target.
std::string Standing(const fs::path& place) {
    struct stat status {};
    if (::lstat(place.c_str(), &status) != 0) return "nothing";
    std::string what = std::to_string(status.st_mode & S_IFMT) + " " + std::to_string(status.st_ino);
    if (S_ISREG(status.st_mode)) {
        std::ifstream in(place, std::ios::binary);
        what += " " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (S_ISLNK(status.st_mode)) what += " -> " + fs::read_symlink(place).string();
    return what;
}

TEST_F(SecondStartChannelTest, OnlyASocketNobodyListensOnIsReplacedWhereTheSocketGoes) {
    const fs::path place = folder_ / kSecondStartSocket;
    int otherListener = -1;
    const PlaceCase rows[] = {
        {"nothing", [](const fs::path&) {}, true, nullptr},
        {"a socket a crashed run left", LeaveStaleSocket, true, nullptr},
        {"a folder", [](const fs::path& at) { fs::create_directories(at / "kept"); }, false, "a folder"},
        {"a file", [](const fs::path& at) { std::ofstream(at) << "the user's words"; }, false, "a file"},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false, "a FIFO"},
        {"a symbolic link",
         [](const fs::path& at) {
             std::ofstream(at.string() + ".target") << "kept";
             fs::create_symlink(at.string() + ".target", at);
         },
         false, "a symbolic link"},
        {"a symbolic link to nowhere", [](const fs::path& at) { fs::create_symlink("nowhere", at); }, false,
         "a symbolic link"},
        {"a socket another program listens on",
         [&otherListener](const fs::path& at) {
             otherListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", at.c_str());
             ASSERT_EQ(::bind(otherListener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
             ASSERT_EQ(::listen(otherListener, 4), 0);
         },
         false, "a socket another program listens on"},
    };
    for (const PlaceCase& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        row.make(place);
        const std::string before = Standing(place);
        const std::string target = fs::exists(place.string() + ".target") ? Standing(place.string() + ".target") : "";
        SecondStartListener listener;
        std::string error;
        const bool listening = listener.Open(folder_, std::string(DefaultModel().name), error);
        EXPECT_EQ(listening, row.listens) << error;
        if (row.listens) {
            EXPECT_EQ(error, "");
            const int connection = Dial(folder_);
            EXPECT_GE(connection, 0) << "the panel's socket does not take a connection";
            if (connection >= 0) ::close(connection);
        } else {
            EXPECT_EQ(error, std::string("the panel takes no second starts from the host: ") + row.kind +
                                 " stands at " + place.string() + ", where its socket goes (left as it is)");
            EXPECT_EQ(Standing(place), before);
            if (!target.empty()) {
                EXPECT_EQ(Standing(place.string() + ".target"), target);
            }
        }
        listener.Stop();
        EXPECT_EQ(Standing(place), row.listens ? "nothing" : before);
        if (otherListener >= 0) ::close(otherListener);
        otherListener = -1;
    }
}

// What someone puts at the socket's place while the panel runs is theirs:
// the panel's end removes its own socket only.
TEST_F(SecondStartChannelTest, TheEndRemovesOnlyThePanelsOwnSocket) {
    Listen();
    const fs::path place = folder_ / kSecondStartSocket;
    fs::remove(place);
    std::ofstream(place) << "the user's words";
    const std::string before = Standing(place);
    listener_.Stop();
    EXPECT_EQ(Standing(place), before);
}

// A second start's line says what the running panel does with its
// switches, as the panel's single instance applies them: a sum from 1 to 16
// is taken switch by switch, any other only brings the panel forward.
TEST(SecondStartEffect, TheLineSaysWhatTheRunningPanelDoes) {
    const struct {
        std::vector<std::string> switches;
        const char* effect;
    } rows[] = {
        {{}, "it comes forward"},
        {{"/h"}, "it comes forward"},  // dropped by the second start
        {{"/q"}, "it closes"},
        {{"/i"}, "it puts back the factory settings"},
        {{"/u", "/q"}, "it empties its data folder and closes"},
        {{"/q", "/i"}, "it comes forward"},  // 24
        {{"/d", "/i"}, "it comes forward"},  // 17
        {{"/d"}, "nothing changes in a panel that runs"},
        {{"/Q"}, "it comes forward"},  // switches are matched exactly
    };
    for (const auto& row : rows) EXPECT_EQ(SecondStartEffect(row.switches), row.effect) << SwitchesLine(row.switches);
}

}  // namespace
}  // namespace orvhost
