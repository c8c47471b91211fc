// kaldra-cli set-password LAB [--legacy] [--table FILE] and set-password
// --list [--table FILE]: the administrator's way to set a laboratory's
// password in the installation's login table, and to see which laboratories
// still have legacy entries.

#include <QFile>
#include <QString>
#include <exception>
#include <optional>
#include <ostream>

#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/laboratory_login.h"
#include "cli/password_prompt.h"
#include "login/login_check.h"
#include "login/login_table_file.h"
#include "login/strong_password.h"
#include "platform/installation_files.h"

namespace kaldra::cli {

namespace {

constexpr const char* USAGE =
    "usage: kaldra-cli set-password LAB [--legacy] [--table FILE]\n"
    "       kaldra-cli set-password --list [--table FILE]\n"
    "  LAB       laboratory number, 0 to 19\n"
    "  --legacy  store a legacy check value instead of a strong entry; weak: it\n"
    "            tells anyone who can read the table passwords that open the\n"
    "            laboratory. Only for a table shared with stations that know\n"
    "            no other kind of entry\n"
    "  --list    name each laboratory's kind of entry (never its value)\n"
    "  FILE      login table (default: the installation's, see kaldra-cli paths)\n"
    "The password is read from the terminal without echo, or as one\n"
    "line of standard input.\n";

// Once parseOptions has returned, laboratory is set exactly when list is false. newPassword and
// setPassword rely on this and read it unchecked.
struct Options {
    std::optional<std::uint16_t> laboratory;  // none with --list
    bool legacy = false;
    bool list = false;
    std::string tablePath;  // the file name's bytes
};

// Throws UsageError.
Options parseOptions(const Arguments& args) {
    const CommandOptions parsed = parseCommandOptions(args, {"--table"}, {"--legacy", "--list"});
    Options options;
    // The argument of value_or is worked out even when --table is given, so the installation's
    // files are looked up in both cases.
    options.tablePath = parsed.value("--table").value_or(
        QFile::encodeName(installationFiles().loginTable).toStdString());
    options.legacy = parsed.flag("--legacy");
    options.list = parsed.flag("--list");
    if (options.list) {
        // --legacy picks the kind of entry to store, and --list stores nothing.
        if (options.legacy) throw UsageError("--list and --legacy exclude each other");
        expectOperands(parsed, {});
        return options;
    }
    expectOperands(parsed, {"LAB"});
    options.laboratory = laboratoryNumber(parsed.operands.front());
    return options;
}

// The new password as the bytes the login checks, or nothing (with the
// reason told) when it cannot be one.
std::optional<std::string> newPassword(const Options& options, Streams io) {
    const auto typed = readPassword(
        io.in, io.err, "New password for laboratory " + std::to_string(*options.laboratory) + ": ");
    // An empty optional is the end of the input, an empty string an empty line; both mean that no
    // password was given.
    if (!typed || typed->empty()) {
        io.err << "kaldra-cli: " << NO_PASSWORD_TEXT << '\n';
        return std::nullopt;
    }
    // Typing without echo hides slips, so a terminal is asked twice. Piped input carries the
    // password as a single line; a second read there would find nothing and be taken for a
    // differing password.
    if (standardInputIsTerminal()) {
        const auto repeated = readPassword(io.in, io.err, "Repeat the password: ");
        // The typed bytes are compared before any conversion, and the end of input at the second
        // prompt counts as a difference.
        if (!repeated || *repeated != *typed) {
            io.err << "kaldra-cli: the passwords differ; nothing changed\n";
            return std::nullopt;
        }
    }
    // The typed bytes are in the locale's encoding and are decoded before passwordBytes makes the
    // login's bytes of them. An é is within Latin-1 and can be used, a euro sign is not and is
    // refused. laboratoryLogin converts in the same way; if only one of the two changed, a
    // password set here might no longer match at login.
    const auto bytes =
        passwordBytes(QString::fromLocal8Bit(typed->data(), qsizetype(typed->size())));
    if (!bytes) {
        io.err << "kaldra-cli: the password may hold only Latin-1 characters\n";
        return std::nullopt;
    }
    // Tests the converted bytes, not the typed ones, whose number can differ: in UTF-8 an é is
    // typed as two.
    if (!passwordLengthAccepted(*bytes)) {
        io.err << "kaldra-cli: a password has 1 to " << MAX_PASSWORD_LENGTH << " characters\n";
        return std::nullopt;
    }
    return bytes;
}

// The table is touched only after newPassword has passed every check; when it gives nothing, the
// reason has been told already and 1 is returned. What is written is derived from the password:
// its sum with --legacy, otherwise what strongEntryOf makes of it.
int setPassword(const Options& options, Streams io) {
    const std::optional<std::string> password = newPassword(options, io);
    if (!password) return 1;
    const LoginEntry entry = options.legacy ? LoginEntry::legacy(passwordSum(*password))
                                            : LoginEntry::strong(strongEntryOf(*password));
    writeLoginEntry(options.tablePath, *options.laboratory, entry);
    io.err << "Password of laboratory " << *options.laboratory << " set in " << options.tablePath
           << (options.legacy ? " as a legacy check value (weak)" : "") << '\n';
    return 0;
}

// There is no default label, so that a compiler can warn when a Kind is added without a text. The
// empty string after the switch is reached only by a value that none of the cases names.
const char* entryDescription(LoginEntry::Kind kind) {
    switch (kind) {
        case LoginEntry::Kind::Legacy:
            return "legacy check value (weak: set the password again to convert)";
        case LoginEntry::Kind::Strong:
            return "strong";
        case LoginEntry::Kind::Malformed:
            return "malformed, nobody can log in (neither a check value nor an Argon2id "
                   "password hash): set the password again";
    }
    return "";
}

// One line per laboratory with an entry; the values themselves stay in the
// table.
int listEntries(const Options& options, Streams io) {
    // Nothing here means that the table could not be read, which is a failure; a table without
    // entries is not, and gives only the closing count.
    const std::optional<LoginCheckTable> table = readLoginTable(options.tablePath);
    if (!table) {
        io.err << "kaldra-cli: cannot read the login table " << options.tablePath << '\n';
        return 1;
    }
    int legacyCount = 0;
    for (std::uint16_t laboratory = 0; laboratory < LABORATORY_COUNT; ++laboratory) {
        const LoginEntry* entry = table->entry(laboratory);
        // A laboratory without an entry is left out of the list.
        if (!entry) continue;
        io.out << "laboratory " << laboratory << ": " << entryDescription(entry->kind) << '\n';
        // The comparison adds 1 or 0. One strong and two legacy entries give 2, and the last line
        // reads "2 laboratories have a legacy entry"; malformed entries are listed but not
        // counted.
        legacyCount += entry->kind == LoginEntry::Kind::Legacy;
    }
    io.out << legacyCount << (legacyCount == 1 ? " laboratory has" : " laboratories have")
           << " a legacy entry\n";
    return 0;
}

}  // namespace

int setPasswordCommand(const Arguments& args, Streams io) {
    return withUsage(io.err, USAGE, [&] {
        // Parsed outside the try, so that a UsageError reaches withUsage and is answered as bad
        // usage, without the sentence added below.
        const Options options = parseOptions(args);
        try {
            return options.list ? listEntries(options, io) : setPassword(options, io);
        } catch (const std::exception& error) {
            // The added sentence holds only as long as writeLoginEntry leaves the table as it was
            // when it throws, and no step after it in setPassword throws.
            printError(io.err, std::string(error.what()) + " Nothing changed.");
            return 1;
        }
    });
}

}  // namespace kaldra::cli
