#include <ostream>

#include "cli/commands.h"

namespace kaldra::cli {

int modelCommand(const Arguments&, Streams io) {
    io.err << "kaldra-cli: model is not available yet\n";
    return 2;
}

}  // namespace kaldra::cli
