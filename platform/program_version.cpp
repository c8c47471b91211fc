/*
 * Hands out KALDRA_VERSION, a macro whose value is fixed at compile time.
 */
#include "platform/program_version.h"

namespace kaldra {

const char* programVersion() { return KALDRA_VERSION; }

}  // namespace kaldra
