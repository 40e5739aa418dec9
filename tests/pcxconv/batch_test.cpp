// The many-files form end to end: a batch of sample and generated files
// gives the same outputs and messages with one job and with eight, failures
// are counted, existing outputs are kept without --force, two inputs that
// would write one output are refused before any work, folders are expanded
// (with -r, descended), and export batches read back in netpbm.
#include <gtest/gtest.h>

#include <algorithm>

#include "pcxconv_harness.h"
#include "test_support.h"

#if defined(_WIN32)

// Gives the suite one visibly skipped test on Windows, where the others are compiled out.
TEST(PcxconvBatch, BuiltForLinuxOnly)
{
    GTEST_SKIP() << "pcxconv is built for Linux only";
}

#else

namespace {

// MakeInputs copies these into the input folder. hopper.dcx stands out because its output carries
// a page number, hopper-1.png.
const char* const kCorpusFiles[] = {"CGA_BW.PCX", "rose.pcx", "animals.pcx", "odd_stride.pcx",
                                    "input.pcx", "hopper.dcx", "pil184.pcx"};

// The sorted names and contents of every file in a folder.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Contents(const std::string& folder)
{
    // Sorting makes the result independent of the order the folder is listed in, so two folders
    // compare equal exactly when names and bytes agree.
    std::vector<std::string> names = FolderEntries(folder);
    std::sort(names.begin(), names.end());
    std::vector<std::pair<std::string, std::vector<uint8_t>>> contents;
    for (const std::string& name : names) {
        contents.emplace_back(name, ReadFileBytes(folder + "/" + name));
    }
    return contents;
}

// Sample files and generated ones, two of which cannot be converted.
std::string MakeInputs(const std::string& dir)
{
    // The returned path keeps its trailing slash. Callers append file names to it directly, also
    // when they search for a path in a message.
    const std::string in = dir + "in/";
    RunShell("mkdir -p " + ShellQuote(in));
    for (const char* name : kCorpusFiles) {
        WriteFileBytes(in + name, ReadFileBytes(CorpusDir() + "/" + name));
    }
    // Pairs of bits per plane and planes. Both numbers go into the name, as in gen8x3.pcx, which
    // keeps the outputs from colliding.
    const int layouts[][2] = {{1, 1}, {2, 1}, {4, 1}, {8, 1}, {1, 3}, {1, 4}, {8, 3}};
    for (const auto& layout : layouts) {
        WriteFileBytes(in + "gen" + std::to_string(layout[0]) + "x" + std::to_string(layout[1]) + ".pcx",
                       PcxFileOf(PatternFixture(layout[0], layout[1], 5, 37, 11)));
    }
    // The two files that fail do so in different ways: this one is not recognised as PCX, while
    // the next is a true-colour file cut to half its length. A further bad file here would change
    // the counts of failures and message lines in the test that uses this folder.
    WriteFileBytes(in + "garbage.pcx", std::vector<uint8_t>(300, 0x55));
    std::vector<uint8_t> cut = PcxFileOf(PatternFixture(8, 3, 5, 64, 64));
    cut.resize(cut.size() / 2);
    WriteFileBytes(in + "cut.pcx", cut);
    return in;
}

}  // namespace

TEST(PcxconvBatch, SameOutputWithOneJobAndWithEight)
{
    // One corpus file answers for the whole corpus. The check comes first because MakeInputs
    // copies the samples without testing whether they could be read.
    if (!FileExists(CorpusDir() + "/hopper.dcx")) {
        SKIP_OR_FAIL("no corpus at " + CorpusDir());
    }
    const std::string dir = FreshDir("batch-jobs");
    const std::string in = MakeInputs(dir);
    const size_t files = FolderEntries(in).size();
    ProgramRun runs[2];
    const char* jobs[] = {"1", "8"};
    for (int i = 0; i < 2; ++i) {
        // Each run gets its own folder, out1 or out8. With a shared one, the second run would meet
        // the first run's outputs and refuse them for want of --force.
        runs[i] = RunPcxconv("import " + ShellQuote(in) + " -o " + ShellQuote(dir + "out" + jobs[i]) +
                             " --jobs " + jobs[i]);
        EXPECT_EQ(runs[i].status, 1) << runs[i].err;
    }
    // Whole texts are compared, so the order of the messages must not depend on the number of jobs
    // either.
    EXPECT_EQ(runs[0].err, runs[1].err);
    const auto one = Contents(dir + "out1");
    EXPECT_TRUE(one == Contents(dir + "out8"));
    // Every good file written (hopper.dcx as its one page), the bad ones not.
    EXPECT_EQ(one.size(), files - 2);
    EXPECT_TRUE(FileExists(dir + "out1/hopper-1.png"));
    EXPECT_FALSE(FileExists(dir + "out1/garbage.png"));
    // One line for each failed file, naming it, and the summary last.
    const std::string& err = runs[0].err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
    EXPECT_NE(err.find("pcxconv: " + in + "garbage.pcx: not a PCX file"), std::string::npos) << err;
    EXPECT_NE(err.find("pcxconv: " + in + "cut.pcx: "), std::string::npos) << err;
    // With 7 samples, 7 generated layouts and 2 bad files this reads "converted 14 of 16 files; 2
    // failed".
    const std::string summary = "converted " + std::to_string(files - 2) + " of " +
                                std::to_string(files) + " files; 2 failed\n";
    // Compares the tail of the text, so the summary has to be the last thing written and not
    // merely present.
    EXPECT_EQ(err.substr(err.size() - summary.size()), summary) << err;
    // Each output is what the single-file form writes.
    ASSERT_EQ(RunPcxconv("import " + ShellQuote(in + "rose.pcx") + " " + ShellQuote(dir + "rose.png")).status, 0);
    // The file is taken from the run with eight jobs. Since out1 and out8 were found equal above,
    // this ties both to the single-file form.
    EXPECT_EQ(ReadFileBytes(dir + "out8/rose.png"), ReadFileBytes(dir + "rose.png"));
}

TEST(PcxconvBatch, ExistingOutputsNeedForce)
{
    const std::string dir = FreshDir("batch-force");
    WriteFileBytes(dir + "a.pcx", PcxFileOf(PatternFixture(8, 1, 5, 5, 5)));
    // Nothing stands in the way of b's output, so it shows that a refused file does not stop the
    // rest of the batch: the first run converts 1 of 2.
    WriteFileBytes(dir + "b.pcx", PcxFileOf(PatternFixture(4, 1, 5, 5, 5)));
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteFileBytes(dir + "out/a.ppm", old);
    const std::string command = "import " + ShellQuote(dir + "a.pcx") + " " + ShellQuote(dir + "b.pcx") +
                                " -o " + ShellQuote(dir + "out") + " --format ppm";
    RunShell("mkdir -p " + ShellQuote(dir + "out"));
    // Three bytes that are no image make it easy to tell an untouched output from a converted one.
    WriteFileBytes(dir + "out/a.ppm", old);
    ProgramRun run = RunPcxconv(command);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("out/a.ppm: exists; --force replaces it"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("converted 1 of 2 files; 1 failed"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(dir + "out/a.ppm"), old);
    EXPECT_TRUE(FileExists(dir + "out/b.ppm"));
    // By now both outputs exist, b.ppm from the first run, so --force has to replace two files.
    // The exact comparison of err also rules out warnings.
    run = RunPcxconv(command + " --force");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "converted 2 of 2 files\n");
    RgbImage image;
    EXPECT_TRUE(ReadPnmFile(dir + "out/a.ppm", &image));
}

TEST(PcxconvBatch, CollidingOutputsAreRefusedBeforeAnyWork)
{
    const std::string dir = FreshDir("batch-collide");
    RunShell("mkdir -p " + ShellQuote(dir + "one") + " " + ShellQuote(dir + "two"));
    const std::vector<uint8_t> pcx = PcxFileOf(PatternFixture(1, 1, 5, 9, 9));
    // Two ways to reach one output name: the same file name in two folders, and names in one
    // folder that differ only in the case of the extension. The second needs a file system that
    // tells y.pcx from y.PCX.
    const struct {
        const char* first;
        const char* second;
    } cases[] = {{"one/x.pcx", "two/x.pcx"}, {"one/y.pcx", "one/y.PCX"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        WriteFileBytes(dir + c.first, pcx);
        WriteFileBytes(dir + c.second, pcx);
        // one/a.pcx is named first but the test does not create it. The collision between the
        // other two must be reported all the same.
        const ProgramRun run = RunPcxconv("import " + ShellQuote(dir + "one/a.pcx") + " " +
                                          ShellQuote(dir + c.first) + " " + ShellQuote(dir + c.second) +
                                          " -o " + ShellQuote(dir + "out"));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string(c.first) + " and " + dir + c.second + " would both write"),
                  std::string::npos) << run.err;
        EXPECT_TRUE(FolderEntries(dir + "out").empty());
    }
}

TEST(PcxconvBatch, FoldersExpandAndRecurseWithR)
{
    const std::string dir = FreshDir("batch-folders");
    RunShell("mkdir -p " + ShellQuote(dir + "tree/deep"));
    WriteFileBytes(dir + "tree/top.pcx", PcxFileOf(PatternFixture(8, 1, 5, 4, 4)));
    WriteFileBytes(dir + "tree/notes.txt", {'h', 'i'});
    WriteFileBytes(dir + "tree/deep/low.PCX", PcxFileOf(PatternFixture(1, 1, 5, 4, 4)));
    // Without -r only the top level counts: deep/low.PCX is not reached, and notes.txt is passed
    // over without an error, as the status of 0 shows.
    ProgramRun run = RunPcxconv("import " + ShellQuote(dir + "tree") + " -o " + ShellQuote(dir + "flat"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FolderEntries(dir + "flat"), std::vector<std::string>{"top.png"});
    // With -r the file from deep/ lands directly in the output folder, without its subfolder. Its
    // upper-case extension is accepted too.
    run = RunPcxconv("import " + ShellQuote(dir + "tree") + " -r -o " + ShellQuote(dir + "all") + " --format pnm");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> all = FolderEntries(dir + "all");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"low.pnm", "top.pnm"}));
    // The natural kind: the 1-bit file as PBM.
    EXPECT_EQ(ReadFileBytes(dir + "all/low.pnm")[1], '4');

    // Exports: every image of the folder into DIR/<name>.pcx.
    RunShell("mkdir -p " + ShellQuote(dir + "img"));
    // The inputs for the export are made by importing the two files above, one as PPM and one as
    // PNG, so the batch holds two image formats.
    ASSERT_EQ(RunPcxconv("import " + ShellQuote(dir + "tree/top.pcx") + " " + ShellQuote(dir + "img/top.ppm")).status, 0);
    ASSERT_EQ(RunPcxconv("import " + ShellQuote(dir + "tree/deep/low.PCX") + " " + ShellQuote(dir + "img/low.png")).status, 0);
    run = RunPcxconv("export " + ShellQuote(dir + "img") + " -o " + ShellQuote(dir + "pcx") + " --jobs 2");
    EXPECT_EQ(run.status, 0) << run.err;
    // Without the netpbm tools the test still demands that the export succeeds; only the pixel
    // comparison is left out.
    if (HaveReferenceTool("pcxtoppm") && HaveReferenceTool("pngtopnm")) {
        RgbImage top;
        RgbImage low;
        ASSERT_TRUE(ReadPnmFile(dir + "img/top.ppm", &top));
        ASSERT_TRUE(DecodePngWithNetpbm(dir + "img/low.png", &low));
        // Each exported file, such as pcx/top.pcx, is decoded by netpbm and compared with the
        // image it was made from, so pcxconv does not judge its own output.
        for (const auto& image : {std::make_pair("top", top), std::make_pair("low", low)}) {
            RgbImage back;
            ASSERT_TRUE(DecodePcxWithNetpbm(dir + "pcx/" + image.first + ".pcx", &back));
            EXPECT_TRUE(back == image.second) << image.first << ": " << FirstDifference(back, image.second);
        }
    }
}

TEST(PcxconvBatch, OutputsAreGuardedAsInTheSingleFileForm)
{
    const std::string dir = FreshDir("batch-guarded");
    // A PNG under a .pcx name: exported into its own folder it would
    // overwrite itself.
    WriteFileBytes(dir + "source.pcx", PcxFileOf(PatternFixture(4, 1, 5, 7, 5)));
    // --format decides what is written whatever the extension says, which is how a PNG comes to be
    // named x.pcx.
    ASSERT_EQ(RunPcxconv("import " + ShellQuote(dir + "source.pcx") + " " + ShellQuote(dir + "x.pcx") +
                         " --format png").status, 0);
    RgbImage image;
    image.width = 3;
    image.height = 2;
    // 3 x 2 pixels of three bytes each make 18.
    image.rgb.assign(18, 200);
    ASSERT_TRUE(WritePpmFile(dir + "y.ppm", image));
    const std::vector<uint8_t> original = ReadFileBytes(dir + "x.pcx");
    // An existing output that is a symbolic link: replaced through it.
    RunShell("mkdir -p " + ShellQuote(dir + "elsewhere") + " && echo old > " + ShellQuote(dir + "elsewhere/y.pcx") +
             " && ln -s elsewhere/y.pcx " + ShellQuote(dir + "y.pcx"));
    // The output folder is the one that holds the inputs. x.pcx therefore maps onto itself and
    // y.ppm onto the link y.pcx. --force allows the second to be replaced but must not allow the
    // first.
    const ProgramRun run = RunPcxconv("export " + ShellQuote(dir + "x.pcx") + " " + ShellQuote(dir + "y.ppm") +
                                      " -o " + ShellQuote(dir) + " --force");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(": is the input file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("converted 1 of 2 files; 1 failed"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(dir + "x.pcx"), original);
    std::string target;
    // The link itself must survive with its old target, which shows that the file behind it was
    // written and the link was not replaced by a regular file.
    EXPECT_EQ(RunCommand("readlink " + ShellQuote(dir + "y.pcx"), &target), 0);
    EXPECT_EQ(target, "elsewhere/y.pcx\n");
    // A PCX file begins with the byte 10, whereas the text put there before began with the letter
    // o.
    EXPECT_EQ(ReadFileBytes(dir + "elsewhere/y.pcx")[0], 10);
}

TEST(PcxconvBatch, PartialHoldsInTheManyFilesForm)
{
    const std::string dir = FreshDir("batch-partial");
    RunShell("mkdir -p " + ShellQuote(dir + "in"));
    WriteFileBytes(dir + "in/good.pcx", PcxFileOf(PatternFixture(8, 1, 5, 9, 9)));
    std::vector<uint8_t> cut = PcxFileOf(PatternFixture(1, 1, 5, 64, 64));
    cut.resize(cut.size() - 20);
    WriteFileBytes(dir + "in/cut.pcx", cut);
    // The command runs twice into one folder. The second run finds good.png already there, so
    // --force is needed for it to count 2 of 2.
    const std::string command = "import " + ShellQuote(dir + "in") + " -o " + ShellQuote(dir + "out") + " --force";
    ProgramRun run = RunPcxconv(command);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cut.pcx: the file is cut short"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("converted 1 of 2 files; 1 failed\n"), std::string::npos) << run.err;
    // Without --partial a file that is cut short must leave no output behind, not even the rows
    // that could be decoded.
    EXPECT_FALSE(FileExists(dir + "out/cut.png"));
    run = RunPcxconv(command + " --partial");
    EXPECT_EQ(run.status, 0) << run.err;
    // With --partial the same finding becomes a warning, and the file counts as converted.
    EXPECT_NE(run.err.find("pcxconv: warning: " + dir + "in/cut.pcx: the file is cut short"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("converted 2 of 2 files\n"), std::string::npos) << run.err;
    EXPECT_TRUE(FileExists(dir + "out/cut.png"));
}

TEST(PcxconvBatch, InterruptStopsTheBatchAndLeavesNoPartialFile)
{
    const std::string dir = FreshDir("batch-interrupt");
    // The names set the order for the single job: a.pcx is converted, m.pcx blocks, and z.pcx is
    // still waiting when the signal comes.
    WriteFileBytes(dir + "a.pcx", PcxFileOf(PatternFixture(8, 1, 5, 6, 6)));
    WriteFileBytes(dir + "z.pcx", PcxFileOf(PatternFixture(8, 1, 5, 6, 6)));
    // Its reader waits for a writer that never comes: the batch is still
    // running when the signal arrives, however fast the machine. (SIGTERM:
    // a job the shell starts with & ignores SIGINT, and so does pcxconv.)
    ASSERT_EQ(RunShell("mkfifo " + ShellQuote(dir + "m.pcx")).status, 0);
    // After 10 s the FIFO is opened for reading and writing (which never
    // blocks) and closed, so a run that would not stop still ends.
    const ProgramRun run = RunShell("(sleep 10; exec 3<>" + ShellQuote(dir + "m.pcx") + ") & " +
                                    ShellQuote(PcxconvPath()) + " import " + ShellQuote(dir) + " -o " +
                                    ShellQuote(dir + "out") + " --jobs 1 & sleep 0.5; kill -TERM $!; wait $!");
    // The shell's wait reports 128 plus the signal number for a process that a signal ended, and
    // SIGTERM is 15, which makes 143.
    EXPECT_EQ(run.status, 128 + 15) << run.err;
    EXPECT_NE(run.err.find("converted 1 of 3 files; stopped by SIGTERM\n"), std::string::npos) << run.err;
    // Neither the blocked m.pcx nor the waiting z.pcx may leave anything in the folder, be it an
    // output or a temporary file.
    EXPECT_EQ(FolderEntries(dir + "out"), std::vector<std::string>{"a.png"});
}

TEST(PcxconvBatch, ProgressBarOnATerminalOnly)
{
    if (!HaveReferenceTool("script")) {
        SKIP_OR_FAIL("script (util-linux) is not installed");
    }
    const std::string dir = FreshDir("batch-progress");
    for (int i = 0; i < 3; ++i) {
        WriteFileBytes(dir + "f" + std::to_string(i) + ".pcx", PcxFileOf(PatternFixture(8, 1, 5, 6, 6)));
    }
    // --force is there because the command is run twice and the second run meets the outputs of
    // the first.
    const std::string command = ShellQuote(PcxconvPath()) + " import " + ShellQuote(dir) + " -o " +
                                ShellQuote(dir + "out") + " --force";
    // script runs the command on a pseudo-terminal, and -e hands on its exit status. What the
    // program writes to that terminal arrives in run.out, so the bar is looked for there and not
    // in run.err.
    ProgramRun run = RunShell("script -qec " + ShellQuote(command) + " /dev/null");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("3/3 files"), std::string::npos) << run.out;
    // The same command with its error output captured and no terminal: the exact comparison shows
    // that nothing of the bar remains, just the summary.
    run = RunShell(command);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "converted 3 of 3 files\n");
}

#endif  // _WIN32
