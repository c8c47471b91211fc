#pragma once
// The login of a command that changes a transmitter (write, restore): the
// laboratory's password, asked on the terminal, checked as the login window
// checks it.

#include <cstdint>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "login/login_check.h"
#include "records/records_store.h"
#include "serial/pause_service.h"

namespace kaldra::cli {

inline constexpr const char* NOT_AUTHORIZED_TEXT =
    "You are not authorized to use the application.";

// A refused login costs this long before the command ends, so guessing
// passwords through the command line is slow (the window allows one attempt
// per start).
inline constexpr int REFUSED_LOGIN_PAUSE_MS = 2000;

// Reads the login table and the password, and checks them in the
// laboratory's turn (login_throttle.h: refusals counted beside the login
// table and in the store), each wait said on standard error. No password at all (an empty line,
// or the end of standard input) is said to be NO_PASSWORD_TEXT and is no
// attempt: nothing is checked, recorded or waited for. The attempt is recorded in the store
// before its verdict is told, so ending the program during the refusal's
// pause does not keep it out of the records. A refusal (no table, no
// password, a password line that is refused, a wrong password) is told with
// NOT_AUTHORIZED_TEXT, after REFUSED_LOGIN_PAUSE_MS; a malformed entry is
// named as the administrator's matter. The result is what a record of the
// attempt needs; nothing of the password is in it. Throws RecordsError when
// the store cannot be read or written.
LoginOutcome laboratoryLogin(const std::string& loginTablePath, const std::string& laboratoryText,
                             RecordsStore& store, PauseService& pauses, Streams io);

}  // namespace kaldra::cli
