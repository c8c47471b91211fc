// kaldra-cli set-password LAB [--table FILE]: the administrator's way to set a
// laboratory's password in the installation's login table.

#include <QFile>
#include <QString>
#include <exception>
#include <optional>
#include <ostream>

#include "cli/commands.h"
#include "cli/password_prompt.h"
#include "login/login_check.h"
#include "login/login_table_file.h"
#include "platform/installation_files.h"

namespace kaldra::cli {

namespace {

constexpr const char* USAGE =
    "usage: kaldra-cli set-password LAB [--table FILE]\n"
    "  LAB    laboratory number, 0 to 19\n"
    "  FILE   login table (default: the installation's, see kaldra-cli paths)\n"
    "The password is read from the terminal without echo, or as one\n"
    "line of standard input.\n";

std::optional<std::uint16_t> parseLaboratory(const std::string& text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const int number = std::stoi(text);
    if (number >= LABORATORY_COUNT) return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

struct Options {
    std::uint16_t laboratory = 0;
    std::string tablePath;  // the file name's bytes
};

std::optional<Options> parseOptions(const Arguments& args) {
    Options options;
    options.tablePath = QFile::encodeName(installationFiles().loginTable).toStdString();
    std::optional<std::uint16_t> laboratory;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--table" && i + 1 < args.size()) {
            options.tablePath = args[++i];
        } else if (!laboratory) {
            laboratory = parseLaboratory(args[i]);
            if (!laboratory) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!laboratory) return std::nullopt;
    options.laboratory = *laboratory;
    return options;
}

// The new password as the bytes the login checks, or nothing (with the
// reason told) when it cannot be one.
std::optional<std::string> newPassword(const Options& options, Streams io) {
    const auto typed = readPassword(
        io.in, io.err, "New password for laboratory " + std::to_string(options.laboratory) + ": ");
    if (!typed) {
        io.err << "kaldra-cli: no password given\n";
        return std::nullopt;
    }
    if (standardInputIsTerminal()) {
        const auto repeated = readPassword(io.in, io.err, "Repeat the password: ");
        if (!repeated || *repeated != *typed) {
            io.err << "kaldra-cli: the passwords differ; nothing changed\n";
            return std::nullopt;
        }
    }
    const auto bytes = passwordBytes(QString::fromStdString(*typed));
    if (!bytes) {
        io.err << "kaldra-cli: the password may hold only Latin-1 characters\n";
        return std::nullopt;
    }
    if (!passwordLengthAccepted(*bytes)) {
        io.err << "kaldra-cli: a password has 1 to " << MAX_PASSWORD_LENGTH << " characters\n";
        return std::nullopt;
    }
    return bytes;
}

int setPassword(const Options& options, Streams io) {
    const std::optional<std::string> password = newPassword(options, io);
    if (!password) return 1;
    writeCheckValue(options.tablePath, options.laboratory, passwordSum(*password));
    io.err << "Password of laboratory " << options.laboratory << " set in " << options.tablePath
           << '\n';
    return 0;
}

}  // namespace

int setPasswordCommand(const Arguments& args, Streams io) {
    const auto options = parseOptions(args);
    if (!options) {
        io.err << USAGE;
        return 2;
    }
    try {
        return setPassword(*options, io);
    } catch (const std::exception& error) {
        io.err << "kaldra-cli: " << error.what() << " Nothing changed.\n";
        return 1;
    }
}

}  // namespace kaldra::cli
