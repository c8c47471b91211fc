// kaldra-cli: the calibration tools without the window.

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>

#include "cli/commands.h"
#include "platform/program_version.h"

namespace {

// One row of the command table. run gets the words after the command's name, and its result
// becomes the exit code of the process.
struct Command {
    std::string_view name;
    std::string_view synopsis;
    int (*run)(const kaldra::cli::Arguments&, kaldra::cli::Streams);
    // Decides which Qt application object main makes. Fonts and pixmaps need a QGuiApplication, so
    // a command that draws must say true here.
    bool needsGui;             // draws with QtGui
    std::string_view summary;  // one line in the command list
};

// main looks a command up here by its exact name, and the usage texts are printed from the same
// rows, so a new command is reachable and listed once it has a row. The order of the rows is the
// order of the printed list.
constexpr Command COMMANDS[] = {
    {"set-password", "set-password LAB [--legacy] [--table FILE] | --list [--table FILE]",
     kaldra::cli::setPasswordCommand, false, "sets a laboratory's password in the login table"},
    {"model", "model TABLE [-o IMAGE] [--simulation] [--base IMAGE]", kaldra::cli::modelCommand,
     false, "builds the 512-byte calibration image from a table file"},
    {"decode", "decode IMAGE [-o TABLE]", kaldra::cli::decodeCommand, false,
     "turns a calibration image into a table file"},
    {"plot", "plot TABLE -o PNG [--autoscale | --range CMIN CMAX DPMIN DPMAX] [--model]",
     kaldra::cli::plotCommand, true, "draws a table file (and its model) as the window's graph"},
    {"identify", "identify [--port ENTRY] | --all [PORT...]", kaldra::cli::identifyCommand, false,
     "links the transmitter and prints its type, serial number and last calibration"},
    {"read", "read [--port ENTRY] [-o TABLE] [--image FILE] [--records STORE]",
     kaldra::cli::readCommand, false, "reads the transmitter's calibration into a table file"},
    {"write",
     "write [--port ENTRY] [--login-table FILE] [--records STORE] [--customer TEXT] "
     "[--order TEXT] [--operator NAME] [--profile FILE] [--allow-overdue-reference] [--force] "
     "--lab N TABLE",
     kaldra::cli::writeCommand, false,
     "writes a table's calibration to the transmitter and verifies it"},
    {"write-batch",
     "write-batch PLAN --lab N [--login-table FILE] [--records STORE] [--customer TEXT] "
     "[--order TEXT] [--operator NAME] [--profile FILE] [--allow-overdue-reference] [--force]",
     kaldra::cli::writeBatchCommand, false,
     "writes several transmitters at once, each behind its own Interface"},
    {"restore", "restore RECORD --lab N [--port ENTRY] [--login-table FILE] [--records STORE]",
     kaldra::cli::restoreCommand, false,
     "writes back the calibration a record found on the transmitter"},
    {"history", "history [--serial N] [--since DATE] [--limit N] [--json] [--records STORE]",
     kaldra::cli::historyCommand, false, "lists the calibration records, newest first"},
    {"record",
     "record ID [-o TABLE] [--image FILE] [--identity FILE] [--as-left] [--records STORE]",
     kaldra::cli::recordCommand, false, "exports a record's table, image and identity"},
    {"logins", "logins [--json] [--records STORE]", kaldra::cli::loginsCommand, false,
     "lists the login attempts the records store keeps, newest first"},
    {"verify-records", "verify-records [--records STORE]", kaldra::cli::verifyRecordsCommand, false,
     "checks that no record was changed, inserted or removed behind the program's back"},
    {"records-head", "records-head [--records STORE]", kaldra::cli::recordsHeadCommand, false,
     "prints the head of the records' chain, for a log kept outside the store"},
    {"records-init", "records-init [--records STORE]", kaldra::cli::recordsInitCommand, false,
     "creates or upgrades the records store's tables (run by the tables' owner)"},
    {"records-trust", "records-trust KEY [--station NAME] [--records STORE]",
     kaldra::cli::recordsTrustCommand, false,
     "registers a station's key as one whose rows the records store trusts (the owner)"},
    {"station-key", "station-key", kaldra::cli::stationKeyCommand, false,
     "prints this station's public signing key, making the key when there is none"},
    {"measure", "measure [--port ENTRY] [--count N]", kaldra::cli::measureCommand, false,
     "prints the live capacitance every 3 s"},
    {"capture",
     "capture --port ENTRY --reference ENTRY --points LIST -o TABLE [--timeout-minutes N] "
     "[--settings FILE]",
     kaldra::cli::captureCommand, false,
     "takes calibration points unattended from a reference instrument's stable plateaus"},
    {"run",
     "run PROCEDURE --plan PLAN --lab N [--generator ENTRY] [--reference ENTRY] "
     "[--certificates FOLDER] | run --resume RUN --lab N",
     kaldra::cli::runCommand, true,
     "runs a calibration procedure over a station unattended, to its certificates"},
    {"paths", "paths", kaldra::cli::pathsCommand, false,
     "says whether this copy is portable or installed, and where its files are"},
    {"certificate", "certificate RECORD -o FILE.pdf [--records STORE] [--profile FILE]",
     kaldra::cli::certificateCommand, true,
     "writes the calibration certificate (or report) of a write record"},
    {"verify-certificate", "verify-certificate FILE.pdf | --code CODE [--records STORE]",
     kaldra::cli::verifyCertificateCommand, false,
     "says whether a certificate file or code is one the records store issued"},
    {"due", "due [--within DAYS] [--json] [--records STORE] [--profile FILE]",
     kaldra::cli::dueCommand, false, "lists when each transmitter is due for calibration"},
};

// Only these two exact spellings count. main tests the first word with it for the general usage,
// then the words after a command's name for that command's own usage.
bool isHelpWord(std::string_view word) {
    return word == "--help" || word == "-h";
}

// The caller picks the stream: standard output when the usage was asked for, standard error when
// the command line was wrong.
void printUsage(std::ostream& out) {
    out << "usage: kaldra-cli COMMAND [ARGS]\n"
           "       kaldra-cli COMMAND --help   (that command's usage)\n"
           "       kaldra-cli --version\n\n"
           "commands:\n";
    // The longest name sets the column of the summaries. With verify-certificate (18 letters) as
    // the longest, due is followed by 18 + 2 - 3 = 17 blanks. The width must come from the same
    // rows that are printed, or the unsigned subtraction could wrap around for a longer name.
    std::size_t width = 0;
    for (const Command& command : COMMANDS) width = std::max(width, command.name.size());
    for (const Command& command : COMMANDS)
        out << "  " << command.name << std::string(width + 2 - command.name.size(), ' ')
            << command.summary << '\n';
    out << "\nExit code 0 means success, 1 a failure (device, file, data), 2 bad usage.\n";
}

// Every command answers words it does not know with its usage on the error
// stream; "--help" is such a word, here asked for on purpose, so the usage
// goes to standard output with success.
int printCommandHelp(const Command& command) {
    // The empty input keeps the command from waiting at the terminal. What it writes to its output
    // stream is gathered and dropped; its error stream is what gets shown.
    std::istringstream noInput;
    std::ostringstream output;
    std::ostringstream usage;
    // Only --help is passed on, whatever else was typed, so a table name or --force beside it has
    // no effect. The result is dropped because a rejected word counts as a failure for the
    // command, but not for a user who asked for help.
    command.run({"--help"}, {noInput, output, usage});
    std::cout << "kaldra-cli " << command.name << ": " << command.summary << "\n\n" << usage.str();
    return 0;
}

// Qt's own warnings speak of its environment (a missing runtime folder on a
// machine without a login session, platform plugin hints), not of the
// command's work, which reports on its own streams. Only Qt's critical and
// fatal messages reach standard error.
void qtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug, info and warning messages end here unprinted. After a fatal message Qt itself aborts
    // the program once this handler returns, so printing is all there is to do.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "kaldra-cli: " << message.toLocal8Bit().constData() << '\n';
}

}  // namespace

// Picks the command by the first word and returns its result as the exit code. General help and
// the version are answered with 0 before an application object is made; a missing or unknown
// command gives 2, with the usage on standard error.
int main(int argc, char* argv[]) {
    // Installed before the application object is made, so that messages from Qt's own start-up are
    // filtered too.
    qInstallMessageHandler(qtMessages);
    // Has to come before argv[1] is used: without a word it is a null pointer, from which no
    // string_view may be made.
    if (argc < 2) {
        std::cerr << "kaldra-cli: no command given\n";
        printUsage(std::cerr);
        return 2;
    }
    if (isHelpWord(argv[1])) {
        printUsage(std::cout);
        return 0;
    }
    // A view is enough, since the argument strings last as long as the program.
    const std::string_view name = argv[1];
    if (name == "--version") {
        std::cout << "kaldra-cli " << kaldra::programVersion() << '\n';
        return 0;
    }
    // A match returns from inside the loop, so leaving the loop means that no row has this name.
    for (const Command& command : COMMANDS) {
        if (command.name != name) continue;
        // Numbers follow the user's locale, as in the window; the Gui
        // application runs on the offscreen platform, so no display is needed.
        if (command.needsGui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // One pointer serves both kinds, as QGuiApplication derives from QCoreApplication and is
        // deleted through a virtual destructor. It is declared outside the if so that the
        // application lives until the command has returned. The application keeps references to
        // argc and argv, which as main's parameters outlive it.
        std::unique_ptr<QCoreApplication> app;
        if (command.needsGui)
            app = std::make_unique<QGuiApplication>(argc, argv);
        else
            app = std::make_unique<QCoreApplication>(argc, argv);
        // Made after the application object, which may take the options Qt handles itself, such as
        // -platform for a QGuiApplication, out of argv and lower argc. Made earlier, the list
        // would still hold those words and the command would see them.
        const kaldra::cli::Arguments args(argv + 2, argv + argc);
        // Asked only now because the help text comes from running the command, which may expect
        // its application object. One help word anywhere among the arguments is enough to keep the
        // real run from starting.
        if (std::any_of(args.begin(), args.end(), isHelpWord)) return printCommandHelp(command);
        return command.run(args, {std::cin, std::cout, std::cerr});
    }
    // A leading dash changes only the wording: --foo is called an unknown option, foo an unknown
    // command. Both end with 2.
    std::cerr << "kaldra-cli: unknown " << (name.starts_with('-') ? "option " : "command ") << name
              << '\n';
    printUsage(std::cerr);
    return 2;
}
