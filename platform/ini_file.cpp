#include "platform/ini_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifdef _WIN32
#include <QFile>
#include <QLockFile>
#include <QString>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "calibration/errors.h"
#include "calibration/file_replacement.h"

namespace kaldra {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw FileError(what + " \"" + path + "\": " + std::strerror(error));
}

std::string readAll(std::ifstream& in) {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef _WIN32

// Windows: a lock file beside it, the way the Qt settings format locks.
class ExclusiveLock {
public:
    ExclusiveLock(const std::string& path, std::optional<std::filesystem::perms>)
        : lock_(QFile::decodeName((path + ".lock").c_str())) {
        if (!lock_.lock()) fail("Cannot lock", path, EACCES);
    }
    bool created() const { return false; }

private:
    QLockFile lock_;
};

#else

// The file itself is locked (flock). The new text replaces the file under a
// new inode, so whoever waited for the lock on the old inode finds the path
// no longer leading to it and locks the new file instead.
class ExclusiveLock {
public:
    ExclusiveLock(const std::string& path, std::optional<std::filesystem::perms> newFileMode)
        : path_(path) {
        for (;;) {
            openFile(newFileMode);
            if (lockHeld()) return;
            ::close(fd_);
        }
    }
    ~ExclusiveLock() { ::close(fd_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    // A file this lock created is removed again when the change fails, so
    // a failed first write leaves no empty file behind.
    void removeIfCreated() const {
        if (created_) ::unlink(path_.c_str());
    }

private:
    // Read and write access is what a change needs; a file the user may
    // not write is refused here, before anything is read.
    // A fixed mode is set on the new, still empty file before its text is
    // written: the text goes into a file that takes this one's mode (see
    // replaceFileContents), so no moment finds it wider than asked. Created
    // owner-only first, so the umask cannot widen it meanwhile either.
    void openFile(std::optional<std::filesystem::perms> newFileMode) {
        constexpr int FLAGS = O_RDWR | O_NOCTTY | O_CLOEXEC;
        fd_ = ::open(path_.c_str(), FLAGS | O_CREAT | O_EXCL, newFileMode ? 0600 : 0666);
        created_ = fd_ >= 0;
        if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path_.c_str(), FLAGS);
        if (fd_ < 0) fail("Cannot write", path_, errno);
        if (created_ && newFileMode && ::fchmod(fd_, static_cast<mode_t>(*newFileMode)) != 0) {
            const int error = errno;
            removeIfCreated();
            ::close(fd_);
            fail("Cannot set the mode of", path_, error);
        }
    }

    bool lockHeld() {
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) fail("Cannot lock", path_, errno);
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd_, &locked) != 0) fail("Cannot lock", path_, errno);
        if (::stat(path_.c_str(), &named) != 0) return false;
        return locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
    }

    std::string path_;
    int fd_ = -1;
    bool created_ = false;
};

#endif

}  // namespace

std::optional<IniText> readIniFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    if (!std::filesystem::is_regular_file(path, error)) fail("Cannot read", path, EISDIR);
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("Cannot read", path, errno ? errno : EACCES);
    const std::string bytes = readAll(in);
    if (in.bad()) fail("Cannot read", path, errno ? errno : EIO);
    return IniText(bytes);
}

void updateIniFile(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value, std::optional<std::filesystem::perms> newFileMode) {
    const ExclusiveLock lock(path, newFileMode);
    try {
        IniText text = readIniFile(path).value_or(IniText());
        text.setValue(section, key, value);
        replaceFileContents(path, text.bytes());
    } catch (...) {
#ifndef _WIN32
        lock.removeIfCreated();
#endif
        throw;
    }
}

}  // namespace kaldra
