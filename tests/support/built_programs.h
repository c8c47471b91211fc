#pragma once
// The programs of this build (kaldra, kaldra-cli, kaldra-sim), found beside
// the running test program: every program of the build lands in one folder.
// They are found when the test runs rather than compiled in, so that no
// object holds a path of the build folder: the objects of another clone are
// then the same, and a clean clone builds them from the compiler cache.
//
// The test programs name them through KALDRA_CLI, KALDRA_SIM and
// KALDRA_WINDOW, which their CMakeLists.txt define as calls of builtProgram.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace kaldra::testing {

// The full name of the build's program `name`; the text lives as long as the
// test program.
inline const char* builtProgram(const char* name) {
    static std::mutex guard;
    static std::map<std::string, std::string> paths;
    const std::lock_guard<std::mutex> lock(guard);
    const auto [entry, added] = paths.try_emplace(name);
    if (added) {
        const std::filesystem::path folder =
            std::filesystem::read_symlink("/proc/self/exe").parent_path();
        entry->second = (folder / name).string();
    }
    return entry->second.c_str();
}

}  // namespace kaldra::testing
