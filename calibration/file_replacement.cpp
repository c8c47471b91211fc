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
#include <sys/stat.h>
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

// What the path names once links are followed. Only a regular file (or a
// name not taken yet) may be replaced by renaming a new file over it: a
// device, a pipe or a socket is a thing of its own (renaming over /dev/null
// would leave every later program on the machine without it), so it gets
// the bytes written into it, as a shell's "> PATH" would.
enum class TargetKind { Missing, Regular, Folder, Other };

TargetKind targetKind(const std::string& path) {
#ifdef _WIN32
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return TargetKind::Missing;
    if (fs::is_regular_file(status)) return TargetKind::Regular;
    if (fs::is_directory(status)) return TargetKind::Folder;
    return TargetKind::Other;
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return TargetKind::Missing;
    if (S_ISREG(status.st_mode)) return TargetKind::Regular;
    if (S_ISDIR(status.st_mode)) return TargetKind::Folder;
    return TargetKind::Other;
#endif
}

void writeInPlace(const std::string& path, const std::string& contents) {
#ifdef _WIN32
    std::ofstream out(path, std::ios::binary);
    if (!out.write(contents.data(), std::streamsize(contents.size())) || !out.flush())
        fail("Cannot write", path, EIO);
#else
    // Blocking: a pipe's writer waits for its reader, as any writer would.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail("Cannot write", path, errno);
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t count = ::write(fd, contents.data() + written, contents.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            ::close(fd);
            fail("Cannot write", path, error);
        }
        written += std::size_t(count);
    }
    if (::close(fd) != 0 && errno != EINTR) fail("Cannot write", path, errno);
#endif
}

void replaceRegularFile(const std::string& path, const std::string& contents) {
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

}  // namespace

void replaceFileContents(const std::string& path, const std::string& contents) {
    switch (targetKind(path)) {
        case TargetKind::Missing:
        case TargetKind::Regular:
            replaceRegularFile(path, contents);
            return;
        case TargetKind::Folder:
            throw FileError("Cannot write \"" + path + "\": it is a folder, not a file");
        case TargetKind::Other:
            writeInPlace(path, contents);
            return;
    }
}

}  // namespace kaldra
