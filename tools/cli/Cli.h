// The vgfexp command line: model, anim, info and demo.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vgfexpcli {

// Runs the program with its arguments (argv[0] first) and returns the exit
// status (see ExitCode in Host.h). Output goes to `out`, errors and
// diagnostics to `err`.
int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The places searched for the bundled sample scene, in order.
std::vector<std::string> SampleCandidates();

} // namespace vgfexpcli
