/*
 * Builds the literal in one pass over the bytes, passing those from 0x80 up unchanged, so UTF-8
 * text stays UTF-8.
 */
#include "json_text.h"

#include <stdio.h>

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters below.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (u < 0x20) {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\u%04x", u);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}
