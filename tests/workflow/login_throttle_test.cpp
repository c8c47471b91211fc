// The turn of a laboratory whose password keeps being refused: refusals
// counted beside the login table (in a temporary folder) and in a records
// store, in virtual time.

#include "workflow/login_throttle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <QThread>
#include <memory>
#include <thread>

#include "sim/virtual_clock.h"
#include "workflow/login_refusal_file.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

constexpr std::uint16_t LABORATORY = 7;

// Virtual time of day for attempts on one thread: the clock's pauses move it on.
struct VirtualDay {
    sim::VirtualClock clock;
    QDateTime start = QDateTime::currentDateTimeUtc();
    QDateTime now() const { return start.addMSecs(clock.nowUs() / 1000); }
};

// Virtual time shared by guessers on several threads; only the attempt
// holding the laboratory's turn pauses, so the threads never race it.
class SharedVirtualDay {
public:
    QDateTime now() const { return start_.addMSecs(elapsedMs_.load()); }
    void advance(int milliseconds) { elapsedMs_ += milliseconds; }
    std::int64_t elapsedUs() const { return elapsedMs_.load() * 1000; }

private:
    const QDateTime start_ = QDateTime::currentDateTimeUtc();
    std::atomic<std::int64_t> elapsedMs_ = 0;
};

class SharedDayPauses : public PauseService {
public:
    explicit SharedDayPauses(SharedVirtualDay& day) : day_(day) {}
    void pause(int milliseconds) override { day_.advance(milliseconds); }
    std::int64_t nowUs() override { return day_.elapsedUs(); }
    void pauseUntil(std::int64_t atUs) override {
        if (atUs > nowUs()) day_.advance(int((atUs - nowUs()) / 1000));
    }

private:
    SharedVirtualDay& day_;
};

// When passwords were checked; safe to add to from several threads.
class CheckTimes {
public:
    void add(const QDateTime& time) {
        const std::lock_guard lock(mutex_);
        times_.push_back(time);
    }
    // The checks of the busiest minute: no minute, begun at any moment, holds
    // more.
    int mostInAnyMinute() {
        const std::lock_guard lock(mutex_);
        std::sort(times_.begin(), times_.end());
        int most = 0;
        for (std::size_t first = 0; first < times_.size(); ++first) {
            const QDateTime end = times_[first].addMSecs(60000);
            const auto last = std::lower_bound(times_.begin(), times_.end(), end);
            most = std::max(most, int(last - times_.begin()) - int(first));
        }
        return most;
    }
    std::size_t size() {
        const std::lock_guard lock(mutex_);
        return times_.size();
    }

private:
    std::mutex mutex_;
    std::vector<QDateTime> times_;
};

class LoginThrottleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    QString loginTable() const { return folder_.filePath("Kaldra-logins.ini"); }
    QString refusalsFolder() const { return loginRefusalsFolder(loginTable()); }
    QString refusalFile(std::uint16_t laboratory = LABORATORY) const {
        return QDir(refusalsFolder()).filePath(QStringLiteral("laboratory-%1").arg(laboratory));
    }
    // A records store of its own, as `--records` may name one per attempt.
    std::unique_ptr<RecordsStore> freshStore() {
        const QString path = folder_.filePath(QStringLiteral("records-%1.sqlite").arg(++stores_));
        return std::make_unique<RecordsStore>(RecordsLocation::fromText(path), "kaldra", testStationAccess());
    }
    void writeRefusalFile(const QByteArray& text, std::uint16_t laboratory = LABORATORY) {
        QDir().mkpath(refusalsFolder());
        QFile file(refusalFile(laboratory));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Refusals dated that many seconds from `now` (negative: before it).
    void writeRefusals(const QDateTime& now, const std::vector<int>& secondsFromNow,
                       std::uint16_t laboratory = LABORATORY) {
        QByteArray text = QByteArray(LOGIN_REFUSALS_HEADER) + '\n';
        for (int seconds : secondsFromNow)
            text += now.addSecs(seconds).toString(Qt::ISODateWithMs).toLatin1() + '\n';
        writeRefusalFile(text, laboratory);
    }
    QByteArray refusalFileText(std::uint16_t laboratory = LABORATORY) const {
        QFile file(refusalFile(laboratory));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // One attempt on `day`'s clock; what it was told and whether it got in.
    bool attempt(VirtualDay& day, const RecordsStore* store, bool correctPassword,
                 std::vector<std::string>& told, std::uint16_t laboratory = LABORATORY) {
        const LoginThrottle throttle{.refusalsFolder = refusalsFolder(),
                                     .store = store,
                                     .pauses = day.clock,
                                     .now = [&day] { return day.now(); }};
        return checkLoginInTurn(
            throttle, laboratory,
            [&] {
                checks_.add(day.now());
                return correctPassword;
            },
            [&told](const std::string& text) { told.push_back(text); });
    }

    QTemporaryDir folder_;
    int stores_ = 0;
    CheckTimes checks_;
};

struct StoreCase {
    const char* what;
    int refused;       // attempts of laboratory 7 refused
    int accepted;      // and accepted
    int otherRefused;  // attempts of laboratory 3 refused
    int minutesLater;  // the attempt's time after all of those
    bool waits;
};

// The attempts are all made now; "minutesLater" moves the new attempt on, so
// refusals older than the period need no doctored times in the store.
TEST_F(LoginThrottleTest, AfterFiveRefusalsInTheStoreInTenMinutesAnAttemptWaitsAndSaysSo) {
    const StoreCase cases[] = {
        {"no attempts", 0, 0, 0, 0, false},
        {"four refusals", 4, 0, 0, 0, false},
        {"four refusals and accepted logins", 4, 3, 0, 0, false},
        {"five refusals", 5, 0, 0, 0, true},
        {"five refusals nine minutes ago", 5, 0, 0, 9, true},
        {"five refusals eleven minutes ago", 5, 0, 0, 11, false},
        {"five refusals of another laboratory", 0, 0, 5, 0, false},
        {"four refusals and five of another laboratory", 4, 0, 5, 0, false},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<RecordsStore> store = freshStore();
        for (int i = 0; i < c.refused; ++i) store->appendLoginAttempt(LABORATORY, false);
        for (int i = 0; i < c.accepted; ++i) store->appendLoginAttempt(LABORATORY, true);
        for (int i = 0; i < c.otherRefused; ++i) store->appendLoginAttempt(3, false);

        VirtualDay day;
        day.start = day.start.addSecs(60 * c.minutesLater);
        std::vector<std::string> told;
        EXPECT_TRUE(attempt(day, store.get(), true, told));
        if (c.waits) {
            EXPECT_EQ(day.clock.pauses(), std::vector<int>{30000});
            EXPECT_EQ(told, std::vector<std::string>{
                                "Laboratory 7 was refused 5 times in the last 10 minutes: this "
                                "attempt waits 30 s before it is checked."});
        } else {
            EXPECT_TRUE(day.clock.pauses().empty());
            EXPECT_TRUE(told.empty());
        }
    }
}

struct CountCase {
    const char* what;
    std::vector<int> refusedSecondsAgo;  // beside the login table (negative: in the future)
    int storeRefusals;
    std::vector<int> pauses;
    std::vector<std::string> told;
};

// The count beside the login table holds an attempt to its turn whatever
// store it names (each case uses a fresh one).
TEST_F(LoginThrottleTest, RefusalsBesideTheLoginTableDecideTheWait) {
    const std::string minuteNotice =
        "Laboratory 7 was refused 4 times in the last minute: this attempt waits ";
    const CountCase cases[] = {
        {"three in the last minute", {50, 40, 30}, 0, {}, {}},
        {"four in the last minute: until the oldest leaves it",
         {50, 40, 30, 20},
         0,
         {10000},
         {minuteNotice + "10 s before it is checked."}},
        {"four, one of them a minute ago exactly", {60, 30, 20, 10}, 0, {}, {}},
        {"five in the last minute (written elsewhere): the newest four count",
         {55, 50, 40, 30, 20},
         0,
         {10000, 30000},
         {minuteNotice + "10 s before it is checked.",
          "Laboratory 7 was refused 5 times in the last 10 minutes: this attempt waits 30 s "
          "before it is checked."}},
        {"four dated an hour ahead count as made now, not as an hour's wait",
         {-3600, -3600, -3600, -3600},
         0,
         {60000},
         {minuteNotice + "60 s before it is checked."}},
        {"five in nine minutes, none in the store",
         {540, 400, 300, 200, 100},
         0,
         {30000},
         {"Laboratory 7 was refused 5 times in the last 10 minutes: this attempt waits 30 s "
          "before it is checked."}},
        {"the larger of both counts is told",
         {540, 400, 300, 200, 100},
         6,
         {30000},
         {"Laboratory 7 was refused 6 times in the last 10 minutes: this attempt waits 30 s "
          "before it is checked."}},
        {"refusals older than ten minutes", {700, 650, 620, 610, 605}, 0, {}, {}},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualDay day;
        std::vector<int> offsets;
        for (int secondsAgo : c.refusedSecondsAgo) offsets.push_back(-secondsAgo);
        writeRefusals(day.now(), offsets);
        const std::unique_ptr<RecordsStore> store = freshStore();
        for (int i = 0; i < c.storeRefusals; ++i) store->appendLoginAttempt(LABORATORY, false);

        std::vector<std::string> told;
        EXPECT_TRUE(attempt(day, store.get(), true, told));
        EXPECT_EQ(day.clock.pauses(), c.pauses);
        EXPECT_EQ(told, c.told);
    }
}

// Another laboratory's refusals never hold up a laboratory that is not
// refused, and an accepted password is not counted.
TEST_F(LoginThrottleTest, OnlyTheRefusedLaboratoryWaitsAndTheRightPasswordStillGetsIn) {
    VirtualDay day;
    writeRefusals(day.now(), {-40, -30, -20, -10}, 3);
    std::vector<std::string> told;
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(attempt(day, nullptr, true, told));
    EXPECT_TRUE(day.clock.pauses().empty());
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(QFile::exists(refusalFile()));

    EXPECT_TRUE(attempt(day, nullptr, true, told, 3)) << "the right password after refusals";
    EXPECT_EQ(day.clock.pauses(), std::vector<int>{20000});
}

// Every guess names a records store of its own: the count beside the login
// table still allows no more than four checked guesses in any minute.
TEST_F(LoginThrottleTest, AFreshStorePerGuessGetsAtMostFourGuessesAMinute) {
    VirtualDay day;
    for (int guess = 0; guess < 16; ++guess) {
        const std::unique_ptr<RecordsStore> store = freshStore();
        std::vector<std::string> told;
        EXPECT_FALSE(attempt(day, store.get(), false, told));
        store->appendLoginAttempt(LABORATORY, false);  // as the callers record it
    }
    EXPECT_EQ(checks_.mostInAnyMinute(), LOGIN_TURN_REFUSALS);
}

// The file keeps the refusals of the last ten minutes, the longest any rule
// looks back, so it stays small however long the guessing goes on.
TEST_F(LoginThrottleTest, ACountedRefusalDropsTheRefusalsNoRuleLooksAtAnyMore) {
    VirtualDay day;
    writeRefusals(day.now(), {-700, -601, -599, -10});
    std::vector<std::string> told;
    EXPECT_FALSE(attempt(day, nullptr, false, told));
    const QByteArray kept = QByteArray(LOGIN_REFUSALS_HEADER) + '\n' +
                            day.now().addSecs(-599).toString(Qt::ISODateWithMs).toLatin1() +
                            '\n' + day.now().addSecs(-10).toString(Qt::ISODateWithMs).toLatin1() +
                            '\n' + day.now().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    EXPECT_EQ(refusalFileText(), kept);
}

// Eight guessers at once, each on a thread of its own with a store of its
// own, share only the login table's folder: they take turns.
TEST_F(LoginThrottleTest, EightParallelGuessersGetAtMostFourGuessesAMinute) {
    constexpr int GUESSERS = 8;
    constexpr int GUESSES_EACH = 3;
    SharedVirtualDay day;
    // Qt's own threads: a plain std::thread that opens a Qt SQL connection
    // leaves Qt's per-thread data behind when it ends.
    std::vector<std::unique_ptr<QThread>> guessers;
    for (int g = 0; g < GUESSERS; ++g) {
        const QString storePath = folder_.filePath(QStringLiteral("guesser-%1.sqlite").arg(g));
        guessers.emplace_back(QThread::create([&, storePath] {
            const RecordsStore store(RecordsLocation::fromText(storePath), "kaldra", testStationAccess());
            SharedDayPauses pauses(day);
            const LoginThrottle throttle{.refusalsFolder = refusalsFolder(),
                                         .store = &store,
                                         .pauses = pauses,
                                         .now = [&day] { return day.now(); }};
            for (int guess = 0; guess < GUESSES_EACH; ++guess)
                EXPECT_FALSE(checkLoginInTurn(
                    throttle, LABORATORY,
                    [&] {
                        checks_.add(day.now());
                        return false;
                    },
                    [](const std::string&) {}));
        }));
    }
    for (const auto& guesser : guessers) guesser->start();
    for (const auto& guesser : guessers) guesser->wait();
    EXPECT_EQ(checks_.size(), std::size_t(GUESSERS * GUESSES_EACH)) << "every guess had its turn";
    EXPECT_EQ(checks_.mostInAnyMinute(), LOGIN_TURN_REFUSALS);
}

struct DamageCase {
    const char* what;
    QByteArray text;
    const char* reason;
    int refusalsKept;  // the times that could still be read
};

// A count that cannot be read costs the attempt one whole minute, said so,
// and is written afresh; it neither starts the count at nothing unseen nor
// keeps the laboratory waiting at the next attempt.
TEST_F(LoginThrottleTest, ADamagedCountCostsAMinuteAndIsWrittenAfresh) {
    const QByteArray header = QByteArray(LOGIN_REFUSALS_HEADER) + '\n';
    const QByteArray recent =
        QDateTime::currentDateTimeUtc().addSecs(-5).toString(Qt::ISODateWithMs).toLatin1();
    const DamageCase cases[] = {
        {"empty", "", "is damaged: it does not begin with", 0},
        {"no header", recent + '\n', "is damaged: it does not begin with", 1},
        {"a line that is no time", header + recent + "\nyesterday\n", "is damaged: line 3", 1},
        {"far too large", header + QByteArray(LOGIN_REFUSALS_MAX_FILE_BYTES, 'x'),
         "cannot be read: it is larger than", 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeRefusalFile(c.text);
        VirtualDay day;
        std::vector<std::string> told;
        EXPECT_FALSE(attempt(day, nullptr, false, told));
        EXPECT_EQ(day.clock.pauses(), std::vector<int>{60000});
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(QFile::encodeName(refusalFile()).toStdString()), std::string::npos)
            << told[0];
        EXPECT_NE(told[0].find(c.reason), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("waits 60 s before it is checked"), std::string::npos) << told[0];

        const QList<QByteArray> lines = refusalFileText().trimmed().split('\n');
        EXPECT_EQ(lines.front(), LOGIN_REFUSALS_HEADER);
        EXPECT_EQ(lines.size() - 1, c.refusalsKept + 1) << "what was readable, and this refusal";

        VirtualDay next;
        told.clear();
        EXPECT_TRUE(attempt(next, nullptr, true, told));
        EXPECT_TRUE(next.clock.pauses().empty()) << "the file was made whole";
        EXPECT_TRUE(told.empty());
    }
}

// A folder where the file should be cannot be read nor replaced: every
// attempt waits its minute and is told that its refusal went uncounted.
TEST_F(LoginThrottleTest, ACountThatCannotBeWrittenCostsEveryAttemptAMinute) {
    ASSERT_TRUE(QDir().mkpath(refusalFile()));
    for (int i = 0; i < 2; ++i) {
        VirtualDay day;
        std::vector<std::string> told;
        EXPECT_FALSE(attempt(day, nullptr, false, told));
        EXPECT_EQ(day.clock.pauses(), std::vector<int>{60000});
        ASSERT_EQ(told.size(), 2u);
        EXPECT_NE(told[0].find("it is not a regular file"), std::string::npos) << told[0];
        EXPECT_NE(told[1].find("The refusals cannot be counted in"), std::string::npos)
            << told[1];
    }
}

// Whatever the umask, the count is its owner's and group's only, and so is
// a folder made for it (on an installed system the folder is the kaldra
// group's, made at install).
TEST_F(LoginThrottleTest, TheCountHasAFixedModeWhateverTheUmask) {
    for (mode_t mask : {mode_t(0000), mode_t(0077), mode_t(0022)}) {
        SCOPED_TRACE(mask);
        QDir(refusalsFolder()).removeRecursively();
        const mode_t old = ::umask(mask);
        VirtualDay day;
        std::vector<std::string> told;
        attempt(day, nullptr, false, told);
        ::umask(old);
        struct stat file {};
        struct stat folder {};
        ASSERT_EQ(::stat(QFile::encodeName(refusalFile()).constData(), &file), 0);
        ASSERT_EQ(::stat(QFile::encodeName(refusalsFolder()).constData(), &folder), 0);
        EXPECT_EQ(file.st_mode & 07777, 0660u);
        EXPECT_EQ(folder.st_mode & 07777, 0770u);
    }
}

// A program that ended while it held a laboratory's turn (killed, crashed)
// leaves its lock file behind; the next attempt takes it over at once.
TEST_F(LoginThrottleTest, ALockLeftByAProgramThatEndedDoesNotHoldUpTheNextAttempt) {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    writeRefusals(QDateTime::currentDateTimeUtc(), {});
    // A lock file as this program writes one, but naming the ended program.
    const QString lockPath = refusalFile() + ".lock";
    QByteArray contents;
    {
        QLockFile own(lockPath);
        ASSERT_TRUE(own.tryLock(0));
        QFile written(lockPath);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        contents = written.readAll();
    }
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(ended) + contents.mid(contents.indexOf('\n')));
    lock.close();

    VirtualDay day;
    std::vector<std::string> told;
    EXPECT_TRUE(attempt(day, nullptr, true, told));
    EXPECT_TRUE(day.clock.pauses().empty());
}

}  // namespace
}  // namespace kaldra
