// scratch_folder.h - a test fixture with a folder of its own for files the
// picture tool reads and writes, unique per test and per process, removed
// after the test.
#ifndef M42_TESTS_SCRATCH_FOLDER_H
#define M42_TESTS_SCRATCH_FOLDER_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    void Put(const std::string& name, const Bytes& bytes) const { pictool::WriteFile(Path(name), bytes); }

    std::filesystem::path dir;
};

}  // namespace picture_testing

#endif
