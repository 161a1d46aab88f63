// Reading the round-trip time out of ping's output, and the command it runs.
#include "client/ping.h"

#include <gtest/gtest.h>

#include "protocol/errors.h"

namespace tavro::client {
namespace {

// Measured time is 42.5 ms. Whole-millisecond readings come from the text, and "time<1ms" counts
// as 1. A fractional Linux reading falls back to the measured time. A reply without TTL, a
// non-zero exit or empty output gives no time.
TEST(PingOutputTest, ReadsWholeMillisecondsOrFallsBackToMeasuredTime) {
    struct Case {
        const char* name;
        int exit_status;
        const char* output;
        std::optional<double> expected;
    };
    const double measured = 42.5;
    const Case cases[] = {
        {"windows english", 0, "Reply from 10.8.0.1: bytes=32 time=23ms TTL=64\r\n", 23.0},
        {"windows portuguese", 0, "Resposta de 10.8.0.1: bytes=32 tempo=23ms TTL=64\r\n", 23.0},
        {"windows below one ms", 0, "Reply from 10.8.0.1: bytes=32 time<1ms TTL=128\r\n", 1.0},
        {"linux whole ms", 0, "64 bytes from 10.8.0.1: icmp_seq=1 ttl=64 time=17 ms\n", 17.0},
        {"linux fractional ms", 0, "64 bytes from 10.8.0.1: icmp_seq=1 ttl=64 time=0.045 ms\n", measured},
        {"no ttl with success code", 0, "Reply from 10.8.0.254: Destination host unreachable.\r\n",
         std::nullopt},
        {"non-zero exit", 1, "64 bytes from 10.8.0.1: icmp_seq=1 ttl=64 time=17 ms\n", std::nullopt},
        {"empty output", 0, "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the failing case in the assertion output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_ping_output(c.exit_status, c.output, measured), c.expected);
    }
}

// Windows keeps the limit in milliseconds (2500). Elsewhere it becomes whole seconds with a floor
// of one: 2500 gives 2 and 300 gives 1.
TEST(PingCommandTest, UsesOneEchoAndWholeSecondsAtLeastOne) {
#ifdef _WIN32
    EXPECT_EQ(ping_command("10.8.0.1", 2500),
              (std::vector<std::string>{"ping.exe", "-n", "1", "-w", "2500", "10.8.0.1"}));
#else
    EXPECT_EQ(ping_command("10.8.0.1", 2500),
              (std::vector<std::string>{"ping", "-c", "1", "-W", "2", "10.8.0.1"}));
    EXPECT_EQ(ping_command("10.8.0.1", 300),
              (std::vector<std::string>{"ping", "-c", "1", "-W", "1", "10.8.0.1"}));
#endif
}

TEST(PingTest, ProgramThatCannotStartOrRunsTooLongGivesNoTime) {
    std::vector<double> limits;
    const platform::ProcessRunner missing = [](const std::vector<std::string>&, const std::string&,
                                               double) -> platform::ProcessResult {
        throw OsError("ping: não encontrado");
    };
    const platform::ProcessRunner hanging = [&limits](const std::vector<std::string>&, const std::string&,
                                                      double timeout) {
        limits.push_back(timeout);
        platform::ProcessResult result;
        result.out = "64 bytes from 10.8.0.1: icmp_seq=1 ttl=64 time=17 ms\n";
        result.timed_out = true;
        return result;
    };

    // A runner that throws OsError turns into no time instead of an exception.
    EXPECT_EQ(ping("10.8.0.1", 2000, missing), std::nullopt);
    // The output holds a valid reply, but timed_out alone makes the result empty.
    EXPECT_EQ(ping("10.8.0.1", 2000, hanging), std::nullopt);
    // Only the hanging runner records, and it was given 5.0 seconds for a 2000 ms ping.
    EXPECT_EQ(limits, std::vector<double>{5.0});
}

}  // namespace
}  // namespace tavro::client
