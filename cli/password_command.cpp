#include <ostream>

#include "cli/commands.h"

namespace kaldra::cli {

int setPasswordCommand(const Arguments&, Streams io) {
    io.err << "kaldra-cli: set-password is not available yet\n";
    return 2;
}

}  // namespace kaldra::cli
