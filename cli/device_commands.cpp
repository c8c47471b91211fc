#include <ostream>

#include "cli/commands.h"

namespace kaldra::cli {

namespace {
int notYet(Streams io, const char* name) {
    io.err << "kaldra-cli: " << name << " is not available yet\n";
    return 2;
}
}  // namespace

int identifyCommand(const Arguments&, Streams io) { return notYet(io, "identify"); }
int readCommand(const Arguments&, Streams io) { return notYet(io, "read"); }
int writeCommand(const Arguments&, Streams io) { return notYet(io, "write"); }
int measureCommand(const Arguments&, Streams io) { return notYet(io, "measure"); }

}  // namespace kaldra::cli
