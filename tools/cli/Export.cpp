#include "Export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>

#include "Fidelity.h"
#include "ImportCommands.h"
#include "NameMatch.h"
#include "Outputs.h"
#include "Safety.h"
#include "WarningPrinter.h"
#include "import/Import.h"
#include "import/Report.h"
#include "read/Blends.h"
#include "read/Report.h"
#include "scenefile/SceneFile.h"

namespace vgfexpcli {

namespace {

namespace fs = std::filesystem;

// The file an export replaces, kept under a second name until the new file
// is known to read back: a hard link to the same data where the file system
// has them, else a copy. Restore() puts it back (or removes the new file
// when there was none); otherwise the second name goes when this does.
class KeptFile {
public:
    explicit KeptFile(const std::string& path) : path_(fs::u8path(path)) {
        std::error_code ec;
        existed_ = fs::exists(path_, ec);
        if (!fs::is_regular_file(path_, ec))
            return;
        std::random_device random;
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x%08x.kept", random(), random());
        kept_ = path_;
        kept_ += suffix;
        fs::create_hard_link(path_, kept_, ec);
        if (ec)
            fs::copy_file(path_, kept_, ec);
        if (ec) {
            fs::remove(kept_, ec);
            kept_.clear();
        }
    }
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    ~KeptFile() {
        std::error_code ec;
        if (!kept_.empty())
            fs::remove(kept_, ec);
    }
    // True when the old file is back, or there was none; false when it was
    // there but could not be kept.
    bool Restore() {
        std::error_code ec;
        if (kept_.empty()) {
            fs::remove(path_, ec);
            return !existed_;
        }
        fs::rename(kept_, path_, ec);
        if (ec)
            return false;
        kept_.clear();
        return true;
    }

private:
    fs::path path_;
    fs::path kept_;
    bool existed_ = false;
};

// The first fault the reader finds, as "@offset code: message".
std::string FirstFault(const vgfread::Report& report) {
    for (const vgfread::Diagnostic& d : report.diagnostics.Items())
        if (d.severity == vgfread::Severity::Fault)
            return "@" + std::to_string(d.offset) + " " + d.code + ": " + d.message;
    return vgfread::ResultName(report.result);
}

const char* const kSavingFailed = "Error saving model";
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

std::string ListOf(const scenefile::SceneDesc& desc, const std::vector<std::size_t>& nodes,
                   std::size_t most) {
    std::string text;
    for (std::size_t i = 0; i < nodes.size() && i < most; ++i)
        text += (i == 0 ? "" : ", ") + NodeLabel(desc.nodes[nodes[i]]);
    if (nodes.size() > most)
        text += " and " + std::to_string(nodes.size() - most) + " more";
    return text;
}

// The blended vertices of the written model (as read back) that it cannot
// hold well: shown (the first few of each kind and a count) and kept for the
// report.
void ReportBlends(FileOutcome& file, const scenefile::SceneDesc& desc,
                  const std::vector<std::size_t>& boneNodes, const vgfread::Report& written,
                  bool quiet, std::ostream& err) {
    if (written.result != vgfread::Result::Success || !written.model)
        return;
    const auto issues = vgfread::FindBlendIssues(*written.model);
    if (issues.empty())
        return;
    // The bones in the files' bone order, as the module added them.
    std::vector<std::string> names;
    for (const std::size_t n : boneNodes)
        names.push_back(desc.nodes[n].name);
    WarningPrinter shown(err, file.output, quiet);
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
        shown.AddBlend(code, message, b.measure);
    }
    shown.FinishCounts();
}

// The lines after the module's message, saying why and what to do. `roots`:
// the skeleton roots the module found (HostSession::LastSkeletonRoots).
void Explain(const FileOutcome& file, ExportKind kind, const std::string& input,
             const scenefile::SceneDesc& desc, const std::vector<std::size_t>& roots, bool imported,
             bool selected, Messages& say) {
    const std::string& text = file.message.text;
    if (text == kSavingFailed) {
        std::string reason = WriteFailureReason(file.output);
        // Nothing in the way: the reason the write itself failed, as the
        // system gave it when the module said so.
        const int e = file.message.systemError;
        if (reason.empty() && (e == ENOSPC || e == EFBIG || e == EIO || e == ENAMETOOLONG ||
#if defined(EDQUOT)
                               e == EDQUOT ||
#endif
                               e == EROFS))
            reason = std::strerror(e);
        say.Error("cannot write " + file.output + (reason.empty() ? "" : ": " + reason),
                  kExportFailed);
    } else if (roots.size() > 1) {
        say.Error(input + ": the scene has " + std::to_string(roots.size()) +
                      " Biped skeletons, with the roots " + ListOf(desc, roots, 8) +
                      "; a model or an animation holds one: delete the others, link their "
                      "roots below a bone of the one to keep, or export each from its own scene "
                      "file",
                  kExportFailed);
    } else if (kind == ExportKind::Animation && roots.empty()) {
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

// One run of model or anim, step by step: the checks before anything is
// read, the plan of the files to write (one per clip), and for each the
// description, its output name, the export and what is read back. Each step
// returns false after saying why the run stops.
class ExportRun {
public:
    ExportRun(ExportKind kind, const std::string& input, const std::string& output,
              const ImportCliOptions& importOptions, const ExportSettings& settings,
              std::ostream& out, std::ostream& err, std::set<std::string>* shown,
              const vgfimport::SourceFile* source)
        : kind_(kind), input_(input), output_(output), importOptions_(importOptions),
          settings_(settings), out_(out), err_(err), say_(outcome_, err), source_(source),
          warned_(shown != nullptr ? *shown : ownShown_) {
        outcome_.command = kind == ExportKind::Model ? "model" : "anim";
        outcome_.input = input;
        inputKind_ = ClassifyInput(input);
        allClips_ = kind == ExportKind::Animation && importOptions.clip == "all";
        pattern_ = output.find(kClipPlaceholder) != std::string::npos;
    }

    RunOutcome Run() {
        if (!Check() || !Read() || !PlanJobs())
            return Finish();
        for (const Job& job : jobs_)
            if (!ExportJob(job))
                return Finish();
        PrintWarningCounts();
        return Finish();
    }

private:
    // A clip to export, and the file it goes to.
    struct Job {
        std::string clip; // the --clip value for the import
        std::string name; // the clip's name, for {clip} and the report
        std::string output;
    };

    // The report, written only once its own path has passed the checks.
    RunOutcome& Finish() {
        if (reportChecked_ && !settings_.reportJson.empty()) {
            std::string reason;
            if (!WriteWhole(settings_.reportJson,
                            vgfimport::DumpReport(OutcomeJson(outcome_)) + "\n", &reason))
                say_.Error("cannot write the report " + settings_.reportJson + ": " + reason,
                           kExportFailed);
        }
        return outcome_;
    }

    bool Stop(const std::string& problem) {
        say_.Error(problem, kBadInput);
        return false;
    }

    // Checks before anything is read or written.
    bool Check() {
        if (inputKind_ == InputKind::Unknown)
            return Stop(input_ + ": not a file vgfexp reads; it reads " +
                        std::string(AcceptedInputsText()));
        const std::string extension = kind_ == ExportKind::Model ? ".vgf" : ".vak";
        std::vector<std::string> problems = {CheckExtension(output_, extension, outcome_.command)};
        if (!settings_.reportJson.empty())
            problems.push_back(CheckExtension(settings_.reportJson, ".json", "--report-json"));
        if (inputKind_ == InputKind::SceneFile && !importOptions_.clip.empty())
            problems.push_back(input_ + ": --clip chooses a clip of a glTF, FBX or COLLADA file; a "
                                        "scene file has one animation range");
        if (allClips_ && !pattern_)
            problems.push_back(output_ + ": with --clip all, name the outputs with {clip} in them, "
                                         "e.g. 'out/{clip}.vak'");
        std::vector<std::string> outputs;
        if (!pattern_)
            outputs.push_back(output_);
        if (!settings_.reportJson.empty())
            outputs.push_back(settings_.reportJson);
        problems.push_back(CheckDistinct({input_}, outputs));
        for (const std::string& o : outputs)
            problems.push_back(CheckNotLink(o));
        // A report asked for that cannot be written stops the run before
        // anything is exported: a run for CI must not pass without it.
        if (!settings_.reportJson.empty()) {
            if (const std::string why = WriteFailureReason(settings_.reportJson); !why.empty())
                problems.push_back("cannot write the report " + settings_.reportJson + ": " + why);
        }
        for (const std::string& problem : problems)
            if (!problem.empty())
                return Stop(problem);
        reportChecked_ = true;
        if (const std::string problem = CheckReadable(input_); !problem.empty())
            return Stop(problem);
        return true;
    }

    // A foreign file is read once, for the list of its clips and each clip's
    // description.
    bool Read() {
        if (inputKind_ == InputKind::Import && source_ == nullptr) {
            ownSource_ = ReadImportSource(input_, importOptions_);
            source_ = &ownSource_;
        }
        return true;
    }

    // The clips to export, one description each, and the file each goes to.
    bool PlanJobs() {
        if (!allClips_) {
            jobs_.push_back({importOptions_.clip, importOptions_.clip, output_});
            return true;
        }
        if (!source_->Error().empty())
            return Stop(input_ + ": " + source_->Error()); // as a single clip's import says it
        std::string error;
        const auto clips = vgfimport::ListClips(*source_, &error);
        if (clips.empty())
            return Stop(input_ + ": the file has no clips");
        std::vector<std::string> names;
        for (const auto& c : clips)
            names.push_back(c.name);
        const std::vector<std::string> safe = SafeClipNames(names);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            jobs_.push_back(
                {std::to_string(i), clips[i].name, Replace(output_, kClipPlaceholder, safe[i])});
            paths.push_back(jobs_.back().output);
        }
        if (!settings_.reportJson.empty())
            paths.push_back(settings_.reportJson);
        std::string problem = CheckDistinct({input_}, paths);
        for (std::size_t i = 0; i < paths.size() && problem.empty(); ++i)
            problem = CheckNotLink(paths[i]);
        if (problem.empty())
            problem = MakeFoldersOf(paths);
        if (!problem.empty())
            return Stop(problem);
        return true;
    }

    // The job's scene: the scene file, or the clip's import (its new warnings
    // shown).
    bool Describe(const Job& job, FileOutcome& file, scenefile::SceneDesc& desc,
                  std::shared_ptr<vgfimport::ImportResult>& imported) {
        if (inputKind_ == InputKind::SceneFile) {
            try {
                desc = scenefile::LoadSceneFile(input_);
            } catch (const scenefile::SceneFileError& e) {
                return Stop(e.what());
            }
            return true;
        }
        ImportCliOptions io = importOptions_;
        io.clip = job.clip;
        io.reportJson.clear();
        io.quiet = true; // shown below, once for all clips
        std::string failure;
        imported = ImportScene(input_, io, false, err_, &failure, source_);
        if (!imported) {
            outcome_.errors.push_back(failure);
            outcome_.Fail(kBadInput);
            return false;
        }
        if (outcome_.import.is_null())
            outcome_.import = vgfimport::ReportValue(input_, *imported);
        WarningPrinter shownWarnings(err_, input_, settings_.host.quiet || settings_.warningCounts);
        for (const vgfimport::Warning& w : imported->warnings) {
            if (!warned_.insert(w.code + "\n" + w.message).second)
                continue;
            ++newWarnings_[w.code];
            shownWarnings.Add(w.code, w.message);
        }
        shownWarnings.FinishMore(!settings_.reportJson.empty());
        desc = std::move(imported->desc);
        if (imported->clip >= 0)
            file.clip = imported->clips[static_cast<std::size_t>(imported->clip)].name;
        return true;
    }

    // {clip} without --clip all: the name of the clip on the timeline, the
    // same name --clip all gives it.
    bool NameOutput(FileOutcome& file, const vgfimport::ImportResult* imported) {
        if (allClips_ || !pattern_)
            return true;
        if (imported == nullptr)
            return Stop(output_ + ": {clip} names the clips of a glTF, FBX or COLLADA file; a "
                                  "scene file has none");
        std::vector<std::string> names;
        for (const auto& c : imported->clips)
            names.push_back(c.name);
        const std::vector<std::string> safe = SafeClipNames(names);
        const std::string name =
            imported->clip >= 0 ? safe[static_cast<std::size_t>(imported->clip)] : "none";
        file.output = Replace(output_, kClipPlaceholder, name);
        std::string problem = CheckDistinct({input_}, {file.output});
        if (problem.empty())
            problem = CheckNotLink(file.output);
        if (problem.empty())
            problem = MakeFoldersOf({file.output});
        if (!problem.empty())
            return Stop(problem);
        return true;
    }

    // Describes, exports and reads back one file.
    bool ExportJob(const Job& job) {
        FileOutcome file;
        file.output = job.output;
        scenefile::SceneDesc desc;
        std::shared_ptr<vgfimport::ImportResult> imported;
        if (!Describe(job, file, desc, imported) || !NameOutput(file, imported.get()))
            return false;
        if (kind_ == ExportKind::Model) {
            if (const std::string problem = ApplySelects(desc, settings_.selects, input_);
                !problem.empty())
                return Stop(problem);
        }
        if (!host_)
            host_ = std::make_unique<HostSession>(settings_.host, out_, err_);
        ExportRequest request;
        request.kind = kind_;
        request.scenePath = input_;
        request.outputPath = file.output;
        request.selectedOnly = kind_ == ExportKind::Model && settings_.selected;
        // An import's description stays whole: its meshes are the source the
        // written files are measured against.
        if (imported)
            request.keptDesc = &desc;
        else
            request.desc = &desc;
        file.exporterRan = true;
        KeptFile kept(file.output);
        file.status = host_->Export(request);
        file.message = host_->LastMessage();
        outcome_.Fail(file.status);
        if (file.status == kSuccess) {
            // Read back once: an export never leaves a file its own reader
            // rejects (the module writes what the scene gives it, NaN and
            // infinities of degenerate transforms included).
            const vgfread::Report written = vgfread::InspectFile(file.output);
            if (!written.Valid()) {
                const bool restored = kept.Restore();
                file.status = kBadInput;
                say_.Error(file.output + ": the export made a file that the reader rejects (" +
                               FirstFault(written) + "), from values of " + input_ +
                               " that the format cannot hold; " +
                               (restored ? "nothing was written"
                                         : "the file that was there could not be kept"),
                           kBadInput);
            } else {
                ReadBack(file, desc, written, imported.get(), request.selectedOnly);
            }
        } else {
            Explain(file, kind_, input_, desc, host_->LastSkeletonRoots(desc),
                    inputKind_ == InputKind::Import, request.selectedOnly, say_);
        }
        outcome_.files.push_back(std::move(file));
        return true;
    }

    // The written file, read back once, for the summary and the blend check.
    // An import's export is measured against the source's own skinning.
    void ReadBack(FileOutcome& file, const scenefile::SceneDesc& desc,
                  const vgfread::Report& written, const vgfimport::ImportResult* imported,
                  bool selectedOnly) {
        file.written = true;
        file.summary = Summarize(written);
        std::string faithful;
        vgfimport::Warning motion;
        bool warn = false;
        if (imported != nullptr) {
            const MotionFidelity measure =
                (settings_.measure != nullptr ? *settings_.measure : ownMeasure_)
                    .Export(kind_, *imported, desc, selectedOnly, file.output, settings_);
            file.skinning = MotionJson(measure);
            faithful = MotionText(measure);
            warn = MotionWarning(measure, motion);
        }
        if (file.summary && !settings_.host.quiet)
            out_ << "vgfexp: wrote " << SummaryLine(*file.summary) << faithful << std::endl;
        if (warn) {
            file.blendWarnings.push_back({{"code", motion.code},
                                          {"vertex", file.skinning["vertex"]},
                                          {"node", motion.node},
                                          {"hostVertex", motion.vertex},
                                          {"message", motion.message}});
            if (!settings_.host.quiet)
                err_ << "vgfexp: " << file.output << ": warning: " << motion.message << std::endl;
        }
        if (kind_ == ExportKind::Model)
            ReportBlends(file, desc, host_->LastBones(), written,
                         settings_.host.quiet || settings_.warningCounts, err_);
    }

    // With --warning-counts: one line of the new warnings' counts.
    void PrintWarningCounts() {
        if (!settings_.warningCounts || settings_.host.quiet || newWarnings_.empty())
            return;
        std::string line;
        for (const auto& [code, n] : newWarnings_)
            line += (line.empty() ? "" : ", ") + std::to_string(n) + " " + code;
        err_ << "vgfexp: " << input_ << ": warnings: " << line << " (--report-json lists each)"
             << std::endl;
    }

    const ExportKind kind_;
    const std::string& input_;
    const std::string& output_;
    const ImportCliOptions& importOptions_;
    const ExportSettings& settings_;
    std::ostream& out_;
    std::ostream& err_;
    RunOutcome outcome_;
    Messages say_;
    InputKind inputKind_ = InputKind::Unknown;
    bool allClips_ = false;
    bool pattern_ = false;
    bool reportChecked_ = false;
    const vgfimport::SourceFile* source_;
    vgfimport::SourceFile ownSource_;
    std::vector<Job> jobs_;
    std::unique_ptr<HostSession> host_;
    MotionMeasure ownMeasure_; // the measures of this run's files, unless shared
    std::set<std::string> ownShown_;
    std::set<std::string>& warned_;
    std::map<std::string, int> newWarnings_; // by code, for warningCounts
};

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
                     std::ostream& out, std::ostream& err, std::set<std::string>* shown,
                     const vgfimport::SourceFile* source) {
    return ExportRun(kind, input, output, importOptions, settings, out, err, shown, source).Run();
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
