#include <ostream>

#include "cli/commands.h"

namespace kaldra::cli {

int decodeCommand(const Arguments&, Streams io) {
    io.err << "kaldra-cli: decode is not available yet\n";
    return 2;
}

}  // namespace kaldra::cli
