/*
 * Binds the importer's command-line options to one ImportCliOptions and carries a glTF, FBX or
 * COLLADA file, or a game model, through to a scene file or a list of clips. The order is parse,
 * then CheckImportNumbers, then RunImport, ListClips or ImportScene: the scale and the time units
 * are bound as text, and nothing past the check reads that text again. ImportScene reads and
 * describes the file and can be given a file already read. RunImport checks the arguments, calls
 * ImportScene, adds the blend warnings to the report, and writes the report before the scene file.
 */
#include "ImportCommands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>

#include <nlohmann/json.hpp>

#include "GameImport.h"
#include "Host.h"
#include "ImportBlends.h"
#include "Outputs.h"
#include "Safety.h"
#include "Summary.h"
#include "WarningPrinter.h"
#include "import/Import.h"
#include "import/Report.h"

namespace vgfexpcli {

namespace {

// CLI11 keeps references to the fields bound here, so `options` must outlive the parse. A field
// whose option is not given keeps its initializer from ImportCliOptions, which is where the
// defaults quoted in the help texts are set.
void AddCommonOptions(CLI::App& command, ImportCliOptions& options) {
    // The numbers are read as text and checked after parsing, so that a bad
    // one gets a message in plain words (CheckImportNumbers).
    command
        .add_option("--scale", options.scaleText,
                    "glTF, FBX, COLLADA: multiply the file's lengths by this positive number, "
                    "in place of the file's own unit (default: metres by the file's unit; FBX "
                    "from Blender is in centimetres, so --scale 1 keeps them)")
        ->type_name("S");
    command
        .add_option("--ticks-per-second", options.ticksPerSecondText,
                    "glTF, FBX, COLLADA: host time units per second of the file's time "
                    "(default 4800, the host's)")
        ->type_name("N");
    command
        .add_option("--report-json", options.reportJson,
                    "Write the whole outcome (import warnings, the exporter's message, the "
                    "files written) to this file as JSON")
        ->type_name("FILE");
    command
        .add_option("--reader-memory", options.readerMemoryMegabytes,
                    "glTF, FBX, COLLADA: memory the file's reader may take, in MB (default 2048)")
        ->type_name("MB")
        ->check(CLI::PositiveNumber);
    command
        .add_option("--reader-time", options.readerSeconds,
                    "glTF, FBX, COLLADA: seconds the file's reader may take (default 60)")
        ->type_name("S")
        ->check(CLI::PositiveNumber);
    // IsMember lets only the two words through. ImportScene relies on that: it compares with
    // "source" alone and takes everything else as shared.
    command
        .add_option("--bone-frames", options.boneFrames,
                    "glTF, FBX, COLLADA: 'shared' (default): every bone rests at the skeleton "
                    "root's placement, so the game skins exactly as the file; 'source': each bone "
                    "keeps the file's joint placement (for the game's own animations or code "
                    "that reads bone placements), blended vertices then move only as the blend "
                    "of their bones' frames allows (docs/importing.md, Bone frames)")
        ->type_name("KIND")
        ->check(CLI::IsMember({"shared", "source"}));
}

// This limit goes to the importer through ImportOptions, not through ReaderLimits, so Limits()
// leaves it out and ImportScene sets it by itself.
void AddClipLimitOption(CLI::App& command, ImportCliOptions& options) {
    command
        .add_option("--max-clip-seconds", options.maxClipSeconds,
                    "glTF, FBX, COLLADA: the longest clip imported, in seconds (default 3600); "
                    "a longer one stops the import")
        ->type_name("S")
        ->check(CLI::PositiveNumber);
}

// A positive, finite number up to `largest`, or false.
bool ReadPositive(const std::string& text, double largest, double& value) {
    if (text.empty())
        return false;
    // stod stops at the first character it cannot use and reports how many it took: "1.5x" gives
    // 1.5 with `used` 3 against a size of 4, and is refused below. Text with no number, or one too
    // large for a double such as "1e999", throws instead.
    std::size_t used = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    // `value` is already overwritten when this is false: "-2" leaves -2 in the caller's field. A
    // caller must therefore stop on false and not go on with the old default.
    return used == text.size() && std::isfinite(value) && value > 0.0 && value <= largest;
}

// `all` changes the help text alone; the option stores whatever name it is given either way.
void AddClipOption(CLI::App& command, ImportCliOptions& options, bool all) {
    command
        .add_option("--clip", options.clip,
                    std::string("glTF, FBX, COLLADA: the clip to put on the timeline, by name, by "
                                "index or as '(no name)'") +
                        (all ? "; 'all' for every clip, one file each" : "") +
                        " (default: the first; 'vgfexp import FILE --list-clips' lists them)")
        ->type_name("NAME");
}

// The host counts 160 time units a frame (30 frames a second at 4800).
constexpr double kHostUnitsPerFrame = 160.0;

int ListClips(const std::string& path, const ImportCliOptions& options, std::ostream& out,
              std::ostream& err) {
    std::string error;
    // The file is read here under the user's limits. Failure is told by `error`, not by an empty
    // list, since a file without clips is a good result.
    const auto clips = vgfimport::ListClips(path, &error, Limits(options));
    if (!error.empty()) {
        err << "vgfexp: " << error << std::endl;
        return kBadInput;
    }
    // Frames of the host's timeline, as the clip would be placed on it.
    const auto frames = [&](double seconds) {
        // Seconds to host units to frames: 2 s at 4800 units a second is 9600 units, or 60 frames;
        // with --ticks-per-second 2400 the same clip covers 30.
        return seconds * options.ticksPerSecond / kHostUnitsPerFrame;
    };
    if (options.listJson) {
        // The ordered kind of JSON keeps the keys as written here. "index" is the number that
        // --clip accepts, so the entries must stay in the order of `clips`.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const vgfimport::ClipInfo& c = clips[i];
            list.push_back({{"index", i},
                            {"name", c.name},
                            {"start", c.start},
                            {"end", c.end},
                            {"seconds", c.end - c.start},
                            {"frames", frames(c.end - c.start)},
                            {"channels", c.channels},
                            {"motionStart", c.motionStart},
                            {"motionEnd", c.motionEnd},
                            {"merged", c.merged}});
        }
        // A file without clips still gives a whole document, with an empty "clips" array, so a
        // program reading it needs no special case.
        out << vgfimport::DumpReport({{"file", path}, {"clips", list}}) << std::endl;
        return kSuccess;
    }
    if (clips.empty())
        out << path << " has no clips" << std::endl;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const vgfimport::ClipInfo& c = clips[i];
        char times[96];
        std::snprintf(times, sizeof times, "%.3f s (%.1f frames)", c.end - c.start,
                      frames(c.end - c.start));
        out << i << "\t" << (c.name.empty() ? "(no name)" : c.name) << "\t" << times << "\t"
            << c.channels << " channels";
        // Keys that hold still at the start or end: the motion is shorter
        // than the clip (COLLADA's one clip sampled over the scene's range).
        const double length = c.end - c.start;
        // The tolerance is relative for clips longer than a second and 1e-6 s for shorter ones, so
        // rounding in the key times is not shown as a pause. For a clip from 1 to 11 s that moves
        // from 3 to 6 s, 3 is less than 10 - 0.00001, and the line says it moves only from 2 to 5
        // s, counted from the clip's start.
        if (c.motionEnd - c.motionStart < length - 1e-6 * std::max(1.0, length))
            out << "\tmoves only from " << c.motionStart - c.start << " to "
                << c.motionEnd - c.start << " s";
        // The first name gets a space before its quote and the later ones a comma: "merged with
        // 'Run', 'Walk' (the same keys)".
        if (!c.merged.empty()) {
            out << "\tmerged with";
            for (std::size_t m = 0; m < c.merged.size(); ++m)
                out << (m ? ", '" : " '") << c.merged[m] << "'";
            out << " (the same keys)";
        }
        out << std::endl;
    }
    return kSuccess;
}

} // namespace

vgfimport::ReaderLimits Limits(const ImportCliOptions& options) {
    // Fields not set here keep the defaults of ReaderLimits.
    vgfimport::ReaderLimits limits;
    limits.memoryMegabytes = options.readerMemoryMegabytes;
    limits.seconds = options.readerSeconds;
    return limits;
}

// Must run after the parse and before `scale` or `ticksPerSecond` is used; RunImport and
// ImportScene do not call it. On a message the fields may hold the refused number, so the caller
// has to stop.
std::string CheckImportNumbers(ImportCliOptions& options) {
    // Empty text means the option was not given and leaves `scale` at 0, the mark for the file's
    // own unit. A typed 0 is refused, so it cannot be mistaken for that mark.
    if (!options.scaleText.empty() && !ReadPositive(options.scaleText, 1e6, options.scale))
        return "--scale must be a positive number (at most 1000000), e.g. 0.01 for centimetres "
               "or 100 for metres to centimetres; '" +
               options.scaleText + "' is not";
    if (!options.ticksPerSecondText.empty() &&
        !ReadPositive(options.ticksPerSecondText, 1e9, options.ticksPerSecond))
        return "--ticks-per-second must be a positive number of host time units per second of "
               "the file's time, e.g. 4800 (the host's, the default); '" +
               options.ticksPerSecondText + "' is not";
    return "";
}

std::vector<std::pair<std::string, std::string>>
ReaderLimitArguments(const ImportCliOptions& options) {
    // Seventeen significant digits bring a double back exactly when the child parses it.
    // std::to_string would keep six decimals and turn 0.0000001 into 0.000000, which the option's
    // PositiveNumber check refuses. The longest such text is 24 characters, so 32 bytes hold it.
    const auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        return std::string(text);
    };
    return {{"--reader-memory", std::to_string(options.readerMemoryMegabytes)},
            {"--reader-time", number(options.readerSeconds)},
            {"--max-clip-seconds", number(options.maxClipSeconds)}};
}

vgfimport::SourceFile ReadImportSource(const std::string& path, const ImportCliOptions& options) {
    return vgfimport::ReadSourceFile(path, Limits(options));
}

std::shared_ptr<vgfimport::ImportResult>
ImportScene(const std::string& path, const ImportCliOptions& options, bool writeReport,
            std::ostream& err, std::string* failure, const vgfimport::SourceFile* file) {
    // The file is read once, for the clip's name and the description.
    vgfimport::SourceFile own;
    // `own` is declared outside this block because `file` points at it until the function returns.
    // A file passed in stays the caller's and is only read.
    if (file == nullptr) {
        own = ReadImportSource(path, options);
        file = &own;
    }
    vgfimport::ImportOptions io;
    io.clip = options.clip;
    io.scale = options.scale;
    io.ticksPerSecond = options.ticksPerSecond;
    io.reader = Limits(options);
    io.maxClipSeconds = options.maxClipSeconds;
    io.boneFrames = options.boneFrames == "source" ? vgfimport::ImportOptions::BoneFrames::Source
                                                   : vgfimport::ImportOptions::BoneFrames::Shared;
    // The name --list-clips shows for a clip without one.
    if (io.clip == "(no name)") {
        // The first nameless clip is chosen and passed on by index: for clips "Run", "" and "" the
        // clip becomes "1". If the listing fails or every clip has a name, "(no name)" goes on to
        // DescribeFile as typed, and `error` is not shown here.
        std::string error;
        const auto clips = vgfimport::ListClips(*file, &error);
        for (std::size_t i = 0; i < clips.size() && error.empty(); ++i) {
            if (clips[i].name.empty()) {
                io.clip = std::to_string(i);
                break;
            }
        }
    }
    // Only the description: the host builds the scene from it once, with the
    // module's own prop helpers.
    auto result = std::make_shared<vgfimport::ImportResult>(vgfimport::DescribeFile(*file, io));
    // A report asked for that cannot be written stops the run: a run for CI
    // must not pass without it.
    if (writeReport && !options.reportJson.empty()) {
        // This comes before the ok() test on purpose: the report of a failed import is written too
        // and carries its error.
        std::string reason;
        if (!WriteWhole(options.reportJson, vgfimport::ReportJson(path, *result), &reason)) {
            const std::string message =
                "cannot write the report " + options.reportJson + ": " + reason;
            err << "vgfexp: " << message << std::endl;
            if (failure != nullptr)
                *failure = message;
            return nullptr;
        }
    }
    // rfind with position 0 looks only at the start of the text, so it is a test for a prefix. An
    // error that begins with "cannot read a.glb: " is shown as it is, and another one gets "a.glb:
    // " put before it, so the file is named once.
    if (!result->ok()) {
        // The reader's own message names the file already.
        const std::string message = result->error.rfind("cannot read " + path + ": ", 0) == 0
                                        ? result->error
                                        : path + ": " + result->error;
        err << "vgfexp: " << message << std::endl;
        if (failure != nullptr)
            *failure = message;
        return nullptr;
    }
    // Quiet stops only the printing; the warnings stay in the result for the caller.
    if (options.quiet)
        return result;
    WarningPrinter shown(err, path, false);
    for (const vgfimport::Warning& w : result->warnings)
        shown.Add(w.code, w.message);
    shown.FinishMore(!options.reportJson.empty());
    return result;
}

void AddImportOptions(CLI::App& command, ImportCliOptions& options, bool withClip) {
    if (withClip)
        AddClipOption(command, options, true);
    AddCommonOptions(command, options);
    AddClipLimitOption(command, options);
}

// The app owns the subcommand, so the returned pointer is valid as long as `app` is and must not
// be deleted.
CLI::App* AddImportCommand(CLI::App& app, ImportCliOptions& options) {
    CLI::App* import = app.add_subcommand(
        "import", "Turn a glTF, FBX or COLLADA file, or the game's own .vgf and .vak files, into "
                  "a scene file (see docs/importing.md, docs/modding.md)");
    import
        ->add_option("FILE", options.input,
                     "The file to import (.gltf, .glb, .fbx, .dae), or a game model (.vgf)")
        ->required()
        ->type_name("PATH");
    import
        ->add_option("--anim", options.animations,
                     ".vgf: an animation of the model (.vak) to key; several give one scene file "
                     "each, OUT-<animation>.json")
        ->type_name("FILE.vak");
    import->add_option("-o,--output", options.output, "The scene file to write")
        ->type_name("OUT.json");
    // An import writes one scene file for a foreign file, so the help does not offer 'all' here.
    AddClipOption(*import, options, false);
    import->add_flag("--list-clips", options.listClips,
                     "List the file's clips (index, name, length in seconds and host frames, "
                     "channels) and stop");
    import->add_flag("--json", options.listJson, "With --list-clips: list them as JSON");
    AddCommonOptions(*import, options);
    AddClipLimitOption(*import, options);
    import->footer("Examples:\n  vgfexp import character.glb -o character.json\n"
                   "  vgfexp import character.fbx --list-clips\n"
                   "  vgfexp import hero.vgf --anim walk.vak -o hero.json");
    return import;
}

// Returns kBadInput for refused arguments and for an import that fails, and kExportFailed when a
// finished import cannot be written.
int RunImport(ImportCliOptions& options, std::ostream& out, std::ostream& err) {
    // A game model leaves here, before the checks for foreign files. RunGameImport gets the output
    // path as given, which may be empty.
    if (IsGameModelPath(options.input)) {
        if (options.listClips) {
            err << "vgfexp: " << options.input
                << ": a .vgf holds no clips; its animations are .vak files (--anim)" << std::endl;
            return kBadInput;
        }
        return RunGameImport(options.input, options.animations, options.output, options.quiet, out,
                             err);
    }
    if (!options.animations.empty()) {
        err << "vgfexp: " << options.input
            << ": --anim goes with a game model (.vgf); a foreign file's clips are chosen with "
               "--clip"
            << std::endl;
        return kBadInput;
    }
    if (ClassifyInput(options.input) != InputKind::Import) {
        err << "vgfexp: " << options.input
            << ": import reads glTF (.gltf, .glb), FBX (.fbx) and COLLADA (.dae) files, and "
               "game models (.vgf)"
            << std::endl;
        return kBadInput;
    }
    // Listing comes before the test for -o because it writes no scene file. It needs its own
    // CheckReadable, as the other one stands after the output checks.
    if (options.listClips) {
        if (const std::string problem = CheckReadable(options.input); !problem.empty()) {
            err << "vgfexp: " << problem << std::endl;
            return kBadInput;
        }
        return ListClips(options.input, options, out, err);
    }
    if (options.output.empty()) {
        err << "vgfexp: " << options.input << ": import needs -o OUT.json (or --list-clips)"
            << std::endl;
        return kBadInput;
    }
    std::vector<std::string> outputs = {options.output};
    if (!options.reportJson.empty())
        outputs.push_back(options.reportJson);
    // All five checks run before the first pass of the loop, and the first problem in list order
    // is the one shown. An empty string means no problem, which is also what the report's checks
    // yield when no report was asked for.
    for (const std::string& problem :
         {CheckExtension(options.output, ".json", "import"),
          options.reportJson.empty() ? std::string()
                                     : CheckExtension(options.reportJson, ".json", "--report-json"),
          CheckDistinct({options.input}, outputs), CheckNotLink(options.output),
          options.reportJson.empty() ? std::string() : CheckNotLink(options.reportJson)}) {
        if (!problem.empty()) {
            err << "vgfexp: " << problem << std::endl;
            return kBadInput;
        }
    }
    // A report asked for that cannot be written stops the run before
    // anything is read.
    if (!options.reportJson.empty()) {
        if (const std::string why = WriteFailureReason(options.reportJson); !why.empty()) {
            err << "vgfexp: cannot write the report " << options.reportJson << ": " << why
                << std::endl;
            return kBadInput;
        }
    }
    if (const std::string problem = CheckReadable(options.input); !problem.empty()) {
        err << "vgfexp: " << problem << std::endl;
        return kBadInput;
    }
    std::string failure;
    // `writeReport` is false because the report has to wait for the blend warnings, which are
    // found only after the import. `failure` brings back the printed message for the report below.
    const auto result = ImportScene(options.input, options, false, err, &failure);
    if (!result) {
        // The report says the import failed.
        if (!options.reportJson.empty()) {
            // A bare result that holds only the error stands in for the null one, so a failed
            // import gives a report of the same form. The status is kBadInput whether or not this
            // write succeeds.
            vgfimport::ImportResult failed;
            failed.error = failure;
            std::string reason;
            WriteWhole(options.reportJson, vgfimport::ReportJson(options.input, failed), &reason);
        }
        return kBadInput;
    }
    // The import's report, with the blended vertices the model file will not
    // hold well (found in the scene the description builds).
    if (!result->scene)
        vgfimport::BuildImportedScene(*result);
    // Called without a report as well, since it also prints the warnings on `err`. Under quiet it
    // prints nothing, but the list it returns still goes into the report.
    const nlohmann::ordered_json blends =
        ImportBlendWarnings(*result, options.input, options.quiet, err);
    if (!options.reportJson.empty()) {
        // The report is taken as a JSON value, not as finished text, so that the blend warnings
        // can still be added before it is dumped.
        auto report = vgfimport::ReportValue(options.input, *result);
        for (const auto& w : blends) {
            report["warnings"].push_back(w);
            const std::string code = w["code"];
            // value() gives 0 for a code not counted yet, so three warnings with a new code leave
            // 3. It throws on anything but an object, so "counts" must be one even when there are
            // no other warnings.
            report["counts"][code] = report["counts"].value(code, 0) + 1;
        }
        std::string reason;
        // Written before the scene file, so a report that fails leaves no new scene file behind.
        if (!WriteWhole(options.reportJson, vgfimport::DumpReport(report) + "\n", &reason)) {
            // A write that fails (a full disk) fails as the scene file's
            // would: status 1, with or without the report.
            err << "vgfexp: cannot write the report " << options.reportJson << ": " << reason
                << std::endl;
            return kExportFailed;
        }
    }
    std::string reason;
    // The text is made from the description, not from the scene built above for the blend check.
    // If this write fails, the report is already on disk.
    if (!WriteWhole(options.output, scenefile::FormatSceneText(result->desc), &reason)) {
        err << "vgfexp: cannot write " << options.output << ": " << reason << std::endl;
        return kExportFailed;
    }
    if (options.quiet)
        return kSuccess;
    out << "vgfexp: wrote " << options.output << ": " << result->desc.nodes.size() << " nodes, "
        << result->boneCount << " bones";
    // A negative clip means that none was placed on the timeline; testing it first also keeps the
    // cast from making a huge index.
    if (result->clip >= 0)
        out << ", clip " << result->clip << " '"
            << result->clips[static_cast<std::size_t>(result->clip)].name << "' from "
            << result->desc.rangeStart << " to " << result->desc.rangeEnd;
    // With an error code file_size does not throw. The scene file is already written, so a size
    // that cannot be read only drops the byte count from the line.
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(options.output, ec);
    if (!ec)
        out << ", " << Grouped(bytes) << " bytes";
    out << std::endl;
    return kSuccess;
}

} // namespace vgfexpcli
