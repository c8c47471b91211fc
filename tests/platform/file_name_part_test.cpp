#include "platform/file_name_part.h"

#include <gtest/gtest.h>

namespace kaldra {
namespace {

// A proposed file name never leads out of the folder the operator chose, nor
// starts a hidden file.
TEST(FileNamePart, KeepsOnlyWhatIsSafeInAFileName) {
    const std::pair<std::string, std::string> cases[] = {
        {"K40217", "K40217"},
        {"S-0042.1", "S-0042.1"},
        {"../a b/c", "a-b-c"},
        {"..\\..\\windows", "windows"},
        {".hidden", "hidden"},
        {"A/\xC4 1", "A---1"},
        {"C:x", "C-x"},
        {"  --..  ", ""},
        {"", ""},
    };
    for (const auto& [text, part] : cases) EXPECT_EQ(fileNamePart(text), part) << text;
}

}  // namespace
}  // namespace kaldra
