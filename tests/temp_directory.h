// A fixture with a fresh directory under /tmp for the test's files, named after the test suite
// and removed with all in it when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace pm::test {

class TempDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = std::string("/tmp/") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                              "-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
        directory_ = pattern;
    }
    void TearDown() override {
        if (!directory_.empty()) std::filesystem::remove_all(directory_);
    }

    std::string directory_;
};

}  // namespace pm::test
