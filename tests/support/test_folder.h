#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace kaldra::testing {

// An empty folder for the running test under the temporary folder, named
// after the prefix, the process and the test so that parallel runs never
// share one. The test removes it when it ends.
inline std::filesystem::path freshTestFolder(const std::string& prefix) {
    // A parameterised test's name holds a '/': kept, it would make a folder
    // inside a folder, and removing the inner one would leave the outer.
    std::string testName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(testName.begin(), testName.end(), '/', '-');
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (prefix + "-" + std::to_string(::getpid()) + "-" + testName);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace kaldra::testing
