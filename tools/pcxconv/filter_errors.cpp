/*
 * Turns the filter's numeric codes into the parts of a one-line message. The caller picks the
 * import or the export wording and hands it to FailWithFilterCode, which adds the tag and ends the
 * command. The two wordings are separate because a code's sense depends on the direction:
 * FLTERR_FORMAT is a missing palette when reading and an unsupported depth when writing.
 */
#include "filter_errors.h"

#include "command_failure.h"
#include "fltclipdata.h"

const char* FilterErrorName(int32_t code)
{
    switch (code) {
    case FLTERR_NOMEMORY:
        return "FLTERR_NOMEMORY";
    case FLTERR_READ:
        return "FLTERR_READ";
    case FLTERR_CALLBACK:
        return "FLTERR_CALLBACK";
    case FLTERR_FORMAT:
        return "FLTERR_FORMAT";
    case FLTERR_BADFILE:
        return "FLTERR_BADFILE";
    case FLTERR_TOOMANYCOLORS:
        return "FLTERR_TOOMANYCOLORS";
    case FLTERR_HOST:
        return "FLTERR_HOST";
    default:
        // FilterErrorTag relies on nullptr to switch to its numeric form. Test for it before
        // building a std::string from the result.
        return nullptr;
    }
}

std::string FilterErrorTag(int32_t code)
{
    const char* name = FilterErrorName(code);
    if (name == nullptr) {
        return "(error code " + std::to_string(code) + ")";
    }
    return "(" + std::string(name) + " " + std::to_string(code) + ")";
}

std::string ImportErrorText(int32_t code)
{
    switch (code) {
    case FLTERR_BADFILE:
        return "not a PCX file";
    case FLTERR_READ:
        return "the file could not be read to its end";
    case FLTERR_FORMAT:
        return "the 256-colour palette at the end of the file is missing";
    case FLTERR_NOMEMORY:
        return "not enough memory for the image";
    case FLTERR_CALLBACK:
        return "the conversion was stopped";
    default:
        return "the filter could not read the file";
    }
}

std::string ExportErrorText(int32_t code)
{
    switch (code) {
    case FLTERR_FORMAT:
        return "the filter cannot write an image of this depth";
    case FLTERR_TOOMANYCOLORS:
        return "too many colours for a 256-colour PCX file";
    case FLTERR_NOMEMORY:
        return "not enough memory for the image";
    case FLTERR_CALLBACK:
        return "the conversion was stopped";
    default:
        return "the filter could not write the file";
    }
}

void FailWithFilterCode(const std::string& subject, const std::string& codeText, int32_t code)
{
    // Tested before the message is put together, since 0 would come out as "(error code 0)". The
    // subject and codeText are dropped in this case.
    if (code == 0) {
        Fail("the filter did not run: it could not get its language resource module "
             "(UiLangRes beside its TskUtl library)");
    }
    Fail(subject + ": " + codeText + " " + FilterErrorTag(code));
}
