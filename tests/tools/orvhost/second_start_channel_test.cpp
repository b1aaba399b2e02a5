// What a running panel's socket does with the bytes another process sends
// it: anything but a whole, bounded request from a second start of the same
// headset is answered as bad input and changes nothing; a length that would
// ask for a huge buffer is refused before anything is read into it; a peer
// that sends nothing is answered once the read's bound is up; the listener
// answers the next request after each. A good request to a panel that has
// not come up is answered "not started".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/machine.h"
#include "second_start_channel.h"
#include "second_start_request.h"
#include "tools/panel_machine/second_start_inbox.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

const std::string kMagic = "orvhost second start 1\n";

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

class SecondStartChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(testing::TempDir()) / ("second_start_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::string error;
        ASSERT_TRUE(listener_.Open(folder_, "uac1", error)) << error;
        listener_.Start(machine_, inbox_);
    }
    void TearDown() override {
        listener_.Stop();
        EXPECT_FALSE(fs::exists(folder_ / kSecondStartSocket));
        fs::remove_all(folder_);
    }

    // Sends `bytes` (the write side closed after them when `close` says so)
    // and returns the answer's line.
    std::string Ask(const std::string& bytes, bool close) {
        const int directory = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d/%s", directory,
                      kSecondStartSocket);
        const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(directory);
        std::string line;
        if (connected) {
            EXPECT_EQ(::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
            if (close) ::shutdown(connection, SHUT_WR);
            char byte = 0;
            while (line.size() < 1024 && ::recv(connection, &byte, 1, 0) == 1 && byte != '\n') line += byte;
        }
        ::close(connection);
        EXPECT_TRUE(connected);
        return line;
    }

    fs::path folder_;
    kernel::Machine machine_;
    panel_machine::SecondStartInbox inbox_;
    SecondStartListener listener_;
};

TEST_F(SecondStartChannelTest, WhatIsNoWholeRequestIsRefusedAndTheNextIsStillAnswered) {
    const struct {
        const char* name;
        std::string bytes;
        bool close;  // the write side closed after the bytes (else the peer just stops)
        const char* answer;
    } rows[] = {
        {"not the magic", "GET / HTTP/1.0\r\n\r\n", true, "input not a second start"},
        {"no strings", kMagic + Length(0), true, "input not a second start"},
        {"more strings than a start has", kMagic + Length(1000), true, "input not a second start"},
        {"a model name past its bound", Request({std::string(33, 'u')}), true, "input not a second start"},
        {"a switch's length of 4 GB", kMagic + Length(2) + Length(4) + "uac1" + Length(0xFFFFFFFFu), true,
         "input not a second start"},
        {"a switch with a blank", Request({"uac1", "/q x"}), true, "input not a second start"},
        {"a word that is no switch", Request({"uac1", "rm"}), true, "input not a second start"},
        {"cut short", Request({"uac1", "/q"}).substr(0, kMagic.size() + 10), true, "input not a second start"},
        {"a peer that stops sending", kMagic, false, "input not a second start"},
        {"another headset", Request({"hvb1"}), true, "input the panel running there shows the uac1 headset, not hvb1"},
        {"a good one before the panel is up", Request({"uac1", "/q"}), true,
         "refused the panel there has not started or has ended"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string answer = Ask(row.bytes, row.close);
        EXPECT_EQ(answer.rfind(row.answer, 0), 0u) << answer;
    }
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
