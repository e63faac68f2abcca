// output_file.cpp - a temporary file beside the target, renamed over it.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "image.h"

namespace pictool {
namespace {

constexpr size_t kLongestBaseName = 200;  // leaves room for ".NAME.XXXXXX" within NAME_MAX
constexpr int kMostLinks = 40;            // links followed in a row, as the kernel follows them

std::string Reason() { return std::strerror(errno); }

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, kLongestBaseName);
}

// The file at the end of a chain of symbolic links, whether it exists or
// not, or the path itself. Returns "" with errno ELOOP for a chain too long.
std::string LinkEnd(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        char name[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), name, sizeof name);
        if (length < 0 || size_t(length) >= sizeof name) return current;  // no link (or one open fails on)
        const std::string next(name, size_t(length));
        current = next.starts_with('/') ? next : FolderOf(current) + "/" + next;
    }
    errno = ELOOP;
    return "";
}

mode_t CreatedFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Makes the rename itself durable; a folder that cannot be synced is no
// reason to fail once the file is in place.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The temporary files open now, for the signal handlers: a slot is live
// while its file exists. Fixed storage, so that a handler reads it without
// allocating or locking.
struct PendingTemporary {
    char path[PATH_MAX];
    std::atomic<bool> live{false};
};
constexpr int kPendingSlots = 4;
PendingTemporary pendingTemporaries[kPendingSlots];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporariesAndStop(int signal) {
    for (PendingTemporary& pending : pendingTemporaries)
        if (pending.live.load()) unlink(pending.path);
    // SA_RESETHAND has put back the default action: the signal ends the
    // process as it would have without this handler.
    raise(signal);
}

// Installs the handlers for signals that have their default action (one
// ignored, as under nohup, stays ignored).
void InstallCleanupHandlers() {
    for (const int signal : kCleanupSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndStop;
        sigemptyset(&action.sa_mask);
        for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

// Registers a temporary file for the handlers; -1 when every slot is taken
// (the file then stays after a signal, as it would without handlers).
int AddPending(const std::string& path) {
    InstallCleanupHandlers();
    if (path.size() >= PATH_MAX) return -1;
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        PendingTemporary& pending = pendingTemporaries[slot];
        if (pending.live.load()) continue;
        std::memcpy(pending.path, path.c_str(), path.size() + 1);
        pending.live.store(true);
        return slot;
    }
    return -1;
}

void DropPending(int slot) {
    if (slot >= 0) pendingTemporaries[slot].live.store(false);
}

// Gives a new file the owner and group of the one it replaces, as far as
// the caller may set them: the owner needs root, the group one the caller
// belongs to. Otherwise the file stays the caller's, as any file it makes.
void KeepOwnerAndGroup(int fd, const struct stat& existing) {
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0 && fchown(fd, uid_t(-1), existing.st_gid) != 0) {
        // neither could be set: the file stays the caller's
    }
}

}  // namespace

const char* const kOutputFileHelp =
    "An output file is written whole or not at all: into a temporary file\n"
    "beside it, renamed over it when complete, removed on a failure or an\n"
    "interrupt. It is opened only once there is something to write, and\n"
    "replaced only where the shell's > could write it. A writable file in a\n"
    "folder you cannot write is written in place, as > writes it: such a\n"
    "write is not atomic, and a failure part-way leaves the file cut short.\n";

OutputFile::OutputFile(const std::string& path) : target_(path) {}

OutputFile::~OutputFile() {
    if (fd_ >= 0 && way_ != Way::StandardOutput) close(fd_);
    if (!committed_ && way_ == Way::Temporary) unlink(temporary_.c_str());
    DropPending(pendingSlot_);
}

std::string OutputFile::Failure(const char* verb, const std::string& reason) const {
    const std::string name = way_ == Way::StandardOutput ? "standard output" : "'" + target_ + "'";
    return std::string("cannot ") + verb + " " + name + ": " + reason;
}

void OutputFile::UseTemporary(int fd, std::string name) {
    fd_ = fd;
    temporary_ = std::move(name);
    way_ = Way::Temporary;
    pendingSlot_ = AddPending(temporary_);
}

void OutputFile::Open() {
    if (target_ == "-") {
        way_ = Way::StandardOutput;
        fd_ = STDOUT_FILENO;
        return;
    }
    final_ = LinkEnd(target_);
    if (final_.empty()) throw Error(Failure("open", Reason()));
    std::string temporary = FolderOf(final_) + "/." + BaseOf(final_) + ".XXXXXX";

    struct stat existing {};
    if (stat(final_.c_str(), &existing) != 0) {
        if (errno != ENOENT) throw Error(Failure("open", Reason()));
        const int fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) throw Error(Failure("open", Reason()));
        UseTemporary(fd, temporary);
        if (fchmod(fd_, CreatedFileMode()) != 0) throw Error(Failure("write", Reason()));
        return;
    }

    // Opened as `>` would open it, which also tells whether the caller may
    // write it at all (a directory fails here too).
    const int direct = open(final_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (direct < 0) throw Error(Failure("open", Reason()));
    if (!S_ISREG(existing.st_mode)) {
        way_ = Way::Directly;
        fd_ = direct;
        return;
    }
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0) {
        close(direct);
        UseTemporary(fd, temporary);
        KeepOwnerAndGroup(fd_, existing);
        // The permission bits, never set-user-ID, set-group-ID or sticky.
        if (fchmod(fd_, existing.st_mode & 0777) != 0) throw Error(Failure("write", Reason()));
        return;
    }
    const int reason = errno;
    way_ = Way::Directly;
    fd_ = direct;
    errno = reason;
    // No temporary file in a folder the caller may not write: in place.
    if (reason != EACCES && reason != EPERM) throw Error(Failure("open", Reason()));
    if (ftruncate(fd_, 0) != 0) throw Error(Failure("write", Reason()));
}

void OutputFile::Write(std::span<const uint8_t> bytes) {
    if (way_ == Way::NotOpen) Open();
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(fd_, p, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw Error(Failure("write", written < 0 ? Reason() : "nothing written"));
        p += written;
        left -= size_t(written);
    }
}

void OutputFile::Commit() {
    if (way_ == Way::NotOpen) Open();
    if (way_ == Way::StandardOutput) {
        committed_ = true;
        return;
    }
    if (way_ == Way::Temporary && fsync(fd_) != 0) throw Error(Failure("write", Reason()));
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) throw Error(Failure("write", Reason()));
    if (way_ == Way::Directly) {
        committed_ = true;
        return;
    }
    if (rename(temporary_.c_str(), final_.c_str()) != 0) throw Error(Failure("replace", Reason()));
    committed_ = true;
    DropPending(pendingSlot_);
    pendingSlot_ = -1;
    SyncFolder(FolderOf(final_));
}

void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
    OutputFile out(path);
    out.Write(bytes);
    out.Commit();
}

}  // namespace pictool
