// Systems without unnamed files: the core writes the portable way, under a
// temporary name beside the target.
#include "vgfexp/core/FileCommit.h"

namespace vgfplatform {

WriteOutcome WriteWholeOrNothing(const std::string&, bool, unsigned, const Piece*, std::size_t,
                                 void (*)(std::uint64_t)) {
    return WriteOutcome::Unsupported;
}

int OpenUnnamedFile(const std::string&) {
    return -1;
}

WriteOutcome NameUnnamedFile(int, const std::string&, bool, unsigned) {
    return WriteOutcome::Unsupported;
}

void FinishReleases() {}

} // namespace vgfplatform
