/*
 * Runs the vgfexp command line: Main declares the subcommands with CLI11, parses the arguments and
 * hands over to the one that was given. The info command goes to Inspect, demo to Demo and import
 * to RunImport, while model and anim share one ExportRequest that passes through PrepareImport and
 * then a HostSession. CLI11 writes the parsed values straight into local variables of Main, so
 * these have to live until the command has ended. Outcomes come back as an exit status, and error
 * lines go to err.
 */
#include "Cli.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <ostream>

#include "Host.h"
#include "ImportCommands.h"
#include "read/Report.h"

namespace vgfexpcli {

namespace fs = std::filesystem;

namespace {

const char* const kSampleFile = "walker.json";

// Reads the link /proc/self/exe, which Linux points at the running program, so the answer does not
// depend on the current directory or on argv[0]. Empty when the link cannot be read;
// SampleCandidates then leaves out the place relative to the program.
std::string ExecutableDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

// Takes the first candidate that is a regular file and collects the rejected ones, so that the
// error can list where it looked. Throws HostError when none fits, which Main turns into
// kBadInput.
std::string FindSample() {
    std::string tried;
    for (const std::string& path : SampleCandidates()) {
        std::error_code ec;
        // With the error code overload a path that cannot be examined counts as absent, and the
        // search goes on to the next candidate instead of throwing.
        if (fs::is_regular_file(path, ec))
            return path;
        tried += "\n  " + path;
    }
    throw HostError(std::string("cannot find the sample scene ") + kSampleFile +
                    "; looked in:" + tried + "\nname it with --scene PATH");
}

// info: 0 for a valid file, 1 for an invalid one, 2 when it cannot be read.
int Inspect(const std::string& path, bool json, std::ostream& out, std::ostream& err) {
    const vgfread::Report report = vgfread::InspectFile(path);
    // With these two results nothing is known about the content, so no report is printed, not even
    // with --json, and the status differs from that of an invalid file.
    if (report.result == vgfread::Result::FileNotFound ||
        report.result == vgfread::Result::IoError) {
        const auto& items = report.diagnostics.Items();
        err << "vgfexp: " << (items.empty() ? path + ": cannot read the file" : items[0].message)
            << std::endl;
        return kBadInput;
    }
    // An invalid file gets its description on out as well, so a reader of --json has the report in
    // both cases.
    out << (json ? vgfread::FormatJson(report) + "\n" : vgfread::FormatSummary(report));
    // Flushed before err is written, so that the description comes ahead of the error line when
    // both streams end in the same terminal.
    out.flush();
    if (report.Valid())
        return kSuccess;
    err << "vgfexp: " << path << " is not a valid " << vgfread::FileKindName(report.kind)
        << " file (" << vgfread::ResultName(report.result) << ")" << std::endl;
    return kExportFailed;
}

// Exports one scene twice through the same host session, as a model and as an animation, then
// reads both files back with Inspect. An empty scene means the bundled sample, an empty dir the
// current folder. Returns kSuccess only when both exports and both inspections succeed.
int Demo(const HostOptions& options, std::string scene, const std::string& dir, std::ostream& out,
         std::ostream& err) {
    if (scene.empty())
        scene = FindSample();
    const fs::path folder = fs::absolute(dir.empty() ? fs::current_path() : fs::path(dir));
    std::error_code ec;
    // The return value is no help here, since it is false for a folder that already exists.
    // Success is judged by whether the folder is there afterwards, and ec only supplies the reason
    // for the message.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder))
        throw HostError("cannot create the folder " + folder.string() +
                        (ec ? ": " + ec.message() : std::string()));
    // Both outputs take the base name of the scene: scenes/hero.json with the folder /tmp/out
    // gives /tmp/out/hero.vgf and /tmp/out/hero.vak.
    const std::string stem = fs::path(scene).stem().string();
    const std::string model = (folder / (stem + ".vgf")).string();
    const std::string anim = (folder / (stem + ".vak")).string();

    HostSession host(options, out, err);
    out << "Exporting the sample scene " << scene << "\n  with " << host.ModulePath() << "\n"
        << std::endl;
    ExportRequest request;
    request.scenePath = scene;
    request.kind = ExportKind::Model;
    request.outputPath = model;
    const int modelResult = host.Export(request);
    // The request is reused with another kind and output path. The animation is exported even if
    // the model failed, so one run attempts both.
    request.kind = ExportKind::Animation;
    request.outputPath = anim;
    const int animResult = host.Export(request);
    // The model's status wins when both failed. Returning here keeps Inspect from describing files
    // that this run did not produce.
    if (modelResult != kSuccess || animResult != kSuccess)
        return modelResult != kSuccess ? modelResult : animResult;

    out << "\nThe files are in " << folder.string() << ":\n  " << model << "\n  " << anim
        << "\n\nWhat they hold:\n\n";
    int status = kSuccess;
    for (const std::string& file : {model, anim}) {
        const int s = Inspect(file, false, out, err);
        // Keeps the first failure: with 1 for the model and 0 for the animation the result stays
        // 1, and the second file is still described.
        status = status == kSuccess ? s : status;
        out << "\n";
    }
    out << "Look into them again with: vgfexp info FILE [--json]" << std::endl;
    return status;
}

} // namespace

// Lists the places in order of preference: relative to the program, then the samples folder of the
// source tree, then the installed one. Whether a file exists there is left to FindSample.
std::vector<std::string> SampleCandidates() {
    std::vector<std::string> out;
    const std::string exeDir = ExecutableDir();
    // Going up from the program's folder lets an installed tree be moved as a whole: a program in
    // /opt/x/bin and a data directory of share give /opt/x/share/vgfexp/samples/walker.json. The
    // normalising removes the .. as text, without touching the disk.
    if (!exeDir.empty())
        out.push_back(
            (fs::path(exeDir) / ".." / VGFEXP_INSTALL_DATADIR / "vgfexp" / "samples" / kSampleFile)
                .lexically_normal()
                .string());
    out.push_back((fs::path(VGFEXP_SOURCE_SAMPLES_DIR) / kSampleFile).string());
    out.push_back((fs::path(VGFEXP_INSTALL_SAMPLES_DIR) / kSampleFile).string());
    return out;
}

int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("vgfexp " VGFEXP_VERSION_TEXT
                 ": the command-line host of the vgfexp6.dle exporter module.\n"
                 "Exports JSON scene files (see docs/scene-format.md) to .vgf models and "
                 ".vak animations\nthrough the module's own exporters, and inspects such files.",
                 "vgfexp");
    app.set_version_flag("--version", "vgfexp " VGFEXP_VERSION_TEXT);
    // Exactly one subcommand must be given. The dispatch at the end relies on this when it takes
    // whatever is not info, demo or import for model or anim.
    app.require_subcommand(1, 1);
    // Lets a subcommand pass options it does not know up to the program, so that --verbose also
    // works at the end of vgfexp model a.json -o a.vgf. CLI11 subcommands inherit this setting
    // when they are created, so it has to come before add_subcommand.
    app.fallthrough();
    app.footer("Exit status: 0 success, 1 the export (or the file checked by info) failed, "
               "2 bad usage or input.\n"
               "Examples:\n"
               "  vgfexp demo -o out\n"
               "  vgfexp model samples/walker.json -o walker.vgf\n"
               "  vgfexp model scene.json -o weapon.vgf --selected\n"
               "  vgfexp anim samples/walker.json -o walker.vak\n"
               "  vgfexp info walker.vgf --json");

    HostOptions options;
    app.add_option("--module", options.modulePath,
                   "The exporter module to load (default: vgfexp6.dle beside the program, "
                   "then where it was built or installed)")
        ->type_name("PATH");
    app.add_flag("-v,--verbose", options.verbose,
                 "Also show what the host does and the module's debugger lines");

    // Bound to both model and anim. Only one of them can be parsed, so their options cannot
    // overwrite each other's values.
    ExportRequest request;
    CLI::App* model =
        app.add_subcommand("model", "Export a scene's meshes, skeleton and prop points to a "
                                    ".vgf model file");
    model
        ->add_option("SCENE", request.scenePath,
                     "The scene file (JSON), or a glTF, FBX or COLLADA file to import")
        ->required()
        ->type_name("PATH");
    model->add_option("-o,--output", request.outputPath, "The model file to write")
        ->required()
        ->type_name("OUT.vgf");
    model->add_flag("--selected", request.selectedOnly,
                    "Export only the selected nodes (the host's \"export selected\" option)");
    model->footer("Example: vgfexp model samples/walker.json -o walker.vgf");
    // Shared by model, anim and import. It also holds the import result that request.desc points
    // into, so it must outlive the export.
    ImportCliOptions importOptions;
    AddImportOptions(*model, importOptions, false);

    CLI::App* anim = app.add_subcommand(
        "anim", "Export the animation of a scene's skeleton to a .vak animation file");
    anim->add_option("SCENE", request.scenePath,
                     "The scene file (JSON), or a glTF, FBX or COLLADA file to import")
        ->required()
        ->type_name("PATH");
    anim->add_option("-o,--output", request.outputPath, "The animation file to write")
        ->required()
        ->type_name("OUT.vak");
    anim->footer("Example: vgfexp anim samples/walker.json -o walker.vak");
    AddImportOptions(*anim, importOptions, true);
    CLI::App* import = AddImportCommand(app, importOptions);

    std::string infoFile;
    bool infoJson = false;
    CLI::App* info =
        app.add_subcommand("info", "Check a .vgf or .vak file and describe what it holds");
    info->add_option("FILE", infoFile, "The file to inspect")->required()->type_name("PATH");
    info->add_flag("--json", infoJson, "Describe it as JSON");
    info->footer("Exit status: 0 valid, 1 invalid, 2 the file cannot be read.\n"
                 "Example: vgfexp info walker.vgf --json");

    std::string demoDir;
    std::string demoScene;
    CLI::App* demo = app.add_subcommand(
        "demo", "Export the bundled sample scene (a walking Biped figure) and describe the files");
    demo->add_option("-o,--output", demoDir, "The folder to write into (default: the current one)")
        ->type_name("DIR");
    demo->add_option("--scene", demoScene, "Another scene file to use instead of the sample")
        ->type_name("PATH");
    demo->footer("Example: vgfexp demo -o /tmp/vgfexp-demo");

    try {
        // Requests for help and the version arrive as exceptions derived from ParseError, so their
        // handlers must stand before its handler; otherwise asking for help would end as a usage
        // error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help(); // the parsed subcommand's help, if there is one
        return kSuccess;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return kSuccess;
    } catch (const CLI::CallForVersion&) {
        out << app.version() << std::endl;
        return kSuccess;
    } catch (const CLI::ParseError& e) {
        err << "vgfexp: " << e.what() << "\nRun 'vgfexp --help' for the commands and options."
            << std::endl;
        return kBadInput;
    }

    try {
        if (info->parsed())
            return Inspect(infoFile, infoJson, out, err);
        if (demo->parsed())
            return Demo(options, demoScene, demoDir, out, err);
        if (import->parsed())
            return RunImport(importOptions, out, err);
        // A negative value means go on, with the imported description in the request if the scene
        // needed importing; zero or more is an exit status. This comes before the host session is
        // made, so a failed import ends without one.
        if (const int stop = PrepareImport(request, importOptions, out, err); stop >= 0)
            return stop;
        request.kind = model->parsed() ? ExportKind::Model : ExportKind::Animation;
        HostSession host(options, out, err);
        return host.Export(request);
    } catch (const HostError& e) {
        // A HostError, such as a sample scene that cannot be found, counts as bad input; other
        // exceptions count as a failed export.
        err << "vgfexp: " << e.what() << std::endl;
        return kBadInput;
    } catch (const std::exception& e) {
        err << "vgfexp: the export stopped: " << e.what() << std::endl;
        return kExportFailed;
    }
}

} // namespace vgfexpcli
