/*
 * Runs a plug-in module's exporter on a scene built in memory and gathers what the module reported
 * while it ran. A session settles on a module path, installs the message box handler and then
 * loads the module, so that boxes shown during loading are printed too. An export builds the scene
 * from a description, makes it the current interface, calls DoExport, and then reads the debugger
 * lines added by that call to learn which nodes became bones. The last message and the bone list
 * are shared by the handler, the export and the accessors, and describe the latest export.
 */
#include "Host.h"

#include "ExecutablePath.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <unordered_map>
#include <utility>

#include "iparamb2.h"
#include "loader/PluginLoader.h"
#include "max.h"
#include "plugapi.h"
#include "scene/Scene.h"
#include "scenefile/SceneFile.h"
#include "standin/hostruntime.h"
#include "vgfexp/ClassIds.h"

namespace vgfexpcli {

namespace fs = std::filesystem;

namespace {

const char* const kModuleFile = "vgfexp6.dle";

// The error_code overload turns a failed query into "no file", so the search can go on to the next
// candidate.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::u8path(path), ec);
}

// Sets one parameter of a helper's block by its internal name.
void SetParam(IParamBlock2* block, const char* name, double value) {
    const ParamBlockDesc2* desc = block->GetDesc();
    for (const ParamDef& def : desc->paramdefs) {
        if (std::strcmp(def.int_name, name) != 0)
            continue;
        // The value goes in as the parameter's declared type: a float for TYPE_FLOAT, an int for
        // the rest, where a fraction would be cut off. The 0 is the time.
        const BOOL done = def.type == TYPE_FLOAT
                              ? block->SetValue(def.id, 0, static_cast<float>(value))
                              : block->SetValue(def.id, 0, static_cast<int>(value));
        if (!done)
            throw HostError(std::string("the prop helper refused the value of its parameter \"") +
                            name + "\"");
        return;
    }
    throw HostError(std::string("the module's prop helper has no parameter \"") + name + "\"");
}

// The node a debugger line of the module names when it adds a bone to a
// skeleton, "bonenode 0x<address> (<name>) added", as an address; 0 for any
// other line.
std::uintptr_t AddedBoneAddress(const std::string& line) {
    // sizeof counts the closing zero byte, hence the - 1: the prefix is 11 characters and the
    // digits start at index 11.
    static const char kPrefix[] = "bonenode 0x";
    if (line.compare(0, sizeof kPrefix - 1, kPrefix) != 0)
        return 0;
    std::uintptr_t address = 0;
    std::size_t at = sizeof kPrefix - 1;
    std::size_t digits = 0;
    // Each hex digit shifts the earlier ones up by four bits, in either letter case: "1f" gives 1,
    // then 1 * 16 + 15 = 31.
    for (; at < line.size() && std::isxdigit(static_cast<unsigned char>(line[at])); ++at, ++digits)
        address = address * 16 +
                  static_cast<std::uintptr_t>(std::isdigit(static_cast<unsigned char>(line[at]))
                                                  ? line[at] - '0'
                                                  : std::toupper(line[at]) - 'A' + 10);
    // More than two digits per byte of a pointer (16 on a 64-bit build) would have overflowed the
    // sum, and a number not followed by a space is not the expected line.
    if (digits == 0 || digits > 2 * sizeof(void*) || at >= line.size() || line[at] != ' ')
        return 0;
    return address;
}

} // namespace

Object* MakePropHelper(ClassDesc* desc, const scenefile::PropParams& p) {
    auto* object = static_cast<Object*>(desc->Create(TRUE));
    if (object == nullptr)
        return nullptr;
    // Loaded, not being placed with the mouse.
    object->ClearAFlag(A_OBJ_CREATING);
    IParamBlock2* block = object->GetParamBlock(0);
    if (block == nullptr) {
        object->DeleteThis();
        throw HostError("the module's prop helper has no parameter block");
    }
    // Until the return the object belongs to this function, so a refused or missing parameter must
    // delete it before the error goes on to the caller.
    try {
        SetParam(block, "size", p.size);
        SetParam(block, "centermarker", p.centermarker ? 1 : 0);
        SetParam(block, "axistripod", p.axistripod ? 1 : 0);
        SetParam(block, "cross", p.cross ? 1 : 0);
        SetParam(block, "box", p.box ? 1 : 0);
        SetParam(block, "constantscreensize", p.constantscreensize ? 1 : 0);
        SetParam(block, "drawontop", p.drawontop ? 1 : 0);
    } catch (...) {
        object->DeleteThis();
        throw;
    }
    return object;
}

std::vector<std::string> ModuleCandidates() {
    std::vector<std::string> out;
    const std::string exeDir = ExecutableDir();
    if (!exeDir.empty()) {
        out.push_back((fs::u8path(exeDir) / kModuleFile).u8string());
        // lexically_normal folds the ".." by text alone, without touching the disk:
        // /opt/bin/../lib becomes /opt/lib.
        out.push_back((fs::u8path(exeDir) / ".." / VGFEXP_INSTALL_LIBDIR / "vgfexp" / kModuleFile)
                          .lexically_normal()
                          .u8string());
    }
    out.push_back(VGFEXP_BUILD_MODULE_PATH);
    out.push_back(VGFEXP_INSTALL_MODULE_PATH);
    return out;
}

std::string FindModule() {
    std::string tried;
    for (const std::string& path : ModuleCandidates()) {
        if (IsFile(path))
            return path;
        tried += "\n  " + path;
    }
    throw HostError(std::string("cannot find the exporter module ") + kModuleFile +
                    "; looked in:" + tried + "\nname it with --module PATH");
}

HostSession::HostSession(const HostOptions& options, std::ostream& out, std::ostream& err)
    : options_(options), out_(out), err_(err) {
    // A path given in the options skips the search and is not tested here; if it is wrong, the
    // load below reports it.
    modulePath_ = options.modulePath.empty() ? FindModule() : options.modulePath;
    standin::SetEcho(false, options.verbose);
    // The handler captures this, so the session must stay at one address while it is installed.
    standin::SetMessageBoxHandler([this](const standin::MessageRecord& m) {
        // errno is taken before the printing below, which may change it. The box is recorded even
        // when quiet keeps it off the terminal.
        last_ = ShownMessage{m.caption, m.text, errno};
        const bool info = m.caption == "Info";
        if (!(info && options_.quiet))
            (info ? out_ : err_) << m.caption << ": " << m.text << std::endl;
        return IDOK;
    });
    try {
        module_ = std::make_unique<standin::PluginModule>(modulePath_);
    } catch (const standin::PluginLoadError& e) {
        throw HostError(e.what());
    }
    if (options_.verbose)
        err_ << "vgfexp: loaded " << modulePath_ << " (\"" << module_->Description() << "\", "
             << module_->NumClasses() << " classes)" << std::endl;
}

// This body runs before the members are destroyed, so the handler is already detached when module_
// is released.
HostSession::~HostSession() {
    standin::SetMessageBoxHandler(nullptr);
    standin::SetCOREInterface(nullptr);
}

const std::string& HostSession::ModulePath() const {
    return modulePath_;
}

ClassDesc* HostSession::PropHelperClass() const {
    ClassDesc* desc = module_->FindClass(HELPER_CLASS_ID, VNPROP_CLASS_ID);
    return desc;
}

// The description must have the node order of the one last exported, since bones_ holds indices
// into it. A bone is marked only after its own test: with bones 4, 5, 7, where 5 is below 4 and 7
// below an unadded node 2, the roots are 4 and 7.
std::vector<std::size_t> HostSession::LastSkeletonRoots(const scenefile::SceneDesc& desc) const {
    std::vector<bool> added(desc.nodes.size(), false);
    std::vector<std::size_t> roots;
    for (const std::size_t n : bones_) {
        const auto& parent = desc.nodes[n].parent;
        const bool parentAdded = parent && parent->index >= 0 &&
                                 static_cast<std::size_t>(parent->index) < added.size() &&
                                 added[static_cast<std::size_t>(parent->index)];
        if (!parentAdded)
            roots.push_back(n);
        added[n] = true;
    }
    return roots;
}

int HostSession::Export(const ExportRequest& request) {
    last_ = ShownMessage{};
    bones_.clear();
    // One description is enough. When both are set, keptDesc is built and desc is left untouched.
    if (request.desc == nullptr && request.keptDesc == nullptr)
        throw HostError("no scene to export");

    const Class_ID exporterID =
        request.kind == ExportKind::Model ? VGFEXP_CLASS_ID : VAKEXP_CLASS_ID;
    std::unique_ptr<SceneExport> exporter = module_->CreateExporter(exporterID);
    if (!exporter)
        throw HostError(modulePath_ + " has no " +
                        (request.kind == ExportKind::Model ? "model" : "animation") + " exporter");

    // The scene holds objects made by the module, so it goes before the
    // module is unloaded: it lives only for this export.
    scene::Scene scene;
    scenefile::BuildOptions build;
    // Filled by BuildScene; a position in this list is used below as the node's index in the
    // description.
    std::vector<scene::Node*> nodes;
    build.nodes = &nodes;
    if (ClassDesc* prop = PropHelperClass()) {
        build.makeProp = [prop](const scenefile::PropParams& p) { return MakePropHelper(prop, p); };
        if (options_.verbose)
            err_ << "vgfexp: prop helpers are made by the module's \"" << prop->ClassName()
                 << "\" class" << std::endl;
    } else if (options_.verbose) {
        err_ << "vgfexp: the module has no prop helper class; prop helpers are stand-ins"
             << std::endl;
    }
    // The description's meshes and modifiers go as the scene is built, so
    // that a large scene is not held twice.
    if (request.keptDesc != nullptr)
        scenefile::BuildScene(*request.keptDesc, scene, build);
    else
        scenefile::BuildScene(std::move(*request.desc), scene, build);
    standin::SetCOREInterface(&scene);

    if (options_.verbose)
        err_ << "vgfexp: " << exporter->ShortDesc() << " exporter: writing " << request.outputPath
             << (request.selectedOnly ? " (selected only)" : "") << std::endl;
    const DWORD flags = request.selectedOnly ? SCENE_EXPORT_SELECTED : 0;
    // The log may already hold lines from loading or from building the scene, so the count marks
    // where those of DoExport begin.
    const std::size_t linesBefore = standin::Log().debugLines.size();
    // FALSE leaves the exporter's prompts on, so its message boxes reach the session's handler.
    const int result =
        exporter->DoExport(request.outputPath.c_str(), nullptr, &scene, FALSE, flags);
    // The bones the module added, from its debugger lines, by node address.
    std::unordered_map<std::uintptr_t, std::size_t> indexOf;
    // The cast to INode comes first because the module sees nodes through that base, whose address
    // can differ from that of the scene::Node.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        indexOf.emplace(reinterpret_cast<std::uintptr_t>(static_cast<INode*>(nodes[i])), i);
    auto& lines = standin::Log().debugLines;
    // Lines that are not about a bone give 0 and are passed over, as are addresses of no node in
    // the list. The order of the lines becomes the order of bones_.
    for (std::size_t l = linesBefore; l < lines.size(); ++l)
        if (const std::uintptr_t address = AddedBoneAddress(lines[l]); address != 0)
            if (const auto it = indexOf.find(address); it != indexOf.end())
                bones_.push_back(it->second);
    // The log is the host's record of this export only.
    lines.resize(std::min(lines.size(), linesBefore));
    // The exporter is released and the interface cleared while the scene still exists, so neither
    // is left pointing at a destroyed scene.
    exporter.reset();
    standin::SetCOREInterface(nullptr);
    return result != 0 ? kSuccess : kExportFailed;
}

} // namespace vgfexpcli
