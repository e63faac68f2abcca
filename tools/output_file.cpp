// output_file.cpp - a temporary file beside the target, renamed over it.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "image.h"

namespace pictool {
namespace {

constexpr size_t kLongestBaseName = 200;  // leaves room for ".NAME.XXXXXX" within NAME_MAX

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

// The file a symbolic link leads to, or the path itself.
std::string Resolved(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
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

}  // namespace

OutputFile::OutputFile(const std::string& path) : target_(path), final_(Resolved(path)) {
    struct stat existing {};
    const bool exists = stat(final_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = open(final_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw Error("cannot open " + target_ + " for writing (" + Reason() + ")");
        return;
    }
    std::string name = FolderOf(final_) + "/." + BaseOf(final_) + ".XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw Error("cannot open " + target_ + " for writing (" + Reason() + ")");
    temporary_ = name;
    if (fchmod(fd_, exists ? existing.st_mode & 07777 : CreatedFileMode()) != 0) {
        const std::string reason = Reason();
        close(fd_);
        unlink(temporary_.c_str());
        throw Error("cannot write " + target_ + " (" + reason + ")");
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

void OutputFile::Write(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(fd_, p, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw Error("cannot write " + target_ + " (" + (written < 0 ? Reason() : "nothing written") + ")");
        p += written;
        left -= size_t(written);
    }
}

void OutputFile::Commit() {
    if (!temporary_.empty() && fsync(fd_) != 0) throw Error("cannot write " + target_ + " (" + Reason() + ")");
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) throw Error("cannot write " + target_ + " (" + Reason() + ")");
    if (temporary_.empty()) {
        committed_ = true;
        return;
    }
    if (rename(temporary_.c_str(), final_.c_str()) != 0)
        throw Error("cannot replace " + target_ + " (" + Reason() + ")");
    committed_ = true;
    SyncFolder(FolderOf(final_));
}

void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
    OutputFile out(path);
    out.Write(bytes);
    out.Commit();
}

}  // namespace pictool
