/*
 * Turns a command line into one run of the program and its exit status. Main builds the CLI11
 * commands over a single CommandLine object, then calls Parse, Settle and RunCommand in that
 * order; the first two can end the run early with a status. RunCommand hands over to the
 * inspection and demo code here or to the import, convert, view and export functions, and turns
 * exceptions into messages and statuses. Results go to `out` and complaints to `err`, both passed
 * down from Main.
 */
#include "Cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <new>
#include <ostream>
#include <sstream>

#include "Batch.h"
#include "ExecutablePath.h"
#include "Export.h"
#include "Host.h"
#include "ImportCommands.h"
#include "Outputs.h"
#include "Safety.h"
#include "Suggest.h"
#include "ViewCommands.h"
#include "read/Report.h"

namespace vgfexpcli {

namespace fs = std::filesystem;

namespace {

const char* const kSampleFile = "walker.json";

// Answers the first candidate that is a regular file, so the order of SampleCandidates decides.
// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing. When none fits, the HostError lists every path tried, and RunCommand turns it into
// kBadInput.
std::string FindSample() {
    std::string tried;
    for (const std::string& path : SampleCandidates()) {
        std::error_code ec;
        if (fs::is_regular_file(fs::u8path(path), ec))
            return path;
        tried += "\n  " + path;
    }
    throw HostError(std::string("cannot find the sample scene ") + kSampleFile +
                    "; looked in:" + tried + "\nname it with --scene PATH");
}

// info: 0 for a valid file, 1 for an invalid one, 2 when it cannot be read.
int Inspect(const std::string& path, bool json, std::ostream& out, std::ostream& err) {
    // A named pipe or a device is refused before it is opened: it has no end
    // to read to.
    if (const std::string problem = CheckReadable(path); !problem.empty()) {
        err << "vgfexp: " << problem << std::endl;
        return kBadInput;
    }
    const vgfread::Report report = vgfread::InspectFile(path);
    if (report.result == vgfread::Result::FileNotFound ||
        report.result == vgfread::Result::IoError) {
        // CheckReadable has just accepted this path, so failing to find or read it now is put down
        // to a change in between.
        err << "vgfexp: cannot read " << path << ": the file changed while it was read"
            << std::endl;
        return kBadInput;
    }
    // The description is printed for invalid files as well, before the verdict. The flush puts it
    // ahead of the message on `err` when both go to the same terminal.
    out << (json ? vgfread::FormatJson(report) + "\n" : vgfread::FormatSummary(report));
    out.flush();
    if (report.Valid())
        return kSuccess;
    if (report.kind == vgfread::FileKind::Unknown) {
        // Not one of the two formats at all: said plainly, with what reads
        // the files people take for them.
        err << "vgfexp: " << path
            << " is not a valid .vgf model or .vak animation file: it starts with neither "
               "VNGF nor VNAK"
            << (ClassifyInput(path) == InputKind::Import
                    ? "; glTF, FBX and COLLADA files are read by model, anim, import and convert"
                    : "")
            << std::endl;
        return kExportFailed;
    }
    err << "vgfexp: " << path << " is not a valid " << vgfread::FileKindName(report.kind)
        << " file (" << vgfread::ResultName(report.result) << ")" << std::endl;
    return kExportFailed;
}

// A single file is described on its own, without the array brackets, so the shape of the JSON
// depends on how many files were named. For several files the status is the worst one: results 0,
// 2 and 1 give 2, and a bad file does not stop the ones after it.
int InspectAll(const std::vector<std::string>& paths, bool json, std::ostream& out,
               std::ostream& err) {
    if (paths.size() == 1)
        return Inspect(paths[0], json, out, err);
    int status = kSuccess;
    if (json)
        out << "[\n";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Each description is collected first, so that its trailing newlines can be cut before the
        // comma is put behind it. Errors are not held back and go straight to `err`.
        std::ostringstream one;
        const int s = Inspect(paths[i], json, one, err);
        status = std::max(status, s);
        if (json) {
            std::string text = one.str();
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            out << text << (i + 1 < paths.size() ? ",\n" : "\n");
        } else {
            // An empty line separates the descriptions; none follows the last.
            out << one.str() << (i + 1 < paths.size() ? "\n" : "");
        }
    }
    if (json)
        out << "]\n";
    out.flush();
    return status;
}

// Exports one scene twice, as a model and as an animation, then inspects both results as the info
// command would. Throws HostError when the sample or the folder is missing, which leaves the
// message to RunCommand.
int Demo(const ExportSettings& settings, std::string scene, const std::string& dir,
         std::ostream& out, std::ostream& err) {
    if (scene.empty())
        scene = FindSample();
    // Made absolute so that the paths printed at the end can be used from any folder.
    const fs::path folder = fs::absolute(dir.empty() ? fs::current_path() : fs::u8path(dir));
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Whether the folder is there now decides, not the result of creating it, so an existing
    // folder is fine. The error code only adds the reason to the message.
    if (!fs::is_directory(folder))
        throw HostError("cannot create the folder " + folder.u8string() +
                        (ec ? ": " + ec.message() : std::string()));
    // Both files take the scene's name: walker.json gives walker.vgf and walker.vak.
    const std::string stem = fs::u8path(scene).stem().u8string();
    const std::string model = (folder / fs::u8path(stem + ".vgf")).u8string();
    const std::string anim = (folder / fs::u8path(stem + ".vak")).u8string();

    if (!settings.host.quiet)
        out << "Exporting the sample scene " << scene << "\n  with "
            << (settings.host.modulePath.empty() ? FindModule() : settings.host.modulePath) << "\n"
            << std::endl;
    // The demo command has no import options of its own, so both exports run with the defaults.
    const ImportCliOptions none;
    const int modelResult =
        RunExport(ExportKind::Model, scene, model, none, settings, out, err).status;
    // Runs even when the model export returned a failure, so that one run reports on both. The
    // larger status is answered.
    const int animResult =
        RunExport(ExportKind::Animation, scene, anim, none, settings, out, err).status;
    if (modelResult != kSuccess || animResult != kSuccess)
        return std::max(modelResult, animResult);
    // With --quiet the files are not inspected again, and success rests on the two exports alone.
    if (settings.host.quiet)
        return kSuccess;

    out << "\nThe files are in " << folder.u8string() << ":\n  " << model << "\n  " << anim
        << "\n\nWhat they hold:\n\n";
    int status = kSuccess;
    for (const std::string& file : {model, anim}) {
        const int s = Inspect(file, false, out, err);
        // Keeps the first status that is not success, where InspectAll keeps the largest.
        status = status == kSuccess ? s : status;
        out << "\n";
    }
    out << "Look into them again with: vgfexp info FILE [--json]" << std::endl;
    return status;
}

// One object is bound to the options of the program and of its commands. `quiet` is parsed here on
// its own and reaches the host and import options only through Settle.
struct Globals {
    HostOptions host;
    bool quiet = false;
};

// The options every command takes, also shown in each command's help.
void AddGlobalOptions(CLI::App& command, Globals& g) {
    // Called for the app and again for single commands, with the same Globals each time, so
    // "vgfexp -q model ..." and "vgfexp model -q ..." set the same field.
    command
        .add_option("--module", g.host.modulePath,
                    "The exporter module to load (default: vgfexp6.dle beside the program, "
                    "then where it was built or installed)")
        ->type_name("PATH")
        ->group("Options of every command");
    command
        .add_flag("-v,--verbose", g.host.verbose,
                  "Also show what the host does and the module's debugger lines")
        ->group("Options of every command");
    command.add_flag("-q,--quiet", g.quiet, "Print only errors")->group("Options of every command");
}

// CheckCommandWord compares against this list before CLI11 sees the arguments. A new command must
// be added here as well as in AddCommands, or it is refused as unknown.
const std::vector<std::string>& CommandNames() {
    static const std::vector<std::string> names = {"model",  "anim", "convert", "info",
                                                   "import", "demo", "preview", "to-gltf"};
    return names;
}

// Words a user may try for a command, and the command meant.
std::string Alias(const std::string& word) {
    // The caller puts single quotes around the meaning. The entry for "export" therefore carries
    // the inner quotes itself, so that the message reads: did you mean 'model' or 'anim'?
    static const std::map<std::string, std::string> aliases = {{"export", "model' or 'anim"},
                                                               {"animation", "anim"},
                                                               {"vgf", "model"},
                                                               {"vak", "anim"},
                                                               {"inspect", "info"},
                                                               {"check", "info"},
                                                               {"show", "info"},
                                                               {"batch", "convert"},
                                                               {"all", "convert"}};
    const auto it = aliases.find(word);
    return it == aliases.end() ? std::string() : it->second;
}

// Before parsing: the first word that is not an option must be a command.
// "" or the message.
std::string CheckCommandWord(int argc, const char* const* argv) {
    // Looks no further than the first word that is not an option. In "vgfexp -q --module x.dle
    // inspect a.vgf" it passes over -q, --module and x.dle, stops at "inspect" and suggests
    // "info".
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The next word is this option's value; without the extra step the path would be taken for
        // a command. The form --module=PATH is a single word and is passed over below as an
        // option.
        if (a == "--module") {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] == '-')
            continue;
        if (std::find(CommandNames().begin(), CommandNames().end(), a) != CommandNames().end())
            return "";
        // The fixed aliases come first, as words like "check" are not misspellings of a command.
        // Nearest is asked only when there is none, and when it finds nothing either, the message
        // goes without a suggestion.
        std::string meant = Alias(a);
        if (meant.empty())
            meant = Nearest(a, CommandNames());
        return "unknown command '" + a + "'" +
               (meant.empty() ? std::string() : "; did you mean '" + meant + "'?") +
               "\nThe commands are model, anim, convert, info, import, demo, preview and to-gltf; "
               "run "
               "'vgfexp "
               "--help' to see what each does.";
    }
    // No command word at all, as with --help or --version, is left to CLI11.
    return "";
}

// The option names a command takes, its own and those of every command.
std::vector<std::string> OptionNames(const CLI::App& command) {
    // The parent's options count as well, because fallthrough lets a command accept them. The app
    // itself has no parent, hence the null check. CLI11 stores names without their dashes, so
    // these are put back to compare with argv.
    std::vector<std::string> names;
    for (const CLI::App* app : {&command, command.get_parent()}) {
        if (app == nullptr)
            continue;
        for (const CLI::Option* o : app->get_options()) {
            for (const std::string& l : o->get_lnames())
                names.push_back("--" + l);
            for (const std::string& s : o->get_snames())
                names.push_back("-" + s);
        }
    }
    return names;
}

// After a parse error: the first argument of the command that it does not
// take, with the nearest option it does take.
std::string UnknownArgument(const CLI::App& command, int argc, const char* const* argv) {
    // Only searches for a better message once parsing has failed; it does not decide that the
    // command line is wrong. An empty answer makes Parse use CLI11's own text.
    const std::vector<std::string> known = OptionNames(command);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // What follows "--" is positional, even when it starts with a dash.
        if (a == "--")
            break;
        if (a.size() < 2 || a[0] != '-')
            continue;
        // Cuts off a value given with "=", so "--jso=1" is compared and reported as "--jso".
        // Without "=", find answers npos and the whole word stays.
        a = a.substr(0, a.find('='));
        if (std::find(known.begin(), known.end(), a) != known.end())
            continue;
        const std::string meant = Nearest(a, known);
        return "unknown option '" + a + "'" +
               (meant.empty() ? std::string() : "; did you mean '" + meant + "'?");
    }
    return "";
}

} // namespace

// The places to look for the sample, in order of preference: those relative to the running program
// first, so that a copy moved elsewhere finds its own files, then the source and install folders
// fixed at build time. Nothing is checked here; FindSample does that.
std::vector<std::string> SampleCandidates() {
    std::vector<std::string> out;
    const std::string exeDir = ExecutableDir();
    if (!exeDir.empty()) {
        // Beside the program, as the Windows archive lays it out.
        out.push_back((fs::u8path(exeDir) / "samples" / kSampleFile).u8string());
        // lexically_normal folds the ".." in the text alone, without asking the file system, which
        // keeps the paths in FindSample's error short.
        out.push_back((fs::u8path(exeDir) / ".." / VGFEXP_INSTALL_DATADIR / "vgfexp" / "samples" /
                       kSampleFile)
                          .lexically_normal()
                          .u8string());
    }
    out.push_back((fs::path(VGFEXP_SOURCE_SAMPLES_DIR) / kSampleFile).string());
    out.push_back((fs::path(VGFEXP_INSTALL_SAMPLES_DIR) / kSampleFile).string());
    return out;
}

namespace {

// What the command line gave: every command's options, and the command.
struct CommandLine {
    Globals globals;
    ExportRequest request; // model and anim: the input and the output
    ExportSettings settings;
    ImportCliOptions importOptions;
    BatchOptions batch;
    std::vector<std::string> infoFiles;
    bool infoJson = false;
    std::string demoDir;
    std::string demoScene;
    ViewCommandOptions viewOptions;
    // The app owns these commands; AddCommands fills the pointers and RunCommand asks them which
    // one was parsed. The anim and view commands have none, as RunCommand finds them by
    // elimination or through RunViewCommands.
    CLI::App* model = nullptr;
    CLI::App* import = nullptr;
    CLI::App* convert = nullptr;
    CLI::App* info = nullptr;
    CLI::App* demo = nullptr;
};

CLI::App* AddModelCommand(CLI::App& app, CommandLine& c) {
    // The anim command binds its input and output to the same request. That works because exactly
    // one command is accepted per run.
    ExportRequest& request = c.request;
    ExportSettings& settings = c.settings;
    CLI::App* model =
        app.add_subcommand("model", "Export a scene's meshes, skeleton and prop points to a "
                                    ".vgf model file");
    model
        ->add_option("SCENE", request.scenePath,
                     "The scene file (.json), or a glTF, FBX or COLLADA file to import")
        ->required()
        ->type_name("PATH");
    model->add_option("-o,--output", request.outputPath, "The model file to write (.vgf)")
        ->required()
        ->type_name("OUT.vgf");
    // Settle also turns this on when a --select pattern is given.
    model->add_flag("--selected", settings.selected,
                    "Export only the selected nodes (the host's \"export selected\" option)");
    model
        ->add_option("--select", settings.selects,
                     "Select the nodes whose names match this shell pattern (* ? [...]) and export "
                     "only the selected ones (implies --selected); may be given more than once. "
                     "Nodes of glTF, FBX and COLLADA files are selected only this way")
        ->type_name("PATTERN");
    model->footer("Example: vgfexp model samples/walker.json -o walker.vgf");
    AddImportOptions(*model, c.importOptions, false);
    AddGlobalOptions(*model, c.globals);

    return model;
}

CLI::App* AddAnimCommand(CLI::App& app, CommandLine& c) {
    ExportRequest& request = c.request;
    CLI::App* anim = app.add_subcommand(
        "anim", "Export the animation of a scene's skeleton to a .vak animation file");
    anim->add_option("SCENE", request.scenePath,
                     "The scene file (.json), or a glTF, FBX or COLLADA file to import")
        ->required()
        ->type_name("PATH");
    anim->add_option("-o,--output", request.outputPath,
                     "The animation file to write (.vak); with --clip all, a name with {clip} "
                     "in it, e.g. 'out/{clip}.vak'")
        ->required()
        ->type_name("OUT.vak");
    anim->footer("Examples:\n  vgfexp anim samples/walker.json -o walker.vak\n"
                 "  vgfexp anim Fox.glb --clip all -o 'fox/{clip}.vak'");
    AddImportOptions(*anim, c.importOptions, true);
    AddGlobalOptions(*anim, c.globals);

    return anim;
}

CLI::App* AddInfoCommand(CLI::App& app, CommandLine& c) {
    CLI::App* info =
        app.add_subcommand("info", "Check .vgf and .vak files and describe what they hold");
    info->add_option("FILE", c.infoFiles, "The files to inspect")->required()->type_name("PATH");
    info->add_flag("--json", c.infoJson, "Describe them as JSON (an array for several files)");
    info->footer("Exit status: 0 all valid, 1 one is invalid, 2 one cannot be read.\n"
                 "Example: vgfexp info walker.vgf walker.vak --json");
    AddGlobalOptions(*info, c.globals);

    return info;
}

CLI::App* AddDemoCommand(CLI::App& app, CommandLine& c) {
    CLI::App* demo = app.add_subcommand(
        "demo", "Export the bundled sample scene (a walking Biped figure) and describe the files");
    demo->add_option("-o,--output", c.demoDir,
                     "The folder to write into (default: the current one)")
        ->type_name("DIR");
    demo->add_option("--scene", c.demoScene, "Another scene file to use instead of the sample")
        ->type_name("PATH");
    demo->footer("Example: vgfexp demo -o /tmp/vgfexp-demo");
    AddGlobalOptions(*demo, c.globals);

    return demo;
}

// Every command and its options, one Add*Command each.
void AddCommands(CLI::App& app, CommandLine& c) {
    c.model = AddModelCommand(app, c);
    // The returned pointer is not needed: RunCommand takes anim as the case left over.
    AddAnimCommand(app, c);
    c.import = AddImportCommand(app, c.importOptions);
    // AddImportCommand and AddConvertCommand do not receive the globals, so these options are
    // added to their commands here.
    AddGlobalOptions(*c.import, c.globals);
    c.convert = AddConvertCommand(app, c.batch, c.importOptions);
    AddGlobalOptions(*c.convert, c.globals);
    c.info = AddInfoCommand(app, c);
    c.demo = AddDemoCommand(app, c);
    // The view commands get no copy of the global options from here; the app's own ones reach them
    // through fallthrough.
    AddViewCommands(app, c.viewOptions);
}

// Parses the command line; -1 to go on, else the exit status (help,
// version, or a mistake said on `err`).
int Parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // Done before CLI11 parses, so that a mistyped command is answered with a suggestion and the
    // list of commands.
    if (const std::string problem = CheckCommandWord(argc, argv); !problem.empty()) {
        err << "vgfexp: " << problem << std::endl;
        return kBadInput;
    }
    // CLI11 reports help and version requests as exceptions derived from ParseError, so their
    // handlers must stand before the one for ParseError, or asking for help would count as bad
    // usage.
    try {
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
        // If a command was recognized before the mistake, its options are searched and its help is
        // recommended; otherwise the app's are.
        const auto parsed = app.get_subcommands();
        const CLI::App* command = parsed.empty() ? &app : parsed.front();
        std::string message = UnknownArgument(*command, argc, argv);
        if (message.empty())
            message = e.what();
        // The trailing space belongs to the name: it gives 'vgfexp model --help' for a command and
        // 'vgfexp --help' for the app.
        const std::string name = command == &app ? "" : command->get_name() + " ";
        err << "vgfexp: " << message << "\nRun 'vgfexp " << name << "--help' for "
            << (command == &app ? "the commands and options." : "its options.") << std::endl;
        return kBadInput;
    }

    return -1;
}

// The options that follow from others; -1 to go on, else the exit status.
int Settle(CommandLine& c, std::ostream& err) {
    // Must run after Parse and before RunCommand: until then the settings do not hold the
    // --module, --verbose and --quiet values.
    ExportSettings& settings = c.settings;
    ImportCliOptions& importOptions = c.importOptions;
    const Globals& globals = c.globals;
    settings.host = globals.host;
    // Has to follow the line above, which overwrites the whole host structure, its `quiet`
    // included.
    settings.host.quiet = globals.quiet;
    importOptions.quiet = globals.quiet;
    settings.reportJson = importOptions.reportJson;
    // A pattern without --selected still means that only the matching nodes are exported.
    if (!settings.selects.empty())
        settings.selected = true;
    if (const std::string problem = CheckImportNumbers(importOptions); !problem.empty()) {
        err << "vgfexp: " << problem << std::endl;
        return kBadInput;
    }
    return -1;
}

// Runs the parsed command.
int RunCommand(CommandLine& c, std::ostream& out, std::ostream& err) {
    const ImportCliOptions& importOptions = c.importOptions;
    const ExportSettings& settings = c.settings;
    // Tries the commands one after another. The bad_alloc handler must stand before the one for
    // std::exception, its base class; the two lead to different statuses.
    try {
        if (c.info->parsed())
            return InspectAll(c.infoFiles, c.infoJson, out, err);
        if (c.demo->parsed())
            return Demo(settings, c.demoScene, c.demoDir, out, err);
        if (c.import->parsed())
            return RunImport(c.importOptions, out, err);
        if (c.convert->parsed())
            return RunConvert(c.batch, importOptions, settings, out, err);
        // A stream without a buffer drops whatever is written to it. Errors still go to `err`.
        std::ostream silent(nullptr); // --quiet: what they wrote goes unsaid
        // A negative answer means that no view command was given, and the run goes on to the
        // export.
        if (const int status = RunViewCommands(c.viewOptions, c.globals.quiet ? silent : out, err);
            status >= 0)
            return status;
        // Only model and anim are left at this point, so not being model means anim.
        const ExportKind kind = c.model->parsed() ? ExportKind::Model : ExportKind::Animation;
        return RunExport(kind, c.request.scenePath, c.request.outputPath, importOptions, settings,
                         out, err)
            .status;
    } catch (const HostError& e) {
        err << "vgfexp: " << e.what() << std::endl;
        return kBadInput;
    } catch (const std::bad_alloc&) {
        err << "vgfexp: " << kOutOfMemory << std::endl;
        return kBadInput;
    } catch (const std::exception& e) {
        err << "vgfexp: the export stopped: " << e.what() << std::endl;
        return kExportFailed;
    }
}

} // namespace

int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("vgfexp " VGFEXP_VERSION_TEXT
                 ": the command-line host of the vgfexp6.dle exporter module.\n"
                 "Exports JSON scene files (see docs/scene-format.md) and glTF, FBX and COLLADA "
                 "files to .vgf models\nand .vak animations through the module's own exporters, "
                 "and inspects such files.",
                 "vgfexp");
    // The same options on every system: on Windows, CLI11 would otherwise
    // take "/name" for an option, and an absolute path given with slashes
    // for an unknown one. Subcommands copy this when they are made.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "vgfexp " VGFEXP_VERSION_TEXT);
    // Exactly one command per run; RunCommand and the shared option fields rely on it.
    app.require_subcommand(1, 1);
    // An option that a command does not know is offered to the app. Commands inherit this setting
    // when they are created, so it must come before AddCommands.
    app.fallthrough();
    app.footer("Exit status: 0 success, 1 the export (or a file checked by info) failed, "
               "2 bad usage or input;\nconvert: the worst of its inputs.\n"
               "Examples:\n"
               "  vgfexp demo -o out\n"
               "  vgfexp model samples/walker.json -o walker.vgf\n"
               "  vgfexp model character.glb -o sword.vgf --select 'Sword*' --selected\n"
               "  vgfexp anim character.glb --clip all -o 'out/{clip}.vak'\n"
               "  vgfexp convert assets/ -o out\n"
               "  vgfexp info walker.vgf --json");

    // CLI11 keeps references to these fields from the moment the options are added, so this object
    // must not be moved or replaced before parsing ends.
    CommandLine c;
    AddGlobalOptions(app, c.globals);
    AddCommands(app, c);
    // Zero stops here too, as help and version requests are finished successfully; only -1 goes
    // on.
    if (const int status = Parse(app, argc, argv, out, err); status >= 0)
        return status;
    if (const int status = Settle(c, err); status >= 0)
        return status;
    return RunCommand(c, out, err);
}

} // namespace vgfexpcli
