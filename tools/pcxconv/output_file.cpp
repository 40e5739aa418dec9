#include "output_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "command_failure.h"

namespace {

const size_t kBufferBytes = 1 << 20;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a new file would get, or those of the file it replaces.
mode_t FinalMode(const std::string& path)
{
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        return existing.st_mode & 07777;
    }
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile()
{
    DiscardOutputFile(this);
}

void CheckOutputPath(const std::string& path)
{
    if (path == "-") {
        return;
    }
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        Fail(path + ": is a directory");
    }
}

void OpenOutputFile(const std::string& path, OutputFile* output)
{
    output->path = path;
    if (path == "-") {
        output->name = "standard output";
        output->file = stdout;
        // Standard output outlives this object: its buffer lives as long.
        static char standardOutputBuffer[kBufferBytes];
        setvbuf(stdout, standardOutputBuffer, _IOFBF, sizeof(standardOutputBuffer));
        return;
    }
    CheckOutputPath(path);
    output->name = path;
    const std::string folder = FolderOf(path);
    std::string pattern = folder + "/." + BaseNameOf(path) + ".pcxconv-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        Fail(path + ": cannot create a file in " + folder + ": " + strerror(errno));
    }
    output->temporaryPath = name.data();
    fchmod(descriptor, FinalMode(path));
    output->file = fdopen(descriptor, "wb");
    if (output->file == nullptr) {
        const int reason = errno;
        close(descriptor);
        unlink(output->temporaryPath.c_str());
        output->temporaryPath.clear();
        Fail(path + ": cannot write: " + strerror(reason));
    }
    output->buffer.reset(new char[kBufferBytes]);
    setvbuf(output->file, output->buffer.get(), _IOFBF, kBufferBytes);
}

bool WriteOutput(OutputFile* output, const void* data, size_t count)
{
    if (output->writeErrno != 0) {
        return false;
    }
    if (fwrite(data, 1, count, output->file) != count) {
        output->writeErrno = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool RestartOutputFile(OutputFile* output, int64_t offset)
{
    if (output->file == nullptr || output->temporaryPath.empty()) {
        return false;
    }
    if ((fflush(output->file) != 0 || ftruncate(fileno(output->file), offset) != 0 ||
         fseeko(output->file, offset, SEEK_SET) != 0) &&
        output->writeErrno == 0) {
        output->writeErrno = errno != 0 ? errno : EIO;
    }
    return true;
}

void CommitOutputFile(OutputFile* output)
{
    if (output->file == nullptr) {
        return;
    }
    if (fflush(output->file) != 0 && output->writeErrno == 0) {
        output->writeErrno = errno;
    }
    if (output->temporaryPath.empty()) {
        output->file = nullptr;  // standard output stays open for the runtime
        if (output->writeErrno != 0) {
            Fail(OutputErrorText(*output));
        }
        return;
    }
    if (fclose(output->file) != 0 && output->writeErrno == 0) {
        output->writeErrno = errno;
    }
    output->file = nullptr;
    if (output->writeErrno != 0) {
        const std::string message = OutputErrorText(*output);
        DiscardOutputFile(output);
        Fail(message);
    }
    if (rename(output->temporaryPath.c_str(), output->path.c_str()) != 0) {
        const std::string message =
            output->path + ": cannot put the file in place: " + strerror(errno);
        DiscardOutputFile(output);
        Fail(message);
    }
    output->temporaryPath.clear();
}

void DiscardOutputFile(OutputFile* output)
{
    if (output->file != nullptr && !output->temporaryPath.empty()) {
        fclose(output->file);
    }
    output->file = nullptr;
    if (!output->temporaryPath.empty()) {
        unlink(output->temporaryPath.c_str());
        output->temporaryPath.clear();
    }
}

std::string OutputErrorText(const OutputFile& output)
{
    return output.name + ": cannot write: " +
           strerror(output.writeErrno != 0 ? output.writeErrno : EIO);
}
