#include "calibration/file_replacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "calibration/errors.h"

namespace kaldra {

namespace {

namespace fs = std::filesystem;

constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw FileError(what + " \"" + path + "\": " + std::strerror(error));
}

// Replacing a symbolic link replaces the file it points to, not the link.
fs::path finalTarget(const std::string& path) {
    std::error_code error;
    if (fs::is_symlink(path, error)) {
        const fs::path resolved = fs::weakly_canonical(path, error);
        if (!error) return resolved;
    }
    return path;
}

// The rename below needs only the folder's permission. A user who may not
// write the file must not replace it (nor become the owner of another user's
// file) that way, so an existing target must pass the check a direct open for
// writing makes. Nothing is written or truncated here.
void requireWriteAccess(const fs::path& target, const std::string& path) {
#ifdef _WIN32
    std::error_code error;
    if (!fs::exists(target, error)) return;
    std::fstream probe(target, std::ios::in | std::ios::out | std::ios::binary);
    if (!probe) fail("Cannot write", path, EACCES);
#else
    // O_NONBLOCK: a FIFO without a reader must not hang the save.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno != ENOENT) fail("Cannot write", path, errno);
#endif
}

// Next to the target, so that the rename stays on one file system.
File createTemporaryFile(const fs::path& target, fs::path& temporary, const std::string& path) {
    std::random_device seed;
    std::mt19937 generator(seed());
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary = target;
        temporary += ".tmp" + std::to_string(generator() % 1000000);
        // "x": never write into a file that happens to exist.
        if (std::FILE* file = std::fopen(temporary.string().c_str(), "wbx")) return File(file);
        if (errno != EEXIST) fail("Cannot create", path, errno);
    }
    fail("Cannot create", path, EEXIST);
}

void keepPermissionsOf(const fs::path& target, const fs::path& temporary) {
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (!error && fs::is_regular_file(status))
        fs::permissions(temporary, status.permissions(), error);
}

void writeAndClose(File file, const std::string& contents, const std::string& path) {
    errno = 0;
    if (std::fwrite(contents.data(), 1, contents.size(), file.get()) != contents.size() ||
        std::fflush(file.get()) != 0)
        fail("Cannot write", path, errno ? errno : EIO);
#ifndef _WIN32
    // On disk before the rename, so a crash cannot leave an empty file in
    // place of the old one.
    if (::fsync(fileno(file.get())) != 0) fail("Cannot write", path, errno);
#endif
    if (std::fclose(file.release()) != 0) fail("Cannot write", path, errno);
}

}  // namespace

void replaceFileContents(const std::string& path, const std::string& contents) {
    const fs::path target = finalTarget(path);
    requireWriteAccess(target, path);
    fs::path temporary;
    File file = createTemporaryFile(target, temporary, path);
    try {
        keepPermissionsOf(target, temporary);
        writeAndClose(std::move(file), contents, path);
        std::error_code error;
        fs::rename(temporary, target, error);
        if (error) throw FileError("Cannot replace \"" + path + "\": " + error.message());
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

std::string readFileContents(const std::string& path) {
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) fail("Cannot open", path, errno);
    std::string contents;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        contents.append(buffer, count);
    if (std::ferror(file.get())) fail("Cannot read", path, errno ? errno : EIO);
    return contents;
}

}  // namespace kaldra
