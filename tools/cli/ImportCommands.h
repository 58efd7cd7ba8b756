// The importer's part of the vgfexp command line: model and anim accept
// glTF, FBX and COLLADA files as well as scene files, and `import` writes
// such a file as a scene file.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}
namespace vgfimport {
struct ImportResult;
struct SourceFile;
struct ReaderLimits;
} // namespace vgfimport

namespace vgfexpcli {

struct ImportCliOptions {
    std::string clip;
    double scale = 0.0; // 0: the file's own unit, to metres
    double ticksPerSecond = 4800.0;
    // The numbers as given; CheckImportNumbers turns them into the two above.
    std::string scaleText;
    std::string ticksPerSecondText;
    std::string reportJson;
    bool quiet = false;    // print only errors
    bool listJson = false; // import --list-clips: as JSON
    // The reader's limits (docs/importing.md, "The reader").
    std::size_t readerMemoryMegabytes = 2048;
    double readerSeconds = 60.0;
    double maxClipSeconds = 3600.0;
    // --bone-frames: "shared" (the default) or "source".
    std::string boneFrames = "shared";
    bool listClips = false; // import: list the clips and stop
    // import: the scene file to write, and for a game model (.vgf) its
    // animations (--anim).
    std::vector<std::string> animations;
    std::string input;
    std::string output;
};

// The import options of model and anim (--clip for anim, --scale,
// --ticks-per-second, --report-json, --reader-memory, --reader-time,
// --max-clip-seconds).
void AddImportOptions(CLI::App& command, ImportCliOptions& options, bool withClip);

// The reader's limits the options set (--reader-memory, --reader-time).
vgfimport::ReaderLimits Limits(const ImportCliOptions& options);

// The import subcommand.
CLI::App* AddImportCommand(CLI::App& app, ImportCliOptions& options);

// Reads --scale and --ticks-per-second; "" when both are good, else the
// message (without "vgfexp: ") saying what is allowed.
std::string CheckImportNumbers(ImportCliOptions& options);

// The reader's options as given (--reader-memory, --reader-time,
// --max-clip-seconds), as arguments for a child of the program that converts
// one input of a batch.
std::vector<std::pair<std::string, std::string>>
ReaderLimitArguments(const ImportCliOptions& options);

// Reads a glTF, FBX or COLLADA file in the isolated reader under the user's
// limits (--reader-memory, --reader-time), once for a whole command.
vgfimport::SourceFile ReadImportSource(const std::string& path, const ImportCliOptions& options);

// Imports the file (from `file`, read by ReadImportSource, when given; else
// it is read here, once), shows the warnings (unless quiet); writes the
// import's report only for the import subcommand (writeReport). Null after
// printing why when the import failed (`failure` then holds the message).
std::shared_ptr<vgfimport::ImportResult> ImportScene(const std::string& path,
                                                     const ImportCliOptions& options,
                                                     bool writeReport, std::ostream& err,
                                                     std::string* failure = nullptr,
                                                     const vgfimport::SourceFile* file = nullptr);

// The import subcommand: writes the scene file; returns the exit status.
int RunImport(ImportCliOptions& options, std::ostream& out, std::ostream& err);

} // namespace vgfexpcli
