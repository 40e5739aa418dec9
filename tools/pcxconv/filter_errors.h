// The filter's error codes in words, for one-line messages such as
// "not a PCX file (FLTERR_BADFILE 26486)".
#ifndef PCXCONV_FILTER_ERRORS_H
#define PCXCONV_FILTER_ERRORS_H

#include <stdint.h>

#include <string>

// "FLTERR_BADFILE", or nullptr for a code the filter does not define.
const char* FilterErrorName(int32_t code);
// "(FLTERR_BADFILE 26486)"; "(error code 123)" for an unknown code.
std::string FilterErrorTag(int32_t code);
// What the code means when a PCX file is being read.
std::string ImportErrorText(int32_t code);
// What the code means when a PCX file is being written.
std::string ExportErrorText(int32_t code);
// Ends the command with "SUBJECT: TEXT (FLTERR_... N)"; a code of 0 means
// the filter did not run at all.
[[noreturn]] void FailWithFilterCode(const std::string& subject, const std::string& codeText,
                                     int32_t code);

#endif
