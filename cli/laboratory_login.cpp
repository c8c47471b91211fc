/*
 * Asks for a laboratory's password, has it checked in the throttle's turn, records the attempt and
 * only then tells a refusal. A missing login table or an unusable password line does not end the
 * login early: both pass through the same throttle, record and refusal as a wrong password. Only
 * when no password is given does the function return before all that.
 */
#include "cli/laboratory_login.h"

#include <QFile>
#include <QString>
#include <optional>
#include <ostream>

#include "cli/password_prompt.h"
#include "login/login_table_file.h"
#include "workflow/login_refusal_file.h"
#include "workflow/login_throttle.h"

namespace kaldra::cli {

namespace {

// Keeps two failures apart: {false, nothing} is no attempt at all, while the default {true,
// nothing} is an attempt that has to be refused.
struct TypedPassword {
    bool given = true;                 // false: an empty line or none at all
    std::optional<std::string> bytes;  // nothing: a line the login cannot take
};

TypedPassword typedPassword(const std::string& laboratoryText, Streams io) {
    try {
        const std::optional<std::string> typed =
            readPassword(io.in, io.err, "Password of laboratory " + laboratoryText + ": ");
        if (!typed || typed->empty()) return {false, std::nullopt};
        return {true,
                passwordBytes(QString::fromLocal8Bit(typed->data(), qsizetype(typed->size())))};
    } catch (const PasswordLineError& error) {
        io.err << "kaldra-cli: " << error.what() << '\n';
        // The defaults mean given but without bytes, so a line that is too long or holds a NUL
        // still counts as an attempt.
        return {};
    }
}

void refuse(const LoginOutcome& attempt, PauseService& pauses, Streams io) {
    if (attempt.entryMalformed)
        io.err << "kaldra-cli: The login table's entry for laboratory " << attempt.laboratory
               << " is neither a check value nor an Argon2id password hash; the administrator "
                  "sets the laboratory's password again.\n";
    pauses.pause(REFUSED_LOGIN_PAUSE_MS);
    io.err << "kaldra-cli: " << NOT_AUTHORIZED_TEXT << '\n';
}

}  // namespace

LoginOutcome laboratoryLogin(const std::string& loginTablePath, const std::string& laboratoryText,
                             RecordsStore& store, PauseService& pauses, Streams io) {
    // Read before the prompt, but its absence is told only through the refusal, after the password
    // was asked for.
    const std::optional<LoginCheckTable> table = readLoginTable(loginTablePath);
    const TypedPassword typed = typedPassword(laboratoryText, io);
    LoginOutcome attempt;
    attempt.laboratory = laboratoryNumberFromText(laboratoryText);
    if (!typed.given) {
        io.err << "kaldra-cli: " << NO_PASSWORD_TEXT << '\n';
        return attempt;
    }
    const std::optional<std::string>& password = typed.bytes;
    const LoginThrottle throttle{
        .refusalsFolder = loginRefusalsFolder(QFile::decodeName(loginTablePath.c_str())),
        .store = &store,
        .pauses = pauses,
    };
    checkLoginInTurn(
        throttle, attempt.laboratory,
        [&] {
            // Without a table or password bytes, attempt keeps just the laboratory's number and
            // stays refused.
            if (table && password) attempt = attemptLogin(*table, laboratoryText, *password);
            return attempt.accepted;
        },
        [&io](const std::string& notice) { io.err << notice << '\n'; });
    // Stored before the refusal's pause: a guesser who ends the program as
    // soon as the password is given leaves the attempt behind all the same.
    store.appendLoginAttempt(attempt.laboratory, attempt.accepted);
    if (!attempt.accepted) refuse(attempt, pauses, io);
    return attempt;
}

}  // namespace kaldra::cli
