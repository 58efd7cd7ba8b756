// The command-line host: loads the exporter module the way the modelling host
// does, builds a scene from a scene file, and runs an exporter's DoExport on
// it, showing the module's message boxes on the terminal.
#pragma once

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {
class PluginModule;
}
namespace scenefile {
struct PropParams;
}
class ClassDesc;
class Object;
namespace scenefile {
struct SceneDesc;
}

namespace vgfexpcli {

// Exit status of the program.
enum ExitCode {
    kSuccess = 0,
    kExportFailed = 1, // the exporter reported a failure (its message says which)
    kBadInput = 2,     // bad usage, a bad scene file, no module
};

// What the program says when it runs out of memory (exit status kBadInput:
// the input needs more than the process may have).
inline constexpr const char* kOutOfMemory =
    "out of memory: the input needs more memory than this process can have";

// Something the host cannot do, before any export has run.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ExportKind { Model, Animation };

struct ExportRequest {
    ExportKind kind = ExportKind::Model;
    std::string scenePath;
    std::string outputPath;
    bool selectedOnly = false; // the host's "export selected" option
    // The scene to export (read from scenePath or imported from a glTF, FBX
    // or COLLADA file): a checked description, which the export builds once
    // and does not copy. Each node's mesh and modifiers are released from it
    // as the node is built, so that a large scene is not held twice; names,
    // the hierarchy, controllers, keys and selection stay for the caller.
    scenefile::SceneDesc* desc = nullptr;
    // Or a description the export must leave whole, because the caller still
    // needs its meshes (the measure of an import's skinning): built as it is,
    // never released.
    const scenefile::SceneDesc* keptDesc = nullptr;
};

struct HostOptions {
    std::string modulePath; // empty: search the usual places
    bool verbose = false;   // also show the module's debugger lines and what the host does
    bool quiet = false;     // do not show the module's "Info" message boxes
};

// A message box the module showed.
struct ShownMessage {
    std::string caption;
    std::string text;
    // The system's error number when the box was shown (the reason of a
    // failed write: a full disk, a file too large), 0 for none.
    int systemError = 0;
};

// The places searched for the module when no path is given, in order.
std::vector<std::string> ModuleCandidates();
// The first candidate that exists; throws HostError listing them all.
std::string FindModule();

// A prop helper made by `desc` (the module's helper class), as the host makes
// one when it loads a scene, with its seven parameters set by their internal
// names. Throws HostError when the helper lacks one of them; the caller owns
// the object and deletes it with DeleteThis before the module is unloaded.
Object* MakePropHelper(ClassDesc* desc, const scenefile::PropParams& params);

// One loaded module. Construction loads it (throws HostError); message boxes
// the module shows are printed as "caption: text", on standard output for
// "Info" and on standard error for everything else.
class HostSession {
public:
    HostSession(const HostOptions& options, std::ostream& out, std::ostream& err);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    const std::string& ModulePath() const;

    // Builds the request's scene (prop helpers through the module's own
    // helper class when it has one) and calls the exporter's DoExport with
    // the output path and the options, exactly as the host would. Returns
    // kSuccess when DoExport reported success, kExportFailed when it did not.
    // Throws HostError without a description or an exporter.
    int Export(const ExportRequest& request);

    // The last message box the module showed during the last Export; an
    // empty caption when it showed none.
    const ShownMessage& LastMessage() const { return last_; }

    // The bones the module's skeleton discovery added during the last
    // Export, as indices of the description's nodes, in the order it added
    // them: each skeleton found, its root first and then its bones in the
    // files' bone order. Learnt from the module's debugger line for each
    // bone it adds, which names the node by its address.
    const std::vector<std::size_t>& LastBones() const { return bones_; }
    // The roots of the skeletons among them (a bone whose parent node is no
    // bone added before it), in the order found.
    std::vector<std::size_t> LastSkeletonRoots(const scenefile::SceneDesc& desc) const;

private:
    ClassDesc* PropHelperClass() const;

    HostOptions options_;
    std::ostream& out_;
    std::ostream& err_;
    std::string modulePath_;
    std::unique_ptr<standin::PluginModule> module_;
    ShownMessage last_;
    std::vector<std::size_t> bones_;
};

} // namespace vgfexpcli
