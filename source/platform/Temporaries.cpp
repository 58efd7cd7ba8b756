// Temporary files beside a target: named after the target and the writing
// process, so that the next writer into the folder can tell the files a
// killed writer left from those of a writer still at work, and remove them.
//
// Listing a folder of a few thousand files costs a millisecond or more,
// more than writing a file of a hundred kilobytes. On Linux a folder is
// watched (inotify) from its first search on: while no file that could be
// such a temporary has appeared in it since a search found nothing left,
// the next search need not list it again.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(__linux__)
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#endif

#include "vgfexp/core/FileCommit.h"

namespace vgfplatform {

namespace {

namespace fs = std::filesystem;

const char kMark[] = "vgfexp-";
const char kSuffix[] = ".tmp";

std::uint64_t Mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

bool IsHex(const std::string& s) {
    if (s.size() != 16)
        return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The writer's id when `tail` is "vgfexp-<id>-<16 hex>.tmp", else 0.
unsigned long WriterOf(const std::string& tail) {
    const std::size_t mark = sizeof kMark - 1, suffix = sizeof kSuffix - 1;
    if (tail.size() < mark + 2 + 16 + suffix || tail.compare(0, mark, kMark) != 0 ||
        tail.compare(tail.size() - suffix, suffix, kSuffix) != 0)
        return 0;
    const std::string middle = tail.substr(mark, tail.size() - mark - suffix);
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || !IsHex(middle.substr(dash + 1)))
        return 0;
    unsigned long id = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (middle[i] < '0' || middle[i] > '9')
            return 0;
        id = id * 10 + static_cast<unsigned long>(middle[i] - '0');
    }
    return id;
}

#if defined(__linux__)

// Whether a file named `name` may be a temporary of another writer than this
// process, of any target: one whose name ends in "vgfexp-<id>-<16 hex>.tmp".
// The part from the last "vgfexp-" on is the only one that can be of that
// form (the rest of it holds no 'v').
bool OthersTemporary(const char* name) {
    const char* tail = nullptr;
    for (const char* at = std::strstr(name, kMark); at != nullptr; at = std::strstr(at + 1, kMark))
        tail = at;
    if (tail == nullptr)
        return false;
    const unsigned long writer = WriterOf(tail);
    return writer != 0 && writer != ThisProcessId();
}

// The folders watched, one inotify instance for all of them. A folder is
// known by its device and inode, so that two names of one folder share its
// watch (inotify gives them one) and a folder put in another's place under
// the same name is not taken for it.
class FolderWatches {
public:
    // Whether `folder` must be listed for the temporaries of `target`;
    // `seen` gets what the search then sees: the folder's state at this call.
    bool NeedsSearch(const std::string& folder, const std::string& target, std::uint64_t& seen) {
        std::lock_guard<std::mutex> lock(mutex_);
        seen = 0;
        if (!Usable())
            return true;
        ReadEvents();
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return true;
        const auto found = byFolder_.find({st.st_dev, st.st_ino});
        if (found != byFolder_.end()) {
            seen = found->second.state;
            return found->second.clean.count(target) == 0;
        }
        if (byFolder_.size() >= kMaxFolders)
            return true;
        const int wd = ::inotify_add_watch(fd_, folder.c_str(),
                                           IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                               IN_ONLYDIR | IN_EXCL_UNLINK);
        if (wd < 0)
            return true;
        // The watch must be on the folder looked at: one put in its place
        // meanwhile is not watched.
        struct stat again {};
        if (::stat(folder.c_str(), &again) != 0 || again.st_dev != st.st_dev ||
            again.st_ino != st.st_ino) {
            Forget(wd);
            return true;
        }
        Folder& f = byFolder_[{st.st_dev, st.st_ino}];
        f.wd = wd;
        f.state = ++states_;
        seen = f.state;
        byWatch_[wd] = {st.st_dev, st.st_ino};
        return true;
    }

    // The search of `folder` for `target` that NeedsSearch answered with
    // `seen` left nothing that could need removing later. It is recorded
    // while no suspect file has been read of since that call (one read of
    // by another thread's call meanwhile may have come during the search);
    // the events not read yet are read by the next call, before it answers.
    void FoundClean(const std::string& folder, const std::string& target, std::uint64_t seen) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (seen == 0 || !Usable())
            return;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0)
            return;
        const auto found = byFolder_.find({st.st_dev, st.st_ino});
        if (found != byFolder_.end() && found->second.state == seen)
            found->second.clean.insert(target);
    }

    ~FolderWatches() {
        if (fd_ >= 0 && owner_ == ::getpid())
            ::close(fd_);
    }

private:
    using Id = std::pair<dev_t, ino_t>;
    struct Folder {
        int wd = -1;
        std::set<std::string> clean; // targets whose search found nothing left
        std::uint64_t state = 0;     // changes with each suspect file
    };
    static constexpr std::size_t kMaxFolders = 64;

    // With the lock held: whether this process has its instance. A process
    // made by fork() shares its parent's instance, whose events it must not
    // take from the parent: it watches nothing.
    bool Usable() {
        if (owner_ == 0) {
            owner_ = ::getpid();
            fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        }
        return fd_ >= 0 && owner_ == ::getpid();
    }

    void Forget(int wd) {
        ::inotify_rm_watch(fd_, wd);
        Drop(wd);
    }

    void Drop(int wd) {
        const auto w = byWatch_.find(wd);
        if (w == byWatch_.end())
            return;
        byFolder_.erase(w->second);
        byWatch_.erase(w);
    }

    void ReadEvents() {
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return; // EAGAIN: nothing more
            for (ssize_t at = 0; at < n;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                at += static_cast<ssize_t>(sizeof event + event.len);
                if ((event.mask & IN_Q_OVERFLOW) != 0) {
                    // Events were lost: nothing known holds any longer.
                    for (auto& entry : byFolder_) {
                        entry.second.clean.clear();
                        entry.second.state = ++states_;
                    }
                    continue;
                }
                const auto w = byWatch_.find(event.wd);
                if (w == byWatch_.end())
                    continue;
                if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
                    // Gone, moved or unmounted: its name may come to mean
                    // another folder, which is watched afresh.
                    if ((event.mask & IN_IGNORED) == 0)
                        ::inotify_rm_watch(fd_, event.wd);
                    Drop(event.wd);
                    continue;
                }
                if (event.len > 0 && OthersTemporary(name)) {
                    Folder& f = byFolder_[w->second];
                    f.clean.clear();
                    f.state = ++states_;
                }
            }
        }
    }

    std::mutex mutex_;
    pid_t owner_ = 0;
    int fd_ = -1;
    std::uint64_t states_ = 0;
    std::map<Id, Folder> byFolder_;
    std::map<int, Id> byWatch_;
};

FolderWatches& Watches() {
    static FolderWatches watches;
    return watches;
}

bool FolderNeedsSearch(const std::string& folder, const std::string& target, std::uint64_t& seen) {
    return Watches().NeedsSearch(folder, target, seen);
}

void FolderFoundClean(const std::string& folder, const std::string& target, std::uint64_t seen) {
    Watches().FoundClean(folder, target, seen);
}

#else

// No watch: every search lists the folder.
bool FolderNeedsSearch(const std::string&, const std::string&, std::uint64_t& seen) {
    seen = 0;
    return true;
}

void FolderFoundClean(const std::string&, const std::string&, std::uint64_t) {}

#endif

} // namespace

std::string TemporaryNameBeside(const std::string& target, bool shortName) {
    static std::uint64_t counter = 0;
    const std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(ThisProcessId()) << 32);
    char tail[64];
    std::snprintf(tail, sizeof tail, "%s%lu-%016llx%s", kMark, ThisProcessId(),
                  static_cast<unsigned long long>(Mix(seed + ++counter)), kSuffix);
    if (!shortName)
        return target + "." + tail;
    const fs::path folder = PathOfName(target).parent_path();
    return NameOfPath(folder / tail);
}

void RemoveAbandonedTemporaries(const std::string& target) {
    const fs::path path = PathOfName(target);
    const std::string own = NameOfPath(path.filename()) + ".";
    fs::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string folderName = NameOfPath(folder);
    std::uint64_t seen = 0;
    if (!FolderNeedsSearch(folderName, own, seen))
        return;
    // Clean: nothing is left that this or a later search would remove (a
    // temporary of a writer still at work may be left by a killed one yet).
    bool clean = true;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = NameOfPath(it->path().filename());
        std::string tail = name;
        if (name.compare(0, own.size(), own) == 0)
            tail = name.substr(own.size());
        const unsigned long writer = WriterOf(tail);
        if (writer == 0 || writer == ThisProcessId())
            continue;
        if (!ProcessIsGone(writer)) {
            clean = false;
            continue;
        }
        std::error_code gone;
        // A link is removed itself, never what it points to.
        if (!fs::remove(it->path(), gone))
            clean = false;
    }
    if (!ec && clean)
        FolderFoundClean(folderName, own, seen);
}

} // namespace vgfplatform
