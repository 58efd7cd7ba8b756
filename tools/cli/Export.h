// model and anim for one input: the checks before anything is read or
// written, the import or the scene file, --select, the export through the
// module, the program's lines after the module's message, the summary of
// each file written and the report of the whole outcome.
#pragma once

#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Host.h"
#include "Summary.h"

namespace vgfimport {
struct SourceFile;
}

namespace vgfexpcli {

struct ImportCliOptions;
class MotionMeasure;

struct ExportSettings {
    HostOptions host;                 // host.quiet: print only errors
    bool selected = false;            // the host's "export selected" option
    std::vector<std::string> selects; // shell patterns of node names to select
    std::string reportJson;           // the outcome as JSON, or empty
    // For batches: the import warnings as one line of counts per input
    // rather than each (the report holds them all).
    bool warningCounts = false;
    // For anim of a foreign file: the model already written of the same
    // import, against which the animation's skinning is measured; empty: a
    // scratch model is exported for it and removed.
    std::string measureModel;
    // The measures this run shares with the other runs of the same input
    // (convert: the model's and its clips'); null: the run's own.
    MotionMeasure* measure = nullptr;
};

// One file the run tried to write.
struct FileOutcome {
    std::string output;
    std::string clip; // the clip exported (imports), or empty
    int status = kSuccess;
    bool exporterRan = false;
    ShownMessage message; // the module's last message box
    bool written = false;
    std::optional<FileSummary> summary;
    // Blended vertices the file cannot hold well (codes "blend-not-invertible",
    // "blend-magnified"), with the bones by name.
    nlohmann::ordered_json blendWarnings = nlohmann::ordered_json::array();
    // The game's skinning of the file against the source's (Fidelity.h), for
    // exports of a foreign file; null otherwise.
    nlohmann::ordered_json skinning;
};

struct RunOutcome {
    std::string command; // "model" or "anim"
    std::string input;
    int status = kSuccess;
    std::vector<std::string> errors; // the program's messages, without "vgfexp: "
    nlohmann::ordered_json import;   // the import's report, or null for a scene file
    std::vector<FileOutcome> files;

    void Fail(int s) {
        if (s > status)
            status = s;
    }
};

// The placeholder of the clip's name in an output path.
inline constexpr const char* kClipPlaceholder = "{clip}";

// Exports one input. For anim of an import, importOptions.clip "all" exports
// every clip, one file each: `output` then holds {clip}, replaced by the
// clip's name made safe for a file name and unique. Prints as it goes
// (nothing but errors when quiet) and writes settings.reportJson.
// `shown` holds the import warnings shown so far (code and message), so that
// an input's later runs show only new ones; null for a run of its own.
// `source`: a glTF, FBX or COLLADA input as ReadImportSource read it, for a
// caller that exports it more than once; null: it is read here, once for
// every clip.
RunOutcome RunExport(ExportKind kind, const std::string& input, const std::string& output,
                     const ImportCliOptions& importOptions, const ExportSettings& settings,
                     std::ostream& out, std::ostream& err, std::set<std::string>* shown = nullptr,
                     const vgfimport::SourceFile* source = nullptr);

// The outcome as JSON: what --report-json holds.
nlohmann::ordered_json OutcomeJson(const RunOutcome& outcome);

// The clip names as file name parts: characters other than letters, digits,
// '.', '-' and '_' become '_', an empty name becomes "clip<index>", and a
// name met before (in any letter case) gets "-2", "-3", ...
std::vector<std::string> SafeClipNames(const std::vector<std::string>& names);

} // namespace vgfexpcli
