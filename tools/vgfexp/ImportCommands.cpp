/*
 * Declares the import options and turns glTF, FBX and COLLADA files into scene descriptions. Both
 * routes go through Import, which reads the file, writes the optional report and prints the
 * warnings: PrepareImport hands the description to a model or anim export in memory, while
 * RunImport writes it out as a scene file. The options object is bound by reference and filled
 * when CLI11 parses, so it must outlive the parse, and its values mean nothing to the commands
 * before that.
 */
#include "ImportCommands.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <map>
#include <ostream>

#include "Host.h"
#include "import/Import.h"

namespace vgfexpcli {

namespace {

// How many warnings of one kind the terminal shows; --report-json has all.
constexpr int kShownPerCode = 5;

// PositiveNumber refuses zero, negative and non-numeric values during the parse, so Import can
// pass scale and ticksPerSecond on without checking them.
void AddCommonOptions(CLI::App& command, ImportCliOptions& options) {
    command
        .add_option("--scale", options.scale,
                    "glTF, FBX, COLLADA: multiply every length by this (default 1)")
        ->type_name("S")
        ->check(CLI::PositiveNumber);
    command
        .add_option("--ticks-per-second", options.ticksPerSecond,
                    "glTF, FBX, COLLADA: host time units per second of the file's time "
                    "(default 4800, the host's)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    command
        .add_option("--report-json", options.reportJson,
                    "glTF, FBX, COLLADA: write the import's warnings to this file as JSON")
        ->type_name("FILE");
}

// Kept apart from the common options because model is registered without it; clip then keeps its
// default there.
void AddClipOption(CLI::App& command, ImportCliOptions& options) {
    command
        .add_option("--clip", options.clip,
                    "glTF, FBX, COLLADA: the clip to put on the timeline, by name or index "
                    "(default: the first; 'vgfexp import FILE --list-clips' lists them)")
        ->type_name("NAME");
}

// A non-empty error text is what marks failure. An empty list without one belongs to a readable
// file that has no clips, and that succeeds. The lines start with the zero-based index, and the
// length is end minus start: a clip from 0.5 to 2 shows as 1.5 s.
int ListClips(const std::string& path, std::ostream& out, std::ostream& err) {
    std::string error;
    const auto clips = vgfimport::ListClips(path, &error);
    if (!error.empty()) {
        err << "vgfexp: " << error << std::endl;
        return kBadInput;
    }
    if (clips.empty())
        out << path << " has no clips" << std::endl;
    for (std::size_t i = 0; i < clips.size(); ++i)
        out << i << "\t" << (clips[i].name.empty() ? "(no name)" : clips[i].name) << "\t"
            << clips[i].end - clips[i].start << " s\t" << clips[i].channels << " channels"
            << std::endl;
    return kSuccess;
}

// Imports the file, shows the warnings, writes the report. Null after
// printing why when the import failed or the report asked for cannot be
// written (then nothing is exported: a run for CI must not pass without it).
std::shared_ptr<vgfimport::ImportResult>
Import(const std::string& path, const ImportCliOptions& options, std::ostream& err) {
    vgfimport::ImportOptions io;
    io.clip = options.clip;
    io.scale = options.scale;
    io.ticksPerSecond = options.ticksPerSecond;
    // Only the description: the host builds the scene from it once, with the
    // module's own prop helpers.
    auto result = std::make_shared<vgfimport::ImportResult>(vgfimport::DescribeFile(path, io));
    // Written before the result is checked, so a failed import leaves its report as well.
    if (!options.reportJson.empty()) {
        std::ofstream report(options.reportJson, std::ios::binary);
        report << vgfimport::ReportJson(path, *result);
        // Closing flushes the buffer, and only then does the stream show errors such as a full
        // disk. A test before the close could miss them.
        report.close();
        if (!report) {
            err << "vgfexp: cannot write the report " << options.reportJson << std::endl;
            return nullptr;
        }
    }
    if (!result->ok()) {
        err << "vgfexp: " << path << ": " << result->error << std::endl;
        return nullptr;
    }
    // Counts the warnings by code while printing, so that one frequent problem does not drown the
    // others. With 8 warnings of one code the first 5 are printed and the second loop adds "and 3
    // more".
    std::map<std::string, int> shown;
    for (const vgfimport::Warning& w : result->warnings)
        if (++shown[w.code] <= kShownPerCode)
            err << "vgfexp: warning: " << w.message << std::endl;
    for (const auto& [code, count] : shown)
        if (count > kShownPerCode)
            err << "vgfexp: warning: and " << count - kShownPerCode << " more " << code
                << " warnings" << (options.reportJson.empty() ? " (all in --report-json)" : "")
                << std::endl;
    return result;
}

} // namespace

void AddImportOptions(CLI::App& command, ImportCliOptions& options, bool withClip) {
    if (withClip)
        AddClipOption(command, options);
    AddCommonOptions(command, options);
}

// The caller needs the returned pointer to ask whether import was the command given; app keeps the
// ownership.
CLI::App* AddImportCommand(CLI::App& app, ImportCliOptions& options) {
    CLI::App* import = app.add_subcommand(
        "import", "Turn a glTF, FBX or COLLADA file into a scene file (see docs/importing.md)");
    import->add_option("FILE", options.input, "The file to import (.gltf, .glb, .fbx, .dae)")
        ->required()
        ->type_name("PATH");
    import->add_option("-o,--output", options.output, "The scene file to write")
        ->type_name("OUT.json");
    AddClipOption(*import, options);
    import->add_flag("--list-clips", options.listClips, "List the file's clips and stop");
    AddCommonOptions(*import, options);
    import->footer("Examples:\n  vgfexp import character.glb -o character.json\n"
                   "  vgfexp import character.fbx --list-clips");
    return import;
}

// Returns -1 when the export should go on and an exit status when it should stop. For a scene path
// that is not importable the request stays as it is.
int PrepareImport(ExportRequest& request, ImportCliOptions& options, std::ostream& out,
                  std::ostream& err) {
    (void)out;
    if (!vgfimport::IsImportable(request.scenePath))
        return -1;
    // Stored in options and not in a local variable because request.desc points into it: the
    // result has to stay alive until the export is done.
    options.result = Import(request.scenePath, options, err);
    if (!options.result)
        return kBadInput;
    request.desc = &options.result->desc;
    return -1;
}

int RunImport(ImportCliOptions& options, std::ostream& out, std::ostream& err) {
    if (options.listClips)
        return ListClips(options.input, out, err);
    // The parser does not demand -o, since --list-clips works without it, so a missing output is
    // caught here.
    if (options.output.empty()) {
        err << "vgfexp: import needs -o OUT.json (or --list-clips)" << std::endl;
        return kBadInput;
    }
    const auto result = Import(options.input, options, err);
    if (!result)
        return kBadInput;
    // Opened only after the import succeeded, since opening truncates an existing file. Binary
    // mode keeps the line ends as FormatSceneText made them.
    std::ofstream file(options.output, std::ios::binary);
    file << scenefile::FormatSceneText(result->desc);
    file.close();
    // Tested after the close for the same reason as the report. The input was good at this point,
    // so the status is kExportFailed and not kBadInput.
    if (!file) {
        err << "vgfexp: cannot write " << options.output << std::endl;
        return kExportFailed;
    }
    out << "Wrote " << options.output << ": " << result->desc.nodes.size() << " nodes, "
        << result->boneCount << " bones";
    // A negative clip means that there is none to name. The test also guards the cast, which would
    // turn -1 into a huge index.
    if (result->clip >= 0)
        out << ", clip " << result->clip << " '"
            << result->clips[static_cast<std::size_t>(result->clip)].name << "' from "
            << result->desc.rangeStart << " to " << result->desc.rangeEnd;
    out << std::endl;
    return kSuccess;
}

} // namespace vgfexpcli
