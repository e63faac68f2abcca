// Output files appear whole or not at all: a failed write, a full disk or a
// failed conversion leaves the target as it was and no temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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
using picture_testing::SameBytes;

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

    // Through a symbolic link the file it leads to is replaced; the link stays.
    std::filesystem::create_symlink("old.bin", dir / "link.bin");
    pictool::WriteFile(Path("link.bin"), Bytes(5, 9));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
    EXPECT_TRUE(SameBytes(Bytes(5, 9), pictool::ReadFile(Path("old.bin"))));

    // A device cannot be replaced; it is written directly.
    EXPECT_NO_THROW(pictool::WriteFile("/dev/null", Bytes(5, 9)));
    try {
        pictool::WriteFile(Path("no/such/folder/x.bin"), Bytes(1, 1));
        ADD_FAILURE() << "wrote into a folder that does not exist";
    } catch (const pictool::Error& e) {
        EXPECT_TRUE(Contains(e.what(), "cannot open " + Path("no/such/folder/x.bin") + " for writing")) << e.what();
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
    EXPECT_TRUE(Contains(errors, "cannot write disk/out.bin (No space left on device)")) << errors;
    EXPECT_TRUE(SameBytes(old, pictool::ReadFile((disk / "out.bin").string())));
    EXPECT_EQ(Run("decompress data.lz disk/new.bin"), 1);
    EXPECT_EQ(Listing(disk), std::vector<std::string>{"out.bin"}) << "a partial or temporary file was left";

    // What fits is written.
    Put("small.lz", pictool::CompressBytes(Bytes(20000, 3), LZ_LEVEL_FAST));
    EXPECT_EQ(Run("decompress small.lz disk/out.bin"), 0) << errors;
    EXPECT_TRUE(SameBytes(Bytes(20000, 3), pictool::ReadFile((disk / "out.bin").string())));
}

}  // namespace
