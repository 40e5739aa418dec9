// pcxconv's refusals: usage errors (exit 2), bad input (exit 1 with a one
// line message), write failures, interruption, and never a partial or
// clobbered output file.
#include <gtest/gtest.h>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

// The rest of the suite forks, sends signals and reads /proc and /dev/full, so on Windows this
// single skipped test is all that gets built.
TEST(PcxconvErrors, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Writes a valid 40 x 30 picture that the tests use as good input, so a refusal comes from
// whatever else they put on the command line. The name is appended directly, so dir must end in a
// slash. A failed write is reported with EXPECT, since gtest's ASSERT macros return void and
// cannot be used in a function that returns a string.
std::string SamplePcx(const std::string& dir)
{
    const std::string path = dir + "sample.pcx";
    EXPECT_TRUE(WriteFileBytes(path, PcxFileOf(PatternFixture(8, 1, 5, 40, 30))));
    return path;
}

}  // namespace

TEST(PcxconvErrors, UsageErrorsExitWithTwo)
{
    const std::string dir = FreshDir("usage");
    const std::string pcx = SamplePcx(dir);
    const std::string q = ShellQuote(pcx);
    // Every input named here is a readable PCX file, so only the arguments can be at fault. The
    // export cases also show the order of the checks: BadInputFiles expects export to refuse a PCX
    // input with exit 1, so exit 2 here means the command line was judged before the input's
    // content.
    const std::string cases[] = {
        "",
        "convert " + q,
        "info",
        "import " + q + " a.png b.png",
        "export " + q + " out.png",
        "check",
        "import " + q,
        "info " + q + " --frobnicate",
        "info " + q + " --depth 8",
        "export " + q + " out.pcx --region 0,0,1,1",
        "import " + q + " out.png --region 1,2,3",
        "import " + q + " out.png --region 5,0,1,1",
        "import " + q + " out.png --scale 0x10",
        "import " + q + " out.png --scale 10",
        "import " + q + " out.png --region 0,0,1,1 --scale 2x2",
        "import " + q + " out.png --format gif",
        "import " + q + " " + ShellQuote(dir + "out.gif"),
        "import " + q + " " + ShellQuote(dir + "noextension"),
        "export " + q + " out.pcx --depth 16",
        "info " + q + " --json=yes",
        "import - -o " + ShellQuote(dir + "batch"),
        "import " + q + " -o " + ShellQuote(dir + "batch") + " --page 2",
        "export " + q + " " + q + " two.pcx",
        "export " + q + " out.pcx --dither some",
        "export " + q + " out.pcx --dpi 0",
        "import " + q + " out.png --jobs 0",
        "check " + q + " --depth 8",
    };
    for (const std::string& arguments : cases) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = RunPcxconv(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(OneLine(run.err)) << run.err;
        // "pcxconv: " is nine characters. Comparing from position 0 also copes with an empty
        // message: it counts as a mismatch and throws nothing.
        EXPECT_EQ(run.err.compare(0, 9, "pcxconv: "), 0) << run.err;
    }
    // The folder must still hold just the sample, so a refused command may leave neither out.gif
    // nor a batch folder behind.
    ExpectFolderHolds(dir, {"sample.pcx"});
}

// Help is a success, not a usage error: it exits 0 and its text goes to standard output, where the
// tests for refusals look for their message on standard error. It must work with no command, and
// after a command that lacks its file arguments.
TEST(PcxconvErrors, HelpAndVersion)
{
    for (const char* arguments : {"--help", "info --help", "import --help", "export --help", "-h"}) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = RunPcxconv(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.compare(0, 15, "Usage: pcxconv "), 0) << run.out;
    }
    // The help given after a command has to name an option of that command: --scale for import,
    // --depth for export.
    EXPECT_NE(RunPcxconv("import --help").out.find("--scale"), std::string::npos);
    EXPECT_NE(RunPcxconv("export --help").out.find("--depth"), std::string::npos);
    const ProgramRun version = RunPcxconv("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.compare(0, 8, "pcxconv "), 0);
}

// The program (and the filter it loads) must not pick up libraries from the
// folder it is started in: a folder of downloaded files may hold anything.
TEST(PcxconvErrors, LibrariesInTheCurrentFolderAreNotLoaded)
{
    const std::string dir = FreshDir("current-folder-libraries");
    const std::string pcx = SamplePcx(dir);
    // Eight bytes of plain text with no ELF magic. If the loader picked up one of these decoys it
    // would reject it and the run would fail, so exit 0 with the right width shows that none was
    // used.
    const std::vector<uint8_t> notALibrary = {'n', 'o', 't', ' ', 'E', 'L', 'F', '\n'};
    for (const char* name : {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1",
                             "libpng16.so.16", "libz.so.1", "libnetpbm.so.11", "libdeflate.so.0",
                             "libpcx.so.1", "libpcxflt.so", "libTskUtl.so", "libQGDFLT.so",
                             "libUiLangRes.so", "libpcxplatform.so"}) {
        ASSERT_TRUE(WriteFileBytes(dir + "/" + name, notALibrary)) << name;
    }
    // The cd makes the decoy folder the program's current folder. The program path and the sample
    // path are both resolved after it, so both need to be absolute.
    const ProgramRun run = RunShell("cd " + ShellQuote(dir) + " && " + ShellQuote(PcxconvPath()) +
                                    " info " + ShellQuote(pcx));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.compare(0, 10, "width: 40\n"), 0) << run.out;
}

// Tries --filter in two spellings and two places: before the command with a separate value, and
// after the file with an equals sign. The first names a real filter and must give normal output.
// The second names a library that loads but lacks the entry point, which is bad input (exit 1),
// not a usage error.
TEST(PcxconvErrors, FilterOptionLoadsTheGivenLibrary)
{
    const std::string dir = FreshDir("filter-option");
    const std::string pcx = SamplePcx(dir);
    // Keeps the program's path up to and including its last slash, so the libraries are looked for
    // beside the program. With no slash, npos + 1 wraps to 0 and bin is empty, which leaves a bare
    // library name.
    const std::string bin = PcxconvPath().substr(0, PcxconvPath().find_last_of('/') + 1);
    const ProgramRun loaded =
        RunPcxconv("--filter " + ShellQuote(bin + "libpcxflt.so") + " info " + ShellQuote(pcx));
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out.compare(0, 10, "width: 40\n"), 0) << loaded.out;
    // A library without the entry point.
    const ProgramRun other =
        RunPcxconv("info " + ShellQuote(pcx) + " --filter=" + ShellQuote(bin + "libQGDFLT.so"));
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("is not a filter library: it has no FilterEntry"), std::string::npos)
        << other.err;
}

// Each case has a well-formed command line, so the status is 1 where UsageErrorsExitWithTwo
// expects 2. The message fragments tie each refusal to its cause; the bare "(FLTERR_" accepts any
// of the filter's error codes.
TEST(PcxconvErrors, BadInputFiles)
{
    const std::string dir = FreshDir("bad-input");
    const std::string pcx = SamplePcx(dir);
    // The slices below take up to 128 + 300 = 428 bytes from this, so the sample has to encode to
    // at least that many; a shorter one would push the end iterator past the vector.
    const std::vector<uint8_t> whole = ReadFileBytes(pcx);
    ASSERT_TRUE(WriteFileBytes(dir + "text.txt", std::vector<uint8_t>(100, 'x')));
    ASSERT_TRUE(WriteFileBytes(dir + "empty", {}));
    // A valid picture of 2 x 1 pixels, three bytes each. It is the input for the export onto
    // folder.pcx, so that run can fail only because of its output.
    ASSERT_TRUE(WritePpmFile(dir + "o.ppm", RgbImage{2, 1, std::vector<uint8_t>(6, 1)}));
    // Cut inside the image data: every PCX reader must see the loss.
    ASSERT_TRUE(WriteFileBytes(dir + "cut.pcx",
                               std::vector<uint8_t>(whole.begin(), whole.begin() + 128 + 300)));
    // 60 bytes end inside the 128-byte PCX header, while cut.pcx keeps the header and loses image
    // data.
    ASSERT_TRUE(WriteFileBytes(dir + "short.pcx", std::vector<uint8_t>(whole.begin(), whole.begin() + 60)));
    // The folders carry the extensions that import and export expect, so the refusal is about
    // their being directories and not about the file name.
    mkdir((dir + "folder.pcx").c_str(), 0755);
    mkdir((dir + "folder.png").c_str(), 0755);
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"info " + ShellQuote(dir + "missing.pcx"), "missing.pcx: No such file or directory"},
        {"import " + ShellQuote(dir + "missing.pcx") + " o.png", "No such file or directory"},
        {"info " + ShellQuote(dir + "folder.pcx"), "folder.pcx: is a directory"},
        {"info " + ShellQuote(dir + "text.txt"), "text.txt: not a PCX file (FLTERR_BADFILE 26486)"},
        {"info " + ShellQuote(dir + "empty"), "(FLTERR_"},
        {"info " + ShellQuote(dir + "short.pcx"), "(FLTERR_"},
        {"import " + ShellQuote(dir + "cut.pcx") + " " + ShellQuote(dir + "o.png"), "cut short"},
        {"import " + ShellQuote(dir + "text.txt") + " " + ShellQuote(dir + "o.png"),
         "not a PCX file (FLTERR_BADFILE 26486)"},
        {"export " + ShellQuote(dir + "text.txt") + " " + ShellQuote(dir + "o.pcx"),
         "text.txt: not a PNG or netpbm image"},
        {"export " + ShellQuote(pcx) + " " + ShellQuote(dir + "o.pcx"), "use import"},
        {"export " + ShellQuote(dir + "empty") + " " + ShellQuote(dir + "o.pcx"), "empty"},
        {"export " + ShellQuote(dir + "folder.pcx") + " " + ShellQuote(dir + "o.pcx"), "is a directory"},
        {"import " + ShellQuote(pcx) + " " + ShellQuote(dir + "folder.png"), "is a directory"},
        {"export " + ShellQuote(dir + "o.ppm") + " " + ShellQuote(dir + "folder.pcx"), "is a directory"},
        {"--filter " + ShellQuote(dir + "nothing.so") + " info " + ShellQuote(pcx), "cannot load the filter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun run = RunPcxconv(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(OneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    // The files and folders set up above are all that may remain: no o.png, no o.pcx and no
    // temporary file from a run that failed midway.
    ExpectFolderHolds(dir, {"sample.pcx", "text.txt", "empty", "cut.pcx", "short.pcx", "folder.pcx",
                            "folder.png", "o.ppm"});
}

TEST(PcxconvErrors, UnreadableFile)
{
    const std::string dir = FreshDir("unreadable");
    const std::string path = SamplePcx(dir);
    // Mode 0 takes read permission from everyone, the owner included, but root can open the file
    // all the same. The access call below finds that out, and the test then switches to another
    // subject.
    chmod(path.c_str(), 0);
    std::string subject = path;
    if (access(path.c_str(), R_OK) == 0) {
        // Permissions do not stop this user (root): a file whose reads fail
        // stands in for it.
        subject = "/proc/self/mem";
    }
    // /proc/self is resolved by the process that opens it, so the substitute path means pcxconv's
    // own memory. It opens without trouble, but a read at offset 0 hits an unmapped address and
    // fails. That is why two messages are accepted below: one for a refused open, one for a failed
    // read.
    const ProgramRun run = RunPcxconv("import " + ShellQuote(subject) + " " + ShellQuote(dir + "o.png"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_TRUE(run.err.find("Permission denied") != std::string::npos ||
                run.err.find("cannot read") != std::string::npos)
        << run.err;
    EXPECT_FALSE(FileExists(dir + "o.png"));
}

// Pillow makes the pictures, and the damaged ones are derived from good.png. The oversized ones
// are one pixel high or wide and mostly one bit deep, so they go past the limits while staying
// tiny.
TEST(PcxconvErrors, DamagedPngFiles)
{
    if (!HavePillow()) {
        SKIP_OR_FAIL("python3-pil is not installed");
    }
    const std::string dir = FreshDir("bad-png");
    // The folder name goes into single-quoted Python strings unescaped, so it must contain no
    // quote or backslash.
    const std::string script =
        "from PIL import Image\n"
        "Image.new('RGB',(50,40),(1,2,3)).save('" + dir + "good.png')\n"
        "Image.new('1',(70000,1)).save('" + dir + "wide.png')\n"
        "Image.new('1',(1,65537)).save('" + dir + "tall.png')\n"
        "Image.new('L',(65535,1)).save('" + dir + "wide8.png')\n";
    ASSERT_TRUE(WriteFileBytes(dir + "make.py", std::vector<uint8_t>(script.begin(), script.end())));
    ASSERT_EQ(RunShell("/usr/bin/python3 " + ShellQuote(dir + "make.py")).status, 0);
    const std::vector<uint8_t> good = ReadFileBytes(dir + "good.png");
    ASSERT_TRUE(WriteFileBytes(dir + "cut.png", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)));
    std::vector<uint8_t> corrupt = good;
    // The PNG signature takes 8 bytes, the IHDR chunk 25 and the next chunk's length 4, so byte 40
    // is the last letter of that chunk's type, which the chunk's CRC covers.
    corrupt[40] ^= 0xFF;  // inside IHDR or IDAT: the checksum no longer fits
    ASSERT_TRUE(WriteFileBytes(dir + "corrupt.png", corrupt));
    // The options are appended straight after the quoted output path, so a non-empty one starts
    // with a space. For wide8.png, 65535 pixels at 8 bits are 65535 bytes a line, rounded up to
    // 65536, one more than 16 bits can hold; 65534 is the widest that fits.
    const struct {
        const char* file;
        const char* options;
        const char* message;
    } cases[] = {
        {"cut.png", "", "PNG file is damaged or cut short"},
        {"corrupt.png", "", "PNG"},
        {"wide.png", "", "a PCX file holds at most 65536 x 65536"},
        {"tall.png", "", "a PCX file holds at most 65536 x 65536"},
        // Bytes per plane line are 16 bits, rounded up to even.
        {"wide8.png", " --depth 8", "a PCX file of 8 bits per pixel holds at most 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramRun run = RunPcxconv("export " + ShellQuote(dir + c.file) + " " +
                                          ShellQuote(dir + "out.pcx") + c.options);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(OneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The cases share one output name, so a file left by one of them would also fail the cases
        // after it.
        EXPECT_FALSE(FileExists(dir + "out.pcx"));
    }
}

// Four failing runs aim at files that already exist, and both files are compared after each run.
// One success then shows that the same path can be replaced.
TEST(PcxconvErrors, FailureLeavesAnExistingFileAlone)
{
    const std::string dir = FreshDir("no-clobber");
    const std::string pcx = SamplePcx(dir);
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    ASSERT_TRUE(WriteFileBytes(dir + "keep.png", old));
    ASSERT_TRUE(WriteFileBytes(dir + "keep.pcx", old));
    // 500 bytes of 7 cannot pass for a PCX file, whose first byte is 10.
    ASSERT_TRUE(WriteFileBytes(dir + "bad.pcx", std::vector<uint8_t>(500, 7)));
    // A PPM whose pixels end after its first row.
    const std::string cut = "P6\n20 2\n255\n" + std::string(60, '\x40');
    ASSERT_TRUE(WriteFileBytes(dir + "colourful.ppm", std::vector<uint8_t>(cut.begin(), cut.end())));
    // The region in the second run is well formed but reaches outside the 40 x 30 sample. That can
    // be known only after the file is read, so it is exit 1 and not a usage error.
    const std::string runs[] = {
        "import " + ShellQuote(dir + "bad.pcx") + " " + ShellQuote(dir + "keep.png"),
        "import " + ShellQuote(pcx) + " " + ShellQuote(dir + "keep.png") + " --region 0,0,99,99",
        "export " + ShellQuote(dir + "colourful.ppm") + " " + ShellQuote(dir + "keep.pcx") + " --depth 4",
        "export " + ShellQuote(dir + "colourful.ppm") + " " + ShellQuote(dir + "keep.pcx") + " --depth 24",
    };
    for (const std::string& arguments : runs) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(RunPcxconv(arguments).status, 1);
        EXPECT_EQ(ReadFileBytes(dir + "keep.png"), old);
        EXPECT_EQ(ReadFileBytes(dir + "keep.pcx"), old);
    }
    // An exact listing also catches a temporary file left beside the kept ones, which comparing
    // their bytes would miss.
    ExpectFolderHolds(dir, {"sample.pcx", "keep.png", "keep.pcx", "bad.pcx", "colourful.ppm"});
    // A success replaces the file, with a new file's permissions kept.
    chmod((dir + "keep.png").c_str(), 0640);
    ASSERT_EQ(RunPcxconv("import " + ShellQuote(pcx) + " " + ShellQuote(dir + "keep.png")).status, 0);
    EXPECT_NE(ReadFileBytes(dir + "keep.png"), old);
    struct stat info;
    ASSERT_EQ(stat((dir + "keep.png").c_str(), &info), 0);
    // The mask drops the file type bits from st_mode. 0640 differs from the 0644 that a new file
    // gets under the common umask of 022, so a replacement that ignored the old file's mode would
    // show.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// /dev/full opens normally and fails each write with ENOSPC. Output this small may sit in a buffer
// until the final flush, so the program has to check that flush as well before it reports success.
// RunShell is used because the redirection needs a shell.
TEST(PcxconvErrors, WriteFailureOnStandardOutput)
{
    const std::string dir = FreshDir("write-failure");
    const std::string pcx = SamplePcx(dir);
    for (const char* output : {"- > /dev/full", "- --format png > /dev/full"}) {
        SCOPED_TRACE(output);
        const ProgramRun run = RunShell(ShellQuote(PcxconvPath()) + " import " + ShellQuote(pcx) + " " + output);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(OneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    }
    ASSERT_TRUE(WritePpmFile(dir + "in.ppm", RgbImage{4, 1, std::vector<uint8_t>(12, 9)}));
    const ProgramRun run =
        RunShell(ShellQuote(PcxconvPath()) + " export " + ShellQuote(dir + "in.ppm") + " - > /dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
}

// Starts the program with fork and execl because the test needs its process id to signal it
// halfway through. It waits for the temporary file, sends SIGINT, then checks the exit status, the
// message and what is left in the folder.
TEST(PcxconvErrors, InterruptRemovesThePartialFile)
{
    const std::string dir = FreshDir("interrupt");
    // Large enough that writing the PNG takes a while.
    const PcxFixture fixture = PatternFixture(8, 3, 5, 3000, 2000);
    ASSERT_TRUE(WriteFileBytes(dir + "big.pcx", PcxFileOf(fixture)));
    const std::string program = PcxconvPath();
    const std::string input = dir + "big.pcx";
    const std::string output = dir + "big.png";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    const std::string messages = dir + "messages.txt";
    if (child == 0) {
        if (freopen(messages.c_str(), "w", stderr) == nullptr) {
            // 126 and 127 keep a failed setup or a failed exec apart from the 130 expected below.
            // _exit ends the child without running the exit handlers or flushing the stdio buffers
            // it copied from the test process.
            _exit(126);
        }
        execl(program.c_str(), program.c_str(), "import", "-q", input.c_str(), output.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the temporary output exists: the import is under way.
    bool started = false;
    // Polls up to 3000 times with 5 ms pauses, so it gives up after roughly 15 seconds. The name
    // looked for is the output's own, with a dot before it and a further suffix after it.
    for (int i = 0; i < 3000 && !started; ++i) {
        for (const std::string& name : FolderEntries(dir)) {
            started = started || name.compare(0, 9, ".big.png.") == 0;
        }
        if (!started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The child is signalled and reaped before started is asserted, because a failed ASSERT leaves
    // the test at once and would leave the import running. Until waitpid collects it the process
    // id cannot be reused, so the signal is harmless even if the child has already ended.
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(started) << "the import never began writing";
    // The program has to catch SIGINT, clean up and exit by itself. Dying from the signal would
    // make WIFEXITED false. 130 is the shell's convention of 128 plus the signal number, 2 for
    // SIGINT.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::vector<uint8_t> said = ReadFileBytes(messages);
    EXPECT_EQ(std::string(said.begin(), said.end()), "pcxconv: interrupted\n");
    // Neither big.png nor its temporary file may remain; messages.txt is the child's redirected
    // standard error.
    ExpectFolderHolds(dir, {"big.pcx", "messages.txt"});
    // The folder is removed only if the test gets this far, so a failed ASSERT leaves its files in
    // place.
    RemoveDir(dir);
}

TEST(PcxconvErrors, ProgressBarOnlyOnATerminal)
{
    if (!HaveReferenceTool("script")) {
        SKIP_OR_FAIL("script (util-linux) is not installed");
    }
    const std::string dir = FreshDir("progress");
    // 2000 x 2000 pixels: large enough for a bar.
    ASSERT_TRUE(WriteFileBytes(dir + "big.pcx", PcxFileOf(PatternFixture(8, 1, 5, 2000, 2000))));
    // The paths are quoted here, and the whole command is quoted again below: the outer shell
    // removes one layer, and the shell that script starts for -c removes the other.
    const std::string command = ShellQuote(PcxconvPath()) + " import " + ShellQuote(dir + "big.pcx") +
                                " " + ShellQuote(dir + "big.ppm");
    // On a terminal (script gives the program one), the bar reaches 100%.
    ProgramRun run = RunShell("script -qec " + ShellQuote(command) + " /dev/null");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("100%"), std::string::npos) << run.out;
    run = RunShell("script -qec " + ShellQuote(command + " --quiet") + " /dev/null");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find('%'), std::string::npos) << run.out;
    // Not a terminal: no bar.
    run = RunShell(command);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.empty()) << run.err;
    RemoveDir(dir);
}

#endif  // _WIN32
