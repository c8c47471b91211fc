#include <ostream>

#include "cli/commands.h"

namespace kaldra::cli {

int plotCommand(const Arguments&, Streams io) {
    io.err << "kaldra-cli: plot is not available yet\n";
    return 2;
}

}  // namespace kaldra::cli
