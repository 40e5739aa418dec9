// What pcxconv does to the file it is told to write: never the input itself,
// never a device or FIFO replaced by a file, links followed, permissions
// kept without set-ID bits; write errors on standard output told in one
// line, a closed pipe ended quietly.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

TEST(PcxconvOutputSafety, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

// The order in which a folder is read is not defined, so the names are sorted before lists are
// compared.
std::vector<std::string> SortedEntries(const std::string& dir)
{
    std::vector<std::string> entries = FolderEntries(dir);
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string Q(const std::string& word)
{
    return ShellQuote(word);
}

std::string Pcxconv()
{
    return ShellQuote(PcxconvPath());
}

// The sample and what pcxconv writes for it as PPM, for comparisons.
struct Sample {
    std::string pcx;
    std::vector<uint8_t> ppm;
};

// Writes s.pcx into the folder, whose name must end in a slash, and takes the program's own PPM
// output as the reference. The tests therefore check where the bytes go and not whether the
// colours are right. It uses EXPECT because the ASSERT macros return without a value and cannot
// stand in a function that returns one.
Sample MakeSample(const std::string& dir)
{
    Sample sample;
    sample.pcx = dir + "s.pcx";
    EXPECT_TRUE(WriteFileBytes(sample.pcx, PcxFileOf(PatternFixture(8, 1, 5, 40, 30))));
    const ProgramRun run = RunPcxconv("import " + Q(sample.pcx) + " -");
    EXPECT_EQ(run.status, 0) << run.err;
    sample.ppm.assign(run.out.begin(), run.out.end());
    return sample;
}

}  // namespace

TEST(PcxconvOutputSafety, OutputThatIsTheInputIsRefused)
{
    if (!HavePillow()) {
        SKIP_OR_FAIL("python3-pil is not installed");
    }
    const std::string dir = FreshDir("same-file");
    const Sample sample = MakeSample(dir);
    const std::string png = dir + "s.png";
    ASSERT_EQ(RunPcxconv("import " + Q(sample.pcx) + " " + Q(png)).status, 0);
    // The folder has to exist for the path sub/../s.pcx to resolve back to the sample.
    mkdir((dir + "sub").c_str(), 0755);
    ASSERT_EQ(symlink("s.pcx", (dir + "link.pcx").c_str()), 0);
    ASSERT_EQ(link(sample.pcx.c_str(), (dir + "hard.pcx").c_str()), 0);
    const std::vector<uint8_t> pcxBytes = ReadFileBytes(sample.pcx);
    const std::vector<uint8_t> pngBytes = ReadFileBytes(png);
    // Listed after all the setup, so a temporary or partial file left by any case shows up as a
    // difference.
    const std::vector<std::string> before = SortedEntries(dir);
    // Each case reaches the input by another route: the same name, a detour through a folder, a
    // symbolic link, a hard link, and redirected standard input or output. The last one appends
    // with >> because a plain > would let the shell empty the sample before the program starts.
    const struct {
        std::string command;
        std::string message;
    } cases[] = {
        {"export " + Q(png) + " " + Q(png) + " --format pcx", png + ": is the input file"},
        {"import " + Q(sample.pcx) + " " + Q(sample.pcx) + " --format png", sample.pcx + ": is the input file"},
        {"import " + Q(sample.pcx) + " " + Q(dir + "sub/../s.pcx") + " --format png", dir + "sub/../s.pcx: is the input file"},
        {"import " + Q(sample.pcx) + " " + Q(dir + "link.pcx") + " --format png", dir + "link.pcx: is the input file"},
        {"import " + Q(dir + "link.pcx") + " " + Q(dir + "hard.pcx") + " --format png", dir + "hard.pcx: is the input file"},
        {"export - " + Q(png) + " --format pcx < " + Q(png), png + ": is the input file"},
        {"import " + Q(sample.pcx) + " - >> " + Q(sample.pcx), "standard output: is the input file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The cases name their files by full path again after the cd, so dir must be absolute.
        // Redirections inside a command take precedence over the ones RunShell puts around it.
        const ProgramRun run = RunShell("cd " + Q(dir) + " && " + Pcxconv() + " " + c.command);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(OneLine(run.err)) << run.err;
        EXPECT_EQ(run.err, "pcxconv: " + c.message + "\n");
        EXPECT_EQ(ReadFileBytes(sample.pcx), pcxBytes);
        EXPECT_EQ(ReadFileBytes(png), pngBytes);
        EXPECT_EQ(SortedEntries(dir), before);
    }
}

TEST(PcxconvOutputSafety, LinksAreFollowedAndStayLinks)
{
    const std::string dir = FreshDir("links");
    const Sample sample = MakeSample(dir);
    mkdir((dir + "a").c_str(), 0755);
    mkdir((dir + "b").c_str(), 0755);
    // Short content that cannot be taken for an image, so a file that was left alone can be told
    // from one that was written.
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    ASSERT_TRUE(WriteFileBytes(dir + "b/target.ppm", old));
    ASSERT_TRUE(WriteFileBytes(dir + "one.ppm", old));
    ASSERT_EQ(link((dir + "one.ppm").c_str(), (dir + "other.ppm").c_str()), 0);
    // Relative links resolve from their own folder, through a second link.
    ASSERT_EQ(symlink("../b/target.ppm", (dir + "a/link.ppm").c_str()), 0);
    ASSERT_EQ(symlink("a/link.ppm", (dir + "chain.ppm").c_str()), 0);
    ASSERT_EQ(symlink("b/made.ppm", (dir + "dangling.ppm").c_str()), 0);
    // Each row pairs the name given to the program with the file that must receive the image. For
    // chain.ppm the path goes through a/link.ppm to b/target.ppm, and for dangling.ppm the target
    // does not exist yet and must be created.
    const struct {
        const char* output;  // written through
        const char* written;  // the file that gets the image
        const char* link;     // must still be a link afterwards, if any
    } cases[] = {
        {"chain.ppm", "b/target.ppm", "chain.ppm"},
        {"a/link.ppm", "b/target.ppm", "a/link.ppm"},
        {"dangling.ppm", "b/made.ppm", "dangling.ppm"},
        // A hard link is just a name: it gets a new file, the other name
        // keeps the old one.
        {"one.ppm", "one.ppm", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // The first two cases write the same target. Without this reset the second would find the
        // image of the first and pass even if nothing was written.
        ASSERT_TRUE(WriteFileBytes(dir + "b/target.ppm", old));
        const ProgramRun run = RunPcxconv("import " + Q(sample.pcx) + " " + Q(dir + c.output));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFileBytes(dir + c.written), sample.ppm);
        if (c.link != nullptr) {
            struct stat info;
            // lstat describes the link itself, where stat would follow it and report the regular
            // file behind it.
            ASSERT_EQ(lstat((dir + c.link).c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode));
        }
    }
    // The other hard link still has the old bytes, which shows that one.ppm was replaced by a new
    // file and not overwritten in place.
    EXPECT_EQ(ReadFileBytes(dir + "other.ppm"), old);
    // No temporary file anywhere.
    EXPECT_EQ(SortedEntries(dir + "a"), std::vector<std::string>({"link.ppm"}));
    // made.ppm was created through the dangling link; nothing else may have been added beside the
    // target.
    EXPECT_EQ(SortedEntries(dir + "b"), std::vector<std::string>({"made.ppm", "target.ppm"}));
}

TEST(PcxconvOutputSafety, PermissionsOfReplacedAndNewFiles)
{
    const std::string dir = FreshDir("modes");
    const Sample sample = MakeSample(dir);
    // An existing file keeps its mode whatever the umask, apart from the set-ID bits: 04755
    // becomes 0755, while 01640 keeps its sticky bit. A new file gets 0666 less the umask, so 027
    // gives 0640 and 002 gives 0664.
    const struct {
        const char* name;
        int existingMode;  // -1: no file there yet
        const char* umask;
        mode_t expected;
    } cases[] = {
        {"setuid.ppm", 04755, "022", 0755},
        {"setgid.ppm", 02750, "022", 0750},
        {"sticky.ppm", 01640, "077", 01640},
        {"kept.ppm", 0604, "077", 0604},
        {"new.ppm", -1, "027", 0640},
        {"new2.ppm", -1, "002", 0664},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + c.name;
        if (c.existingMode >= 0) {
            ASSERT_TRUE(WriteFileBytes(path, {'x'}));
            // Set with chmod because a mode given at creation would be cut by the umask of the
            // test process.
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        // The umask is changed inside the subshell that RunShell opens, so the test process and
        // later cases keep their own.
        const ProgramRun run = RunShell(std::string("umask ") + c.umask + " && " + Pcxconv() +
                                        " import " + Q(sample.pcx) + " " + Q(path));
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask 07777 covers the set-ID and sticky bits as well as the nine permission bits.
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        EXPECT_EQ(ReadFileBytes(path), sample.ppm);
    }
}

TEST(PcxconvOutputSafety, ExistingFilesThatAreNotRegularAreWrittenDirectly)
{
    const std::string dir = FreshDir("special-outputs");
    const Sample sample = MakeSample(dir);
    // A FIFO, read by a shell in the background (which gives up after a
    // while if nothing ever opens it for writing).
    const std::string fifo = dir + "pipe.ppm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opening a FIFO blocks until the other end is opened too, so the reader has to run in the
    // background first. The wait lets cat finish its copy before the test reads it. A wait without
    // operands succeeds whatever cat returned, so the status tells of pcxconv and the byte
    // comparison tells of the reader.
    const ProgramRun viaFifo = RunShell("timeout 20 cat " + Q(fifo) + " > " + Q(dir + "from-fifo") + " & " +
                                        Pcxconv() + " import " + Q(sample.pcx) + " " + Q(fifo) +
                                        " && wait");
    EXPECT_EQ(viaFifo.status, 0) << viaFifo.err;
    EXPECT_EQ(ReadFileBytes(dir + "from-fifo"), sample.ppm);
    // An export, which cannot go back over a FIFO to recount its colours:
    // it counts them first, as for standard output.
    const std::string ppm = dir + "s.ppm";
    ASSERT_TRUE(WriteFileBytes(ppm, sample.ppm));
    // The format is named because neither "-" nor, further down, pipe.ppm says PCX.
    const ProgramRun reference = RunPcxconv("export " + Q(ppm) + " - --format pcx");
    ASSERT_EQ(reference.status, 0);
    const ProgramRun exportFifo = RunShell("timeout 20 cat " + Q(fifo) + " > " + Q(dir + "from-fifo") +
                                           " & " + Pcxconv() + " export " + Q(ppm) + " " + Q(fifo) +
                                           " --format pcx && wait");
    EXPECT_EQ(exportFifo.status, 0) << exportFifo.err;
    EXPECT_EQ(ReadFileBytes(dir + "from-fifo"),
              std::vector<uint8_t>(reference.out.begin(), reference.out.end()));
    unlink(ppm.c_str());

    // A socket with a listener here.
    const std::string socketPath = dir + "socket.ppm";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // Strictly less, so that a zero byte from the memset remains after the path. A very long
    // scratch folder name stops the test here.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Listening starts before the program runs, so its connection is queued even if the thread has
    // not reached accept yet.
    ASSERT_EQ(listen(listener, 1), 0);
    std::vector<uint8_t> received;
    // RunPcxconv blocks this thread until the program ends, so the socket is drained by another
    // one. The poll gives up after 20 seconds; without that limit the join would hang if the
    // program never connected.
    std::thread reader([&] {
        pollfd waiting = {listener, POLLIN, 0};
        if (poll(&waiting, 1, 20000) != 1) {
            return;  // nothing connected
        }
        const int connection = accept(listener, nullptr, nullptr);
        uint8_t chunk[4096];
        // read returns 0 once the program has closed its end, which ends the loop. A failed accept
        // leaves connection negative and skips it.
        for (ssize_t got; connection >= 0 && (got = read(connection, chunk, sizeof(chunk))) > 0;) {
            received.insert(received.end(), chunk, chunk + got);
        }
        close(connection);
    });
    const ProgramRun viaSocket = RunPcxconv("import " + Q(sample.pcx) + " " + Q(socketPath));
    // The join comes before received is compared, since the thread writes to it without a lock,
    // and before the listener it uses is closed.
    reader.join();
    close(listener);
    EXPECT_EQ(viaSocket.status, 0) << viaSocket.err;
    EXPECT_EQ(received, sample.ppm);

    // A character device: one made here, standing for /dev/null, where the
    // file system and the user allow it.
    const std::string device = dir + "null.ppm";
    // Creating a device node needs privileges, and some file systems refuse to open one. The trial
    // write finds out whether the node really works.
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                            WriteFileBytes(device, {'x'});
    // Without a usable node of its own the test only checks that /dev/null is still a character
    // device; pcxconv is not given it as an output here.
    const std::vector<std::pair<std::string, mode_t>> kept = {
        {fifo, S_IFIFO}, {socketPath, S_IFSOCK}, {haveDevice ? device : "/dev/null", S_IFCHR}};
    if (haveDevice) {
        EXPECT_EQ(RunPcxconv("import " + Q(sample.pcx) + " " + Q(device)).status, 0);
        ASSERT_TRUE(WriteFileBytes(dir + "s.ppm", sample.ppm));
        EXPECT_EQ(RunPcxconv("export " + Q(dir + "s.ppm") + " " + Q(device) + " --format pcx").status, 0);
        unlink((dir + "s.ppm").c_str());
    }
    for (const auto& file : kept) {
        SCOPED_TRACE(file.first);
        struct stat info;
        ASSERT_EQ(lstat(file.first.c_str(), &info), 0);
        // S_IFMT isolates the file type; a replaced FIFO, socket or device would show up as a
        // regular file.
        EXPECT_EQ(info.st_mode & S_IFMT, file.second);
    }
    std::vector<std::string> expected = {"from-fifo", "pipe.ppm", "s.pcx", "socket.ppm"};
    if (haveDevice) {
        // The list must stay in sorted order, and null.ppm belongs between from-fifo and pipe.ppm.
        expected.insert(expected.begin() + 1, "null.ppm");
    }
    EXPECT_EQ(SortedEntries(dir), expected);
}

TEST(PcxconvOutputSafety, FileSizeLimitLeavesNothingBehind)
{
    const std::string dir = FreshDir("file-size-limit");
    // About 60 KB of PPM and 20 KB of PCX, against a limit of 8 KB.
    ASSERT_TRUE(WriteFileBytes(dir + "s.pcx", PcxFileOf(PatternFixture(8, 3, 5, 200, 100))));
    // Made before the limit applies, because the export case needs a complete PPM as its input.
    ASSERT_EQ(RunPcxconv("import " + Q(dir + "s.pcx") + " " + Q(dir + "s.ppm")).status, 0);
    // Covers a plain import, a scaled import and an export, all of which must clean up alike.
    for (const std::string& command :
         {"import " + Q(dir + "s.pcx") + " " + Q(dir + "out.ppm"),
          "import " + Q(dir + "s.pcx") + " " + Q(dir + "out.ppm") + " --scale 150x90",
          "export " + Q(dir + "s.ppm") + " " + Q(dir + "out.pcx")}) {
        SCOPED_TRACE(command);
        const ProgramRun run = RunShell("ulimit -f 8 && " + Pcxconv() + " " + command);
        // Passing the limit raises SIGXFSZ, which by default kills the process. An exit status of
        // 1 with a message shows that the program gets the failed write as an error instead.
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(OneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(strerror(EFBIG)), std::string::npos) << run.err;
        EXPECT_EQ(SortedEntries(dir), std::vector<std::string>({"s.pcx", "s.ppm"}));
    }
}

TEST(PcxconvOutputSafety, StandardOutputErrorsForEveryVerb)
{
    const std::string dir = FreshDir("stdout-errors");
    const Sample sample = MakeSample(dir);
    ASSERT_TRUE(WriteFileBytes(dir + "s.ppm", sample.ppm));
    // Includes the short texts for help and version. Where output is buffered, a failure for so
    // few bytes may appear only when the buffer is flushed at the end.
    const std::string commands[] = {
        "--help",
        "--version",
        "import --help",
        "info " + Q(sample.pcx),
        "info --json " + Q(sample.pcx),
        "import " + Q(sample.pcx) + " -",
        "export " + Q(dir + "s.ppm") + " -",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // Every write to /dev/full fails with ENOSPC, which stands in for a full disk.
        const ProgramRun full = RunShell(Pcxconv() + " " + command + " > /dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "pcxconv: standard output: cannot write: " +
                                std::string(strerror(ENOSPC)) + "\n");
    }
    // A closed pipe: quiet, ended by SIGPIPE (128 + 13 as the shell tells
    // it), whether the reader left early or at once. The image is larger
    // than the MiB a pipe is widened to.
    ASSERT_TRUE(WriteFileBytes(dir + "big.pcx", PcxFileOf(PatternFixture(8, 3, 5, 1200, 1000))));
    // The first reader takes ten bytes and leaves; the second exits without reading. The image has
    // 1200 x 1000 x 3 = 3.6 million bytes, so the program is still writing when the pipe breaks.
    for (const char* reader : {"head -c 10 > /dev/null", "true"}) {
        SCOPED_TRACE(reader);
        // The status of a pipe is that of its reader, so the braces let the shell record pcxconv's
        // own status in a file.
        const ProgramRun run = RunShell("{ " + Pcxconv() + " import " + Q(dir + "big.pcx") +
                                        " -; echo $? > " + Q(dir + "status") + "; } | " + std::string(reader));
        EXPECT_TRUE(run.err.empty()) << run.err;
        const std::vector<uint8_t> status = ReadFileBytes(dir + "status");
        EXPECT_EQ(std::string(status.begin(), status.end()), "141\n");
    }
    // SIGPIPE ignored from the start stays ignored: the broken pipe is an
    // error then.
    const ProgramRun ignoring = RunShell("trap '' PIPE; " + Pcxconv() + " import " +
                                         Q(dir + "big.pcx") + " - | true");
    // A signal ignored by the shell stays ignored in the programs it starts, so the write returns
    // EPIPE. The exit status is not checked, as the pipe reports that of true.
    EXPECT_EQ(ignoring.err, "pcxconv: standard output: cannot write: " +
                                std::string(strerror(EPIPE)) + "\n");
}

#endif  // _WIN32
