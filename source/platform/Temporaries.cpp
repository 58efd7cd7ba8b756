// Temporary files beside a target: named after the target and the writing
// process, so that the next writer into the folder can tell the files a
// killed writer left from those of a writer still at work, and remove them.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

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
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = NameOfPath(it->path().filename());
        std::string tail = name;
        if (name.compare(0, own.size(), own) == 0)
            tail = name.substr(own.size());
        const unsigned long writer = WriterOf(tail);
        if (writer == 0 || writer == ThisProcessId() || !ProcessIsGone(writer))
            continue;
        std::error_code gone;
        // A link is removed itself, never what it points to.
        fs::remove(it->path(), gone);
    }
}

} // namespace vgfplatform
