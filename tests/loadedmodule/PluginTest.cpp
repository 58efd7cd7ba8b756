// The module as the host sees it: loaded from vgfexp6.dle by the stand-in
// host's plug-in loader, never linked in.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iparamb2.h"
#include "loader/Library.h"
#include "loader/PluginLoader.h"
#include "standin/SystemStrings.h"
#include "standin/dialogres.h"
#include "standin/hostruntime.h"
#include "support/DialogEquality.h"
#include "support/Scratch.h"
#include "vgfexp/ResourceData.h"

namespace {

using standin::PluginLoadError;
using standin::PluginModule;

using DllMainFn = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

// Where the system's loader runs the entry point itself (Windows), it is not
// exported and the host never calls it.
const bool kSystemRunsEntryPoint = standin::library::kSystemRunsEntryPoint;
using LibClassDescFn = ClassDesc* (*)(int);
using LibDescriptionFn = const char* (*)();

// Looks up the export by its exact name and returns it typed as Fn, or null when the module has no
// such name, so callers assert before they call. Nothing checks the signature: Fn must match what
// the module really exports.
template <typename Fn> Fn ExportOf(const PluginModule& module, const char* name) {
    void* symbol = module.FindExport(name);
    Fn fn = nullptr;
    // The bits are copied because C++ does not guarantee a cast from an object pointer to a
    // function pointer.
    if (symbol != nullptr)
        std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

// The tests below expect these three at class indexes 0, 1 and 2, in this order. The third is
// filed under the helper superclass, so it cannot be created as an exporter.
const Class_ID kVGFExpClassID(0x71d92656, 0x136330c5);
const Class_ID kVAKExpClassID(0x6cf86c73, 0x054e0844);
const Class_ID kVNPropClassID(0x353f201d, 0x3d01408d);

// Reads a string through the host's string lookup. LoadStringA returns the number of characters
// copied, so 0 gives "" and the uninitialised buffer is not read. An absent string and an empty
// one therefore look the same, and a text longer than 255 characters comes back cut.
std::string LoadString(HINSTANCE instance, UINT id) {
    char buffer[256];
    return LoadStringA(instance, id, buffer, sizeof buffer) > 0 ? buffer : "";
}

// ---------------------------------------------------------------------------
// One module for the whole suite, loaded before any other suite touches it.

class LoadedModule : public ::testing::Test {
protected:
    // The two counts are read directly before and after the load, so their difference is what this
    // load alone did. The file must not be loaded already: a second load of a loaded file does not
    // enter it again, and the differences would be 0.
    static void SetUpTestSuite() {
        customBefore_ = standin::Log().customControlInits;
        commonBefore_ = standin::Log().commonControlInits;
        module_ = std::make_unique<PluginModule>(VGFEXP_MODULE_PATH);
        customAfter_ = standin::Log().customControlInits;
        commonAfter_ = standin::Log().commonControlInits;
    }
    // Releases the module so that later suites start without it. ModuleUnload depends on this,
    // since a file stays attached until its last PluginModule is gone.
    static void TearDownTestSuite() { module_.reset(); }

    static PluginModule& Module() { return *module_; }

    static std::unique_ptr<PluginModule> module_;
    // Snapshots taken around the load in SetUpTestSuite. Tests compare these instead of the live
    // log, which some of them reset.
    static int customBefore_, commonBefore_, customAfter_, commonAfter_;
};

std::unique_ptr<PluginModule> LoadedModule::module_;
int LoadedModule::customBefore_ = 0;
int LoadedModule::commonBefore_ = 0;
int LoadedModule::customAfter_ = 0;
int LoadedModule::commonAfter_ = 0;

TEST_F(LoadedModule, ReportsVersionDescriptionAndClasses) {
    EXPECT_EQ(Module().Version(), 0x17700d00UL);
    EXPECT_EQ(Module().Description(), "Vorlan Export Tools");
    EXPECT_EQ(Module().NumClasses(), 3);
    EXPECT_TRUE(Module().CanAutoDefer());
    EXPECT_NE(Module().Instance(), nullptr);
}

// Compares differences, not totals, because the log belongs to the whole process and may hold
// counts from before this suite.
TEST_F(LoadedModule, EntryPointInitialisedTheControlsOnce) {
    EXPECT_EQ(customAfter_ - customBefore_, 1);
    EXPECT_EQ(commonAfter_ - commonBefore_, 1);
}

// What one exporter must answer. The index and the class ID have to lead to the same class, since
// one test goes by the index and another by the ID.
struct ExporterCase {
    int index;
    Class_ID classID;
    const char* internalName;
    const char* ext;
    const char* longDesc;
    const char* shortDesc;
};

const ExporterCase kExporters[] = {
    {0, kVGFExpClassID, "VGFExp", "vgf", "Vorlan Model Data", "Vorlan Model"},
    {1, kVAKExpClassID, "VAKExp", "vak", "Vorlan Skeleton Anim", "Vorlan Anim"},
};

TEST_F(LoadedModule, ExporterDescriptors) {
    for (const ExporterCase& c : kExporters) {
        SCOPED_TRACE(c.internalName);
        ClassDesc* desc = Module().GetClassDesc(c.index);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->IsPublic(), 1);
        // Written as a number, while FindsClassesBySuperclassAndClassID asks by the header's
        // constant, so the value itself is pinned here.
        EXPECT_EQ(desc->SuperClassID(), 0xA20UL);
        EXPECT_TRUE(desc->ClassID() == c.classID);
        // Both exporters answer string 6 as their class name.
        EXPECT_STREQ(desc->ClassName(), "VAKExp");
        EXPECT_STREQ(desc->Category(), "Exporters");
        // The cast is unchecked: it holds only if the module's descriptor really derives from
        // ClassDesc2, which InternalName and HInstance need.
        auto* desc2 = static_cast<ClassDesc2*>(desc);
        EXPECT_STREQ(desc2->InternalName(), c.internalName);
        EXPECT_EQ(desc2->HInstance(), Module().Instance());
        // Host defaults kept.
        EXPECT_EQ(desc->OkToCreate(nullptr), TRUE);
        EXPECT_EQ(desc->HasClassParams(), FALSE);
    }
}

TEST_F(LoadedModule, ExportersDescribeThemselves) {
    std::vector<std::string> authors;
    std::vector<std::string> copyrights;
    for (const ExporterCase& c : kExporters) {
        SCOPED_TRACE(c.internalName);
        // Clears the log per exporter, so the check after ShowAbout sees messages from this
        // exporter only.
        standin::ResetLog();
        std::unique_ptr<SceneExport> exporter = Module().CreateExporter(c.classID);
        ASSERT_NE(exporter, nullptr);
        EXPECT_EQ(exporter->ExtCount(), 1);
        // The index is ignored: although ExtCount is 1, indexes 1, -1 and 99 give the same
        // extension as index 0.
        for (int n : {0, 1, -1, 99})
            EXPECT_STREQ(exporter->Ext(n), c.ext) << "index " << n;
        EXPECT_STREQ(exporter->LongDesc(), c.longDesc);
        EXPECT_STREQ(exporter->ShortDesc(), c.shortDesc);
        // These two asserts must come before the copies below, because building a std::string from
        // a null pointer is undefined.
        ASSERT_NE(exporter->AuthorName(), nullptr);
        ASSERT_NE(exporter->CopyrightMessage(), nullptr);
        // Copied into strings, as the exporter that returned the text is destroyed at the end of
        // this pass.
        authors.emplace_back(exporter->AuthorName());
        copyrights.emplace_back(exporter->CopyrightMessage());
        EXPECT_STREQ(exporter->OtherMessage1(), "");
        EXPECT_STREQ(exporter->OtherMessage2(), "");
        EXPECT_EQ(exporter->Version(), 1u);
        EXPECT_EQ(exporter->SupportsOptions(0, 0), 1);
        EXPECT_EQ(exporter->SupportsOptions(0, SCENE_EXPORT_SELECTED), 1);
        EXPECT_EQ(exporter->SupportsOptions(5, 0xffffffffUL), 1);
        // ShowAbout must accept a null window and put up no message box.
        exporter->ShowAbout(nullptr);
        EXPECT_TRUE(standin::Log().messages.empty());
    }
    // Both vectors hold two entries here: a failed assert in the loop would have left the test
    // already.
    EXPECT_FALSE(authors[0].empty());
    EXPECT_FALSE(copyrights[0].empty());
    EXPECT_EQ(authors[0], authors[1]);
    EXPECT_EQ(copyrights[0], copyrights[1]);
}

// Calls the module's raw export next to the loader's GetClassDesc, so the bounds are checked on
// both sides. INT_MIN and INT_MAX are there to catch a range test that breaks at the extremes.
TEST_F(LoadedModule, ClassDescOutsideTheClassListIsNull) {
    const auto libClassDesc = ExportOf<LibClassDescFn>(Module(), "LibClassDesc");
    ASSERT_NE(libClassDesc, nullptr);
    EXPECT_EQ(libClassDesc(0), Module().GetClassDesc(0));
    EXPECT_EQ(libClassDesc(1), Module().GetClassDesc(1));
    EXPECT_EQ(libClassDesc(2), Module().GetClassDesc(2));
    // Needed besides the comparisons above, which would also pass if both sides returned null.
    for (int i : {0, 1, 2})
        EXPECT_NE(libClassDesc(i), nullptr) << "index " << i;
    for (int i : {3, 4, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(libClassDesc(i), nullptr) << "index " << i;
    EXPECT_EQ(Module().GetClassDesc(3), nullptr);
    EXPECT_EQ(Module().GetClassDesc(-1), nullptr);
}

TEST_F(LoadedModule, FindsClassesBySuperclassAndClassID) {
    EXPECT_EQ(Module().FindClass(SCENE_EXPORT_CLASS_ID, kVGFExpClassID), Module().GetClassDesc(0));
    EXPECT_EQ(Module().FindClass(SCENE_EXPORT_CLASS_ID, kVAKExpClassID), Module().GetClassDesc(1));
    EXPECT_EQ(Module().FindClass(HELPER_CLASS_ID, kVGFExpClassID), nullptr);
    // Shares the first half of the ID with class 0 but has 0 as its second half, so a lookup that
    // compared one half would wrongly find it.
    EXPECT_EQ(Module().FindClass(SCENE_EXPORT_CLASS_ID, Class_ID(0x71d92656, 0)), nullptr);
    EXPECT_EQ(Module().ClassesOf(SCENE_EXPORT_CLASS_ID).size(), 2u);
    EXPECT_EQ(Module().FindClass(HELPER_CLASS_ID, kVNPropClassID), Module().GetClassDesc(2));
    EXPECT_EQ(Module().FindClass(SCENE_EXPORT_CLASS_ID, kVNPropClassID), nullptr);
    // The ID exists in the module but under the helper superclass, so the loader returns null
    // instead of creating an object of the wrong kind.
    EXPECT_EQ(Module().CreateExporter(kVNPropClassID), nullptr);
}

TEST_F(LoadedModule, PropHelperIsClassTwo) {
    ClassDesc* desc = Module().GetClassDesc(2);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->IsPublic(), 1);
    EXPECT_EQ(desc->SuperClassID(), 0x50UL);
    EXPECT_TRUE(desc->ClassID() == kVNPropClassID);
    EXPECT_STREQ(desc->ClassName(), "Prop Point");
    EXPECT_STREQ(desc->Category(), "VN Helpers");
    EXPECT_STREQ(static_cast<ClassDesc2*>(desc)->InternalName(), "VNProp");
}

// Text returned by these calls lasts until the next one that fills the buffer. Here the same
// address reads "Vorlan Export Tools", then "VAKExp" after ClassName, then "Exporters" after
// Category, so a caller that wants to keep a text must copy it.
TEST_F(LoadedModule, DescriptionAndClassNameShareOneBuffer) {
    const auto libDescription = ExportOf<LibDescriptionFn>(Module(), "LibDescription");
    ASSERT_NE(libDescription, nullptr);
    const char* description = libDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description, "Vorlan Export Tools");

    const char* className = Module().GetClassDesc(0)->ClassName();
    // EXPECT_EQ on two char pointers compares addresses; EXPECT_STREQ compares the text behind
    // them.
    EXPECT_EQ(className, description);
    EXPECT_STREQ(description, "VAKExp");

    const char* category = Module().GetClassDesc(1)->Category();
    EXPECT_EQ(category, description);
    EXPECT_STREQ(description, "Exporters");
}

// Calls the exported entry point by hand with thread reasons. The module takes over whatever
// handle it is given, and its strings move along, but the controls are not initialised a second
// time.
TEST_F(LoadedModule, SecondEntryPointCallUpdatesTheHandleOnly) {
    if (kSystemRunsEntryPoint)
        GTEST_SKIP()
            << "the system calls the entry point; see ThreadNotificationsInitialiseNothing";
    const auto dllMain = ExportOf<DllMainFn>(Module(), "DllMain");
    ASSERT_NE(dllMain, nullptr);
    const HINSTANCE real = Module().Instance();
    // Any value that differs from the real handle will do; the test itself reads nothing through
    // it.
    HINSTANCE other = reinterpret_cast<HINSTANCE>(reinterpret_cast<char*>(real) + 0x10);
    const int custom = standin::Log().customControlInits;
    const int common = standin::Log().commonControlInits;
    ClassDesc2* desc = static_cast<ClassDesc2*>(Module().GetClassDesc(0));

    EXPECT_EQ(dllMain(other, DLL_THREAD_ATTACH, nullptr), TRUE);
    EXPECT_EQ(desc->HInstance(), other);
    EXPECT_STREQ(desc->ClassName(), "VAKExp"); // the strings follow the handle
    EXPECT_EQ(LoadString(other, 1), "Vorlan Export Tools");
    // The strings are moved, not copied: the former handle no longer finds them.
    EXPECT_EQ(LoadString(real, 1), "");

    // Besides checking the way back, this restores the real handle, which the other tests of the
    // suite rely on because they share the module.
    EXPECT_EQ(dllMain(real, DLL_THREAD_DETACH, nullptr), TRUE);
    EXPECT_EQ(desc->HInstance(), real);
    EXPECT_EQ(LoadString(real, 1), "Vorlan Export Tools");
    EXPECT_EQ(LoadString(other, 1), "");

    EXPECT_EQ(standin::Log().customControlInits, custom);
    EXPECT_EQ(standin::Log().commonControlInits, common);
}

// Where modules carry a resource section, the system reads the module's
// strings from its image, under the handle it gave the module; elsewhere the
// system has none and the stand-in's table answers.
TEST_F(LoadedModule, SystemReadsTheStringsFromTheImageWhereItHasThem) {
    char buffer[256] = "";
    const int n = standin::SystemLoadString(Module().Instance(), 1, buffer, sizeof buffer);
    if (kSystemRunsEntryPoint) {
        // 19 is the length of "Vorlan Export Tools" without its terminator: 6 + 1 + 6 + 1 + 5.
        EXPECT_EQ(n, 19);
        EXPECT_STREQ(buffer, "Vorlan Export Tools");
        // Id 3 has no string in the image, and the system reports that as 0 characters.
        EXPECT_EQ(standin::SystemLoadString(Module().Instance(), 3, buffer, sizeof buffer), 0);
    } else {
        EXPECT_EQ(n, 0);
    }
    // Asked on both kinds of system: whichever source holds the strings, the host's own lookup
    // must find them.
    EXPECT_EQ(Module().Description(), "Vorlan Export Tools");
    EXPECT_EQ(LoadString(Module().Instance(), 6), "VAKExp");
}

// The prop helper's rollup, dialog 118, as the host finds it in the loaded
// module: where modules carry a resource section the module registers no
// tables and the host reads the template from its image; elsewhere the
// module's glue registers the tables generated from vgfexp.rc. Either way the
// description is the tables', control by control, for every dialog of the
// script.
TEST_F(LoadedModule, DialogsOfTheModuleAreThoseOfTheScript) {
    const HINSTANCE instance = Module().Instance();
    EXPECT_EQ(standin::HasDialogTable(instance), !kSystemRunsEntryPoint);
    // The address of this static serves as a handle no loaded module can have, so the generated
    // tables can be registered beside the module's own and used as the expected side.
    static char tablesTag = 0;
    const HINSTANCE tables = reinterpret_cast<HINSTANCE>(&tablesTag);
    AttachDialogResources(tables);
    int dialogs = 0;
    // Tries the whole range of nonzero 16-bit ids, so a dialog added to the script is compared
    // without a change here.
    for (int id = 1; id <= 0xFFFF; ++id) {
        if (FindDialogResource(id) == nullptr)
            continue;
        SCOPED_TRACE("dialog " + std::to_string(id));
        ++dialogs;
        std::string error;
        const standin::DialogResource* got = standin::FindDialog(instance, id, &error);
        ASSERT_NE(got, nullptr) << error;
        const standin::DialogResource* want = standin::FindDialog(tables, id);
        ASSERT_NE(want, nullptr);
        // `got` comes from the loaded module and `want` from the tables attached under the tag.
        // The asserts above keep null from being dereferenced.
        testsupport::ExpectSameDialog(*got, *want);
        // Read once: the same description is found again.
        EXPECT_EQ(standin::FindDialog(instance, id), got);
    }
    // Guards against a loop that found no dialog at all and so compared nothing.
    EXPECT_GE(dialogs, 1);
    // An id next to the real 118 must be absent from both the tables and the module.
    EXPECT_EQ(FindDialogResource(117), nullptr);
    EXPECT_EQ(standin::FindDialog(instance, 117), nullptr);
    // Takes the tag's registration out again, since the registry outlives this test.
    standin::UnregisterDialogTable(tables);
}

// The helper's rollup opened through the loaded module binds every parameter
// to a control of the module's dialog.
TEST_F(LoadedModule, PropHelperRollupBindsToTheModulesDialog) {
    // The least a host panel must offer: no root node, no main window, and a fixed animation
    // range.
    struct Panel : IObjParam {
        INode* GetRootNode() override { return nullptr; }
        Interval GetAnimRange() override { return Interval(0, 100); }
        HWND GetMAXHWnd() override { return nullptr; }
    } panel;
    auto* desc = static_cast<ClassDesc2*>(Module().GetClassDesc(2));
    ASSERT_NE(desc, nullptr);
    auto* helper = static_cast<Object*>(desc->Create(FALSE));
    ASSERT_NE(helper, nullptr);
    // Must hold before GetParamBlockDesc(0) is used below.
    ASSERT_GE(desc->NumParamBlockDescs(), 1);
    // Opening the rollup is what creates the parameter map; the test then fetches it from the
    // descriptor of the parameter block.
    helper->BeginEditParams(&panel, 0, nullptr);
    const IParamMap2* map = desc->GetParamBlockDesc(0)->GetParamMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->DialogTemplate(), 118);
    EXPECT_EQ(map->HasDialog(), 1);
    EXPECT_EQ(map->Title(), "Parameters");
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(map->BindingErrors().empty()) << map->BindingErrors().front();
    EXPECT_EQ(map->Controls().size(), 8u);
    helper->EndEditParams(&panel, END_EDIT_REMOVEUI, nullptr);
    // Closing the rollup clears the descriptor's map, so it is asked for afresh here and `map` is
    // not used past EndEditParams.
    EXPECT_EQ(desc->GetParamBlockDesc(0)->GetParamMap(), nullptr);
    // The object is released through its own DeleteThis, and this has to happen while the module
    // that holds its code is still loaded.
    helper->DeleteThis();
}

#ifdef VGFEXP_FAKE_PLUGIN_BADDIALOG
// A module whose dialog template is cut short: the host refuses it, naming
// the fault, and a rollup made on it has no dialog and says why.
TEST_F(LoadedModule, DialogCutShortIsRefusedWithItsFault) {
    PluginModule bad(VGFEXP_FAKE_PLUGIN_BADDIALOG);
    // The template announces 3 controls, but its 24 bytes are used up before the first one is
    // complete.
    const char* const fault = "control 1 of 3 runs past the end of the template at byte 24 of 24";
    std::string error;
    EXPECT_EQ(standin::FindDialog(bad.Instance(), 118, &error), nullptr);
    EXPECT_EQ(error, fault);
    // An id the module does not have also gives null, as the damaged one does.
    EXPECT_EQ(standin::FindDialog(bad.Instance(), 119, &error), nullptr);

    struct Panel : IObjParam {
        INode* GetRootNode() override { return nullptr; }
        Interval GetAnimRange() override { return Interval(0, 100); }
        HWND GetMAXHWnd() override { return nullptr; }
    } panel;
    // The helper comes from the real module and only the dialog from the bad one, so the parameter
    // block is in order and the fault can lie only in the template.
    auto* helper = static_cast<Object*>(Module().GetClassDesc(2)->Create(FALSE));
    ASSERT_NE(helper, nullptr);
    IParamMap2* map =
        CreateCPParamMap2(helper->GetParamBlock(0), &panel, bad.Instance(), 118, "Parameters", 0);
    // A refused dialog does not stop the map from being made: it exists with HasDialog 0 and one
    // binding error, which is the loader's fault text behind "dialog 118: ".
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->HasDialog(), 0);
    ASSERT_EQ(map->BindingErrors().size(), 1u);
    EXPECT_EQ(map->BindingErrors()[0], std::string("dialog 118: ") + fault);
    // The map was made on the helper's parameter block, so it goes before the helper.
    DestroyCPParamMap2(map);
    helper->DeleteThis();
}
#endif

// Where the system calls the entry point, it does so for every thread that
// starts and ends (DLL_THREAD_ATTACH and DETACH): the handle stays, nothing is
// initialised again. Elsewhere a thread does not enter the module at all.
TEST_F(LoadedModule, ThreadNotificationsInitialiseNothing) {
    const int custom = standin::Log().customControlInits;
    const int common = standin::Log().commonControlInits;
    ClassDesc2* desc = static_cast<ClassDesc2*>(Module().GetClassDesc(0));
    // The thread does nothing; its start and end are the event under test. The join makes sure
    // both are over before the checks.
    std::thread([] {}).join();
    EXPECT_EQ(desc->HInstance(), Module().Instance());
    EXPECT_STREQ(desc->ClassName(), "VAKExp");
    EXPECT_EQ(standin::Log().customControlInits, custom);
    EXPECT_EQ(standin::Log().commonControlInits, common);
}

// Lists the module's dynamic symbols with nm and compares the whole set, so an extra symbol that
// leaks out fails the test just as a missing one does.
TEST_F(LoadedModule, ExportsExactlyTheEntryPointAndTheHostsFunctions) {
    if (kSystemRunsEntryPoint)
        GTEST_SKIP() << "a PE module's export table is read by test_petables";
    const std::string nm = VGFEXP_NM;
    if (nm.empty() || !std::filesystem::exists(nm))
        GTEST_SKIP() << "no nm found by the build";
    // -D reads the dynamic symbol table and --defined-only leaves out what the module imports. The
    // single quotes keep paths with spaces in one piece for the shell.
    const std::string command = "'" + nm + "' -D --defined-only '" VGFEXP_MODULE_PATH "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A defined symbol is printed as address, type and name. A line with fewer fields leaves
        // the name empty and is dropped.
        fields >> address >> type >> name;
        if (!name.empty())
            symbols.insert(name);
    }
    // Checked before the set, so a failure of nm is reported as such and not as missing symbols.
    ASSERT_EQ(pclose(pipe), 0) << command;
    // CanAutoDefer is exported with C++ linkage, so its name is mangled: 12 is the length of the
    // name and v stands for no parameters.
    const std::set<std::string> expected = {"DllMain",    "LibClassDesc",     "LibDescription",
                                            "LibVersion", "LibNumberClasses", "_Z12CanAutoDeferv"};
    EXPECT_EQ(symbols, expected);
    EXPECT_EQ(symbols.count("CanAutoDefer"), 0u);
}

// ---------------------------------------------------------------------------
// Unloading drops the module's strings; loading again works.

TEST(ModuleUnload, DropsTheStringsAndLoadsAgain) {
    // This must be the sole PluginModule on the file, otherwise Unload would leave it attached and
    // the strings would still be found.
    auto module = std::make_unique<PluginModule>(VGFEXP_MODULE_PATH);
    // Kept in a local because the checks after the unload need the old handle.
    const HINSTANCE instance = module->Instance();
    EXPECT_EQ(LoadString(instance, 6), "VAKExp");
    EXPECT_NE(standin::FindDialog(instance, 118), nullptr);
    module->Unload();
    EXPECT_FALSE(module->IsLoaded());
    // Where the strings are in the image, its handle is gone with it and may
    // not be asked again.
    if (!kSystemRunsEntryPoint) {
        EXPECT_EQ(LoadString(instance, 6), "");
    }
    EXPECT_EQ(standin::FindDialog(instance, 118), nullptr);
    // After the unload the loader answers with 0 or null instead of calling into code that is
    // gone.
    EXPECT_EQ(module->NumClasses(), 0);
    EXPECT_EQ(module->GetClassDesc(0), nullptr);
    EXPECT_EQ(module->FindExport("LibVersion"), nullptr);
    module->Unload(); // a second unload does nothing

    // A fresh load must bring back both the strings and the class list.
    PluginModule again(VGFEXP_MODULE_PATH);
    EXPECT_EQ(again.Description(), "Vorlan Export Tools");
    EXPECT_STREQ(again.GetClassDesc(1)->ClassName(), "VAKExp");
}

// ---------------------------------------------------------------------------
// The loader's errors name the file and the fault.

struct LoadErrorCase {
    const char* what;
    std::string path;
    const char* message;
};

TEST(PluginLoader, RefusesWhatIsNotAPlugin) {
    // Owns the text file used below, so it has to outlive the loop.
    const testsupport::ScratchDir dir;
    const LoadErrorCase cases[] = {
        {"missing file", "/nonexistent/dir/vgfexp6.dle", "file not found"},
        {"directory", dir.Path().string(), "is not a loadable module"},
        {"text file", dir.Write("not_a_module.dle", std::string("this is not a shared object\n")),
         "is not a loadable module"},
        {"library without the exports", VGFEXP_HOST_LIBRARY, "does not export LibDescription"},
        {"LibClassDesc missing", VGFEXP_FAKE_PLUGIN_NOCLASSDESC, "does not export LibClassDesc"},
        {"unknown version", VGFEXP_FAKE_PLUGIN_BADVERSION,
         "has plug-in version 0x12345678; this host loads version 0x17700d00"},
        {"entry point refuses", VGFEXP_FAKE_PLUGIN_ENTRYFAILS,
         "failed to initialise: its entry point returned FALSE"},
    };
    for (const LoadErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Uses try and catch instead of EXPECT_THROW because the text of the error is checked too.
        // Reaching ADD_FAILURE means the constructor accepted the file.
        try {
            PluginModule module(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const PluginLoadError& e) {
            const std::string message = e.what();
            // The path in quotes and the fault are searched for separately, so the words between
            // them are free to change.
            EXPECT_NE(message.find("'" + c.path + "'"), std::string::npos) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

// The fake modules write a debug line when they are attached and detached, which shows how far a
// refused load got and that it was undone. A wrong version is found only after entry, and a module
// whose entry point returns FALSE is still detached.
TEST(PluginLoader, RefusedModulesAreDetachedAgain) {
    struct Case {
        const char* path;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // A module with missing exports is never entered, unless the system
        // enters every module it maps.
        {VGFEXP_FAKE_PLUGIN_NOCLASSDESC,
         kSystemRunsEntryPoint ? std::vector<std::string>{"fake attach", "fake detach"}
                               : std::vector<std::string>{}},
        {VGFEXP_FAKE_PLUGIN_BADVERSION, {"fake attach", "fake detach"}},
        {VGFEXP_FAKE_PLUGIN_ENTRYFAILS, {"fake attach", "fake detach"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        standin::ResetLog();
        // When a constructor throws, the object's destructor does not run, so the "fake detach"
        // line has to come from the cleanup of the failed load itself.
        EXPECT_THROW(PluginModule module(c.path), PluginLoadError);
        EXPECT_EQ(standin::Log().debugLines, c.lines);
    }
}

// Two modules on one file share one handle and one attachment. The log shows one attach after both
// loads, nothing new when the first goes, and the detach when the second goes.
TEST(PluginLoader, EntersAFileOnceHoweverOftenItIsLoaded) {
    standin::ResetLog();
    auto first = std::make_unique<PluginModule>(VGFEXP_FAKE_PLUGIN_GOOD);
    auto second = std::make_unique<PluginModule>(VGFEXP_FAKE_PLUGIN_GOOD);
    EXPECT_EQ(first->Instance(), second->Instance());
    EXPECT_EQ(second->Description(), "Fake plug-in");
    EXPECT_EQ(second->NumClasses(), 0);
    EXPECT_FALSE(second->CanAutoDefer());
    EXPECT_EQ(standin::Log().debugLines, std::vector<std::string>{"fake attach"});
    first.reset();
    EXPECT_EQ(standin::Log().debugLines, std::vector<std::string>{"fake attach"});
    second.reset();
    EXPECT_EQ(standin::Log().debugLines, (std::vector<std::string>{"fake attach", "fake detach"}));
}

// The first two numbers must match and the third is free: (6000, 13, 5) is accepted, while 12 as
// the second or 5000 as the first is refused. In 0x17700d00, the version the module reports,
// 0x1770 is 6000 and 0x0d is 13.
TEST(PluginLoader, SupportedVersions) {
    EXPECT_TRUE(standin::IsSupportedPluginVersion(VERSION_3DSMAX));
    EXPECT_TRUE(standin::IsSupportedPluginVersion(MAXAPI_VERSION(6000, 13, 5)));
    EXPECT_FALSE(standin::IsSupportedPluginVersion(MAXAPI_VERSION(6000, 12, 0)));
    EXPECT_FALSE(standin::IsSupportedPluginVersion(MAXAPI_VERSION(5000, 13, 0)));
    EXPECT_FALSE(standin::IsSupportedPluginVersion(0));
}

} // namespace
