/*
 * Holds the fixed texts behind --help and --version and picks one by verb. The strings are
 * literals with static storage, so the returned pointers stay valid for the whole run and must not
 * be freed. Adjacent literals are joined by the compiler, and a line breaks only where its literal
 * ends in \n; leaving one out runs two lines together. Nothing here is derived from the code that
 * parses options or converts files, so a changed option, default or exit status has to be changed
 * in these texts by hand as well.
 */
#include "help_text.h"

namespace {

// HelpText also gives this text for a verb value without a case of its own. The columns are
// aligned with spaces inside the literals, so a longer verb or option name means realigning its
// block, and the lines stay under 80 columns. The exit status for signals follows the shell's
// custom: SIGINT is 2, hence 128 + 2 = 130, and SIGTERM, 15, gives 143.
const char kProgramHelp[] =
    "Usage: pcxconv [--filter PATH] [--quiet] VERB ARGUMENTS...\n"
    "\n"
    "Converts between PCX (and DCX) and PNG or netpbm images through the PCX\n"
    "filter library, driving it the way a host application does.\n"
    "\n"
    "Verbs:\n"
    "  info FILE...               describe PCX and DCX files\n"
    "  import FILE.pcx OUT        read a PCX file into PNG, PPM, PGM, PBM or PAM\n"
    "  import FILE... -o DIR      read many files, each into DIR\n"
    "  export IN OUT.pcx          write a PNG or netpbm image as a PCX file\n"
    "  export IN... OUT.dcx       write images as the pages of a DCX file\n"
    "  export IN... -o DIR        write many images, each into DIR\n"
    "  check FILE...              tell what is wrong with PCX and DCX files\n"
    "\n"
    "Options for every verb:\n"
    "  --filter PATH   the filter library to load (default: libpcxflt.so beside\n"
    "                  this program, or in the installed filter folder)\n"
    "  --quiet, -q     no progress bar\n"
    "  --help, -h      this help, or a verb's help after the verb\n"
    "  --version       the program's version\n"
    "\n"
    "'-' in place of an input file reads standard input; in place of an output\n"
    "file it writes standard output.\n"
    "\n"
    "Exit status: 0 done, 1 the conversion failed or was refused (in the\n"
    "many-files form: any file failed; for check: any file has an error), 2 the\n"
    "command line is wrong, 130 interrupted (128 + its number for another\n"
    "signal that stopped it).\n"
    "\n"
    "Examples:\n"
    "  pcxconv info picture.pcx\n"
    "  pcxconv import picture.pcx picture.png\n"
    "  pcxconv import scans/ -r -o png/ --jobs 4\n"
    "  pcxconv import picture.pcx - | pamscale 0.5 | pnmtopng > small.png\n"
    "  pcxconv export photo.png photo.pcx --depth 8\n"
    "  pcxconv check old/*.pcx\n";

// Describes output that scripts may parse, so a change to the field names, the 'page N: ' and
// 'file: NAME' prefixes or the JSON shape belongs here too. The JSON shape depends on the number
// of files: one file gives a bare object, several give an array. A reader of the output has to
// handle both.
const char kInfoHelp[] =
    "Usage: pcxconv info FILE... [--json] [--page N]\n"
    "\n"
    "Prints the description the filter gives of each PCX file, one 'name: value'\n"
    "a line: width, height, bits per pixel of the image, bits per pixel of the\n"
    "file itself, palette size, horizontal and vertical resolution in dots per\n"
    "inch, the compression, then the header's version, planes x bits per plane,\n"
    "bytes per line and origin. A DCX file gives 'pages: N' and each page's\n"
    "lines after 'page N: '. Several files each start with 'file: NAME'.\n"
    "\n"
    "  --json     one JSON object instead, with the palette (an array of them for\n"
    "             several files)\n"
    "  --page N   only page N of a DCX file\n";

// The region's right and bottom edges are inclusive: 0,0,99,49 is 100 x 50 pixels, not 99 x 49.
// Page numbers count from 1 and go before the extension, so a DCX file written to pic.png gives
// pic-1.png, pic-2.png and so on. The limit on --partial rests on PCX run-length coding, where two
// bytes stand for at most 63: the 307200 bytes of a 640 x 480 image at 8 bits need 4877 runs, or
// 9754 bytes, at the very least.
const char kImportHelp[] =
    "Usage: pcxconv import FILE.pcx OUT [--region LEFT,TOP,RIGHT,BOTTOM]\n"
    "                                   [--scale WIDTHxHEIGHT] [--page N]\n"
    "                                   [--format png|ppm|pgm|pbm|pam|pnm]\n"
    "                                   [--png-compression fast|default|best]\n"
    "                                   [--partial]\n"
    "       pcxconv import FILE... -o DIR [-r] [--jobs N] [--force] [--format F]\n"
    "\n"
    "Reads a PCX file through the filter and writes it as PNG or as a netpbm\n"
    "image. Palette images become palette PNGs of the same depth (1, 2, 4 or 8\n"
    "bits) with their palette; true colour becomes RGB. The resolution goes into\n"
    "the PNG's pHYs chunk.\n"
    "\n"
    "--format decides the output format; without it the extension of OUT does:\n"
    ".png; .ppm or .pnm (PPM); .pgm and .pbm (for a palette of greys, or of\n"
    "black and white); .pam. Standard output ('-') gets PPM unless --format says\n"
    "otherwise.\n"
    "\n"
    "A DCX file's pages go to OUT-1.png, OUT-2.png, ... (the page number after\n"
    "OUT's name), each read as a PCX file of its own; --page N writes\n"
    "page N alone to OUT. Pages the DCX table cannot place are told, naming\n"
    "the page, and the other pages still converted.\n"
    "\n"
    "With -o DIR every FILE goes to DIR/NAME.png (NAME: the file's name without\n"
    "its extension; a DCX file's pages to DIR/NAME-N.png). A folder among the\n"
    "inputs stands for its PCX and DCX files. A failed file is told in one line\n"
    "and never stops the others; a summary line ends the run.\n"
    "\n"
    "  --region L,T,R,B   only this rectangle, in pixels, right and bottom\n"
    "                     inclusive (0,0 is the top left pixel)\n"
    "  --scale WxH        the whole image resampled to W x H pixels (nearest\n"
    "                     neighbour)\n"
    "  --page N           only page N of a DCX file (from 1)\n"
    "  --format png|ppm|pgm|pbm|pam|pnm\n"
    "                     the output format; pnm is the image's natural kind:\n"
    "                     PBM for black and white, PGM for greys, else PPM\n"
    "  -o DIR             the many-files form: outputs into DIR (made if missing)\n"
    "  -r, --recursive    folders among the inputs: their subfolders too\n"
    "  --jobs N, -j N     convert N files at a time (default: one per processor);\n"
    "                     the outputs are the same whatever N\n"
    "  --force, -f        replace outputs that exist (the many-files form leaves\n"
    "                     them alone otherwise)\n"
    "  --png-compression fast|default|best\n"
    "                     how hard to pack a PNG: default gives files about the\n"
    "                     size of libpng's defaults in a fraction of the time;\n"
    "                     fast is faster and larger, best smaller and far slower\n"
    "  --partial          convert a file that is cut short all the same: what is\n"
    "                     missing comes out as the filter decodes it (palette\n"
    "                     index 0, black), with a warning; without it such a\n"
    "                     file is refused. A file far too short for its image\n"
    "                     (not even run-length coding could hold it) is refused\n"
    "                     either way\n";

// Under --depth auto the colour count decides: 16 colours take 4 bits, 17 take 8 and 257 take 24.
// One bit is kept for black and white, so an image of just red and blue takes 4 bits. As auto
// never changes a colour, --dither matters only when --depth N forces a reduction. A single --dpi
// value serves both axes: 300 means 300,300.
const char kExportHelp[] =
    "Usage: pcxconv export IN OUT.pcx [--depth auto|1|4|8|24] [--dither fs|none]\n"
    "                                 [--dpi X[,Y]] [--format pcx]\n"
    "       pcxconv export IN... OUT.dcx [options]\n"
    "       pcxconv export IN... -o DIR [-r] [--jobs N] [--force] [options]\n"
    "\n"
    "Writes a PNG image (palette, grey or RGB, with or without alpha, 1 to 16\n"
    "bits) or a netpbm image (PBM, PGM, PPM, PAM) as a run-length encoded PCX\n"
    "file through the filter. The input's format is recognised by its content.\n"
    "Alpha is laid on white and 16-bit samples are reduced to 8 bits; the PNG's\n"
    "pHYs becomes the file's resolution.\n"
    "\n"
    "OUT must end in .pcx, or in .dcx for a DCX file of one page per input (in\n"
    "the order given); --format pcx writes a PCX file under any name. With -o\n"
    "DIR every IN goes to DIR/NAME.pcx, and a folder among the inputs stands for\n"
    "its PNG and netpbm files.\n"
    "\n"
    "  --depth auto       the smallest depth that keeps every colour (the\n"
    "                     default): 1 bit for black and white, 4 bits for up to\n"
    "                     16 colours, 8 bits for up to 256, else 24; never\n"
    "                     changes a colour\n"
    "  --depth N          exactly N bits per pixel; an image with more colours\n"
    "                     than N bits hold has them reduced to a palette chosen\n"
    "                     for it (1 bit: black and white), said on standard error\n"
    "  --dither fs|none   how reduced colours are laid: Floyd-Steinberg error\n"
    "                     diffusion (the default) or the nearest colour alone\n"
    "  --dpi X[,Y]        the resolution written, in dots per inch (Y: X when\n"
    "                     not given)\n"
    "  --format pcx       write PCX whatever OUT's name\n"
    "  -o DIR             the many-files form: outputs into DIR (made if missing)\n"
    "  -r, --recursive    folders among the inputs: their subfolders too\n"
    "  --jobs N, -j N     convert N files at a time (default: one per processor)\n"
    "  --force, -f        replace outputs that exist in the many-files form\n";

// The split between errors and notes carries the exit status: a file with notes alone still counts
// as 0, but it does not get the 'ok' line, which is for files with no finding at all. Moving a
// finding from one group to the other therefore changes what calling scripts see, and this list
// has to move with it.
const char kCheckHelp[] =
    "Usage: pcxconv check FILE... [--json]\n"
    "\n"
    "Reads each PCX or DCX file as a careful reader would, through the filter,\n"
    "and prints one line per finding: 'FILE: error: ...' where pixels are lost\n"
    "or the file cannot be read as it claims (not a PCX or DCX file, cut short,\n"
    "bytes per line too small for the width, a layout its version does not\n"
    "allow, a missing or misplaced 256-colour palette, a DCX table pointing\n"
    "outside the file), 'FILE: note: ...' for departures readers tolerate (odd\n"
    "bytes per line, runs across plane or scan lines, trailing bytes, an unusual\n"
    "origin or resolution, padding missing at the very end). A file with neither\n"
    "gives 'FILE: ok'.\n"
    "\n"
    "Exit status: 0 when no file has an error, 1 when any has.\n"
    "\n"
    "  --json   a JSON array instead: for each file its name, errors and notes\n";

}  // namespace

const char* HelpText(Verb verb)
{
    switch (verb) {
    case Verb::Info:
        return kInfoHelp;
    case Verb::Import:
        return kImportHelp;
    case Verb::Export:
        return kExportHelp;
    case Verb::Check:
        return kCheckHelp;
    // Serves --help given without a verb. A new verb that gets no case above also lands here and
    // shows the program's help, and because of this default the compiler's usual switch warning
    // does not point it out.
    default:
        return kProgramHelp;
    }
}

const char* VersionText()
{
    // PCXCONV_VERSION must expand to a string literal, quotes included, because it is joined to
    // its neighbours at compile time; a bare number would not compile. The newline is part of the
    // text, so the caller need not add one.
    return "pcxconv " PCXCONV_VERSION "\n";
}
