/*
 * Moves bytes between the master side of a pseudo-terminal and a peer in a single poll loop, with
 * no thread of its own. Received bytes go straight to the peer; its answers wait in a queue until
 * their moment on the line comes, while unprompted bytes are looked up by time just before they
 * are sent. Times are microseconds since clockStart_. open() must succeed before serve(), which
 * works on the master descriptor it made; the destructor closes what is still open, also after an
 * open() that threw.
 */
#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include "sim/line_timing.h"

namespace kaldra::sim {

namespace {

// How often the loop looks at the stop flag when nothing else happens.
constexpr int IDLE_POLL_MS = 100;
// After a hang-up or read error, wait this long before looking again.
constexpr int HANGUP_RETRY_MS = 50;
constexpr std::size_t READ_CHUNK = 256;

// A reply byte and the moment, on serve()'s clock, at which it is due to go out.
struct Arrival {
    std::int64_t timeUs;
    std::uint8_t value;
};

// Reads errno, so it has to be called before anything else can overwrite it.
std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void makeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return;
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B2400);
    ::cfsetospeed(&settings, B2400);
    ::tcsetattr(fd, TCSANOW, &settings);
}

class RealClock {
public:
    explicit RealClock(std::chrono::steady_clock::time_point start) : start_(start) {}
    std::int64_t nowUs() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

PtyServer::~PtyServer() {
    if (terminalFd_ >= 0) ::close(terminalFd_);
    if (masterFd_ >= 0) ::close(masterFd_);
}

void PtyServer::open(TerminalHold hold) {
    hold_ = hold;
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0) throw systemError("posix_openpt");
    if (::grantpt(masterFd_) != 0) throw systemError("grantpt");
    if (::unlockpt(masterFd_) != 0) throw systemError("unlockpt");
    const char* name = ::ptsname(masterFd_);
    if (name == nullptr) throw systemError("ptsname");
    terminalPath_ = name;
    terminalFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminalFd_ < 0) throw systemError("open " + terminalPath_);
    // A client that never sets the line up still gets the bytes unchanged;
    // the terminal keeps the setting while the master is open.
    makeRaw(terminalFd_);
    if (hold_ == TerminalHold::Clients) {
        // Closed once, the master reports a hang-up until a client opens it.
        ::close(terminalFd_);
        terminalFd_ = -1;
    }
    // A client that stops reading must not stall the simulator: like a real
    // line, bytes nobody takes are lost.
    ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
}

void PtyServer::serve(LinePeer& peer, const std::atomic<bool>& stopRequested,
                      const std::function<void()>& onWake) {
    RealClock clock(clockStart_);
    // Whether a client has the terminal open, as far as the last poll saw.
    bool listened = true;
    // With the master non-blocking, a full terminal buffer makes the write fail or fall short, and
    // the rest is lost instead of holding up the loop.
    auto send = [&](const std::vector<std::uint8_t>& bytes) {
        const bool dropped = hold_ == TerminalHold::Clients && !listened;
        if (!bytes.empty() && !dropped) (void)::write(masterFd_, bytes.data(), bytes.size());
    };
    std::deque<Arrival> outgoing;
    // When the last queued byte is due. A reply scheduled before that starts from here, so replies
    // do not overlap and the queue stays in order of time, which sendDue relies on.
    std::int64_t lineBusyUntilUs = 0;
    // Starts at the present, so a clock that began long before serve() brings no backlog of
    // unprompted bytes.
    std::int64_t unpromptedUpToUs = clock.nowUs();

    auto schedule = [&](const std::vector<std::uint8_t>& reply) {
        const ReplyPacing pacing = peer.replyPacing();
        const std::int64_t startUs = std::max(clock.nowUs(), lineBusyUntilUs);
        for (std::size_t i = 0; i < reply.size(); ++i)
            outgoing.push_back({startUs + replyByteArrivalUs(i, pacing), reply[i]});
        if (!reply.empty())
            lineBusyUntilUs = startUs + replyByteArrivalUs(reply.size() - 1, pacing);
    };
    auto sendDue = [&] {
        std::vector<std::uint8_t> due;
        const std::int64_t now = clock.nowUs();
        while (!outgoing.empty() && outgoing.front().timeUs <= now) {
            due.push_back(outgoing.front().value);
            outgoing.pop_front();
        }
        send(due);
    };
    auto sendUnprompted = [&] {
        std::vector<std::uint8_t> due;
        const std::int64_t now = clock.nowUs();
        for (auto byte = peer.unpromptedAfter(unpromptedUpToUs); byte && byte->timeUs <= now;
             byte = peer.unpromptedAfter(byte->timeUs))
            due.push_back(byte->value);
        // Takes the time read before the loop: a byte that fell due meanwhile is found next time,
        // not skipped.
        unpromptedUpToUs = now;
        send(due);
    };
    auto pollTimeoutMs = [&] {
        std::int64_t nextUs = clock.nowUs() + std::int64_t{IDLE_POLL_MS} * 1000;
        if (!outgoing.empty()) nextUs = std::min(nextUs, outgoing.front().timeUs);
        if (const auto byte = peer.unpromptedAfter(unpromptedUpToUs))
            nextUs = std::min(nextUs, byte->timeUs);
        const std::int64_t waitUs = nextUs - clock.nowUs();
        // Rounds up, since a wait of 300 us cut to 0 ms would make the loop spin: (300 + 999) /
        // 1000 = 1. A moment already past gives 0.
        return static_cast<int>(std::clamp<std::int64_t>((waitUs + 999) / 1000, 0, IDLE_POLL_MS));
    };

    while (!stopRequested) {
        pollfd ready{masterFd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, pollTimeoutMs());
        if (polled < 0 && errno != EINTR) throw systemError("poll");
        if (onWake) onWake();
        // A timeout shows no hang-up, so it counts as a client being there; an interrupted poll
        // leaves the last answer standing.
        if (polled >= 0) listened = polled == 0 || (ready.revents & POLLHUP) == 0;
        // Input comes before the hang-up check, so bytes a client wrote just before closing are
        // still taken.
        if (polled > 0 && (ready.revents & POLLIN)) {
            std::uint8_t chunk[READ_CHUNK];
            const ssize_t n = ::read(masterFd_, chunk, sizeof chunk);
            for (ssize_t i = 0; i < n; ++i) schedule(peer.receive(chunk[i], clock.nowUs()));
            if (n < 0 && errno != EAGAIN && errno != EINTR) ::usleep(HANGUP_RETRY_MS * 1000);
        } else if (polled > 0 && (ready.revents & (POLLHUP | POLLERR))) {
            ::usleep(HANGUP_RETRY_MS * 1000);
        }
        sendDue();
        sendUnprompted();
    }
}

}  // namespace kaldra::sim
