// The in-process runner, and RunIsolated where there are no child processes
// to run it in.
#include "import/Isolate.h"

#include <new>
#include <sstream>

namespace vgfimport {

IsolatedRun RunInProcess(const IsolatedWork& work) {
    IsolatedRun run;
    try {
        // The hook runs inside the try, so an allocation failure in it becomes OutOfMemory too;
        // exceptions other than bad_alloc pass on to the caller.
        if (work.fault != nullptr)
            work.fault();
        const bool ok = work.function(work.argument, run.bytes);
        run.outcome = ok ? IsolatedRun::Outcome::Done : IsolatedRun::Outcome::Failed;
    } catch (const std::bad_alloc&) {
        // The work may have written part of its result before the allocation failed; a partial
        // result must not reach the caller.
        run.bytes.clear();
        run.outcome = IsolatedRun::Outcome::OutOfMemory;
    }
    return run;
}

std::string OutcomeReason(IsolatedRun::Outcome outcome, const ReaderLimits& limits) {
    std::ostringstream s;
    switch (outcome) {
    case IsolatedRun::Outcome::Crashed:
        s << "the reader crashed";
        break;
    case IsolatedRun::Outcome::OutOfMemory:
        s << "the reader ran out of its memory limit, " << limits.memoryMegabytes << " MB";
        break;
    // The default limit of 60.0 prints as "60 s".
    case IsolatedRun::Outcome::TimedOut:
        s << "the reader took longer than " << limits.seconds << " s";
        break;
    // These give an empty string: a failure's message is already in the run's bytes.
    case IsolatedRun::Outcome::Done:
    case IsolatedRun::Outcome::Failed:
        break;
    }
    return s.str();
}

#if !defined(VGFEXP_ISOLATE_POSIX) && !defined(VGFEXP_ISOLATE_WINDOWS)
bool ReaderIsolated() {
    return false;
}

// Neither limit applies here, so the outcome is never TimedOut.
IsolatedRun RunIsolated(const IsolatedWork& work, const ReaderLimits& limits) {
    (void)limits;
    return RunInProcess(work);
}
#endif

} // namespace vgfimport
