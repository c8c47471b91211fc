#include "workflow/login_throttle.h"

namespace kaldra {

std::optional<std::string> loginWaitNotice(const RecordsStore& store, std::uint16_t laboratory,
                                           const QDateTime& now) {
    const QDateTime since = now.addSecs(-60 * LOGIN_THROTTLE_PERIOD_MINUTES);
    const int refused = store.refusedLoginsSince(laboratory, since);
    if (refused < LOGIN_THROTTLE_REFUSALS) return std::nullopt;
    return "Laboratory " + std::to_string(laboratory) + " was refused " + std::to_string(refused) +
           " times in the last " + std::to_string(LOGIN_THROTTLE_PERIOD_MINUTES) +
           " minutes: this attempt waits " + std::to_string(LOGIN_THROTTLE_PAUSE_MS / 1000) +
           " s before it is checked.";
}

void awaitLoginTurn(const RecordsStore& store, std::uint16_t laboratory, PauseService& pauses,
                    const std::function<void(const std::string&)>& tell, const QDateTime& now) {
    const std::optional<std::string> notice = loginWaitNotice(store, laboratory, now);
    if (!notice) return;
    tell(*notice);
    pauses.pause(LOGIN_THROTTLE_PAUSE_MS);
}

}  // namespace kaldra
