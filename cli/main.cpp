// kaldra-cli: the calibration tools without the window.

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>

#include "cli/commands.h"
#include "platform/program_version.h"

namespace {

struct Command {
    std::string_view name;
    std::string_view synopsis;
    int (*run)(const kaldra::cli::Arguments&, kaldra::cli::Streams);
    bool needsGui;  // draws with QtGui
};

constexpr Command COMMANDS[] = {
    {"set-password", "set-password LAB [--table FILE]", kaldra::cli::setPasswordCommand, false},
    {"model", "model TABLE [-o IMAGE] [--simulation] [--base IMAGE]", kaldra::cli::modelCommand,
     false},
    {"decode", "decode IMAGE [-o TABLE]", kaldra::cli::decodeCommand, false},
    {"plot", "plot TABLE -o PNG [--autoscale | --range CMIN CMAX DPMIN DPMAX] [--model]",
     kaldra::cli::plotCommand, true},
    {"identify", "identify [--port ENTRY]", kaldra::cli::identifyCommand, false},
    {"read", "read [--port ENTRY] [-o TABLE] [--image FILE]", kaldra::cli::readCommand, false},
    {"write", "write [--port ENTRY] [--login-table FILE] --lab N TABLE", kaldra::cli::writeCommand,
     false},
    {"measure", "measure [--port ENTRY] [--count N]", kaldra::cli::measureCommand, false},
    {"paths", "paths", kaldra::cli::pathsCommand, false},
};

void printUsage(std::ostream& out) {
    out << "usage: kaldra-cli COMMAND [ARGS]\n       kaldra-cli --version\n\ncommands:\n";
    for (const Command& command : COMMANDS) out << "  " << command.synopsis << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printUsage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? 2 : 0;
    }
    const std::string_view name = argv[1];
    if (name == "--version") {
        std::cout << "kaldra-cli " << kaldra::programVersion() << '\n';
        return 0;
    }
    for (const Command& command : COMMANDS) {
        if (command.name != name) continue;
        // Numbers follow the user's locale, as in the window; the Gui
        // application runs on the offscreen platform, so no display is needed.
        if (command.needsGui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        std::unique_ptr<QCoreApplication> app;
        if (command.needsGui)
            app = std::make_unique<QGuiApplication>(argc, argv);
        else
            app = std::make_unique<QCoreApplication>(argc, argv);
        const kaldra::cli::Arguments args(argv + 2, argv + argc);
        return command.run(args, {std::cin, std::cout, std::cerr});
    }
    std::cerr << "kaldra-cli: unknown command '" << name << "'\n";
    printUsage(std::cerr);
    return 2;
}
