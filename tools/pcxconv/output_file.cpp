/*
 * Writes an output so that a regular file appears under its name only when complete: the data goes
 * to a temporary file in the same folder, which CommitOutputFile renames into place. Standard
 * output and existing devices, FIFOs and sockets are written directly. OpenOutputFile comes first,
 * then WriteOutput, then CommitOutputFile; an output destroyed without a commit is discarded with
 * its temporary file. The first write error is kept in writeErrno, stops later writes and makes
 * the commit fail.
 */
#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

#include "cancel_signal.h"
#include "command_failure.h"

namespace {

const size_t kBufferBytes = 1 << 20;
// As the system's own limit on links followed in one path.
const int kMostLinksFollowed = 40;

// "a.pcx" gives ".", "/a.pcx" gives "/" and "x/y/a.pcx" gives "x/y". The temporary file goes into
// this folder because rename cannot cross file systems.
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

// The name a symbolic link finally points to, link by link, so that a
// dangling link gives the file to create. Anything else is itself.
std::string FollowLinks(const std::string& given)
{
    std::string path = given;
    for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
        struct stat info;
        // A name that does not exist ends the search too: it is the file to create.
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        // st_size is normally the length of the target, but some file systems, such as /proc,
        // report 0 for links. PATH_MAX is used then.
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0) {
            Fail(given + ": cannot read the link: " + strerror(errno));
        }
        const std::string to(target.data(), static_cast<size_t>(length));
        // A relative target counts from the folder of the link, not from the working directory:
        // "out/latest" pointing to "../b.pcx" becomes "out/../b.pcx".
        path = !to.empty() && to[0] == '/' ? to : FolderOf(path) + "/" + to;
    }
    Fail(given + ": " + strerror(ELOOP));
}

mode_t ProcessUmask()
{
    // Read once: umask can only be read by setting it.
    static const mode_t mask = [] {
        // The mask belongs to the whole process, so it is put back at once.
        const mode_t value = umask(0);
        umask(value);
        return value;
    }();
    return mask;
}

// A socket is written to as a client of whoever listens there.
int ConnectToSocket(const std::string& path)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero, which the memset above has already put
    // there.
    if (path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(address.sun_path, path.c_str(), path.size());
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return -1;
    }
    if (connect(descriptor, reinterpret_cast<const struct sockaddr*>(&address), sizeof(address)) != 0) {
        const int reason = errno;
        close(descriptor);
        errno = reason;
        return -1;
    }
    return descriptor;
}

// Takes over the descriptor: it is closed here if no stream can be made of it, and by fclose
// otherwise. The buffer must outlive the stream.
void UseDescriptor(OutputFile* output, int descriptor)
{
    output->file = fdopen(descriptor, "wb");
    if (output->file == nullptr) {
        const int reason = errno;
        close(descriptor);
        Fail(output->name + ": cannot write: " + strerror(reason));
    }
    output->buffer.reset(new char[kBufferBytes]);
    setvbuf(output->file, output->buffer.get(), _IOFBF, kBufferBytes);
}

// An existing device, FIFO or socket: written where it is. Opening a FIFO
// waits for its reader; a signal ends the wait.
void OpenDirectly(OutputFile* output, const struct stat& info)
{
    // A socket cannot be opened with open, only connected to.
    const int descriptor = S_ISSOCK(info.st_mode)
                               ? ConnectToSocket(output->path)
                               : open(output->path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        if (errno == EINTR && CancelRequested()) {
            FailCancelled();
        }
        Fail(output->name + ": cannot write: " + strerror(errno));
    }
    UseDescriptor(output, descriptor);
}

void OpenTemporary(OutputFile* output, const struct stat* replaced)
{
    const std::string folder = FolderOf(output->path);
    // For "out/a.pcx" this gives "out/.a.pcx.pcxconv-XXXXXX".
    const std::string pattern = folder + "/." + BaseNameOf(output->path) + ".pcxconv-XXXXXX";
    if (pattern.size() >= kTemporaryPathBytes) {
        Fail(output->name + ": " + strerror(ENAMETOOLONG));
    }
    // The signal handlers know the name before the file exists.
    char* name = ClaimTemporaryPath();
    if (name == nullptr) {
        Fail(output->name + ": too many outputs open at once");
    }
    memcpy(name, pattern.c_str(), pattern.size() + 1);
    // The final name is written straight into the claimed slot.
    const int descriptor = mkostemp(name, O_CLOEXEC);
    if (descriptor < 0) {
        const int reason = errno;
        ReleaseTemporaryPath(name);
        Fail(output->name + ": cannot create a file in " + folder + ": " + strerror(reason));
    }
    // Set before anything below can fail, so that discarding the output also removes the file and
    // frees the slot.
    output->temporarySlot = name;
    output->temporaryPath = name;
    if (replaced != nullptr) {
        // The file it replaces keeps its owner where this user may give it,
        // and its permissions, without set-user-ID and set-group-ID.
        if ((replaced->st_uid != geteuid() || replaced->st_gid != getegid()) &&
            fchown(descriptor, replaced->st_uid, replaced->st_gid) != 0) {
            // Giving the file to another owner usually needs privileges, so the group alone is
            // tried next; -1 leaves the owner as it is. A failure here is accepted.
            const int ignored = fchown(descriptor, static_cast<uid_t>(-1), replaced->st_gid);
            (void)ignored;
        }
        // The mask keeps the sticky bit and the permissions: 04755 becomes 0755.
        fchmod(descriptor, replaced->st_mode & 01777);
    } else {
        // mkostemp creates files with mode 0600. This gives a new file the mode an ordinary create
        // would: 0644 under a umask of 022.
        fchmod(descriptor, 0666 & ~ProcessUmask());
    }
    UseDescriptor(output, descriptor);
}

// Device and inode together identify a file, so hard links and other spellings of its path are
// recognised as well.
bool SameFile(const struct stat& a, const InputFile& input)
{
    return input.identified && a.st_dev == input.device && a.st_ino == input.inode;
}

// A pipe holds 64 KiB unless told otherwise: a writer with a MiB to hand
// over would wait for the reader sixteen times a buffer. A pipe as large as
// the buffer takes it in one go (as far as the system allows; a failure
// leaves the pipe as it was).
void WidenPipe(int descriptor)
{
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode)) {
        fcntl(descriptor, F_SETPIPE_SZ, static_cast<int>(kBufferBytes));
    }
}

}  // namespace

OutputFile::~OutputFile()
{
    DiscardOutputFile(this);
}

void CheckOutputPath(const std::string& path)
{
    struct stat existing;
    if (path != "-" && stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        Fail(path + ": is a directory");
    }
}

void CheckOutputPath(const std::string& path, const InputFile& input)
{
    struct stat existing;
    if (path == "-") {
        // Catches a shell redirection of standard output to the file being read.
        if (fstat(STDOUT_FILENO, &existing) == 0 && SameFile(existing, input)) {
            Fail("standard output: is the input file");
        }
        return;
    }
    // What cannot be found cannot be the input either. stat follows links, so a link to the input
    // is caught below.
    if (stat(path.c_str(), &existing) != 0) {
        return;
    }
    if (S_ISDIR(existing.st_mode)) {
        Fail(path + ": is a directory");
    }
    if (SameFile(existing, input)) {
        Fail(path + ": is the input file");
    }
}

// True where OpenOutputFile would use a temporary file, the only kind of output RestartOutputFile
// can cut back. A name that does not exist yet counts as one.
bool OutputCanBeRewritten(const std::string& path)
{
    if (path == "-") {
        return false;
    }
    struct stat existing;
    return stat(FollowLinks(path).c_str(), &existing) != 0 || S_ISREG(existing.st_mode);
}

void OpenOutputFile(const std::string& path, OutputFile* output)
{
    output->name = path;
    if (path == "-") {
        output->path = path;
        output->name = "standard output";
        output->file = stdout;
        // Standard output outlives this object: its buffer lives as long.
        static char standardOutputBuffer[kBufferBytes];
        setvbuf(stdout, standardOutputBuffer, _IOFBF, sizeof(standardOutputBuffer));
        WidenPipe(STDOUT_FILENO);
        return;
    }
    // Renaming onto a link would replace the link itself. With the links followed first, it stays
    // and the file behind it is replaced.
    output->path = FollowLinks(path);
    struct stat existing;
    if (stat(output->path.c_str(), &existing) != 0) {
        OpenTemporary(output, nullptr);
        return;
    }
    if (S_ISDIR(existing.st_mode)) {
        Fail(path + ": is a directory");
    }
    if (!S_ISREG(existing.st_mode)) {
        OpenDirectly(output, existing);
        return;
    }
    OpenTemporary(output, &existing);
}

bool WriteOutput(OutputFile* output, const void* data, size_t count)
{
    // After one failure nothing more is written. Since data is buffered, an error may belong to
    // bytes handed over by an earlier call.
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
    // Flushed first, or bytes still in the buffer would reach the file after the cut. True means
    // only that this output can be rewritten: an error in these steps is kept in writeErrno and
    // surfaces at the commit.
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
    if (output->file == stdout) {
        output->file = nullptr;  // standard output stays open for the runtime
        if (output->writeErrno != 0) {
            Fail(OutputErrorText(*output));
        }
        return;
    }
    // Closing can still report a write error, so it is checked before the rename. `file` is then
    // cleared, which keeps DiscardOutputFile from closing it again.
    if (fclose(output->file) != 0 && output->writeErrno == 0) {
        output->writeErrno = errno;
    }
    output->file = nullptr;
    if (output->writeErrno != 0) {
        const std::string message = OutputErrorText(*output);
        DiscardOutputFile(output);
        Fail(message);
    }
    if (output->temporaryPath.empty()) {
        return;  // written directly
    }
    // The rename replaces an existing file in one step: whoever opens the name gets the old
    // contents or the complete new ones.
    if (rename(output->temporaryPath.c_str(), output->path.c_str()) != 0) {
        const std::string message =
            output->name + ": cannot put the file in place: " + strerror(errno);
        DiscardOutputFile(output);
        Fail(message);
    }
    // Cleared so that the destructor does not try to unlink a file already renamed. The slot is
    // freed only now, because until the rename a signal handler still needed the name.
    output->temporaryPath.clear();
    ReleaseTemporaryPath(output->temporarySlot);
    output->temporarySlot = nullptr;
}

// Each step clears what it has dealt with, so a second call, such as the destructor's after a
// failed commit, does nothing. Directly written outputs are only closed, and standard output is
// left open.
void DiscardOutputFile(OutputFile* output)
{
    if (output->file != nullptr && output->file != stdout) {
        fclose(output->file);
    }
    output->file = nullptr;
    if (!output->temporaryPath.empty()) {
        unlink(output->temporaryPath.c_str());
        output->temporaryPath.clear();
    }
    if (output->temporarySlot != nullptr) {
        ReleaseTemporaryPath(output->temporarySlot);
        output->temporarySlot = nullptr;
    }
}

std::string OutputErrorText(const OutputFile& output)
{
    return output.name + ": cannot write: " +
           strerror(output.writeErrno != 0 ? output.writeErrno : EIO);
}
