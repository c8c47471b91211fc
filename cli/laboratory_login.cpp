#include "cli/laboratory_login.h"

#include <QString>
#include <optional>
#include <ostream>

#include "cli/password_prompt.h"
#include "login/login_table_file.h"
#include "workflow/login_throttle.h"

namespace kaldra::cli {

namespace {

std::optional<std::string> typedPassword(const std::string& laboratoryText, Streams io) {
    try {
        const std::optional<std::string> typed =
            readPassword(io.in, io.err, "Password of laboratory " + laboratoryText + ": ");
        if (!typed) return std::nullopt;
        return passwordBytes(QString::fromLocal8Bit(typed->data(), qsizetype(typed->size())));
    } catch (const PasswordLineError& error) {
        io.err << error.what() << '\n';
        return std::nullopt;
    }
}

void refuse(const LoginOutcome& attempt, PauseService& pauses, Streams io) {
    if (attempt.entryMalformed)
        io.err << "The login table's entry for laboratory " << attempt.laboratory
               << " is neither a check value nor an Argon2id password hash; the administrator "
                  "sets the laboratory's password again.\n";
    pauses.pause(REFUSED_LOGIN_PAUSE_MS);
    io.err << NOT_AUTHORIZED_TEXT << '\n';
}

}  // namespace

std::optional<std::uint16_t> laboratoryNumberArgument(const std::string& text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const int number = std::stoi(text);
    if (number >= LABORATORY_COUNT) return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

LoginOutcome laboratoryLogin(const std::string& loginTablePath, const std::string& laboratoryText,
                             RecordsStore& store, PauseService& pauses, Streams io) {
    const std::optional<LoginCheckTable> table = readLoginTable(loginTablePath);
    const std::optional<std::string> password = typedPassword(laboratoryText, io);
    LoginOutcome attempt;
    attempt.laboratory = laboratoryNumberFromText(laboratoryText);
    awaitLoginTurn(store, attempt.laboratory, pauses,
                   [&io](const std::string& notice) { io.err << notice << '\n'; });
    if (table && password) attempt = attemptLogin(*table, laboratoryText, *password);
    // Stored before the refusal's pause: a guesser who ends the program as
    // soon as the password is given leaves the attempt behind all the same.
    store.appendLoginAttempt(attempt.laboratory, attempt.accepted);
    if (!attempt.accepted) refuse(attempt, pauses, io);
    return attempt;
}

}  // namespace kaldra::cli
