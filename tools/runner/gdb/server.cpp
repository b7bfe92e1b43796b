#include "runner/gdb/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <string>

#include "core/cpu.h"
#include "runner/exit_codes.h"
#include "runner/gdb/packet.h"
#include "runner/gdb/session.h"
#include "runner/report.h"
#include "runner/run.h"
#include "tools/log.h"

namespace {

// Bytes read from the socket at a time; packets longer than this arrive in pieces.
constexpr std::size_t kReadChunk = 4096;
// Packets that arrive while the guest runs wait here; GDB sends none in all-stop
// mode, so a few are plenty, and further ones are dropped.
constexpr std::size_t kMaxQueued = 8;

using Clock = std::chrono::steady_clock;

void Fail(const std::string& Message) { printerror(("varnek-run: " + Message).c_str()); }

// A listening socket on 127.0.0.1:Port; prints the port it got. -1 on failure.
int Listen(unsigned Port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || listen(fd, 1) < 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) < 0) {
        close(fd);
        return -1;
    }
    std::fprintf(stderr, "varnek-run: waiting for GDB on 127.0.0.1:%u\n",
                 unsigned(ntohs(a.sin_port)));
    std::fflush(stderr);
    return fd;
}

// Milliseconds left until Deadline (none: wait without end), at most Cap.
int WaitMs(std::optional<Clock::time_point> Deadline, int Cap) {
    if (!Deadline) return Cap;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*Deadline - Clock::now());
    return left.count() <= 0 ? 0 : left.count() < Cap ? static_cast<int>(left.count()) : Cap;
}

// Accepts the one debugger; the listening socket is closed then, so that a second
// connection attempt is refused by the system.
int AcceptOne(int Listener, std::optional<Clock::time_point> Deadline) {
    for (;;) {
        pollfd p{Listener, POLLIN, 0};
        const int ready = poll(&p, 1, WaitMs(Deadline, 1000));
        if (ready < 0 && errno != EINTR) return -1;
        if (ready > 0) {
            const int fd = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 || (errno != EINTR && errno != ECONNABORTED)) return fd;
        }
        if (Deadline && Clock::now() >= *Deadline) return -2;
    }
}

enum class Next { Event, Lost };

std::optional<Clock::duration> Seconds(std::optional<double> S) {
    if (!S) return std::nullopt;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*S));
}

// One debugger connection: the bytes it sends, cut into packets, and the replies.
// RunTime bounds the time the guest runs, summed over the resumes; the time it
// sits stopped in the debugger does not count.
class Stub {
   public:
    Stub(int Fd, std::optional<Clock::duration> RunTime) : fd_(Fd), runLeft_(RunTime) {
        const int yes = 1;  // replies are small and awaited one by one
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    ~Stub() { Close(); }

    // Serves requests until the debugger detaches, kills or goes; the exit code.
    int Serve(const RunOptions& Options, std::FILE* Results);
    DebugTarget& Target() { return session_.Target(); }

   private:
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Reads what has arrived, waiting up to Ms milliseconds; false once the peer is gone.
    bool Receive(int Ms);
    // The next event of the connection while the guest is stopped.
    Next Wait(PacketEvent& Event);
    // The next event among the bytes already read, if any.
    PacketEvent Take();
    PollResult PollWhileRunning(int Ms);
    // Resumes the guest until a stop, on the running time left.
    Stop Resume(bool Step, bool Backward);
    void Send(std::string_view Bytes);
    void Reply(std::string_view Payload) {
        last_ = FramePacket(Payload);
        Send(last_);
    }

    int fd_;
    std::optional<Clock::duration> runLeft_;
    std::optional<Clock::time_point> deadline_;  // while the guest runs
    PacketReader reader_;
    std::string inbox_;
    std::size_t taken_ = 0;  // bytes of inbox_ fed to the reader
    std::deque<std::string> queued_;
    std::string last_;  // the last reply, sent again on '-'
    bool acks_ = true;
    bool lost_ = false;
    Session session_;
};

bool Stub::Receive(int Ms) {
    if (lost_) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, Ms);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char buffer[kReadChunk];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
        lost_ = true;
        return false;
    }
    inbox_.erase(0, taken_);
    taken_ = 0;
    inbox_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

PacketEvent Stub::Take() {
    while (taken_ < inbox_.size()) {
        const PacketEvent e = reader_.Feed(inbox_[taken_++]);
        if (e != PacketEvent::None) return e;
    }
    return PacketEvent::None;
}

Next Stub::Wait(PacketEvent& Event) {
    for (;;) {
        Event = Take();
        if (Event != PacketEvent::None) return Next::Event;
        if (!Receive(-1)) return Next::Lost;
    }
}

// While the guest runs only an interrupt matters; a packet is kept for later.
PollResult Stub::PollWhileRunning(int Ms) {
    if (deadline_ && Clock::now() >= *deadline_) return PollResult::Deadline;
    if (taken_ == inbox_.size() && !Receive(WaitMs(deadline_, Ms))) return PollResult::Lost;
    for (PacketEvent e; (e = Take()) != PacketEvent::None;) {
        if (e == PacketEvent::Interrupt) return PollResult::Interrupt;
        if (e == PacketEvent::Packet && queued_.size() < kMaxQueued)
            queued_.push_back(reader_.Payload());
    }
    return lost_ ? PollResult::Lost : PollResult::Nothing;
}

Stop Stub::Resume(bool Step, bool Backward) {
    const auto start = Clock::now();
    if (runLeft_) deadline_ = start + *runLeft_;
    const Poll poll = [this](int Ms) { return PollWhileRunning(Ms); };
    DebugTarget& target = session_.Target();
    const Stop stop = Backward ? target.ResumeBackward(Step, poll) : target.Resume(Step, poll);
    if (runLeft_) *runLeft_ -= Clock::now() - start;
    deadline_.reset();
    return stop;
}

void Stub::Send(std::string_view Bytes) {
    while (fd_ >= 0 && !Bytes.empty()) {
        const ssize_t n = send(fd_, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lost_ = true;
            return;
        }
        Bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

int Stub::Serve(const RunOptions& Options, std::FILE* Results) {
    for (;;) {
        std::string payload;
        if (!queued_.empty()) {
            payload = std::move(queued_.front());
            queued_.pop_front();
        } else {
            PacketEvent e;
            const Next next = Wait(e);
            if (next == Next::Lost) {
                Fail("the debugger's connection was lost");
                return kExitFailure;
            }
            switch (e) {
                case PacketEvent::Packet: break;
                case PacketEvent::BadChecksum:
                    if (acks_) Send("-");
                    continue;
                case PacketEvent::Oversized:
                    if (acks_) Send("+");
                    Reply("E00");
                    continue;
                case PacketEvent::Nak:
                    if (acks_) Send(last_);
                    continue;
                // The guest is stopped already: the interrupt crossed the stop reply,
                // which answers it, and must not end the next resume.
                case PacketEvent::Interrupt: continue;
                default: continue;
            }
            if (acks_) Send("+");
            payload = reader_.Payload();
        }
        if (payload == "QStartNoAckMode") {
            Reply("OK");
            acks_ = false;
            continue;
        }
        SessionStep step = session_.Handle(payload);
        switch (step.action) {
            case SessionAction::Reply: Reply(step.reply); break;
            case SessionAction::Resume: {
                const Stop stop = Resume(step.step, step.backward);
                if (stop.kind == StopKind::Lost) {
                    Fail("the debugger's connection was lost while the guest ran");
                    return kExitFailure;
                }
                if (stop.kind == StopKind::Deadline) {
                    Fail("the time-out ended the debugging session");
                    return kExitTimeout;
                }
                Reply(session_.StopReply(stop));
                if (stop.kind == StopKind::Exited) {
                    std::fputs("varnek-run: the program ended under the debugger\n", stderr);
                    return kExitDone;
                }
                break;
            }
            case SessionAction::Detach: {
                Reply(step.reply);
                Close();
                session_.Target().ClearAll();
                session_.Target().EndHistory();
                std::optional<double> left;
                if (runLeft_)
                    left = std::max(0.0, std::chrono::duration<double>(*runLeft_).count());
                const auto end = RunGuest(left);
                if (!end) return kExitFailure;
                PrintReport(Results, *end, Options.dumps, Options.json);
                return ExitCodeOf(*end);
            }
            case SessionAction::Kill:
                if (!step.reply.empty()) Reply(step.reply);
                std::fputs("varnek-run: the debugger killed the guest\n", stderr);
                return kExitDone;
        }
        if (lost_) {
            Fail("the debugger's connection was lost");
            return kExitFailure;
        }
    }
}

}  // namespace

int ServeGdb(unsigned Port, const RunOptions& Options, std::FILE* Results) {
    std::optional<Clock::time_point> connectBy;
    if (Options.gdbWait) connectBy = Clock::now() + *Seconds(Options.gdbWait);
    const int listener = Listen(Port);
    if (listener < 0) {
        Fail("cannot listen on 127.0.0.1:" + std::to_string(Port) + ": " + std::strerror(errno));
        return kExitFailure;
    }
    const int fd = AcceptOne(listener, connectBy);
    close(listener);
    if (fd == -2) {
        char text[96];
        std::snprintf(text, sizeof text, "no debugger connected within %g seconds (--gdb-wait)",
                      *Options.gdbWait);
        Fail(text);
        return kExitTimeout;
    }
    if (fd < 0) {
        Fail(std::string("cannot accept the debugger's connection: ") + std::strerror(errno));
        return kExitFailure;
    }
    // The guest waits at its entry, paused, as after a step.
    PauseCPU();
    Stub stub(fd, Seconds(Options.timeout));
    if (Options.reverse) stub.Target().EnableHistory(std::uint64_t{Options.historyMib} << 20);
    int code = kExitFailure;
    try {
        code = stub.Serve(Options, Results);
    } catch (const std::bad_alloc&) {
        // What the history could not free: the session ends, the state can be saved.
        Fail("out of memory: the debugging session ends (a smaller --history-mib leaves more)");
    }
    stub.Target().EndHistory();
    return code;
}
