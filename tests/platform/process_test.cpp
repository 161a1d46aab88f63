// The process runner against real programs: exit statuses, both output
// streams, standard input, floods of output, time-outs and start failures.
#include "platform/process.h"

#include <gtest/gtest.h>

#include "protocol/errors.h"

namespace tavro::platform {
namespace {

// Runs the script through /bin/sh -c for tests that need redirection or job control, with a 20
// second limit by default.
ProcessResult sh(const std::string& script, const std::string& input = {}, double timeout = 20.0) {
    return run_process({"/bin/sh", "-c", script}, input, timeout);
}

TEST(RunProcess, CapturesBothStreamsAndTheExitStatus) {
    auto result = sh("printf 'to out'; printf 'to err' >&2; exit 3");
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.out, "to out");
    EXPECT_EQ(result.err, "to err");
    EXPECT_FALSE(result.timed_out);
}

// The arguments reach printf exactly as given: no splitting, no variable or glob expansion and no
// quote removal.
TEST(RunProcess, PassesArgumentsWithoutAShell) {
    auto result = run_process({"printf", "%s|", "a b", "$HOME", "*", "'q'"}, {}, 20.0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "a b|$HOME|*|'q'|");
}

TEST(RunProcess, FeedsStandardInputAndClosesIt) {
    auto result = run_process({"cat"}, "line one\nline two\n", 20.0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "line one\nline two\n");
}

TEST(RunProcess, LargeInputAndOutputOnBothStreamsDoNotDeadlock) {
    // 3 MiB goes in and comes back on standard output while 2,000,000 bytes go to standard error,
    // far more than a pipe buffers. The runner has to write input and drain both outputs together,
    // or the two sides block on each other.
    const std::string input(3u << 20, 'x');
    auto result = sh("cat; head -c 2000000 /dev/zero >&2", input);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out.size(), input.size());
    EXPECT_EQ(result.err.size(), 2000000u);
}

TEST(RunProcess, ProgramThatIgnoresItsInputDoesNotKillTheCaller) {
    // true exits without reading 4 MiB of input, so writes into the closed pipe fail. The call
    // must still return a result instead of the test process being ended by SIGPIPE.
    auto result = run_process({"true"}, std::string(4u << 20, 'y'), 20.0);
    EXPECT_EQ(result.exit_status, 0);
}

TEST(RunProcess, SignalledProgramReportsMinusTheSignal) {
    // A process ended by a signal reports the signal number negated: SIGTERM is 15, so -15.
    EXPECT_EQ(sh("kill -TERM $$").exit_status, -15);
}

TEST(RunProcess, TimeOutKillsTheProgramAndWhatItStarted) {
    // The background sleep keeps the output pipe open: only killing the whole
    // group lets the call return.
    auto result = sh("sleep 60 & printf started; wait", {}, 0.3);
    EXPECT_TRUE(result.timed_out);
    // -9 is SIGKILL, and output written before the time-out is kept.
    EXPECT_EQ(result.exit_status, -9);
    EXPECT_EQ(result.out, "started");
}

TEST(RunProcess, ProgramClosingItsOutputButStillRunningTimesOut) {
    // Both outputs close at once but the process keeps running, so end of output alone does not
    // finish the call, and the time-out still applies.
    auto result = sh("exec >&- 2>&-; sleep 60", {}, 0.3);
    EXPECT_TRUE(result.timed_out);
}

TEST(RunProcess, MissingProgramFailsToStartWithItsName) {
    try {
        run_process({"tavro-no-such-program"}, {}, 5.0);
        FAIL() << "expected OsError";
    } catch (const OsError& e) {
        EXPECT_NE(std::string(e.what()).find("tavro-no-such-program"), std::string::npos);
    }
    // An empty argument list is a ValueError, not an OsError.
    EXPECT_THROW(run_process({}, {}, 5.0), ValueError);
}

// Bare names are searched on PATH and paths are checked directly. /etc/passwd exists but is not
// executable, and an empty name is never found.
TEST(ProgramOnPath, FindsExecutablesOnly) {
    EXPECT_TRUE(program_on_path("sh"));
    EXPECT_TRUE(program_on_path("/bin/sh"));
    EXPECT_FALSE(program_on_path("tavro-no-such-program"));
    EXPECT_FALSE(program_on_path("/etc/passwd"));
    EXPECT_FALSE(program_on_path(""));
}

}  // namespace
}  // namespace tavro::platform
