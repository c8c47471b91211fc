#pragma once
// A laboratory whose password keeps being refused: once the records store
// holds LOGIN_THROTTLE_REFUSALS refused attempts for it within the last
// LOGIN_THROTTLE_PERIOD_MINUTES, every further attempt waits
// LOGIN_THROTTLE_PAUSE_MS before its password is checked. The count comes
// from the store, so neither a new start of the window nor another kaldra-cli
// run, nor another station sharing the store, starts it afresh.

#include <QDateTime>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "records/records_store.h"
#include "serial/pause_service.h"

namespace kaldra {

inline constexpr int LOGIN_THROTTLE_REFUSALS = 5;
inline constexpr int LOGIN_THROTTLE_PERIOD_MINUTES = 10;
inline constexpr int LOGIN_THROTTLE_PAUSE_MS = 30000;

// The text telling that an attempt for the laboratory made at `now` waits
// before it is checked; nothing when it need not wait.
std::optional<std::string> loginWaitNotice(const RecordsStore& store, std::uint16_t laboratory,
                                           const QDateTime& now);

// Run before an attempt for the laboratory is checked: when it must wait,
// tells loginWaitNotice and pauses LOGIN_THROTTLE_PAUSE_MS. Throws
// RecordsError when the store cannot be read.
void awaitLoginTurn(const RecordsStore& store, std::uint16_t laboratory, PauseService& pauses,
                    const std::function<void(const std::string&)>& tell,
                    const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace kaldra
