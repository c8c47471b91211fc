#pragma once
// How fast a laboratory's password can be guessed. Two rules, both counting
// the laboratory's refused attempts:
//
// - At most LOGIN_TURN_REFUSALS checked attempts a minute. An attempt is
//   checked only while fewer than LOGIN_TURN_REFUSALS refusals of the
//   laboratory fall in the last LOGIN_TURN_PERIOD_MS; otherwise it waits
//   until the oldest of them leaves that minute. The refusals are counted
//   beside the login table (login_refusal_file.h), where the caller cannot
//   redirect them, and the attempt holds the laboratory's lock from reading
//   the count, through its wait and check, to writing its refusal: attempts
//   of parallel programs take turns instead of waiting out the same minute
//   side by side. A count that cannot be read or locked is told and costs the
//   whole minute, never more: a damaged file neither locks the laboratory out
//   nor quietly starts it afresh, and it is written anew.
// - Once LOGIN_THROTTLE_REFUSALS refusals fall in the last
//   LOGIN_THROTTLE_PERIOD_MINUTES, by the larger count of that file and the
//   records store (which sees every station sharing it), each attempt also
//   waits LOGIN_THROTTLE_PAUSE_MS before it is checked.
//
// An accepted attempt is not counted, so a correct password gets in once
// its wait is over, and a laboratory that is never refused never waits.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "records/records_store.h"
#include "serial/pause_service.h"

namespace kaldra {

inline constexpr int LOGIN_TURN_REFUSALS = 4;
inline constexpr int LOGIN_TURN_PERIOD_MS = 60000;
inline constexpr int LOGIN_THROTTLE_REFUSALS = 5;
inline constexpr int LOGIN_THROTTLE_PERIOD_MINUTES = 10;
inline constexpr int LOGIN_THROTTLE_PAUSE_MS = 30000;

using LoginNotice = std::function<void(const std::string&)>;

// What the rules of one attempt count with and wait on.
struct LoginThrottle {
    // loginRefusalsFolder() of the login table the password is checked
    // against.
    QString refusalsFolder;
    // Its refusals count too, when there is one that can be read.
    const RecordsStore* store = nullptr;
    PauseService& pauses;
    // The time of day (UTC) the refusals are dated by; it moves on with the
    // pauses.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};

// The text telling that the laboratory, refused `refused` times in the last
// LOGIN_THROTTLE_PERIOD_MINUTES, waits LOGIN_THROTTLE_PAUSE_MS; nothing when
// that is too few to wait for.
std::optional<std::string> loginWaitNotice(std::uint16_t laboratory, int refused);

// One attempt for the laboratory: waits its turn by the rules above, telling
// why, then runs `check` (true: accepted) and counts a refusal. Returns what
// `check` gave. Throws RecordsError when the store cannot be read.
bool checkLoginInTurn(const LoginThrottle& throttle, std::uint16_t laboratory,
                      const std::function<bool()>& check, const LoginNotice& tell);

}  // namespace kaldra
