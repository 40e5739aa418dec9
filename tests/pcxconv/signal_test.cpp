// Signals during a conversion: each one pcxconv can catch ends it with one
// line and 128 + its number, leaving no temporary file; a fault still
// removes the temporary file; a signal ignored at the start stays ignored.
// The input comes through a pipe that this test holds open, so the program
// is mid-conversion, waiting for the rest, when the signal comes.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

TEST(PcxconvSignals, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

struct Conversion {
    pid_t child = -1;
    int input = -1;  // the write end of the program's standard input
};

// Starts `pcxconv import -q - OUT` with its standard error in `messages`.
Conversion StartImportFromPipe(const std::string& output, const std::string& messages,
                               bool ignoreHangUp)
{
    Conversion conversion;
    int ends[2];
    if (pipe(ends) != 0) {
        return conversion;
    }
    const std::string program = PcxconvPath();
    conversion.child = fork();
    if (conversion.child == 0) {
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        close(ends[1]);
        if (freopen(messages.c_str(), "w", stderr) == nullptr) {
            _exit(126);
        }
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGHUP, ignoreHangUp ? SIG_IGN : SIG_DFL);
        execl(program.c_str(), program.c_str(), "import", "-q", "-", output.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    conversion.input = ends[1];
    return conversion;
}

bool WriteAll(int descriptor, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t put = write(descriptor, bytes, count);
        if (put <= 0) {
            return false;
        }
        bytes += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

// Waits until the program's temporary output exists: it is converting.
bool TemporaryOutputAppears(const std::string& dir, const std::string& prefix)
{
    for (int i = 0; i < 2000; ++i) {
        for (const std::string& name : FolderEntries(dir)) {
            if (name.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// waitpid, but a child still running after `seconds` is killed (false).
bool ExitsWithin(pid_t child, double seconds, int* status)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(child, status, WNOHANG) == child) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGKILL);
    waitpid(child, status, 0);
    return false;
}

std::string TextOf(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(PcxconvSignals, EachSignalEndsTheConversionCleanly)
{
    const std::string dir = FreshDir("signals");
    const std::string work = dir + "work/";
    const std::vector<uint8_t> pcx = PcxFileOf(PatternFixture(8, 3, 5, 300, 200));
    const size_t held = 2000;  // bytes the program waits for
    const struct {
        int signal;
        const char* message;  // empty: killed by the signal, no message
    } cases[] = {
        {SIGINT, "pcxconv: interrupted\n"},
        {SIGTERM, "pcxconv: stopped by SIGTERM\n"},
        {SIGHUP, "pcxconv: stopped by SIGHUP\n"},
        {SIGQUIT, "pcxconv: stopped by SIGQUIT\n"},
        {SIGALRM, "pcxconv: stopped by SIGALRM\n"},
        {SIGUSR1, "pcxconv: stopped by SIGUSR1\n"},
#if !defined(__SANITIZE_ADDRESS__)
        // Under the sanitizers their own handlers take faults.
        {SIGSEGV, ""},
        {SIGBUS, ""},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        RemoveDir(work);
        ASSERT_EQ(RunShell("mkdir -p " + ShellQuote(work)).status, 0);
        const std::string messages = dir + "messages.txt";
        Conversion conversion = StartImportFromPipe(work + "out.ppm", messages, false);
        ASSERT_GT(conversion.child, 0);
        ASSERT_TRUE(WriteAll(conversion.input, pcx.data(), pcx.size() - held));
        const bool started = TemporaryOutputAppears(work, ".out.ppm.");
        kill(conversion.child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(conversion.child, &status, 0), conversion.child);
        close(conversion.input);
        ASSERT_TRUE(started) << "the import never began writing";
        if (c.message[0] != '\0') {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
            EXPECT_EQ(TextOf(messages), c.message);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        EXPECT_TRUE(FolderEntries(work).empty());
    }
}

TEST(PcxconvSignals, SignalIgnoredAtTheStartStaysIgnored)
{
    const std::string dir = FreshDir("signal-ignored");
    const PcxFixture fixture = PatternFixture(8, 3, 5, 300, 200);
    const std::vector<uint8_t> pcx = PcxFileOf(fixture);
    const size_t held = 2000;
    Conversion conversion = StartImportFromPipe(dir + "out.ppm", dir + "messages.txt", true);
    ASSERT_GT(conversion.child, 0);
    ASSERT_TRUE(WriteAll(conversion.input, pcx.data(), pcx.size() - held));
    const bool started = TemporaryOutputAppears(dir, ".out.ppm.");
    kill(conversion.child, SIGHUP);
    const bool rest = WriteAll(conversion.input, pcx.data() + pcx.size() - held, held);
    close(conversion.input);
    int status = 0;
    ASSERT_EQ(waitpid(conversion.child, &status, 0), conversion.child);
    ASSERT_TRUE(started);
    EXPECT_TRUE(rest);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << TextOf(dir + "messages.txt");
    RgbImage written;
    ASSERT_TRUE(ReadPnmFile(dir + "out.ppm", &written));
    EXPECT_TRUE(written == ExpectedColours(fixture));
}

TEST(PcxconvSignals, StopsPromptlyWhileTheFilterDecodesWithoutCallbacks)
{
    // The stand-in filter never calls back once the import has begun, as
    // the filter does while it decodes its way to a region low in a huge
    // image: the program must not wait for a callback to stop.
    const std::string dir = FreshDir("signal-no-callback");
    const std::string bin = PcxconvPath().substr(0, PcxconvPath().find_last_of('/') + 1);
    ASSERT_TRUE(WriteFileBytes(dir + "in.pcx", PcxFileOf(PatternFixture(8, 3, 5, 64, 64))));
    const std::string filter = bin + "libstuck_filter.so";
    const std::string messages = dir + "messages.txt";
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t child = StartPcxconv(
            {"--filter", filter, "import", "-q", dir + "in.pcx", dir + "out.png"}, messages);
        ASSERT_GT(child, 0);
        const bool started = TemporaryOutputAppears(dir, ".out.png.");
        const auto signalled = std::chrono::steady_clock::now();
        kill(child, signal);
        int status = 0;
        ASSERT_TRUE(ExitsWithin(child, 5, &status)) << "still running 5 s after the signal";
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        ASSERT_TRUE(started) << TextOf(messages);
        EXPECT_LT(seconds, 0.75);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(TextOf(messages), signal == SIGINT ? "pcxconv: interrupted\n"
                                                     : "pcxconv: stopped by SIGTERM\n");
        EXPECT_EQ(FolderEntries(dir).size(), 2u);  // in.pcx, messages.txt
    }
}

TEST(PcxconvSignals, ManyFilesStopPromptlyToo)
{
    // Workers converting files with the stand-in filter, which never calls
    // back: each worker stops itself, and the program with them.
    const std::string dir = FreshDir("signal-many-files");
    const std::string bin = PcxconvPath().substr(0, PcxconvPath().find_last_of('/') + 1);
    const std::string outputs = dir + "out";
    ASSERT_EQ(mkdir(outputs.c_str(), 0755), 0);
    std::vector<std::string> inputs;
    for (const char* name : {"a.pcx", "b.pcx"}) {
        inputs.push_back(dir + name);
        ASSERT_TRUE(WriteFileBytes(inputs.back(), PcxFileOf(PatternFixture(8, 3, 5, 64, 64))));
    }
    const std::string messages = dir + "messages.txt";
    const pid_t child = StartPcxconv({"--filter", bin + "libstuck_filter.so", "import", "-q",
                                      "--jobs", "2", "-o", outputs, inputs[0], inputs[1]},
                                     messages);
    ASSERT_GT(child, 0);
    const bool started = TemporaryOutputAppears(outputs + "/", ".");
    const auto signalled = std::chrono::steady_clock::now();
    kill(child, SIGINT);
    int status = 0;
    ASSERT_TRUE(ExitsWithin(child, 5, &status)) << "still running 5 s after the signal";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    ASSERT_TRUE(started) << TextOf(messages);
    EXPECT_LT(seconds, 1.0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << TextOf(messages);
    // The workers are gone, their temporary files with them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(FolderEntries(outputs).empty());
}

#endif  // _WIN32
