#pragma once
// The version every program of the installation reports with --version.

namespace kaldra {

const char* programVersion();

}  // namespace kaldra
