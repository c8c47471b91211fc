/*
 * Reads a file into memory under a size bound. An oversized regular file is refused by its
 * reported size, anything else as soon as the bytes read pass the bound. A read error is handed
 * back beside the bytes already read, and readFileContents turns it into an exception.
 */
#include "calibration/bounded_file_reading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "calibration/errors.h"

namespace kaldra {

namespace {

struct FileCloser {
    // unique_ptr skips the deleter for a null pointer, so a failed fopen never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw FileError(what + " \"" + path + "\": " + std::strerror(error));
}

// Picks the largest unit that divides evenly: 2048 gives "2 KiB", 1536 stays "1536 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

[[noreturn]] void refuseAsTooLarge(const std::string& path, const FileBound& bound) {
    throw FileError("Cannot read \"" + path + "\": it holds more than " + sizeText(bound.bytes) +
                    ", more than " + bound.kind + " can hold; it was not read");
}

// A regular file says its size; the rest (a pipe, a device) only by reading.
bool regularFileLargerThan(std::FILE* file, std::size_t bytes) {
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return static_cast<unsigned long long>(status.st_size) > bytes;
}

}  // namespace

BoundedRead readAtMost(const std::string& path, const FileBound& bound) {
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) fail("Cannot open", path, errno);
    if (regularFileLargerThan(file.get(), bound.bytes)) refuseAsTooLarge(path, bound);
    BoundedRead read;
    char buffer[65536];
    errno = 0;
    while (true) {
        // One byte past the bound tells a file that ends there from a longer one.
        const std::size_t wanted = std::min(sizeof buffer, bound.bytes + 1 - read.bytes.size());
        const std::size_t count = std::fread(buffer, 1, wanted, file.get());
        read.bytes.append(buffer, count);
        // With a bound of 10 the first read asks for 11 bytes: 10 pass, 11 are refused. Past this
        // check at least one byte is still wanted.
        if (read.bytes.size() > bound.bytes) refuseAsTooLarge(path, bound);
        if (count < wanted) break;
    }
    // A short count means end or error; EIO stands in when errno is unset, since 0 would read as
    // success.
    if (std::ferror(file.get())) read.readError = errno ? errno : EIO;
    return read;
}

std::string readFileContents(const std::string& path, const FileBound& bound) {
    BoundedRead read = readAtMost(path, bound);
    if (read.readError) fail("Cannot read", path, read.readError);
    return std::move(read.bytes);
}

}  // namespace kaldra
