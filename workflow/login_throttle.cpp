/*
 * Makes a login attempt wait, if need be, before its check runs, and records a refusal afterwards.
 * checkLoginInTurn holds one LaboratoryRefusals object through two waits, the check and the write,
 * so the counts that both waits read and the refusal added belong to one turn. waitForTurn handles
 * the last minute and waitIfRefusedOften the longer period, in that order. Times come from
 * throttle.now(), read afresh after each step that may pause.
 */
#include "workflow/login_throttle.h"

#include <algorithm>
#include <vector>

#include "workflow/login_refusal_file.h"

namespace kaldra {

namespace {

std::string laboratoryName(std::uint16_t laboratory) {
    return "Laboratory " + std::to_string(laboratory);
}

// Whole seconds, rounded up, so the notice never promises less than the wait.
std::string secondsText(qint64 milliseconds) {
    // Adding 999 before the whole-number division rounds up: 20001 ms gives 21000 / 1000 = 21 s,
    // and 60000 ms stays 60 s.
    return std::to_string((milliseconds + 999) / 1000) + " s";
}

QDateTime throttlePeriodStart(const QDateTime& now) {
    return now.addSecs(-60 * LOGIN_THROTTLE_PERIOD_MINUTES);
}

int countSince(const std::vector<QDateTime>& times, const QDateTime& since) {
    // A time exactly at `since` no longer counts, so a wait that ends at the very moment nextTurn
    // gives is long enough.
    return int(std::count_if(times.begin(), times.end(),
                             [&since](const QDateTime& time) { return time > since; }));
}

// When the refusals in the last minute already number LOGIN_TURN_REFUSALS,
// the moment the oldest of the newest LOGIN_TURN_REFUSALS leaves the minute.
std::optional<QDateTime> nextTurn(const std::vector<QDateTime>& times, const QDateTime& now) {
    const QDateTime minuteStart = now.addMSecs(-LOGIN_TURN_PERIOD_MS);
    if (countSince(times, minuteStart) < LOGIN_TURN_REFUSALS) return std::nullopt;
    // Needs the times in ascending order, newest last. With refusals at 10:00:00, 10:00:10,
    // 10:00:20 and 10:00:30 and now 10:00:40, index 4 - 4 = 0 gives 10:01:00, a wait of 20 s. The
    // check above also keeps the index from going below zero.
    return times[times.size() - LOGIN_TURN_REFUSALS].addMSecs(LOGIN_TURN_PERIOD_MS);
}

void waitForTurn(const LoginThrottle& throttle, const LaboratoryRefusals& refusals,
                 std::uint16_t laboratory, const LoginNotice& tell) {
    if (refusals.damage()) {
        tell("The count of login refusals " + *refusals.damage() + ". This attempt for laboratory " +
             std::to_string(laboratory) + " waits " + secondsText(LOGIN_TURN_PERIOD_MS) +
             " before it is checked, and the count is written afresh.");
        throttle.pauses.pause(LOGIN_TURN_PERIOD_MS);
        return;
    }
    const QDateTime now = throttle.now();
    const std::optional<QDateTime> turn = nextTurn(refusals.times(now), now);
    if (!turn) return;
    const qint64 wait = now.msecsTo(*turn);
    tell(laboratoryName(laboratory) + " was refused " + std::to_string(LOGIN_TURN_REFUSALS) +
         " times in the last minute: this attempt waits " + secondsText(wait) +
         " before it is checked.");
    throttle.pauses.pause(int(wait));
}

void waitIfRefusedOften(const LoginThrottle& throttle, const LaboratoryRefusals& refusals,
                        std::uint16_t laboratory, const LoginNotice& tell) {
    const QDateTime now = throttle.now();
    const QDateTime since = throttlePeriodStart(now);
    int refused = countSince(refusals.times(now), since);
    // The larger count is taken, not the sum, because one refusal can stand in both.
    if (throttle.store)
        refused = std::max(refused, throttle.store->refusedLoginsSince(laboratory, since));
    const std::optional<std::string> notice = loginWaitNotice(laboratory, refused);
    if (!notice) return;
    tell(*notice);
    throttle.pauses.pause(LOGIN_THROTTLE_PAUSE_MS);
}

}  // namespace

std::optional<std::string> loginWaitNotice(std::uint16_t laboratory, int refused) {
    if (refused < LOGIN_THROTTLE_REFUSALS) return std::nullopt;
    return laboratoryName(laboratory) + " was refused " + std::to_string(refused) +
           " times in the last " + std::to_string(LOGIN_THROTTLE_PERIOD_MINUTES) +
           " minutes: this attempt waits " + secondsText(LOGIN_THROTTLE_PAUSE_MS) +
           " before it is checked.";
}

bool checkLoginInTurn(const LoginThrottle& throttle, std::uint16_t laboratory,
                      const std::function<bool()>& check, const LoginNotice& tell) {
    LaboratoryRefusals refusals(throttle.refusalsFolder, laboratory, [&] {
        tell("Another login attempt for laboratory " + std::to_string(laboratory) +
             " is under way: this one waits its turn.");
    });
    waitForTurn(throttle, refusals, laboratory, tell);
    waitIfRefusedOften(throttle, refusals, laboratory, tell);
    const bool accepted = check();
    // Taken again because the waits and the check have used up time: the refusal is dated when it
    // was given, not when the attempt began.
    const QDateTime now = throttle.now();
    std::optional<std::string> unwritten;
    if (!accepted)
        unwritten = refusals.addRefusal(now, throttlePeriodStart(now));
    else if (refusals.damage())
        unwritten = refusals.rewrite(now, throttlePeriodStart(now));
    if (unwritten) tell(*unwritten);
    return accepted;
}

}  // namespace kaldra
