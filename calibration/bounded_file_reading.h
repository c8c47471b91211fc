#pragma once
// Reading an input file whole, but never more than what such a file can
// sensibly hold: a mistaken name (a disk image, /dev/zero, a log) is refused
// at once instead of being read until the memory runs out. A regular file is
// judged by its size before anything is read; anything else (a pipe, a
// device, /dev/stdin) is read until it ends or passes the bound. Paths are
// the file system's bytes, as the command line gives them.

#include <cstddef>
#include <string>

namespace kaldra {

// The most a kind of file may hold, and what the file is in words ("a
// calibration table file") for the refusal.
struct FileBound {
    std::size_t bytes;
    const char* kind;
};

inline constexpr std::size_t MIB = std::size_t{1} << 20;

// What was read, and the system's error (errno) when a read failed after
// `bytes`; 0 when the file was read to its end.
struct BoundedRead {
    std::string bytes;
    int readError = 0;
};

// Throws FileError naming the path when the file cannot be opened, and
// naming the path and the bound when it holds more than bound.bytes (having
// read at most one byte past the bound).
BoundedRead readAtMost(const std::string& path, const FileBound& bound);

// The whole file; also throws FileError naming the path and the reason when
// a read fails.
std::string readFileContents(const std::string& path, const FileBound& bound);

}  // namespace kaldra
