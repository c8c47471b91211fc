// kaldra-cli paths: which way this copy lives (portable or installed) and
// where each of its files is, as the window and the other commands find them.

#include <QFile>
#include <ostream>

#include "cli/command_options.h"
#include "cli/commands.h"
#include "platform/installation_files.h"

namespace kaldra::cli {

int pathsCommand(const Arguments& args, Streams io) {
    if (!args.empty())
        return badUsage(io.err, unexpectedWord(args.front()).what(), "usage: kaldra-cli paths\n");
    const InstallationFiles files = installationFiles();
    io.out << "mode: " << fileModeName(files.mode) << '\n'
           << "settings: " << QFile::encodeName(files.settingsFile).constData() << '\n'
           << "login table: " << QFile::encodeName(files.loginTable).constData() << '\n'
           << "laboratory profile: " << QFile::encodeName(files.laboratoryProfile).constData()
           << '\n'
           << "records: " << QFile::encodeName(files.recordsStore).constData() << '\n'
           << "station key: " << QFile::encodeName(files.stationKey).constData() << '\n';
    return 0;
}

}  // namespace kaldra::cli
