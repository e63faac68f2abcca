// output_file.h - output files replaced as the shell's `>` would replace
// them, but whole or not at all.
//
// Nothing is opened until there is something to write: the first Write (or
// a Commit with nothing written, for an empty file) opens the output. The
// bytes go into a temporary file beside the target (".NAME.XXXXXX" in the
// same folder, so that the rename stays on one file system), which is
// flushed to the disk and renamed over the target only when every byte is
// written. A full disk, a failing write or an error of the caller's before
// Commit leaves the target as it was, absent or with its old contents, and
// removes the temporary file; so does SIGINT, SIGTERM or SIGHUP, which then
// ends the process as it would have. (A process killed outright, SIGKILL,
// may leave the temporary file, never a partial target.)
//
// Which files may be written is what `>` allows:
// - A target the caller may not write (mode 0444, say) is refused with the
//   system's reason ("Permission denied"), though its folder is writable.
// - A symbolic link has the file it names written, also when that file does
//   not exist yet; the link stays.
// - A target that exists and is no regular file (/dev/null, a pipe) is
//   written directly, and so is "-", standard output.
// - A writable file in a folder the caller cannot write (no temporary file
//   can be made there) is truncated and written in place, as `>` writes it.
//   Such a write is not atomic: a failure part-way leaves the file partly
//   written.
//
// A new file gets the mode a created file gets (0666 less the umask). A
// replaced file keeps its permission bits but not set-user-ID, set-group-ID
// or sticky, and keeps its owner and group where the caller may set them
// (root keeps both; another user keeps a group of their own).
#ifndef M42_TOOLS_OUTPUT_FILE_H
#define M42_TOOLS_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pictool {

class OutputFile {
public:
    // Names the target ("-": standard output); opens nothing yet.
    explicit OutputFile(const std::string& path);
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes, opening the output first if it is not yet open; throws
    // Error (image.h) naming the target and the system's reason
    // ("cannot open 'out.png': Permission denied").
    void Write(std::span<const uint8_t> bytes);
    // Opens the output if nothing was written (the target becomes empty),
    // then flushes, closes and renames the file over the target; throws Error.
    void Commit();

private:
    enum class Way { NotOpen, Temporary, Directly, StandardOutput };

    void Open();
    void UseTemporary(int fd, std::string name);
    std::string Failure(const char* verb, const std::string& reason) const;

    std::string target_;     // the name given
    std::string final_;      // the file that gets written (a link's end)
    std::string temporary_;  // with Way::Temporary
    Way way_ = Way::NotOpen;
    int fd_ = -1;
    int pendingSlot_ = -1;   // where the signal handlers find temporary_
    bool committed_ = false;
};

// How output files are written, for the tools' help: a paragraph, each line
// under 77 characters.
extern const char* const kOutputFileHelp;

// The whole file in one go: OutputFile, Write, Commit.
void WriteFile(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace pictool

#endif
