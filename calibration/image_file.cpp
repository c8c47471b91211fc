/*
 * Loads and saves a calibration image as raw bytes. Reading is bounded and checks the length
 * before an image is built; writing hands the bytes to replaceFileContents, whose errors pass
 * through to the caller.
 */
#include "calibration/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "calibration/errors.h"
#include "calibration/file_replacement.h"

namespace kaldra {

namespace {

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// At most `limit` bytes, so that a device file such as /dev/zero cannot
// make the read go on for ever.
std::string readStart(const std::string& path, std::size_t limit) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw FileError("Cannot open \"" + path + "\": " + std::strerror(errno));
    std::string contents;
    char buffer[4096];
    // Cleared so that a later read error cannot report a stale code; if fread leaves it at zero,
    // the message falls back to EIO.
    errno = 0;
    std::size_t count = 0;
    while (contents.size() < limit &&
           (count = std::fread(buffer, 1, std::min(sizeof buffer, limit - contents.size()),
                               file.get())) > 0)
        contents.append(buffer, count);
    if (std::ferror(file.get()))
        throw FileError("Cannot read \"" + path + "\": " + std::strerror(errno ? errno : EIO));
    return contents;
}

}  // namespace

CalibrationImage readImageFile(const std::string& path) {
    // One byte above the image size is enough to tell an oversized file: 600 bytes are read as 513
    // and reported as "more than 512".
    const std::string contents = readStart(path, CalibrationImage::SIZE + 1);
    if (contents.size() != CalibrationImage::SIZE) {
        const std::string size = contents.size() > CalibrationImage::SIZE
                                     ? "more than " + std::to_string(CalibrationImage::SIZE)
                                     : std::to_string(contents.size());
        throw ImageError("\"" + path + "\" holds " + size + " bytes; a calibration image is " +
                         std::to_string(CalibrationImage::SIZE) + " bytes.");
    }
    CalibrationImage image;
    // The copy has no bound of its own and relies on the exact size check above.
    std::copy(contents.begin(), contents.end(), image.bytes().begin());
    return image;
}

void writeImageFile(const std::string& path, const CalibrationImage& image) {
    replaceFileContents(path, std::string(image.bytes().begin(), image.bytes().end()));
}

}  // namespace kaldra
