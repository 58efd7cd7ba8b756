#include "Export.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "Fidelity.h"
#include "ImportCommands.h"
#include "NameMatch.h"
#include "Outputs.h"
#include "import/Import.h"
#include "import/Report.h"
#include "read/Blends.h"
#include "read/Report.h"
#include "scenefile/SceneFile.h"

namespace vgfexpcli {

namespace {

// How many import warnings of one kind the terminal shows; the report has
// all.
constexpr int kShownPerCode = 5;

const char* const kSavingFailed = "Error saving model";
const char* const kMoreThanOne = "Found more than one skeleton in scene";
const char* const kNoSkeleton = "No skeletons found in scene";
const char* const kNoMeshes = "Failed to find any meshes to export";

// Prints one of the program's messages and keeps it for the report.
class Messages {
public:
    Messages(RunOutcome& outcome, std::ostream& err) : outcome_(outcome), err_(err) {}
    void Error(const std::string& text, int status) {
        err_ << "vgfexp: " << text << std::endl;
        outcome_.errors.push_back(text);
        outcome_.Fail(status);
    }

private:
    RunOutcome& outcome_;
    std::ostream& err_;
};

std::string NodeLabel(const scenefile::NodeDesc& node) {
    std::string label = "'" + node.name + "'";
    if (!node.id.empty() && node.id != node.name)
        label += " (id " + node.id + ")";
    return label;
}

bool IsBipedRoot(const scenefile::NodeDesc& node) {
    return node.controller && node.controller->kind == scenefile::ControllerDesc::Kind::BipedBody;
}

// The Biped roots the exporters find: body-controller nodes with no
// body-controller node above them (the search does not go below a root), in
// the depth-first order of the scene.
std::vector<std::size_t> BipedRoots(const scenefile::SceneDesc& desc) {
    std::vector<std::vector<std::size_t>> children(desc.nodes.size());
    std::vector<std::size_t> top;
    for (std::size_t i = 0; i < desc.nodes.size(); ++i) {
        const auto& parent = desc.nodes[i].parent;
        if (parent && parent->index >= 0 &&
            static_cast<std::size_t>(parent->index) < desc.nodes.size())
            children[static_cast<std::size_t>(parent->index)].push_back(i);
        else
            top.push_back(i);
    }
    std::vector<std::size_t> roots;
    std::vector<std::size_t> stack(top.rbegin(), top.rend());
    while (!stack.empty()) {
        const std::size_t n = stack.back();
        stack.pop_back();
        if (IsBipedRoot(desc.nodes[n])) {
            roots.push_back(n);
            continue;
        }
        stack.insert(stack.end(), children[n].rbegin(), children[n].rend());
    }
    return roots;
}

std::string ListOf(const scenefile::SceneDesc& desc, const std::vector<std::size_t>& nodes,
                   std::size_t most) {
    std::string text;
    for (std::size_t i = 0; i < nodes.size() && i < most; ++i)
        text += (i == 0 ? "" : ", ") + NodeLabel(desc.nodes[nodes[i]]);
    if (nodes.size() > most)
        text += " and " + std::to_string(nodes.size() - most) + " more";
    return text;
}

bool IsBipedBone(const scenefile::NodeDesc& node) {
    return node.controller &&
           (node.controller->kind == scenefile::ControllerDesc::Kind::BipedBody ||
            node.controller->kind == scenefile::ControllerDesc::Kind::BipedSlave);
}

// The names of the bones in the files' bone order: the skeleton's root, then
// each bone followed by the bones below it, in the scene's child order,
// down to the first node that is no bone. Empty unless there is one root.
std::vector<std::string> BoneNames(const scenefile::SceneDesc& desc) {
    const auto roots = BipedRoots(desc);
    if (roots.size() != 1)
        return {};
    std::vector<std::vector<std::size_t>> children(desc.nodes.size());
    for (std::size_t i = 0; i < desc.nodes.size(); ++i) {
        const auto& parent = desc.nodes[i].parent;
        if (parent && parent->index >= 0 &&
            static_cast<std::size_t>(parent->index) < desc.nodes.size())
            children[static_cast<std::size_t>(parent->index)].push_back(i);
    }
    std::vector<std::string> names;
    std::vector<std::size_t> stack = {roots[0]};
    while (!stack.empty()) {
        const std::size_t n = stack.back();
        stack.pop_back();
        if (!IsBipedBone(desc.nodes[n]))
            continue;
        names.push_back(desc.nodes[n].name);
        stack.insert(stack.end(), children[n].rbegin(), children[n].rend());
    }
    return names;
}

// The blended vertices of the written model (as read back) that it cannot
// hold well: shown (the first few of each kind and a count) and kept for the
// report.
void ReportBlends(FileOutcome& file, const scenefile::SceneDesc& desc,
                  const vgfread::Report& written, bool quiet, std::ostream& err) {
    if (written.result != vgfread::Result::Success || !written.model)
        return;
    const auto issues = vgfread::FindBlendIssues(*written.model);
    if (issues.empty())
        return;
    const std::vector<std::string> names = BoneNames(desc);
    std::map<std::string, int> counts;
    double worst = 0.0;
    for (const vgfread::BlendIssue& b : issues) {
        const std::string code = b.invertible ? "blend-magnified" : "blend-not-invertible";
        const std::string message = vgfread::BlendIssueText(b, names);
        nlohmann::ordered_json bones = nlohmann::ordered_json::array();
        for (int k = 0; k < 4; ++k) {
            if (b.bones[k] == vgfread::kNoBone || b.weights[k] == 0.0f)
                continue;
            nlohmann::ordered_json bone = {{"index", b.bones[k]}, {"weight", b.weights[k]}};
            if (b.bones[k] < names.size())
                bone["name"] = names[b.bones[k]];
            bones.push_back(bone);
        }
        file.blendWarnings.push_back({{"code", code},
                                      {"vertex", b.vertex},
                                      {"bones", bones},
                                      {b.invertible ? "magnification" : "thinness", b.measure},
                                      {"message", message}});
        if (b.invertible)
            worst = std::max(worst, b.measure);
        if (!quiet && ++counts[code] <= kShownPerCode)
            err << "vgfexp: " << file.output << ": warning: " << message << std::endl;
    }
    if (quiet)
        return;
    for (const auto& [code, n] : counts) {
        err << "vgfexp: " << file.output << ": warning: " << n << " " << code << " vertices";
        if (code == "blend-magnified") {
            char text[64];
            std::snprintf(text, sizeof text, " (the worst magnified %.0f times)", worst);
            err << text;
        }
        err << std::endl;
    }
}

// The lines after the module's message, saying why and what to do.
void Explain(const FileOutcome& file, const std::string& input, const scenefile::SceneDesc& desc,
             bool imported, bool selected, Messages& say) {
    const std::string& text = file.message.text;
    if (text == kSavingFailed) {
        const std::string reason = WriteFailureReason(file.output);
        say.Error("cannot write " + file.output + (reason.empty() ? "" : ": " + reason),
                  kExportFailed);
    } else if (text == kMoreThanOne) {
        const auto roots = BipedRoots(desc);
        say.Error(input + ": the scene has " + std::to_string(roots.size()) +
                      " Biped skeletons, with the roots " + ListOf(desc, roots, 8) +
                      "; a model or an animation holds one: delete the others, link their "
                      "roots below a bone of the one to keep, or export each from its own scene "
                      "file",
                  kExportFailed);
    } else if (text == kNoSkeleton) {
        std::vector<std::size_t> animated;
        for (std::size_t i = 0; i < desc.nodes.size(); ++i)
            if (!desc.nodes[i].keys.empty())
                animated.push_back(i);
        if (!animated.empty())
            say.Error(input + ": the file animates " + std::to_string(animated.size()) + " node" +
                          (animated.size() == 1 ? "" : "s") + " (" + ListOf(desc, animated, 4) +
                          ") but has no skeleton: anim exports only the bones of a skeleton" +
                          (imported ? ", which the importer makes from a skin's joints; "
                                      "skin the meshes to an armature to animate them"
                                    : "; give the scene a Biped root"),
                      kExportFailed);
        else
            say.Error(input + ": the file has no skeleton" +
                          (imported ? " (no skinned mesh)" : " (no Biped root node)") +
                          "; anim exports a skeleton's animation, model exports the meshes "
                          "without one",
                      kExportFailed);
    } else if (text == kNoMeshes && selected) {
        const bool any = std::any_of(desc.nodes.begin(), desc.nodes.end(),
                                     [](const scenefile::NodeDesc& n) { return n.selected; });
        say.Error(input + (any ? ": no selected node holds a mesh"
                               : ": no node is selected; nodes of glTF, FBX and COLLADA files "
                                 "never are: choose them with --select PATTERN"),
                  kExportFailed);
    }
}

// Marks the nodes whose names match the patterns. "" or the message.
std::string ApplySelects(scenefile::SceneDesc& desc, const std::vector<std::string>& patterns,
                         const std::string& input) {
    for (const std::string& pattern : patterns) {
        std::size_t matched = 0;
        for (scenefile::NodeDesc& node : desc.nodes) {
            if (NameMatches(pattern, node.name)) {
                node.selected = true;
                ++matched;
            }
        }
        if (matched == 0) {
            std::vector<std::size_t> all(desc.nodes.size());
            for (std::size_t i = 0; i < all.size(); ++i)
                all[i] = i;
            return input + ": --select '" + pattern + "' matches no node name; the nodes are " +
                   (all.empty() ? std::string("none") : ListOf(desc, all, 12));
        }
    }
    return "";
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

std::vector<std::string> SafeClipNames(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string safe;
        for (const char c : names[i]) {
            const bool keep =
                std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
            safe += keep ? c : '_';
        }
        // No hidden files and no "." or "..".
        while (!safe.empty() && safe.front() == '.')
            safe.erase(safe.begin());
        if (safe.empty())
            safe = "clip" + std::to_string(i);
        std::string name = safe;
        const auto lower = [](std::string s) {
            std::transform(s.begin(), s.end(), s.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return s;
        };
        for (int n = 2; taken.count(lower(name)) != 0; ++n)
            name = safe + "-" + std::to_string(n);
        taken.insert(lower(name));
        out.push_back(name);
    }
    return out;
}

RunOutcome RunExport(ExportKind kind, const std::string& input, const std::string& output,
                     const ImportCliOptions& importOptions, const ExportSettings& settings,
                     std::ostream& out, std::ostream& err, std::set<std::string>* shown) {
    RunOutcome outcome;
    outcome.command = kind == ExportKind::Model ? "model" : "anim";
    outcome.input = input;
    Messages say(outcome, err);
    // The report is written only once its own path has passed the checks.
    bool reportChecked = false;
    const auto finish = [&]() -> RunOutcome& {
        if (reportChecked && !settings.reportJson.empty()) {
            std::string reason;
            if (!WriteWhole(settings.reportJson, vgfimport::DumpReport(OutcomeJson(outcome)) + "\n",
                            &reason))
                say.Error("cannot write the report " + settings.reportJson + ": " + reason,
                          kBadInput);
        }
        return outcome;
    };

    // Checks before anything is read or written.
    const InputKind inputKind = ClassifyInput(input);
    if (inputKind == InputKind::Unknown) {
        say.Error(input + ": not a file vgfexp reads; it reads " +
                      std::string(AcceptedInputsText()),
                  kBadInput);
        return finish();
    }
    const std::string extension = kind == ExportKind::Model ? ".vgf" : ".vak";
    const bool allClips = kind == ExportKind::Animation && importOptions.clip == "all";
    const bool pattern = output.find(kClipPlaceholder) != std::string::npos;
    std::vector<std::string> problems = {CheckExtension(output, extension, outcome.command)};
    if (!settings.reportJson.empty())
        problems.push_back(CheckExtension(settings.reportJson, ".json", "--report-json"));
    if (inputKind == InputKind::SceneFile && !importOptions.clip.empty())
        problems.push_back(input + ": --clip chooses a clip of a glTF, FBX or COLLADA file; a "
                                   "scene file has one animation range");
    if (allClips && !pattern)
        problems.push_back(output + ": with --clip all, name the outputs with {clip} in them, "
                                    "e.g. 'out/{clip}.vak'");
    std::vector<std::string> outputs;
    if (!pattern)
        outputs.push_back(output);
    if (!settings.reportJson.empty())
        outputs.push_back(settings.reportJson);
    problems.push_back(CheckDistinct({input}, outputs));
    // A report asked for that cannot be written stops the run before anything
    // is exported: a run for CI must not pass without it.
    if (!settings.reportJson.empty()) {
        if (const std::string why = WriteFailureReason(settings.reportJson); !why.empty())
            problems.push_back("cannot write the report " + settings.reportJson + ": " + why);
    }
    for (const std::string& problem : problems) {
        if (!problem.empty()) {
            say.Error(problem, kBadInput);
            return finish();
        }
    }
    reportChecked = true;

    // The clips to export, one import each, and the file each goes to.
    struct Job {
        std::string clip; // the --clip value for the import
        std::string name; // the clip's name, for {clip} and the report
        std::string output;
    };
    std::vector<Job> jobs;
    if (allClips) {
        std::string error;
        const auto clips = vgfimport::ListClips(input, &error);
        if (!error.empty()) {
            say.Error(input + ": " + error, kBadInput);
            return finish();
        }
        if (clips.empty()) {
            say.Error(input + ": the file has no clips", kBadInput);
            return finish();
        }
        std::vector<std::string> names;
        for (const auto& c : clips)
            names.push_back(c.name);
        const std::vector<std::string> safe = SafeClipNames(names);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            jobs.push_back(
                {std::to_string(i), clips[i].name, Replace(output, kClipPlaceholder, safe[i])});
            paths.push_back(jobs.back().output);
        }
        if (!settings.reportJson.empty())
            paths.push_back(settings.reportJson);
        if (const std::string problem = CheckDistinct({input}, paths); !problem.empty()) {
            say.Error(problem, kBadInput);
            return finish();
        }
    } else {
        jobs.push_back({importOptions.clip, importOptions.clip, output});
    }

    std::unique_ptr<HostSession> host;
    std::set<std::string> ownShown;
    std::set<std::string>& warned = shown != nullptr ? *shown : ownShown;
    std::map<std::string, int> newWarnings; // by code, for warningCounts
    for (const Job& job : jobs) {
        FileOutcome file;
        file.output = job.output;
        scenefile::SceneDesc desc;
        std::shared_ptr<vgfimport::ImportResult> imported;
        if (inputKind == InputKind::SceneFile) {
            try {
                desc = scenefile::LoadSceneFile(input);
            } catch (const scenefile::SceneFileError& e) {
                say.Error(e.what(), kBadInput);
                return finish();
            }
        } else {
            ImportCliOptions io = importOptions;
            io.clip = job.clip;
            io.reportJson.clear();
            io.quiet = true; // shown below, once for all clips
            std::string failure;
            imported = ImportScene(input, io, false, err, &failure);
            if (!imported) {
                outcome.errors.push_back(failure);
                outcome.Fail(kBadInput);
                return finish();
            }
            if (outcome.import.is_null())
                outcome.import = vgfimport::ReportValue(input, *imported);
            std::map<std::string, int> count;
            for (const vgfimport::Warning& w : imported->warnings) {
                if (!warned.insert(w.code + "\n" + w.message).second)
                    continue;
                ++newWarnings[w.code];
                if (!settings.host.quiet && !settings.warningCounts &&
                    ++count[w.code] <= kShownPerCode)
                    err << "vgfexp: " << input << ": warning: " << w.message << std::endl;
            }
            for (const auto& [code, n] : count)
                if (n > kShownPerCode)
                    err << "vgfexp: " << input << ": warning: and " << n - kShownPerCode << " more "
                        << code << " warnings"
                        << (settings.reportJson.empty() ? " (all in --report-json)" : "")
                        << std::endl;
            desc = std::move(imported->desc);
            if (imported->clip >= 0)
                file.clip = imported->clips[static_cast<std::size_t>(imported->clip)].name;
        }
        // {clip} without --clip all: the name of the clip on the timeline.
        if (!allClips && pattern) {
            if (!imported) {
                say.Error(output + ": {clip} names the clips of a glTF, FBX or COLLADA file; a "
                                   "scene file has none",
                          kBadInput);
                return finish();
            }
            // The same name --clip all gives this clip.
            std::vector<std::string> names;
            for (const auto& c : imported->clips)
                names.push_back(c.name);
            const std::vector<std::string> safe = SafeClipNames(names);
            const std::string name =
                imported->clip >= 0 ? safe[static_cast<std::size_t>(imported->clip)] : "none";
            file.output = Replace(output, kClipPlaceholder, name);
            if (const std::string problem = CheckDistinct({input}, {file.output});
                !problem.empty()) {
                say.Error(problem, kBadInput);
                return finish();
            }
        }
        if (kind == ExportKind::Model) {
            if (const std::string problem = ApplySelects(desc, settings.selects, input);
                !problem.empty()) {
                say.Error(problem, kBadInput);
                return finish();
            }
        }

        if (!host)
            host = std::make_unique<HostSession>(settings.host, out, err);
        ExportRequest request;
        request.kind = kind;
        request.scenePath = input;
        request.outputPath = file.output;
        request.selectedOnly = kind == ExportKind::Model && settings.selected;
        request.desc = &desc;
        file.exporterRan = true;
        file.status = host->Export(request);
        file.message = host->LastMessage();
        outcome.Fail(file.status);
        if (file.status == kSuccess) {
            file.written = true;
            // Read back once, for the summary and the blend check.
            const vgfread::Report written = vgfread::InspectFile(file.output);
            file.summary = Summarize(written);
            // An import's export measured against the source's skinning.
            std::string faithful;
            vgfimport::Warning motion;
            bool warn = false;
            if (imported) {
                const MotionFidelity measure = MeasureExport(
                    kind, *imported, desc, request.selectedOnly, file.output, settings);
                file.skinning = MotionJson(measure);
                faithful = MotionText(measure);
                warn = MotionWarning(measure, motion);
            }
            if (file.summary && !settings.host.quiet)
                out << "vgfexp: wrote " << SummaryLine(*file.summary) << faithful << std::endl;
            if (warn) {
                file.blendWarnings.push_back({{"code", motion.code},
                                              {"vertex", file.skinning["vertex"]},
                                              {"node", motion.node},
                                              {"hostVertex", motion.vertex},
                                              {"message", motion.message}});
                if (!settings.host.quiet)
                    err << "vgfexp: " << file.output << ": warning: " << motion.message
                        << std::endl;
            }
            if (kind == ExportKind::Model)
                ReportBlends(file, desc, written, settings.host.quiet || settings.warningCounts,
                             err);
        } else {
            Explain(file, input, desc, inputKind == InputKind::Import, request.selectedOnly, say);
        }
        outcome.files.push_back(std::move(file));
    }
    if (settings.warningCounts && !settings.host.quiet && !newWarnings.empty()) {
        std::string line;
        for (const auto& [code, n] : newWarnings)
            line += (line.empty() ? "" : ", ") + std::to_string(n) + " " + code;
        err << "vgfexp: " << input << ": warnings: " << line << " (--report-json lists each)"
            << std::endl;
    }
    return finish();
}

nlohmann::ordered_json OutcomeJson(const RunOutcome& o) {
    nlohmann::ordered_json j;
    j["command"] = o.command;
    j["input"] = o.input;
    j["ok"] = o.status == kSuccess;
    j["exitStatus"] = o.status;
    j["errors"] = o.errors;
    // The import's warnings at the top, as the import's own report has them.
    j["warnings"] = o.import.is_null() ? nlohmann::ordered_json::array() : o.import["warnings"];
    j["import"] = o.import;
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const FileOutcome& f : o.files) {
        nlohmann::ordered_json e;
        e["output"] = f.output;
        e["clip"] = f.clip.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(f.clip);
        e["exitStatus"] = f.status;
        if (f.exporterRan && !f.message.caption.empty())
            e["exporter"] = {{"caption", f.message.caption},
                             {"message", f.message.text},
                             {"result", f.status == kSuccess ? 1 : 0}};
        else
            e["exporter"] = nullptr;
        e["written"] = f.written;
        e["summary"] = f.summary ? SummaryJson(*f.summary) : nlohmann::ordered_json();
        if (!f.skinning.is_null())
            e["skinning"] = f.skinning;
        e["warnings"] = f.blendWarnings;
        files.push_back(e);
    }
    j["files"] = files;
    return j;
}

} // namespace vgfexpcli
