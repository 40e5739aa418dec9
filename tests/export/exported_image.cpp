/*
 * Runs generated host images through the export and keeps, beside the resulting file, the colours
 * the host's picture stands for. ExportCases lists the depths and widths, and ExportThroughFilter
 * turns one case into rows, a palette and a run. The expected colours come from the host's rows
 * and palette, not from the file, so an encoding mistake cannot slip into them.
 */
#include "exported_image.h"

#include "test_host.h"

std::string ExportCase::Name() const
{
    std::string name = std::to_string(bitsPerPixel) + "bit_w" + std::to_string(width);
    if (bitsPerPixel == 1) {
        name += whiteFirst ? "_white_first" : "_black_first";
    }
    return name;
}

std::vector<ExportCase> ExportCases()
{
    std::vector<ExportCase> cases;
    for (int32_t depth : {1, 4, 8, 24}) {
        for (int32_t width : {1, 2, 3, 7, 8, 9, 16, 17, 640, 641}) {
            cases.push_back({depth, width, false});
            if (depth == 1) {
                cases.push_back({depth, width, true});
            }
        }
    }
    return cases;
}

ExportedImage ExportThroughFilter(const ExportCase& what)
{
    ExportedImage image;
    image.what = what;
    image.height = what.width >= 600 ? 4 : 6;
    // The last argument is distinct for each depth and width, such as 1640 for 1 bit at 640
    // pixels; both colour orders of a 1-bit width get the same one.
    image.rows = PatternRows(what.width, image.height, what.bitsPerPixel,
                             static_cast<uint32_t>(what.bitsPerPixel * 1000 + what.width));
    switch (what.bitsPerPixel) {
    case 1:
        image.palette = what.whiteFirst ? PaletteBytes({{255, 255, 255}, {0, 0, 0}})
                                        : PaletteBytes({{0, 0, 0}, {255, 255, 255}});
        image.paletteSize = 2;
        break;
    case 4:
        image.palette = DistinctPalette(16);
        image.paletteSize = 16;
        break;
    case 8:
        image.palette = DistinctPalette(256);
        image.paletteSize = 256;
        break;
    // 24-bit images keep an empty palette and a size of 0.
    default:
        break;
    }
    TestHost host;
    host.SetExportImage(what.width, image.height, what.bitsPerPixel, image.rows);
    UsePalette(host, image.palette, image.paletteSize);
    host.record.XResolution = 11811023;  // 300 dpi
    host.record.YResolution = 3937007;   // 100 dpi
    image.exportResult = host.Run(FLTCMD_EXPORT);
    image.file = host.output;
    image.colours = ColoursOf(image.rows, what.width, what.bitsPerPixel,
                              image.palette.empty() ? nullptr : image.palette.data(),
                              image.paletteSize);
    return image;
}
