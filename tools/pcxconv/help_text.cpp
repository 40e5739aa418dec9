#include "help_text.h"

namespace {

const char kProgramHelp[] =
    "Usage: pcxconv [--filter PATH] [--quiet] VERB ARGUMENTS...\n"
    "\n"
    "Converts between PCX and PNG or netpbm images through the PCX filter\n"
    "library, driving it the way a host application does.\n"
    "\n"
    "Verbs:\n"
    "  info FILE.pcx              describe a PCX file\n"
    "  import FILE.pcx OUT        read a PCX file into PNG, PPM, PGM, PBM or PAM\n"
    "  export IN OUT.pcx          write a PNG or netpbm image as a PCX file\n"
    "\n"
    "Options for every verb:\n"
    "  --filter PATH   the filter library to load (default: libpcxflt.so beside\n"
    "                  this program)\n"
    "  --quiet, -q     no progress bar\n"
    "  --help, -h      this help, or a verb's help after the verb\n"
    "  --version       the program's version\n"
    "\n"
    "'-' in place of an input file reads standard input; in place of an output\n"
    "file it writes standard output.\n"
    "\n"
    "Exit status: 0 done, 1 the conversion failed or was refused, 2 the command\n"
    "line is wrong, 130 interrupted.\n"
    "\n"
    "Examples:\n"
    "  pcxconv info picture.pcx\n"
    "  pcxconv import picture.pcx picture.png\n"
    "  pcxconv import picture.pcx - | pamscale 0.5 | pnmtopng > small.png\n"
    "  pcxconv export photo.png photo.pcx --depth auto\n";

const char kInfoHelp[] =
    "Usage: pcxconv info FILE.pcx [--json]\n"
    "\n"
    "Prints the description the filter gives of a PCX file, one 'name: value'\n"
    "a line: width, height, bits per pixel of the image, bits per pixel of the\n"
    "file itself, palette size, horizontal and vertical resolution in dots per\n"
    "inch, and the compression.\n"
    "\n"
    "  --json   one JSON object instead\n";

const char kImportHelp[] =
    "Usage: pcxconv import FILE.pcx OUT [--region LEFT,TOP,RIGHT,BOTTOM]\n"
    "                                   [--scale WIDTHxHEIGHT] [--format png|pnm]\n"
    "                                   [--png-compression fast|default|best]\n"
    "\n"
    "Reads a PCX file through the filter and writes it as PNG or as a netpbm\n"
    "image. Palette images become palette PNGs of the same depth (1, 2, 4 or 8\n"
    "bits) with their palette; true colour becomes RGB. The resolution goes into\n"
    "the PNG's pHYs chunk.\n"
    "\n"
    "The output format follows OUT's extension: .png; .ppm or .pnm (PPM); .pgm\n"
    "and .pbm (for a palette of greys, or of black and white); .pam. Standard\n"
    "output ('-') gets PPM.\n"
    "\n"
    "  --region L,T,R,B   only this rectangle, in pixels, right and bottom\n"
    "                     inclusive (0,0 is the top left pixel)\n"
    "  --scale WxH        the whole image resampled to W x H pixels (nearest\n"
    "                     neighbour)\n"
    "  --format png|pnm   the output format where OUT's name does not tell it\n"
    "  --png-compression fast|default|best\n"
    "                     how hard to pack a PNG: default gives files about the\n"
    "                     size of libpng's defaults in a fraction of the time;\n"
    "                     fast is faster and larger, best smaller and far slower\n";

const char kExportHelp[] =
    "Usage: pcxconv export IN OUT.pcx [--depth auto|1|4|8|24]\n"
    "\n"
    "Writes a PNG image (palette, grey or RGB, with or without alpha, 1 to 16\n"
    "bits) or a netpbm image (PBM, PGM, PPM, PAM) as a run-length encoded PCX\n"
    "file through the filter. The input's format is recognised by its content.\n"
    "Alpha is laid on white and 16-bit samples are reduced to 8 bits; the PNG's\n"
    "pHYs becomes the file's resolution.\n"
    "\n"
    "  --depth auto   the smallest depth that keeps every colour (the default):\n"
    "                 1 bit for black and white, 4 bits for up to 16 colours,\n"
    "                 8 bits for up to 256, else 24\n"
    "  --depth N      exactly N bits per pixel; refused when the image has more\n"
    "                 colours than N bits hold (1 bit holds only black and white)\n";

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
    default:
        return kProgramHelp;
    }
}

const char* VersionText()
{
    return "pcxconv " PCXCONV_VERSION "\n";
}
