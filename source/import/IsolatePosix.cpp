// RunIsolated on POSIX systems: the work runs in a forked child under
// setrlimit limits and sends its result back over a pipe.
//
// The child's address-space limit is what the process already holds plus
// the reader's allowance, so that a large caller (or a sanitizer's shadow
// memory) does not eat the allowance. An allocation beyond it ends the child
// at once through the new handler (the library cannot catch it and go on in
// an unknown state). The parent waits for the result until the time limit
// and then kills the child.
#ifdef VGFEXP_ISOLATE_POSIX

#include "import/Isolate.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Sanitizers and libFuzzer hook process death; a child must not report as
// the parent would (libFuzzer would write the parent's input as a crash).
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace vgfimport {

namespace {

// The child's exit statuses besides 0 (its result was sent).
constexpr int kOutOfMemoryExit = 97;
constexpr int kSendFailedExit = 98;

constexpr char kDone = 'D';
constexpr char kFailed = 'F';
constexpr std::size_t kHeaderSize = 1 + 8;

[[noreturn]] void OutOfMemory() {
    _exit(kOutOfMemoryExit);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Bytes of address space the process holds now, or 0 when unknown. Read
// with plain system calls into a local buffer: nothing is allocated.
std::uint64_t AddressSpaceInUse() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64];
    ssize_t n = 0;
    do
        n = read(fd, text, sizeof text - 1);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    char* end = nullptr;
    const unsigned long long pages = std::strtoull(text, &end, 10);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return end != text && pageSize > 0 ? pages * static_cast<std::uint64_t>(pageSize) : 0;
}

// Limits beyond these are no limits (and would overflow the arithmetic).
constexpr std::uint64_t kMaxMegabytes = std::uint64_t(1) << 40;
constexpr double kMaxSeconds = 1e7;

double Seconds(const ReaderLimits& limits) {
    return std::min(kMaxSeconds, std::max(0.0, limits.seconds));
}

// `inUse`: the address space the process held when it forked the child.
void LimitChild(const ReaderLimits& limits, std::uint64_t inUse) {
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGPIPE, SIGXCPU})
        signal(sig, SIG_DFL);
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(nullptr);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    if (limits.memoryMegabytes < kMaxMegabytes) {
        const std::uint64_t allowance =
            static_cast<std::uint64_t>(limits.memoryMegabytes) * 1024u * 1024u;
        const std::uint64_t total = inUse + allowance;
        rlimit as{static_cast<rlim_t>(total), static_cast<rlim_t>(total)};
        setrlimit(RLIMIT_AS, &as);
    }
    // A backstop for a parent that can no longer stop the child: CPU time
    // beyond the wall-clock limit ends it.
    const rlim_t cpu = static_cast<rlim_t>(std::ceil(Seconds(limits))) + 2;
    rlimit cpuLimit{cpu, cpu};
    setrlimit(RLIMIT_CPU, &cpuLimit);
    std::set_new_handler(OutOfMemory);
}

[[noreturn]] void RunChild(const IsolatedWork& work, const ReaderLimits& limits,
                           std::uint64_t inUse, int fd) {
    LimitChild(limits, inUse);
    std::string out;
    bool ok = false;
    try {
        if (work.fault != nullptr)
            work.fault();
        ok = work.function(work.argument, out);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    } catch (...) {
        _exit(kSendFailedExit);
    }
    char header[kHeaderSize];
    header[0] = ok ? kDone : kFailed;
    const std::uint64_t size = out.size();
    for (int i = 0; i < 8; ++i)
        header[1 + i] = static_cast<char>((size >> (8 * i)) & 0xffu);
    if (!WriteAll(fd, header, sizeof header) || !WriteAll(fd, out.data(), out.size()))
        _exit(kSendFailedExit);
    // Closed before the exit takes the address space apart, so that the
    // parent goes on meanwhile.
    close(fd);
    _exit(0);
}

// Children whose result came whole, reaped later: taking a large child's
// memory apart takes a while, and the parent need not wait for it. The
// last ones are reaped when the program ends, so that their time counts as
// the program's.
class Unreaped {
public:
    static Unreaped& Get() {
        static Unreaped list;
        return list;
    }
    void Add(pid_t pid) { pids_.push_back(pid); }
    void ReapAll() {
        for (pid_t pid : pids_) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pids_.clear();
    }
    ~Unreaped() { ReapAll(); }

private:
    std::vector<pid_t> pids_;
};

std::uint64_t DeclaredSize(const char (&header)[kHeaderSize]) {
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= static_cast<std::uint64_t>(static_cast<unsigned char>(header[1 + i])) << (8 * i);
    return size;
}

} // namespace

bool ReaderIsolated() {
    return true;
}

IsolatedRun RunIsolated(const IsolatedWork& work, const ReaderLimits& limits) {
    Unreaped::Get().ReapAll();
    IsolatedRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run.outcome = IsolatedRun::Outcome::Failed;
        run.bytes = std::string("cannot start the reader: ") + std::strerror(errno);
        return run;
    }
    // Measured here rather than in the child: the child is a copy, and its
    // first writes to memory it shares with this process are copies too.
    const std::uint64_t inUse = AddressSpaceInUse();
    const pid_t pid = fork();
    if (pid < 0) {
        const int e = errno;
        close(fds[0]);
        close(fds[1]);
        run.outcome = IsolatedRun::Outcome::Failed;
        run.bytes = std::string("cannot start the reader: ") + std::strerror(e);
        return run;
    }
    if (pid == 0) {
        close(fds[0]);
        RunChild(work, limits, inUse, fds[1]);
    }
    close(fds[1]);
#ifdef F_SETPIPE_SZ
    // Fewer, larger transfers than the default 64 kB allow.
    fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
#endif

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(Seconds(limits)));
    bool timedOut = false;
    // Fills [data, data + size) from the pipe: false at its end, on an
    // error, or past the deadline (timedOut then set).
    const auto receive = [&](char* data, std::size_t size) {
        while (size > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                return false;
            }
            pollfd p{fds[0], POLLIN, 0};
            const int ready =
                poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;
            const ssize_t n = read(fds[0], data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    // The header, then the result read straight into its own string: no
    // second copy of the bytes.
    char header[kHeaderSize];
    std::string received;
    bool complete = receive(header, sizeof header) && (header[0] == kDone || header[0] == kFailed);
    if (complete) {
        const std::uint64_t size = DeclaredSize(header);
        complete = size < (std::uint64_t(1) << 40);
        if (complete) {
            received.resize(static_cast<std::size_t>(size));
            complete = receive(received.data(), received.size());
        }
    }
    close(fds[0]);
    if (timedOut)
        kill(pid, SIGKILL);

    int status = 0;
    if (!timedOut && complete) {
        // Everything came; the child only exits now. Its status matters only
        // when it has already ended.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            Unreaped::Get().Add(pid);
        if (ended == 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            run.outcome =
                header[0] == kDone ? IsolatedRun::Outcome::Done : IsolatedRun::Outcome::Failed;
            run.bytes = std::move(received);
            return run;
        }
    } else {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    if (timedOut || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) {
        run.outcome = IsolatedRun::Outcome::TimedOut;
        return run;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryExit) {
        run.outcome = IsolatedRun::Outcome::OutOfMemory;
        return run;
    }
    run.outcome = IsolatedRun::Outcome::Crashed;
    return run;
}

} // namespace vgfimport

#endif
