// The command line of pcxconv: a verb, its operands and the options.
#ifndef PCXCONV_COMMAND_LINE_H
#define PCXCONV_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

enum class Verb { None, Info, Import, Export, Check };
// Pnm: the natural netpbm kind of the image (PBM, PGM or PPM).
enum class FormatOption { FromName, Png, Ppm, Pgm, Pbm, Pam, Pnm, Pcx };
enum class PngCompressionOption { Fast, Default, Best };

struct CommandLine {
    Verb verb = Verb::None;
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool json = false;
    std::string filterPath;  // empty: the filter beside the program
    std::vector<std::string> operands;
    bool regionGiven = false;
    int64_t region[4] = {0, 0, 0, 0};  // left, top, right, bottom, inclusive
    bool scaleGiven = false;
    int64_t scaleWidth = 0;
    int64_t scaleHeight = 0;
    FormatOption format = FormatOption::FromName;
    int32_t depth = 0;  // 0: auto
    PngCompressionOption pngCompression = PngCompressionOption::Default;
    bool dither = true;
    bool dpiGiven = false;
    int32_t dpi[2] = {0, 0};  // horizontal, vertical
    int32_t page = 0;         // of a DCX file, from 1; 0: every page
    // The many-files form: inputs into this folder.
    std::string outputDir;
    bool recursive = false;
    int32_t jobs = 0;  // 0: as many as the processors the program may use
    bool force = false;
    // import: a cut-short file converted all the same, with a warning.
    bool partial = false;
};

// The verb's name as typed.
const char* VerbName(Verb verb);
// Parses the arguments; throws a CommandFailure (exit status 2) for a
// malformed command line.
CommandLine ParseCommandLine(int argc, char** argv);
// Whether the line asks for the many-files form (-o DIR).
inline bool IsBatch(const CommandLine& line)
{
    return !line.outputDir.empty();
}

#endif
