// A query can succeed and still leave a code in ErrorCode: the file opened,
// but its 256-colour palette was missing or unreadable, so its colours are
// black. The host tells the user and goes on.
#ifndef PCXCONV_QUERY_WARNING_H
#define PCXCONV_QUERY_WARNING_H

#include <stdint.h>

#include <string>

void WarnAboutQueryCode(const std::string& name, int32_t code);

#endif
