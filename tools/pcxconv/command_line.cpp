/*
 * Turns the arguments into a checked CommandLine, or throws a usage failure at the first mistake.
 * ParseCommandLine walks them once, storing values through the Parse functions and noting which
 * verb-bound options were given. Those are held against the verb only after the loop, because
 * options may come before it. Helpers for an option of a single verb name that verb in their help
 * hint; the others use the verb seen so far, which may still be None.
 */
#include "command_line.h"

#include "command_failure.h"

namespace {

const int64_t kLargestScale = 65535;

Verb VerbNamed(const std::string& name)
{
    if (name == "info") {
        return Verb::Info;
    }
    if (name == "import") {
        return Verb::Import;
    }
    if (name == "export") {
        return Verb::Export;
    }
    if (name == "check") {
        return Verb::Check;
    }
    return Verb::None;
}

std::string HelpHint(Verb verb)
{
    // VerbName gives an empty string for None, so that case has a text of its own.
    if (verb == Verb::None) {
        return " (see pcxconv --help)";
    }
    return std::string(" (see pcxconv ") + VerbName(verb) + " --help)";
}

// A decimal number of at most nine digits, nothing else.
bool ParseNumber(const std::string& text, int64_t* value)
{
    // Nine digits reach 999999999 at most, so the sum below cannot overflow. An empty text, a sign
    // or a space is refused, leading zeros are accepted, and *value stays untouched on failure.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    *value = number;
    return true;
}

void ParseRegion(const std::string& text, CommandLine* line)
{
    std::string parts[4];
    int count = 0;
    for (char c : text) {
        if (c == ',') {
            // The fourth comma makes count 4 and ends the loop before anything is written to
            // parts[4], past the array. The test for exactly three commas then refuses the text.
            if (++count > 3) {
                break;
            }
        } else {
            parts[count] += c;
        }
    }
    bool valid = count == 3;
    // An empty part, as in "1,,3,4", fails in ParseNumber, and the first bad part ends the loop.
    for (int i = 0; valid && i < 4; ++i) {
        valid = ParseNumber(parts[i], &line->region[i]);
    }
    if (!valid) {
        FailUsage("--region wants LEFT,TOP,RIGHT,BOTTOM: four pixel numbers, got '" + text + "'" +
                  HelpHint(Verb::Import));
    }
    // The edges are inclusive, so equal ones are allowed: 5,5,5,5 is a single pixel.
    if (line->region[2] < line->region[0] || line->region[3] < line->region[1]) {
        FailUsage("--region " + text + ": RIGHT must not be left of LEFT, nor BOTTOM above TOP" +
                  HelpHint(Verb::Import));
    }
    line->regionGiven = true;
}

void ParseScale(const std::string& text, CommandLine* line)
{
    const size_t cross = text.find_first_of("xX");
    // The cross must be known to exist before the text is cut: npos + 1 wraps to 0. Only the first
    // cross splits, so "800x600x2" leaves "600x2" for the height, which ParseNumber refuses.
    const bool valid = cross != std::string::npos &&
                       ParseNumber(text.substr(0, cross), &line->scaleWidth) &&
                       ParseNumber(text.substr(cross + 1), &line->scaleHeight);
    if (!valid || line->scaleWidth < 1 || line->scaleHeight < 1 ||
        line->scaleWidth > kLargestScale || line->scaleHeight > kLargestScale) {
        FailUsage("--scale wants WIDTHxHEIGHT, each 1 to " + std::to_string(kLargestScale) +
                  ", got '" + text + "'" + HelpHint(Verb::Import));
    }
    line->scaleGiven = true;
}

void ParseDepth(const std::string& text, CommandLine* line)
{
    if (text == "auto") {
        line->depth = 0;
    } else if (text == "1" || text == "4" || text == "8" || text == "24") {
        // The text is one of four known numbers here, so stoi cannot throw.
        line->depth = static_cast<int32_t>(std::stoi(text));
    } else {
        FailUsage("--depth wants auto, 1, 4, 8 or 24, got '" + text + "'" +
                  HelpHint(Verb::Export));
    }
}

// Accepts the formats of both directions, since the verb may not be known yet; CheckVerbOptions
// later refuses one that does not suit the verb.
void ParseFormat(const std::string& text, CommandLine* line)
{
    static const struct {
        const char* name;
        FormatOption option;
    } kFormats[] = {
        {"png", FormatOption::Png}, {"ppm", FormatOption::Ppm}, {"pgm", FormatOption::Pgm},
        {"pbm", FormatOption::Pbm}, {"pam", FormatOption::Pam}, {"pnm", FormatOption::Pnm},
        {"pcx", FormatOption::Pcx},
    };
    for (const auto& format : kFormats) {
        if (text == format.name) {
            line->format = format.option;
            return;
        }
    }
    FailUsage("--format wants png, ppm, pgm, pbm, pam or pnm (import) or pcx (export), got '" +
              text + "'" + HelpHint(line->verb));
}

void ParseDither(const std::string& text, CommandLine* line)
{
    if (text == "fs" || text == "floyd-steinberg") {
        line->dither = true;
    } else if (text == "none") {
        line->dither = false;
    } else {
        FailUsage("--dither wants fs or none, got '" + text + "'" + HelpHint(Verb::Export));
    }
}

// Dots per inch that the record's pixels per 1000 metres can carry.
const int64_t kLargestDpi = 54546;

void ParseDpi(const std::string& text, CommandLine* line)
{
    const size_t comma = text.find(',');
    int64_t x = 0;
    int64_t y = 0;
    // Without a comma, find gives npos and substr yields the whole text, so "300" sets both
    // directions to 300. "300,150" sets them apart, and "300," fails on its empty second part.
    bool valid = ParseNumber(text.substr(0, comma), &x);
    y = x;
    if (valid && comma != std::string::npos) {
        valid = ParseNumber(text.substr(comma + 1), &y);
    }
    // At the limit, 54546 / 0.0254 * 1000 is about 2147480315, just below 2^31; 54547 would pass
    // it.
    if (!valid || x < 1 || y < 1 || x > kLargestDpi || y > kLargestDpi) {
        FailUsage("--dpi wants X or X,Y dots per inch, each 1 to " + std::to_string(kLargestDpi) +
                  ", got '" + text + "'" + HelpHint(Verb::Export));
    }
    line->dpiGiven = true;
    line->dpi[0] = static_cast<int32_t>(x);
    line->dpi[1] = static_cast<int32_t>(y);
}

// Zero is refused, which keeps 0 in CommandLine free to mean that --page or --jobs was not given.
// `largest` must fit int32_t for the closing cast.
int32_t ParseCount(const std::string& name, const std::string& text, int64_t largest, Verb verb)
{
    int64_t value = 0;
    if (!ParseNumber(text, &value) || value < 1 || value > largest) {
        FailUsage(name + " wants a number from 1 to " + std::to_string(largest) + ", got '" + text +
                  "'" + HelpHint(verb));
    }
    return static_cast<int32_t>(value);
}

void ParsePngCompression(const std::string& text, CommandLine* line)
{
    if (text == "fast") {
        line->pngCompression = PngCompressionOption::Fast;
    } else if (text == "default") {
        line->pngCompression = PngCompressionOption::Default;
    } else if (text == "best") {
        line->pngCompression = PngCompressionOption::Best;
    } else {
        FailUsage("--png-compression wants fast, default or best, got '" + text + "'" +
                  HelpHint(Verb::Import));
    }
}

// Options that belong to one verb.
struct VerbOption {
    const char* name;
    Verb verb;
};

// One row for each pair of option and verb, so an option of two verbs has two rows. Every name
// that ParseCommandLine adds to its list needs a row here, in the same spelling, or it is refused
// for all verbs.
const VerbOption kVerbOptions[] = {
    {"--json", Verb::Info},      {"--json", Verb::Check},    {"--region", Verb::Import},
    {"--scale", Verb::Import},   {"--format", Verb::Import}, {"--format", Verb::Export},
    {"--depth", Verb::Export},   {"--dither", Verb::Export}, {"--dpi", Verb::Export},
    {"--page", Verb::Import},    {"--page", Verb::Info},     {"-o", Verb::Import},
    {"-o", Verb::Export},        {"--recursive", Verb::Import}, {"--recursive", Verb::Export},
    {"--jobs", Verb::Import},    {"--jobs", Verb::Export},   {"--force", Verb::Import},
    {"--force", Verb::Export},
    {"--png-compression", Verb::Import}, {"--partial", Verb::Import},
};

void CheckVerbOptions(const CommandLine& line, const std::vector<std::string>& given)
{
    for (const std::string& name : given) {
        std::string verbs;
        bool belongs = false;
        // Runs through the whole table even after a match, to gather the verbs for the message:
        // --page given to export yields "--page is an option of import and info".
        for (const VerbOption& option : kVerbOptions) {
            if (name == option.name) {
                belongs = belongs || option.verb == line.verb;
                verbs += std::string(verbs.empty() ? "" : " and ") + VerbName(option.verb);
            }
        }
        if (!belongs) {
            FailUsage(name + " is an option of " + verbs + HelpHint(line.verb));
        }
    }
    // FromName, the default, passes for both verbs, so only an explicit --format can fail here.
    const bool importFormat = line.format != FormatOption::FromName && line.format != FormatOption::Pcx;
    if (line.verb == Verb::Export && importFormat) {
        FailUsage("export writes PCX: --format takes only pcx there" + HelpHint(line.verb));
    }
    if (line.verb == Verb::Import && line.format == FormatOption::Pcx) {
        FailUsage("import writes PNG or netpbm images: --format pcx is for export" +
                  HelpHint(line.verb));
    }
    if (line.page != 0 && IsBatch(line)) {
        FailUsage("--page picks a page of one DCX file; -o DIR converts every page" +
                  HelpHint(line.verb));
    }
}

void CheckOperands(const CommandLine& line)
{
    const size_t count = line.operands.size();
    bool valid = count >= 1;
    const char* what = "FILE...";
    if (line.verb == Verb::Import && !IsBatch(line)) {
        valid = count == 2;
        what = "FILE.pcx OUT, or FILE... -o DIR";
    } else if (line.verb == Verb::Export && !IsBatch(line)) {
        valid = count >= 2;
        what = "IN OUT.pcx, IN... OUT.dcx, or IN... -o DIR";
    }
    if (!valid) {
        FailUsage(std::string(VerbName(line.verb)) + " wants " + what + HelpHint(line.verb));
    }
}

}  // namespace

const char* VerbName(Verb verb)
{
    switch (verb) {
    case Verb::Info:
        return "info";
    case Verb::Import:
        return "import";
    case Verb::Export:
        return "export";
    case Verb::Check:
        return "check";
    default:
        return "";
    }
}

CommandLine ParseCommandLine(int argc, char** argv)
{
    CommandLine line;
    std::vector<std::string> verbOptionsGiven;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" is too short to be an option and counts as an operand.
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        // Only the first "--" is dropped. After it everything is an operand, or the verb if none
        // was seen, even a name such as "-x.pcx" or a second "--".
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!isOption) {
            if (line.verb == Verb::None) {
                line.verb = VerbNamed(argument);
                if (line.verb == Verb::None) {
                    FailUsage("unknown verb '" + argument + "': use info, import, export or check" +
                              HelpHint(Verb::None));
                }
            } else {
                line.operands.push_back(argument);
            }
            continue;
        }
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        const size_t equals = argument.find('=');
        // Only long options split at "=", and at the first one, so "--filter=a=b" has the value
        // "a=b". A short "-o=dir" stays whole and ends as an unknown option.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        // Steps i past a value given as a separate argument, so the loop does not read it again.
        // Call it once for an option: a second call would swallow another argument. The next
        // argument is taken as it stands, even when it begins with a dash.
        auto takeValue = [&]() -> std::string {
            if (!hasValue) {
                if (i + 1 >= argc) {
                    FailUsage(name + " needs a value" + HelpHint(line.verb));
                }
                value = argv[++i];
            }
            return value;
        };
        auto noValue = [&]() {
            // Tests the flag and not the text, so "--json=" with nothing after it is refused too.
            if (hasValue) {
                FailUsage(name + " takes no value" + HelpHint(line.verb));
            }
        };
        if (name == "--help" || name == "-h") {
            noValue();
            line.help = true;
        } else if (name == "--version") {
            noValue();
            line.version = true;
        } else if (name == "--quiet" || name == "-q") {
            noValue();
            line.quiet = true;
        } else if (name == "--filter") {
            // Not noted in verbOptionsGiven, because it goes with any verb, like --help, --version
            // and --quiet. When an option is repeated, the later value wins.
            line.filterPath = takeValue();
        } else if (name == "--json") {
            noValue();
            line.json = true;
            verbOptionsGiven.push_back(name);
        } else if (name == "--region") {
            ParseRegion(takeValue(), &line);
            verbOptionsGiven.push_back(name);
        } else if (name == "--scale") {
            ParseScale(takeValue(), &line);
            verbOptionsGiven.push_back(name);
        } else if (name == "--format") {
            ParseFormat(takeValue(), &line);
            verbOptionsGiven.push_back(name);
        } else if (name == "--png-compression") {
            ParsePngCompression(takeValue(), &line);
            verbOptionsGiven.push_back(name);
        } else if (name == "--depth") {
            ParseDepth(takeValue(), &line);
            verbOptionsGiven.push_back(name);
        } else if (name == "--dither") {
            ParseDither(takeValue(), &line);
            verbOptionsGiven.push_back(name);
        } else if (name == "--dpi") {
            ParseDpi(takeValue(), &line);
            verbOptionsGiven.push_back(name);
        } else if (name == "--page") {
            line.page = ParseCount(name, takeValue(), 1023, line.verb);
            verbOptionsGiven.push_back(name);
        } else if (name == "-o" || name == "--output-dir") {
            line.outputDir = takeValue();
            // IsBatch reads an empty outputDir as no -o at all, so an empty folder name would
            // silently choose the other form.
            if (line.outputDir.empty()) {
                FailUsage(name + " needs a folder" + HelpHint(line.verb));
            }
            // Noted under one spelling whichever was typed, so kVerbOptions needs no row for the
            // long form. The same goes for --recursive, --jobs and --force.
            verbOptionsGiven.push_back("-o");
        } else if (name == "-r" || name == "--recursive") {
            noValue();
            line.recursive = true;
            verbOptionsGiven.push_back("--recursive");
        } else if (name == "--jobs" || name == "-j") {
            line.jobs = ParseCount(name, takeValue(), 1024, line.verb);
            verbOptionsGiven.push_back("--jobs");
        } else if (name == "--force" || name == "-f") {
            noValue();
            line.force = true;
            verbOptionsGiven.push_back("--force");
        } else if (name == "--partial") {
            noValue();
            line.partial = true;
            verbOptionsGiven.push_back("--partial");
        } else {
            FailUsage("unknown option '" + name + "'" + HelpHint(line.verb));
        }
    }
    // Returns before the verb and operand checks, so `verb` may still be None here. A malformed
    // option anywhere on the line has already thrown by then.
    if (line.help || line.version) {
        return line;
    }
    if (line.verb == Verb::None) {
        FailUsage("no verb given: use info, import, export or check" + HelpHint(Verb::None));
    }
    CheckVerbOptions(line, verbOptionsGiven);
    CheckOperands(line);
    // Both options belong to import alone, and CheckVerbOptions has already refused them for other
    // verbs, so the verb needs no test here.
    if (line.regionGiven && line.scaleGiven) {
        FailUsage("--region and --scale exclude each other" + HelpHint(line.verb));
    }
    return line;
}
