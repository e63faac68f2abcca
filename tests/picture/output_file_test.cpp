// Output files appear whole or not at all: a failed write, a full disk or a
// failed conversion leaves the target as it was and no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lz_file.h"
#include "output_file.h"
#include "picture_testing.h"
#include "png_io.h"
#include "rle_encoder.h"
#include "run_tool.h"
#include "scratch_folder.h"

namespace {

using picture_testing::Bytes;
using picture_testing::Contains;
using picture_testing::RunTool;
using picture_testing::SameBytes;
using picture_testing::ToolRun;

// The names in a folder, sorted, but for the files the tools' runs leave.
std::vector<std::string> Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (!entry.path().filename().string().starts_with("tool-")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes Noise(size_t size) {
    std::mt19937 rng = picture_testing::TestRng();
    Bytes out(size);
    for (uint8_t& b : out) b = uint8_t(rng());
    return out;
}

class OutputFileTest : public picture_testing::ToolFolder {};

TEST_F(OutputFileTest, NothingAppearsBeforeCommitAndAnOldFileStaysUntilThen) {
    {
        pictool::OutputFile out(Path("new.bin"));
        out.Write(Bytes(100, 1));
        EXPECT_FALSE(std::filesystem::exists(Path("new.bin")));
    }  // abandoned: an error between writing and committing
    EXPECT_EQ(Listing(dir), std::vector<std::string>{}) << "the abandoned temporary file is still there";

    Put("old.bin", Bytes(10, 7));
    chmod(Path("old.bin").c_str(), 0640);
    {
        pictool::OutputFile out(Path("old.bin"));
        out.Write(Bytes(20, 8));
        EXPECT_TRUE(SameBytes(Bytes(10, 7), pictool::ReadFile(Path("old.bin"))));
        out.Commit();
    }
    EXPECT_TRUE(SameBytes(Bytes(20, 8), pictool::ReadFile(Path("old.bin"))));
    struct stat st {};
    ASSERT_EQ(stat(Path("old.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file lost its mode";
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"old.bin"});

    // Nothing is opened before the first write; an empty output is made
    // by Commit alone.
    {
        pictool::OutputFile out(Path("empty.bin"));
        EXPECT_EQ(Listing(dir), std::vector<std::string>{"old.bin"});
        out.Commit();
    }
    EXPECT_TRUE(SameBytes(Bytes{}, pictool::ReadFile(Path("empty.bin"))));

    // Through a symbolic link the file it leads to is replaced; the link stays.
    std::filesystem::create_symlink("old.bin", dir / "link.bin");
    pictool::WriteFile(Path("link.bin"), Bytes(5, 9));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
    EXPECT_TRUE(SameBytes(Bytes(5, 9), pictool::ReadFile(Path("old.bin"))));

    // A dangling link has the file it names made, as `>` makes it.
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink("sub/made.bin", dir / "dangling.bin");
    pictool::WriteFile(Path("dangling.bin"), Bytes(6, 4));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.bin"));
    EXPECT_TRUE(SameBytes(Bytes(6, 4), pictool::ReadFile(Path("sub/made.bin"))));

    // A device cannot be replaced; it is written directly.
    EXPECT_NO_THROW(pictool::WriteFile("/dev/null", Bytes(5, 9)));
    try {
        pictool::WriteFile(Path("no/such/folder/x.bin"), Bytes(1, 1));
        ADD_FAILURE() << "wrote into a folder that does not exist";
    } catch (const pictool::Error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open '" + Path("no/such/folder/x.bin") + "': No such file or directory");
    }
}

TEST_F(OutputFileTest, AFailedConversionLeavesTheExistingTargetAsItWas) {
    const Bytes old(1234, 0x5A);
    Put("target", old);
    Put("text.png", Bytes{'n', 'o', 't'});
    Put("bad.lz", Bytes{0x40, 'z', 0x05, 0x00});
    Put("short.bin", Bytes{4, 0, 3, 0, 1, 2, 3});
    for (const std::string args : {"resource text.png target", "block text.png target", "raw text.png target",
                                   "png short.bin target", "decompress bad.lz target", "compress missing target"}) {
        EXPECT_EQ(Run(args), 1) << args << "\n" << errors;
        EXPECT_TRUE(SameBytes(old, pictool::ReadFile(Path("target")))) << args;
    }
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"bad.lz", "short.bin", "target", "text.png"}));
}

// SIGINT, SIGTERM and SIGHUP remove the temporary file of an output not yet
// committed and end the process as the signal would have; a signal that was
// ignored (nohup) stays ignored. Each run is a child process of the test's.
TEST_F(OutputFileTest, ASignalRemovesTheTemporaryFileAndStillEndsTheProcess) {
    struct Case {
        int signal;
        bool ignored;
    };
    for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGHUP, true}}) {
        const std::string what = std::string(strsignal(c.signal)) + (c.ignored ? " (ignored)" : "");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.ignored) std::signal(c.signal, SIG_IGN);
            pictool::OutputFile out(Path("out.bin"));
            out.Write(Bytes(100, 1));
            raise(c.signal);
            out.Commit();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": status " << status;
            EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.bin"}) << what;
            std::filesystem::remove(dir / "out.bin");
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << what << ": status " << status;
            EXPECT_EQ(Listing(dir), std::vector<std::string>{}) << what << " left the temporary file";
        }
    }
}

// An animation interrupted before it has anything to write leaves nothing,
// not even an empty temporary file: here it waits for its picture from a
// named pipe when SIGINT comes.
TEST_F(OutputFileTest, AnAnimationInterruptedBeforeItsOutputLeavesNoFile) {
    ASSERT_EQ(mkfifo(Path("in.png").c_str(), 0600), 0) << std::strerror(errno);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.c_str()) == 0)
            execl(M42_PICTOOL_PATH, "pictool", "animate", "wave", "in.png", "out.gif", static_cast<char*>(nullptr));
        _exit(127);
    }
    // A writer can open the pipe without waiting once the tool has it open
    // for reading; the tool then waits for bytes that never come.
    int writer = -1;
    for (int tries = 0; writer < 0 && tries < 1000; ++tries) {
        writer = open(Path("in.png").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) usleep(10000);
    }
    ASSERT_GE(writer, 0) << "the tool did not open its input within 10 seconds";
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"in.png"}) << "an interrupted animation left a file";
}

// Which existing files may be written is what the shell's `>` allows, the
// tool run as root or as the user nobody (through setpriv). Needs root, to
// run it as nobody and to give files away; skipped otherwise.
TEST_F(OutputFileTest, TargetsAreWrittenWhereTheShellWouldWriteThem) {
    constexpr const char* kSetpriv = "/usr/bin/setpriv";
    constexpr uint32_t kNobody = 65534, kUsers = 100;  // nobody's user and group (nogroup), and the group users
    constexpr const char* kAsNobody = "--reuid=65534 --regid=65534 --clear-groups";
    constexpr const char* kAsNobodyInUsers = "--reuid=65534 --regid=65534 --groups=100";
    if (geteuid() != 0) GTEST_SKIP() << "running the tool as another user and giving files away need root";
    if (access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "running the tool as nobody needs setpriv (util-linux)";
    // A copy of the tool in the test's folder, which nobody can reach
    // wherever the build folder is.
    chmod(dir.c_str(), 0755);
    std::filesystem::copy_file(M42_PICTOOL_PATH, dir / "tool-pictool");
    chmod(Path("tool-pictool").c_str(), 0755);
    Put("data.lz", pictool::CompressBytes(Bytes(5000, 'n'), LZ_LEVEL_FAST));
    chmod(Path("data.lz").c_str(), 0644);
    if (RunTool(kSetpriv, std::string(kAsNobody) + " " + Path("tool-pictool") + " --help", dir.string()).status != 0)
        GTEST_SKIP() << "nobody cannot run the tool in " << dir << " (a folder on its way is closed to others)";

    struct Case {
        const char* what;
        mode_t folderMode;     // of the folder f, root's
        int targetMode;        // of f/out; -1: there is none
        uint32_t owner, group;  // of f/out
        const char* user;      // setpriv's options for the user who runs the tool; nullptr: root
        const char* says;      // the reason for refusing f/out, or nullptr: written
        int modeAfter;         // of f/out; -1: there is none
        uint32_t ownerAfter, groupAfter;
    };
    const Case cases[] = {
        {"a read-only file of one's own", 0777, 0444, kNobody, kNobody, kAsNobody, "Permission denied", 0444, kNobody,
         kNobody},
        {"a new file in a folder one cannot write", 0755, -1, 0, 0, kAsNobody, "Permission denied", -1, 0, 0},
        {"set-user-ID and set-group-ID are not carried over", 0755, 06755, 0, 0, nullptr, nullptr, 0755, 0, 0},
        {"root keeps another user's owner and group", 0755, 0640, kNobody, kNobody, nullptr, nullptr, 0640, kNobody,
         kNobody},
        {"a writable file in a folder one cannot write is written in place", 0755, 0666, 0, 0, kAsNobody, nullptr,
         0666, 0, 0},
        {"root's writable file replaced by nobody becomes nobody's", 0777, 0666, 0, 0, kAsNobody, nullptr, 0666,
         kNobody, kNobody},
        {"a group of one's own is kept", 0777, 0664, 0, kUsers, kAsNobodyInUsers, nullptr, 0664, kNobody, kUsers},
    };
    const Bytes old{'o', 'l', 'd'};
    for (const Case& c : cases) {
        const std::filesystem::path folder = dir / "f", target = folder / "out";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        chmod(folder.c_str(), c.folderMode);
        if (c.targetMode >= 0) {
            Put("f/out", old);
            ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
            chmod(target.c_str(), mode_t(c.targetMode));
        }

        const std::string command = "decompress data.lz f/out";
        const ToolRun run = c.user ? RunTool(kSetpriv, std::string(c.user) + " " + Path("tool-pictool") + " " + command,
                                             dir.string())
                                   : RunTool(M42_PICTOOL_PATH, command, dir.string());
        if (c.says) {
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_EQ(run.err, "pictool: cannot open 'f/out': " + std::string(c.says) + "\n") << c.what;
        } else {
            EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        }
        struct stat after {};
        const bool exists = stat(target.c_str(), &after) == 0;
        EXPECT_EQ(exists ? int(after.st_mode & 07777) : -1, c.modeAfter) << c.what;
        if (exists) {
            EXPECT_EQ(after.st_uid, c.ownerAfter) << c.what;
            EXPECT_EQ(after.st_gid, c.groupAfter) << c.what;
            EXPECT_TRUE(SameBytes(c.says ? old : Bytes(5000, 'n'), pictool::ReadFile(target.string()))) << c.what;
        }
        EXPECT_EQ(Listing(folder), exists ? std::vector<std::string>{"out"} : std::vector<std::string>{}) << c.what;
    }
}

// A tmpfs of 64 KiB mounted over a folder of the test's own (as root; the
// test skips elsewhere, saying why).
class FullDisk : public OutputFileTest {
protected:
    void SetUp() override {
        OutputFileTest::SetUp();
        disk = dir / "disk";
        if (const std::string whyNot = MountSmallDisk("disk", "64k"); !whyNot.empty()) GTEST_SKIP() << whyNot;
    }
    std::filesystem::path disk;
};

TEST_F(FullDisk, AWriteThatDoesNotFitLeavesTheOldFileAndNoTemporaryOne) {
    const Bytes old(1000, 0x33);
    pictool::WriteFile((disk / "out.bin").string(), old);

    try {
        pictool::WriteFile((disk / "out.bin").string(), Noise(100000));
        ADD_FAILURE() << "100000 bytes fitted into 64 KiB";
    } catch (const pictool::Error& e) {
        EXPECT_TRUE(Contains(e.what(), "No space left on device")) << e.what();
    }
    EXPECT_TRUE(SameBytes(old, pictool::ReadFile((disk / "out.bin").string())));
    EXPECT_EQ(Listing(disk), std::vector<std::string>{"out.bin"});

    // The same through the tool: decompressing 300000 bytes onto the disk.
    const Bytes data = Noise(300000);
    Put("data.lz", pictool::CompressBytes(data, LZ_LEVEL_FAST));
    EXPECT_EQ(Run("decompress data.lz disk/out.bin"), 1);
    EXPECT_TRUE(Contains(errors, "pictool: cannot write 'disk/out.bin': No space left on device")) << errors;
    EXPECT_TRUE(SameBytes(old, pictool::ReadFile((disk / "out.bin").string())));
    EXPECT_EQ(Run("decompress data.lz disk/new.bin"), 1);
    EXPECT_EQ(Listing(disk), std::vector<std::string>{"out.bin"}) << "a partial or temporary file was left";

    // What fits is written.
    Put("small.lz", pictool::CompressBytes(Bytes(20000, 3), LZ_LEVEL_FAST));
    EXPECT_EQ(Run("decompress small.lz disk/out.bin"), 0) << errors;
    EXPECT_TRUE(SameBytes(Bytes(20000, 3), pictool::ReadFile((disk / "out.bin").string())));
}

}  // namespace
