// scratch_folder.h - a test fixture with a folder of its own for files the
// picture tool reads and writes, unique per test and per process, removed
// after the test; inside it, where a test asks, a small tmpfs for a full
// disk made for real.
#ifndef M42_TESTS_SCRATCH_FOLDER_H
#define M42_TESTS_SCRATCH_FOLDER_H

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "picture_testing.h"
#include "png_io.h"

namespace picture_testing {

class ScratchFolder : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() / (std::string(info->test_suite_name()) + "_" +
                                                         info->name() + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        for (const std::filesystem::path& disk : mounted) umount2(disk.c_str(), 0);
        std::filesystem::remove_all(dir);
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    void Put(const std::string& name, const Bytes& bytes) const { pictool::WriteFile(Path(name), bytes); }

    // Mounts a tmpfs of `size` ("64k", as mount's size= takes it) over a
    // new folder `name`, unmounted again after the test. Mounting needs
    // root: returns why it could not be mounted, for GTEST_SKIP, or "".
    std::string MountSmallDisk(const std::string& name, const std::string& size) {
        if (geteuid() != 0) return "mounting a small tmpfs needs root";
        const std::filesystem::path disk = dir / name;
        std::filesystem::create_directory(disk);
        const std::string options = "size=" + size + ",mode=0777";
        if (mount("m42-full-disk", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        mounted.push_back(disk);
        return "";
    }

    std::filesystem::path dir;
    std::vector<std::filesystem::path> mounted;  // by MountSmallDisk
};

}  // namespace picture_testing

#endif
