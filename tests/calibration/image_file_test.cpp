/*
 * Writes and reads calibration images as real files, in a folder of its own that SetUp creates and
 * TearDown removes with all it holds. A full round trip must give back equal bytes, and a source
 * of another length must raise ImageError, while an absent file raises FileError.
 */
#include "calibration/image_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "calibration/errors.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;

class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("kaldra-image-test-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    fs::path folder_;
};

TEST_F(ImageFileTest, WrittenImageReadsBackByteForByte) {
    CalibrationImage image;
    // As 7 is odd, 256 consecutive bytes take every value once, including the line-end and zero
    // bytes that a text-mode write or a string copy would spoil.
    for (std::size_t i = 0; i < CalibrationImage::SIZE; ++i)
        image.bytes()[i] = static_cast<std::uint8_t>(i * 7);
    writeImageFile(path("image.bin"), image);
    EXPECT_EQ(fs::file_size(path("image.bin")), CalibrationImage::SIZE);
    EXPECT_EQ(readImageFile(path("image.bin")), image);
}

TEST_F(ImageFileTest, OnlyAFileOfExactly512BytesIsAnImage) {
    std::ofstream(path("short.bin"), std::ios::binary) << std::string(511, '\0');
    try {
        readImageFile(path("short.bin"));
        ADD_FAILURE() << "no error";
    } catch (const ImageError& error) {
        EXPECT_EQ(
            std::string(error.what()),
            "\"" + path("short.bin") + "\" holds 511 bytes; a calibration image is 512 bytes.");
    }
    EXPECT_THROW(readImageFile("/dev/zero"), ImageError);
    EXPECT_THROW(readImageFile(path("missing.bin")), FileError);
}

}  // namespace
}  // namespace kaldra
