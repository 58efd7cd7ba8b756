/*
 * Converts many model files in one run, giving each input a model file and animation files in one
 * output folder, then a table and an optional JSON report. RunConvert expands the arguments into a
 * list of inputs, settles a unique output name for each, and converts them either in this process
 * or in child processes that run the same command with the hidden --one flag. Both ways end in
 * ConvertOne, whose JSON object is the unit passed around: a child writes it to a file, and the
 * parent puts it into a results vector at the input's own index. The final table, totals and exit
 * status are computed from that vector alone. Names must be settled before any conversion starts,
 * because the children write into the same folder without knowing of each other.
 */
#include "Batch.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "Export.h"
#include "Fidelity.h"
#include "ImportCommands.h"
#include "Outputs.h"
#include "Safety.h"
#include "Summary.h"
#include "import/Import.h"
#include "import/Report.h"

namespace vgfexpcli {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The unsigned char parameter matters: names are UTF-8, and passing a negative char to
// std::tolower is undefined. It works byte by byte, so in the C locale only A to Z change.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A file that cannot be opened gives an empty string, not an error; ConvertInChildren uses this
// for a child that ended without leaving a report. Binary mode keeps the bytes as they were
// written.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An input with a problem stays in the list: it is never converted, but it gets a failed result, a
// table row and a share in the exit status.
struct Input {
    std::string path;
    std::string stem;    // the name its files get, unique in the batch
    std::string problem; // a reason not to convert it, or ""
};

// Files as given; folders searched for the files the importer reads (in
// name order). A scene file is taken only when named.
std::vector<Input> Expand(const std::vector<std::string>& given) {
    // Every argument yields at least one entry, so nothing the user named drops out of the table.
    std::vector<Input> inputs;
    for (const std::string& g : given) {
        std::error_code ec;
        if (fs::is_directory(fs::u8path(g), ec)) {
            std::vector<std::string> found;
            // The error_code overloads keep an unreadable folder from throwing. A failed step sets
            // ec and ends the search, with the files found so far still in the list.
            for (fs::recursive_directory_iterator it(fs::u8path(g), ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (it->is_regular_file(ec) &&
                    ClassifyInput(it->path().u8string()) == InputKind::Import)
                    found.push_back(it->path().u8string());
            }
            // Directory iteration has no defined order. Sorting makes the table order, and the
            // numbers added to clashing names below, the same from run to run.
            std::sort(found.begin(), found.end());
            // A search that broke off adds its problem entry and the files found before it, so
            // those are still converted while the batch as a whole reports the failure.
            if (ec) // a folder that cannot be searched: the system's reason
                inputs.push_back({g, "", "cannot read " + g + ": " + ec.message()});
            else if (found.empty())
                inputs.push_back({g, "", g + ": the folder holds no glTF, FBX or COLLADA file"});
            for (const std::string& f : found)
                inputs.push_back({f, "", ""});
        } else if (ClassifyInput(g) == InputKind::Unknown && fs::exists(fs::u8path(g), ec)) {
            // An existing file of an unknown kind is reported for its kind before its readability
            // is tested; a missing one falls through to the system's reason.
            inputs.push_back(
                {g, "", g + ": not a file vgfexp reads; it reads " + AcceptedInputsText()});
        } else if (const std::string problem = CheckReadable(g); !problem.empty()) {
            // The system's reason: missing, permission denied, a loop of links.
            inputs.push_back({g, "", problem});
        } else if (ClassifyInput(g) == InputKind::Unknown) {
            inputs.push_back(
                {g, "", g + ": not a file vgfexp reads; it reads " + AcceptedInputsText()});
        } else {
            inputs.push_back({g, "", ""});
        }
    }
    // File names: the input's name without its extension; where two inputs
    // share one (in any letter case), the extension is kept too.
    std::map<std::string, int> uses;
    // All names are counted before any is assigned, so the first of two clashing inputs gets its
    // extension as well. With a/hero.fbx and b/Hero.glb, uses["hero"] is 2 and the names become
    // hero-fbx and Hero-glb. Comparing in lower case keeps the files apart on file systems that
    // ignore case.
    for (const Input& in : inputs)
        ++uses[Lower(fs::u8path(in.path).stem().u8string())];
    std::map<std::string, int> taken;
    for (Input& in : inputs) {
        const fs::path p = fs::u8path(in.path);
        std::string stem = p.stem().u8string();
        // The extension loses its dot here. An empty one is taken from position 0, since substr(1)
        // on an empty string would throw.
        if (uses[Lower(stem)] > 1)
            stem += "-" + Lower(p.extension().u8string().substr(p.extension().empty() ? 0 : 1));
        std::string name = stem;
        // Handles names that still clash: a/hero.fbx and b/hero.fbx both become hero-fbx, so the
        // second finds it taken and becomes hero-fbx-2. The test also records each name it tries,
        // so the one that ends the loop is already marked as taken.
        for (int n = 2; taken[Lower(name)]++ > 0; ++n)
            name = stem + "-" + std::to_string(n);
        in.stem = name;
    }
    return inputs;
}

// Converts one input in this process: its model, then every clip.
Json ConvertOne(const std::string& input, const std::string& stem, const std::string& dir,
                const ImportCliOptions& importOptions, const ExportSettings& settings,
                std::ostream& out, std::ostream& err) {
    // Builds the object that RowOf and FinishConvert read later: input, ok, exitStatus, notes and
    // runs. FailedInput must keep the same keys.
    Json j;
    j["input"] = input;
    int status = kSuccess;
    Json runs = Json::array();
    std::vector<std::string> notes;
    ExportSettings s = settings;
    // Both runs are gathered into this input's object, so the settings passed on carry no report
    // path of their own.
    s.reportJson.clear();
    s.warningCounts = true;
    std::set<std::string> shown;
    ImportCliOptions io = importOptions;
    io.clip.clear();
    const std::string base = (fs::u8path(dir) / fs::u8path(stem)).u8string();
    // A foreign file is read once, for the model, the list of its clips and
    // every clip.
    const bool imported = ClassifyInput(input) == InputKind::Import;
    vgfimport::SourceFile source;
    if (imported)
        source = ReadImportSource(input, importOptions);
    const vgfimport::SourceFile* read = imported ? &source : nullptr;
    // The model's measure and its clips' share the reading back of the model
    // and the matching of its vertices.
    MotionMeasure measure;
    // s keeps a pointer to this local, so measure has to outlive both RunExport calls below.
    s.measure = &measure;
    const RunOutcome model =
        RunExport(ExportKind::Model, input, base + ".vgf", io, s, out, err, &shown, read);
    // Statuses are combined with std::max here and in FinishConvert, so a worse outcome must have
    // the larger number.
    status = std::max(status, model.status);
    runs.push_back(OutcomeJson(model));

    bool animate = false;
    std::string animOutput = base + ".vak";
    if (imported) {
        std::string error;
        const auto clips = vgfimport::ListClips(source, &error);
        // The null check comes first because value() throws on a JSON null; a missing boneCount
        // counts as no skeleton.
        const bool skeleton = !model.import.is_null() && model.import.value("boneCount", 0) > 0;
        if (clips.empty()) {
            notes.push_back("no clips");
        } else if (!skeleton && model.status != kBadInput) {
            // Clips without bones to move are a note, not a failure: three clips give "3 clips not
            // exported: ..." and the status stays that of the model run.
            notes.push_back(std::to_string(clips.size()) + " clip" +
                            (clips.size() == 1 ? "" : "s") +
                            " not exported: the file has no skinned skeleton");
        } else {
            // Reached with a skeleton or with a model run that ended in kBadInput; only the former
            // goes on to the clips. A model that failed in another way does not stop them.
            animate = model.status != kBadInput;
            io.clip = "all";
            animOutput = base + "-" + kClipPlaceholder + ".vak";
        }
    } else {
        // A scene file skips the animation only if its input was bad, or if the model succeeded
        // and its first file's summary shows 0 bones. With 24 bones, no summary, or a failed
        // export, the animation is still tried.
        animate = model.status != kBadInput &&
                  (model.files.empty() || !model.files[0].summary ||
                   model.files[0].summary->bones > 0 || model.status != kSuccess);
    }
    if (animate) {
        // The clips' skinning is measured against the model just written.
        if (model.status == kSuccess)
            s.measureModel = base + ".vgf";
        const RunOutcome anim =
            RunExport(ExportKind::Animation, input, animOutput, io, s, out, err, &shown, read);
        status = std::max(status, anim.status);
        runs.push_back(OutcomeJson(anim));
    }
    j["ok"] = status == kSuccess;
    j["exitStatus"] = status;
    j["notes"] = notes;
    j["runs"] = runs;
    return j;
}

// Stands in for ConvertOne's result when no conversion took place. RowOf indexes a const object,
// where a missing key is not allowed, so notes and runs are present even when empty.
Json FailedInput(const std::string& input, int status, const std::string& why) {
    return Json{{"input", input},         {"ok", false},     {"exitStatus", status},
                {"notes", Json::array()}, {"errors", {why}}, {"runs", Json::array()}};
}

// The figures of one converted input for the table.
struct Row {
    std::string input;
    int status = 0;
    int files = 0, clips = 0;
    std::uint64_t vertices = 0, faces = 0, bones = 0, bytes = 0;
    std::string note;
};

// Only files that were written and have a summary count. Model figures are assigned while bytes
// add up over all files. Bones take the largest value seen, so a model with 60 bones and a clip
// with 58 show 60, and an input with clips but no model still shows the clips' number.
Row RowOf(const Json& j) {
    Row r;
    r.input = j.value("input", "");
    r.status = j.value("exitStatus", 1);
    for (const Json& run : j["runs"]) {
        for (const Json& f : run["files"]) {
            if (!f.value("written", false) || f["summary"].is_null())
                continue;
            const Json& s = f["summary"];
            ++r.files;
            r.bytes += s.value("bytes", std::uint64_t{0});
            if (s.value("kind", "") == "model") {
                r.vertices = s.value("vertices", std::uint64_t{0});
                r.faces = s.value("faces", std::uint64_t{0});
                r.bones = s.value("bones", std::uint64_t{0});
            } else {
                ++r.clips;
                r.bones = std::max<std::uint64_t>(r.bones, s.value("bones", std::uint64_t{0}));
            }
        }
    }
    // The table has room for one note; the others appear only in the JSON report.
    if (!j["notes"].empty())
        r.note = j["notes"][0].get<std::string>();
    return r;
}

std::string StatusWord(int status) {
    return status == kSuccess ? "ok" : status == kExportFailed ? "failed" : "bad input";
}

void PrintTable(const std::vector<Row>& rows, std::ostream& out) {
    // Starts at 5, the length of the heading "input", and grows to the longest path so that the
    // columns line up.
    std::size_t width = 5;
    for (const Row& r : rows)
        width = std::max(width, r.input.size());
    // snprintf never writes past this buffer: a row longer than 511 characters is cut there.
    char line[512];
    std::snprintf(line, sizeof line, "%-*s  %-9s %5s %9s %9s %5s %5s %12s  %s",
                  static_cast<int>(width), "input", "status", "files", "vertices", "faces", "bones",
                  "clips", "bytes", "note");
    out << line << "\n";
    for (const Row& r : rows) {
        // The strings made by Grouped and StatusWord are temporaries that live until the end of
        // this statement, so their c_str() pointers must not be kept beyond it.
        std::snprintf(line, sizeof line, "%-*s  %-9s %5d %9s %9s %5s %5d %12s  %s",
                      static_cast<int>(width), r.input.c_str(), StatusWord(r.status).c_str(),
                      r.files, Grouped(r.vertices).c_str(), Grouped(r.faces).c_str(),
                      Grouped(r.bones).c_str(), r.clips, Grouped(r.bytes).c_str(), r.note.c_str());
        out << line << "\n";
    }
}

// Relies on PrepareConvert having accepted the text: std::stoul would throw on anything without
// leading digits. Empty means one job per core, and hardware_concurrency may return 0 when it
// cannot tell, which counts as 1.
unsigned Jobs(const std::string& text) {
    if (!text.empty())
        return static_cast<unsigned>(std::stoul(text));
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

// One child process converting one input.
struct Child {
    long long id = -1;
    std::size_t index = 0;
    fs::path report, out, err;
};

// The progress bar on a terminal, plain lines otherwise.
class Progress {
public:
    // The bar rewrites its line with terminal control codes, so it is used only when the error
    // stream goes to a terminal and quiet is off.
    Progress(std::ostream& err, std::size_t total, bool quiet)
        : err_(err), total_(total), quiet_(quiet), bar_(!quiet && ErrorsGoToTerminal()) {}

    // Prints what one finished input showed, then the line or bar.
    void Done(const std::string& input, int status, const std::string& shown) {
        // Call this once per input. Draw subtracts the filled part from the bar's width, and a
        // done_ above total_ would make that unsigned subtraction wrap around. The old bar is
        // cleared before the input's messages, which are printed even when quiet.
        ++done_;
        Clear();
        err_ << shown;
        if (!quiet_ && !bar_)
            err_ << "vgfexp: [" << done_ << "/" << total_ << "] " << input << ": "
                 << StatusWord(status) << std::endl;
        Draw();
    }
    void Running(std::size_t running) {
        running_ = running;
        Clear();
        Draw();
    }
    void Finish() { Clear(); }

private:
    void Clear() {
        // The carriage return goes to the start of the line and the escape code erases to its end.
        // drawn_ keeps this from being sent when no bar is on the line.
        if (bar_ && drawn_)
            err_ << "\r\033[K" << std::flush;
        drawn_ = false;
    }
    void Draw() {
        if (!bar_)
            return;
        const std::size_t width = 30;
        // Integer division rounds down: 5 of 12 done gives 5 * 30 / 12 = 12 marks and 18 dots. A
        // total of 0 shows a full bar instead of dividing by zero.
        const std::size_t filled = total_ == 0 ? width : done_ * width / total_;
        err_ << "\r[" << std::string(filled, '#') << std::string(width - filled, '.') << "] "
             << done_ << "/" << total_ << " done, " << running_ << " running" << std::flush;
        drawn_ = true;
    }

    std::ostream& err_;
    std::size_t total_;
    bool quiet_;
    bool bar_;
    bool drawn_ = false;
    std::size_t done_ = 0;
    std::size_t running_ = 0;
};

} // namespace

// The parser writes into options and importOptions when it runs, so both must outlive the parsing.
CLI::App* AddConvertCommand(CLI::App& app, BatchOptions& options, ImportCliOptions& importOptions) {
    CLI::App* convert = app.add_subcommand(
        "convert", "Convert files and folders: each input's model and all its clips into DIR, "
                   "in parallel");
    convert
        ->add_option("INPUT", options.inputs,
                     "glTF, FBX or COLLADA files, scene files (.json), or folders to search for "
                     "glTF, FBX and COLLADA files")
        ->required()
        ->type_name("PATH");
    convert->add_option("-o,--output", options.outputDir, "The folder to write into")
        ->required()
        ->type_name("DIR");
    // Taken as text, so that PrepareConvert can check it and word the message itself.
    convert
        ->add_option("-j,--jobs", options.jobsText,
                     "How many inputs to convert at once (default: one per core)")
        ->type_name("N");
    // An empty group hides an option from the help. These two are meant for ConvertInChildren,
    // which passes them on each child's command line; renaming one means changing both places.
    convert->add_flag("--one", options.one, "")->group("");
    convert->add_option("--stem", options.stem, "")->group("");
    AddImportOptions(*convert, importOptions, false);
    convert->footer("Each input INPUT gives DIR/NAME.vgf and one DIR/NAME-CLIP.vak per clip "
                    "(a scene file: DIR/NAME.vak),\nNAME being the file's name without its "
                    "extension (with it where two inputs share a name).\n"
                    "Exit status: the worst of the inputs'.\n"
                    "Example: vgfexp convert characters/ hero.fbx -o out --report-json "
                    "out/report.json");
    return convert;
}

namespace {

// Checks before anything is read or written; the inputs, expanded, and the
// folder made. Returns false after saying why not.
bool PrepareConvert(const BatchOptions& options, const ExportSettings& settings,
                    std::vector<Input>& inputs, std::ostream& err) {
    const std::string& dir = options.outputDir;
    // Checks before anything is read or written.
    if (!options.jobsText.empty() &&
        (options.jobsText.find_first_not_of("0123456789") != std::string::npos ||
         options.jobsText.size() > 4 || std::stoul(options.jobsText) == 0)) {
        err << "vgfexp: --jobs must be a whole number from 1 to 9999, e.g. 4; '" << options.jobsText
            << "' is not" << std::endl;
        return false;
    }
    if (!settings.reportJson.empty()) {
        if (const std::string p = CheckExtension(settings.reportJson, ".json", "--report-json");
            !p.empty()) {
            err << "vgfexp: " << p << std::endl;
            return false;
        }
        // The report is none of the inputs and no link.
        std::string p = CheckDistinct(options.inputs, {settings.reportJson});
        if (p.empty())
            p = CheckNotLink(settings.reportJson);
        if (!p.empty()) {
            err << "vgfexp: " << p << std::endl;
            return false;
        }
    }
    std::error_code ec;
    if (fs::exists(fs::u8path(dir), ec) && !fs::is_directory(fs::u8path(dir), ec)) {
        err << "vgfexp: " << dir << ": convert writes into a folder, and this is a file"
            << std::endl;
        return false;
    }
    // The inputs are listed before the output folder is created. Inputs with problems do not stop
    // the batch here; RunConvert turns them into failed results.
    inputs = Expand(options.inputs);
    fs::create_directories(fs::u8path(dir), ec);
    // Success is judged by the folder being there, since create_directories also returns false
    // when it already existed.
    if (!fs::is_directory(fs::u8path(dir), ec)) {
        err << "vgfexp: cannot create the folder " << dir << ": " << ec.message() << std::endl;
        return false;
    }
    return true;
}

// Converts the inputs one after the other in this process.
void ConvertHere(const std::vector<Input>& inputs, const std::vector<std::size_t>& todo,
                 const std::string& dir, const ImportCliOptions& importOptions,
                 const ExportSettings& settings, std::vector<Json>& results, Progress& progress) {
    for (const std::size_t i : todo) {
        progress.Running(1);
        // Messages are collected and handed to Done, which prints them between clearing and
        // redrawing the bar. Ordinary output is dropped, as it is for child processes.
        std::ostringstream childOut, childErr;
        results[i] = ConvertOne(inputs[i].path, inputs[i].stem, dir, importOptions, settings,
                                childOut, childErr);
        progress.Done(inputs[i].path, results[i].value("exitStatus", 1), childErr.str());
    }
}

// Converts the inputs in up to `jobs` children of this program at once, each
// writing its report into a temporary folder. Returns false after saying why
// the batch cannot start.
bool ConvertInChildren(const std::vector<Input>& inputs, const std::vector<std::size_t>& todo,
                       unsigned jobs, const std::string& dir, const ImportCliOptions& importOptions,
                       const ExportSettings& settings, std::vector<Json>& results,
                       Progress& progress, std::ostream& err) {
    std::error_code ec;
    // The children's reports and output go into a folder of the batch's own
    // inside DIR, which a batch killed before it removes it leaves for the
    // next batch into DIR to remove.
    std::string reason;
    const fs::path temp = fs::u8path(MakeWorkFolder(dir, reason));
    if (temp.empty()) {
        err << "vgfexp: cannot make a folder for the batch's own files in " << dir << ": " << reason
            << std::endl;
        return false;
    }
    const std::string self = SelfPath();
    std::map<long long, Child> running;
    std::size_t next = 0;
    // Each round fills the free places and then waits for one child to end. With five inputs and
    // two jobs, inputs 0 and 1 start, and input 2 starts as soon as either of them ends.
    while (next < todo.size() || !running.empty()) {
        while (next < todo.size() && running.size() < jobs) {
            const std::size_t i = todo[next++];
            Child c;
            c.index = i;
            // Named by index, not by stem, so the children's files cannot clash.
            c.report = temp / (std::to_string(i) + ".json");
            c.out = temp / (std::to_string(i) + ".out");
            c.err = temp / (std::to_string(i) + ".err");
            // A child sees only what is passed here. An option added to the convert command that
            // affects the result must be forwarded too, or batches with several jobs will differ
            // from those with one. The stem is passed because only the parent knows about name
            // clashes.
            std::vector<std::string> args = {
                self, "convert", "--one",        inputs[i].path,  "-o",
                dir,  "--stem",  inputs[i].stem, "--report-json", c.report.u8string()};
            if (!settings.host.modulePath.empty())
                args.insert(args.end(), {"--module", settings.host.modulePath});
            if (settings.host.quiet)
                args.push_back("-q");
            if (!importOptions.scaleText.empty())
                args.insert(args.end(), {"--scale", importOptions.scaleText});
            if (!importOptions.ticksPerSecondText.empty())
                args.insert(args.end(), {"--ticks-per-second", importOptions.ticksPerSecondText});
            args.insert(args.end(), {"--bone-frames", importOptions.boneFrames});
            // The reader's limits as the user gave them.
            for (const auto& [option, value] : ReaderLimitArguments(importOptions))
                args.insert(args.end(), {option, value});
            c.id = StartChild(args, c.out, c.err);
            // A child that cannot start takes no place in running; its input is recorded as failed
            // and the loop goes on to the next one.
            if (c.id < 0) {
                results[i] = FailedInput(inputs[i].path, kExportFailed,
                                         "cannot start " + self + " for " + inputs[i].path);
                progress.Done(inputs[i].path, kExportFailed,
                              "vgfexp: cannot start " + self + " for " + inputs[i].path + "\n");
                continue;
            }
            running[c.id] = c;
        }
        progress.Running(running.size());
        std::string how;
        const long long id = WaitAnyChild(how);
        if (id < 0)
            break;
        const auto it = running.find(id);
        if (it == running.end())
            continue;
        // Copied, because erasing the entry would leave a reference to it dangling.
        const Child c = it->second;
        running.erase(it);
        const std::string shown = ChildText(ReadText(c.err));
        Json j;
        // The report, not the child's exit, decides the result. If it cannot be parsed, the
        // conversion counts as failed, with how telling the way the child ended and its own
        // messages shown first.
        try {
            j = vgfimport::ParseReport(ReadText(c.report));
        } catch (const std::exception&) {
            const std::string why = inputs[c.index].path + ": the conversion stopped (" + how + ")";
            j = FailedInput(inputs[c.index].path, kExportFailed, why);
            progress.Done(inputs[c.index].path, kExportFailed, shown + "vgfexp: " + why + "\n");
            results[c.index] = j;
            continue;
        }
        results[c.index] = j;
        progress.Done(inputs[c.index].path, j.value("exitStatus", 1), shown);
    }
    // Done after the loop, as the reports and messages are read from this folder. An error in
    // removing it does not change the batch's result.
    fs::remove_all(temp, ec);
    return true;
}

// The batch's report and table; returns the batch's exit status.
int FinishConvert(const std::vector<Json>& results, const std::string& dir,
                  const ExportSettings& settings, std::ostream& out, std::ostream& err) {
    int status = kSuccess;
    std::vector<Row> rows;
    Json all = Json::array();
    int files = 0;
    // results follows the order of the inputs, not the order of finishing, so the report and the
    // table look the same whatever the number of jobs.
    for (const Json& j : results) {
        status = std::max(status, j.value("exitStatus", 1));
        rows.push_back(RowOf(j));
        files += rows.back().files;
        all.push_back(j);
    }
    if (!settings.reportJson.empty()) {
        const Json report = {{"command", "convert"},     {"outputDir", dir},
                             {"ok", status == kSuccess}, {"exitStatus", status},
                             {"filesWritten", files},    {"inputs", all}};
        std::string reason;
        if (!WriteWhole(settings.reportJson, vgfimport::DumpReport(report) + "\n", &reason)) {
            err << "vgfexp: cannot write the report " << settings.reportJson << ": " << reason
                << std::endl;
            // The report's text was already built with the earlier status, so a failed write shows
            // only in the exit status returned. The cast gives std::max two arguments of the same
            // type.
            status = std::max(status, static_cast<int>(kBadInput));
        }
    }
    if (!settings.host.quiet) {
        PrintTable(rows, out);
        std::size_t ok = 0;
        for (const Row& r : rows)
            ok += r.status == kSuccess ? 1 : 0;
        out << "vgfexp: " << rows.size() << " input" << (rows.size() == 1 ? "" : "s") << ", " << ok
            << " ok, " << rows.size() - ok << " not; " << files << " file"
            << (files == 1 ? "" : "s") << " written into " << dir << std::endl;
    }
    return status;
}

} // namespace

int RunConvert(const BatchOptions& options, const ImportCliOptions& importOptions,
               const ExportSettings& settings, std::ostream& out, std::ostream& err) {
    const std::string& dir = options.outputDir;
    if (options.one) {
        // A child of a batch: one input, its report to --report-json.
        const Json j =
            ConvertOne(options.inputs.at(0), options.stem, dir, importOptions, settings, out, err);
        if (!settings.reportJson.empty()) {
            std::string reason;
            WriteWhole(settings.reportJson, vgfimport::DumpReport(j) + "\n", &reason);
        }
        return j.value("exitStatus", 1);
    }

    std::vector<Input> inputs;
    if (!PrepareConvert(options, settings, inputs, err))
        return kBadInput;

    // Sized up front so that each result is stored by index, whichever way and in whatever order
    // the inputs are converted.
    std::vector<Json> results(inputs.size());
    Progress progress(err, inputs.size(), settings.host.quiet);
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].problem.empty()) {
            todo.push_back(i);
        } else {
            results[i] = FailedInput(inputs[i].path, kBadInput, inputs[i].problem);
            // Failed inputs count as done at once; the progress total includes them, so it can
            // still be reached.
            progress.Done(inputs[i].path, kBadInput, "vgfexp: " + inputs[i].problem + "\n");
        }
    }

    // No more jobs than inputs to convert: 8 cores and 3 inputs give 3. With nothing to convert
    // this is 1, so ConvertHere runs over an empty list and the table of failures is still
    // printed. One job needs neither child processes nor a work folder.
    const unsigned jobs = std::min<unsigned>(
        Jobs(options.jobsText), static_cast<unsigned>(std::max<std::size_t>(1, todo.size())));
    if (jobs <= 1)
        ConvertHere(inputs, todo, dir, importOptions, settings, results, progress);
    else if (!ConvertInChildren(inputs, todo, jobs, dir, importOptions, settings, results, progress,
                                err))
        return kBadInput;
    // Erases the bar before the table is printed, or the two could share a line on the terminal.
    progress.Finish();
    return FinishConvert(results, dir, settings, out, err);
}

} // namespace vgfexpcli
