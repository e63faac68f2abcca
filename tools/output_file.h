// output_file.h - output files that appear whole or not at all.
//
// The bytes go into a temporary file beside the target (".NAME.XXXXXX" in
// the same folder, so that the rename stays on one file system), which is
// flushed to the disk and renamed over the target only when every byte is
// written. A full disk, a failing write or an error of the caller's before
// Commit leaves the target as it was, absent or with its old contents, and
// removes the temporary file. (A process killed outright may leave the
// temporary file, never a partial target.)
//
// A new target gets the mode a created file gets (0666 less the umask); an
// existing one keeps its mode. A symbolic link to a file has that file
// replaced. A target that exists and is no regular file (/dev/null, a pipe)
// cannot be replaced and is written directly.
#ifndef M42_TOOLS_OUTPUT_FILE_H
#define M42_TOOLS_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pictool {

class OutputFile {
public:
    // Makes the temporary file; throws Error (image.h) naming the target.
    explicit OutputFile(const std::string& path);
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes; throws Error naming the target and the system's reason.
    void Write(std::span<const uint8_t> bytes);
    // Flushes, closes and renames the file over the target; throws Error.
    void Commit();

private:
    std::string target_;     // the name given
    std::string final_;      // the file that gets replaced (a link's target)
    std::string temporary_;  // empty when writing to the target directly
    int fd_ = -1;
    bool committed_ = false;
};

// The whole file in one go: OutputFile, Write, Commit.
void WriteFile(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace pictool

#endif
