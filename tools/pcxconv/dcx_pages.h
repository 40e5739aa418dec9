// Importing the pages of a DCX file: each page goes to the filter as an
// input of its own; pages the table cannot place are told, the others
// still converted.
#ifndef PCXCONV_DCX_PAGES_H
#define PCXCONV_DCX_PAGES_H

#include <string>

#include "command_line.h"
#include "dcx_container.h"
#include "filter_loader.h"
#include "input_file.h"

// Opens `path` for a verb that reads PCX and DCX files: a stream is read
// no further than its header lets a PCX file be. True, with the table, for
// a DCX file; a PCX file is refused when --page asks for a page past its one.
bool OpenPcxOrDcxFile(const CommandLine& line, const std::string& path, InputFile* input,
                      DcxTable* table);
// "out.png" and page 2: "out-2.png".
std::string PageOutputPath(const std::string& path, int page);
// Throws when any page failed or the table has a problem, after every
// page that could be converted was.
void ImportDcxPages(const CommandLine& line, const LoadedFilter& filter, InputFile* input,
                    const DcxTable& table, const std::string& outputPath, bool oneLine);

#endif
