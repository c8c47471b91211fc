// kaldra-cli paths: which way this copy lives (portable or installed) and
// where each of its files is, as the window and the other commands find them.

#include <ostream>

#include "cli/commands.h"
#include "platform/installation_files.h"

namespace kaldra::cli {

int pathsCommand(const Arguments& args, Streams io) {
    if (!args.empty()) {
        io.err << "usage: kaldra-cli paths\n";
        return 2;
    }
    const InstallationFiles files = installationFiles();
    io.out << "mode: " << fileModeName(files.mode) << '\n'
           << "settings: " << files.settingsFile.toStdString() << '\n'
           << "login table: " << files.loginTable.toStdString() << '\n'
           << "records: " << files.recordsStore.toStdString() << '\n';
    return 0;
}

}  // namespace kaldra::cli
