// Linux: the file is made with no name (O_TMPFILE) in the target's folder,
// written, and only then linked in, so that a process killed while it writes
// leaves nothing behind and a failed write needs no clean-up. A file system
// without O_TMPFILE, or a system where the file cannot be linked (no /proc),
// answers Unsupported and the core writes the portable way.
//
// Replacing a file frees the blocks of the file replaced, and the file
// system does that in whichever call lets go of the replaced file last: with
// online discard (ext4 mounted `discard`), it waits there for the device to
// discard those blocks, a few milliseconds for a model file. The writer
// holds the replaced file open across the rename and lets go of it on a
// thread of its own, so that the rename returns once the new file is in
// place; nothing the caller can see waits for the discard.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "vgfexp/core/FileCommit.h"

namespace vgfplatform {

namespace {

// The largest piece written at once, so that a hook sees the file grow.
constexpr std::size_t kWritePiece = std::size_t(1) << 20;

bool WriteFd(int fd, const Piece& piece, std::uint64_t& written,
             void (*afterWrite)(std::uint64_t)) {
    const auto* data = static_cast<const unsigned char*>(piece.data);
    std::size_t length = piece.size;
    while (length > 0) {
        const ssize_t n = ::write(fd, data, std::min(length, kWritePiece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
        if (afterWrite != nullptr)
            afterWrite(written);
    }
    return true;
}

// Gives the unnamed file open as `fd` the name `name`; false with errno set
// when it cannot. Linking by the descriptor itself may need a privilege, so
// the link through /proc follows when it is refused.
bool Link(int fd, const std::string& name) {
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Closes the descriptors of replaced files on a thread of its own, one after
// another. A process made by fork() has none of its parent's threads: there
// (and where no thread can be started) the descriptor is closed at once, and
// the parent's worker is left alone, since its condition variables may
// count the parent's thread as a waiter and could not be destroyed.
class Releases {
public:
    void Release(int fd) {
        if (owner_ == 0 || owner_ == ::getpid()) {
            std::lock_guard<std::mutex> lock(mutex_);
            try {
                if (Start()) {
                    worker_->queue.push_back(fd);
                    worker_->wake.notify_one();
                    return;
                }
            } catch (const std::bad_alloc&) {
                // closed below
            }
        }
        ::close(fd);
    }

    void Wait() {
        if (owner_ != ::getpid())
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        Worker& w = *worker_;
        w.idle.wait(lock, [&w] { return w.queue.empty() && !w.busy; });
    }

    // Runs when the program ends or the module is unloaded: the thread's
    // code must not be unmapped under it.
    ~Releases() {
        if (worker_ == nullptr || owner_ != ::getpid())
            return; // a forked process: the worker is its parent's
        {
            std::lock_guard<std::mutex> lock(mutex_);
            worker_->stop = true;
            worker_->wake.notify_one();
        }
        worker_->thread.join();
        delete worker_;
    }

private:
    struct Worker {
        std::condition_variable wake, idle;
        std::vector<int> queue;
        bool busy = false, stop = false;
        std::thread thread;
    };

    // With the lock held: true when the thread runs.
    bool Start() {
        if (worker_ != nullptr)
            return true;
        Worker* w = new Worker;
        try {
            w->thread = std::thread([this, w] { Run(*w); });
        } catch (const std::system_error&) {
            delete w;
            return false;
        }
        worker_ = w;
        owner_ = ::getpid();
        return true;
    }

    void Run(Worker& w) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            w.wake.wait(lock, [&w] { return w.stop || !w.queue.empty(); });
            if (w.queue.empty())
                return; // stopping, nothing left
            const std::vector<int> fds = std::move(w.queue);
            w.queue.clear();
            w.busy = true;
            lock.unlock();
            for (int fd : fds)
                ::close(fd);
            lock.lock();
            w.busy = false;
            w.idle.notify_all();
        }
    }

    std::mutex mutex_;
    Worker* worker_ = nullptr;
    std::atomic<pid_t> owner_{0}; // the process that started the thread
};

Releases& TheReleases() {
    static Releases releases;
    return releases;
}

} // namespace

void FinishReleases() {
    TheReleases().Wait();
}

int OpenUnnamedFile(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

WriteOutcome NameUnnamedFile(int fd, const std::string& target, bool replacing, unsigned mode) {
    if (replacing)
        (void)::fchmod(fd, static_cast<mode_t>(mode)); // best effort, as the portable way

    WriteOutcome outcome = WriteOutcome::Failed;
    if (!replacing && Link(fd, target)) {
        outcome = WriteOutcome::Done;
    } else if (!replacing && errno != EEXIST) {
        outcome = WriteOutcome::Unsupported;
    } else {
        // A file to replace (or one that appeared meanwhile): link under a
        // fresh name beside it, then rename over it, which replaces it whole.
        // A process killed between the two leaves the file under that name,
        // which carries its id: the next write beside it removes the file.
        // The replaced file stays open here until the releasing thread lets
        // go of it (see above); -1 when it cannot be opened, and the rename
        // then frees it itself.
        const int replaced = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = TemporaryNameBeside(target, false);
            if (!Link(fd, name)) {
                if (errno == EEXIST)
                    continue;
                // ENAMETOOLONG and the like: the portable way copes with them.
                outcome = WriteOutcome::Unsupported;
                break;
            }
            if (::rename(name.c_str(), target.c_str()) == 0) {
                outcome = WriteOutcome::Done;
            } else {
                ::unlink(name.c_str());
                outcome = WriteOutcome::Failed;
            }
            break;
        }
        if (replaced >= 0) {
            if (outcome == WriteOutcome::Done)
                TheReleases().Release(replaced);
            else
                ::close(replaced); // still named: closing frees nothing
        }
    }
    // Every byte went out with write(), so the close has nothing left to
    // flush; the file is complete under its name whatever it returns.
    ::close(fd);
    return outcome;
}

WriteOutcome WriteWholeOrNothing(const std::string& target, bool replacing, unsigned mode,
                                 const Piece* pieces, std::size_t count,
                                 void (*afterWrite)(std::uint64_t)) {
    const int fd = OpenUnnamedFile(target);
    if (fd < 0)
        return WriteOutcome::Unsupported; // the portable way reports what is wrong
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!WriteFd(fd, pieces[i], written, afterWrite)) {
            ::close(fd);
            return WriteOutcome::Failed;
        }
    }
    return NameUnnamedFile(fd, target, replacing, mode);
}

} // namespace vgfplatform
