// Text as a JSON string, for the verbs' --json output.
#ifndef PCXCONV_JSON_TEXT_H
#define PCXCONV_JSON_TEXT_H

#include <string>

// The text quoted, with quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& text);

#endif
