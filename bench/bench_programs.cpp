/*
 * Helps the whole-program benchmarks find their programs, quote shell words and write input files.
 */
#include "bench_programs.h"

#include <limits.h>
#include <stdio.h>
#include <unistd.h>

std::string ProgramBeside(const char* name)
{
    char path[PATH_MAX] = {0};
    // No terminator is added, so the length bounds the string; on failure the bare name is
    // returned.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    const std::string self(path, length > 0 ? static_cast<size_t>(length) : 0);
    return self.substr(0, self.find_last_of('/') + 1) + name;
}

std::string ShellQuote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Closing flushes buffered bytes, so its result counts too.
    return fclose(out) == 0 && written;
}
