// Loads pcxflt.dll beside this program with this folder's own QGDFLT.dll,
// TskUtl.dll and UiLangRes.dll, and checks what any host may rely on.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "host_declarations.h"

namespace {

// The calling convention has to match the library's export: under __stdcall the called function
// clears the arguments from the stack.
typedef int32_t(__stdcall* FilterEntryProc)(int32_t command, FLTCLIPDATA* record);

int g_passed = 0;
int g_failed = 0;

// A failed check is counted and printed but does not stop the run, so one run shows every failure.
void Check(bool ok, const std::string& what)
{
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        printf("FAILED: %s\n", what.c_str());
    }
}

int32_t Get32(const FLTCLIPDATA& record, int offset)
{
    int32_t value;
    memcpy(&value, record.Bytes + offset, 4);
    return value;
}

// Copies four bytes, the size of a pointer in a 32-bit build, which the record's offsets are laid
// out for.
void PutPointer(FLTCLIPDATA& record, int offset, void* pointer)
{
    memcpy(record.Bytes + offset, &pointer, 4);
}

// The input file of the record being served.
std::vector<uint8_t> g_file;
// Read and Seek share this position and ignore the record they are given, so only one file is
// served at a time. It must be set to 0 whenever g_file is replaced.
size_t g_position = 0;

int32_t __stdcall Read(FLTCLIPDATA*, void* buffer, int32_t count)
{
    size_t n = g_file.size() - g_position;
    if (n > static_cast<size_t>(count)) {
        n = static_cast<size_t>(count);
    }
    // At the end of the file fewer bytes are copied than asked for, down to none, and the returned
    // count tells the caller.
    memcpy(buffer, g_file.data() + g_position, n);
    g_position += n;
    return static_cast<int32_t>(n);
}

// Origin 0 counts from the start, 1 from the current position and any other value from the end. A
// target before the start returns -1 and leaves the position alone.
int32_t __stdcall Seek(FLTCLIPDATA*, int32_t offset, int32_t origin)
{
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(g_position)
                                                        : static_cast<int64_t>(g_file.size());
    const int64_t target = base + offset;
    if (target < 0) {
        return -1;
    }
    g_position = static_cast<size_t>(target);
    return static_cast<int32_t>(target);
}

// A 4 x 2 one-bit image; encoding byte as given.
std::vector<uint8_t> SmallPcx(uint8_t encoding)
{
    // The header stores the last column and row, so 3 and 1 mean a width of 4 and a height of 2.
    std::vector<uint8_t> file(128, 0);
    file[0] = 10;
    file[1] = 5;
    file[2] = encoding;
    file[3] = 1;
    file[8] = 3;   // Xmax
    file[10] = 1;  // Ymax
    file[65] = 1;
    file[66] = 2;  // bytes per line
    // Two lines of two bytes each when stored plain. The same bytes serve for encoding 1, where
    // 0xF0 would start a run of 48; the checks in main look at no pixels.
    for (uint8_t coded : {0xF0, 0x00, 0x0F, 0x00}) {
        file.push_back(coded);
    }
    return file;
}

// Keeps the low byte of each character, enough for the plain English texts compared here. A null
// text gives an empty string.
std::string Narrow(const WCHAR* text)
{
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text) {
        narrow.push_back(static_cast<char>(*text));
    }
    return narrow;
}

// Clears the text pointer without freeing it, so a record in use has to be released first.
void NewRecord(FLTCLIPDATA& record)
{
    memset(record.Bytes, 0, sizeof(record.Bytes));
    // Host bytes the filter must never touch: a pattern everywhere but its fields.
    for (int i = 448; i < kHostTextOffset; ++i) {
        record.Bytes[i] = static_cast<uint8_t>(i * 7);
    }
    PutPointer(record, 440, reinterpret_cast<void*>(&Read));
    PutPointer(record, 428, reinterpret_cast<void*>(&Seek));
}

bool HostBytesIntact(const FLTCLIPDATA& record)
{
    // Stops at kHostTextOffset because the pointer stored there rightly changes when the filter
    // sets a text.
    for (int i = 448; i < kHostTextOffset; ++i) {
        if (record.Bytes[i] != static_cast<uint8_t>(i * 7)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main()
{
    // Set before the first command, so that the filter's first request for the module fails.
    ContractSetLanguageModuleAvailable(0);
    HMODULE filter = LoadLibraryA("pcxflt.dll");
    Check(filter != nullptr, "pcxflt.dll loads");
    if (filter == nullptr) {
        printf("%d passed, %d failed\n", g_passed, g_failed);
        return 1;
    }
    FilterEntryProc entry =
        reinterpret_cast<FilterEntryProc>(reinterpret_cast<void*>(GetProcAddress(filter, MAKEINTRESOURCEA(1))));
    Check(entry != nullptr && entry == reinterpret_cast<FilterEntryProc>(reinterpret_cast<void*>(
                                           GetProcAddress(filter, "FilterEntry"))),
          "FilterEntry is ordinal 1");

    static FLTCLIPDATA record;
    NewRecord(record);
    g_file = SmallPcx(1);
    g_position = 0;
    static FLTCLIPDATA before;
    memcpy(&before, &record, sizeof(record));
    for (int32_t command : {1, 2, 3, 4, 6}) {
        Check(entry(command, &record) == 0, "0 without a language module, command " + std::to_string(command));
    }
    // Covers all 1024 bytes, the host's part and its text pointer included.
    Check(memcmp(&before, &record, sizeof(record)) == 0, "record untouched without a language module");

    ContractSetLanguageModuleAvailable(1);
    for (int32_t command : {0, 4, 5, 7, 8, 9, 10, 11, -1}) {
        Check(entry(command, &record) == 1, "1 for command " + std::to_string(command));
    }
    Check(memcmp(&before, &record, sizeof(record)) == 0, "commands that do nothing leave the record");

    Check(entry(3, &record) == 1, "query of an RLE file");
    Check(Get32(record, 24) == 4 && Get32(record, 28) == 2, "width and height at 24 and 28");
    Check(Get32(record, 32) == 1 && Get32(record, 128) == 2, "depth 1 with two palette entries");
    // Two rows of 4 bytes each, although the file itself has only 2 bytes a line.
    Check(Get32(record, 136) == 8, "image size at 136");
    Check(Get32(record, 140) != 0 && Get32(record, 132) != 0, "state and palette attached");
    Check(Narrow(record.GetCompressionType()) == "Packed runs", "the host's own text for RLE");
    Check(HostBytesIntact(record), "host bytes untouched by the query");
    Check(entry(6, &record) == 1, "release");
    Check(Get32(record, 140) == 0 && Get32(record, 132) == 0, "release nulls FilterData and Palette");
    Check(record.GetCompressionType() == nullptr, "release clears the text");

    NewRecord(record);
    g_file = SmallPcx(0);
    g_position = 0;
    Check(entry(3, &record) == 1, "query of an unencoded file");
    Check(Narrow(record.GetCompressionType()) == "Stored plain", "the host's own text for no encoding");
    Check(entry(6, &record) == 1 && Get32(record, 140) == 0, "second release");
    // The pointers are already null here, so a release must cope with having nothing to free.
    Check(entry(6, &record) == 1, "release with nothing attached");
    Check(HostBytesIntact(record), "host bytes untouched");

    FreeLibrary(filter);
    printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
