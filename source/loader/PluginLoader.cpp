#include "loader/PluginLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "standin/dialogres.h"
#include "standin/hostruntime.h"

namespace standin {

namespace {

using DllMainFn = BOOL (*)(HINSTANCE, DWORD, LPVOID);
using LibDescriptionFn = const char* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int);
using LibVersionFn = ULONG (*)();
using CanAutoDeferFn = ULONG (*)();

// CanAutoDefer is exported as a C++ function, `unsigned long CanAutoDefer()`,
// under its decorated name (Itanium C++ ABI).
const char* const kCanAutoDeferSymbol = "_Z12CanAutoDeferv";

// How many PluginModules hold each open file. The system's loader runs a
// module's entry point for attach when it first maps it and for detach when
// the last user lets go, whatever the number of loads in between.
std::map<void*, int>& AttachCounts() {
    static std::map<void*, int> counts;
    return counts;
}

// The system drops a module's resources with its image; the stand-in host
// holds the tables the module registered under its handle.
void DropResources(HINSTANCE instance) {
    UnregisterStringTable(instance);
    UnregisterDialogTable(instance);
}

std::string Quoted(const std::string& path) {
    return "plug-in '" + path + "'";
}

std::string DlError() {
    const char* e = dlerror();
    return e != nullptr ? e : "unknown error";
}

// The file a symbol was found in: dlsym also searches the module's
// dependencies, and only the module's own exports count.
bool DefinedIn(void* library, void* symbol) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return false;
    Dl_info info;
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr)
        return false;
    return std::strcmp(info.dli_fname, map->l_name) == 0;
}

void* OwnSymbol(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    return symbol != nullptr && DefinedIn(library, symbol) ? symbol : nullptr;
}

template <typename Fn> Fn As(void* symbol) {
    Fn fn;
    static_assert(sizeof fn == sizeof symbol, "function and object pointers differ in size");
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

} // namespace

bool IsSupportedPluginVersion(ULONG version) {
    return (version >> 16) == MAX_RELEASE && ((version >> 8) & 0xffUL) == MAX_API_NUM;
}

PluginModule::PluginModule(const std::string& path) : path_(path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw PluginLoadError(Quoted(path) + ": file not found");
    if (!S_ISREG(st.st_mode))
        throw PluginLoadError(Quoted(path) + " is not a loadable module: not a regular file");

    // A name without a slash would be searched for on the library path.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw PluginLoadError(Quoted(path) + " is not a loadable module: " + DlError());

    auto fail = [&](const std::string& message) -> PluginLoadError {
        dlclose(library);
        return PluginLoadError(Quoted(path) + message);
    };

    const char* const required[] = {"LibDescription", "LibNumberClasses", "LibClassDesc",
                                    "LibVersion"};
    void* symbols[4];
    for (int i = 0; i < 4; ++i) {
        symbols[i] = OwnSymbol(library, required[i]);
        if (symbols[i] == nullptr)
            throw fail(std::string(" does not export ") + required[i]);
    }
    const auto libDescription = As<LibDescriptionFn>(symbols[0]);
    const auto libNumberClasses = As<LibNumberClassesFn>(symbols[1]);
    const auto libClassDesc = As<LibClassDescFn>(symbols[2]);
    const auto libVersion = As<LibVersionFn>(symbols[3]);
    void* entrySymbol = OwnSymbol(library, "DllMain");
    const DllMainFn entry = entrySymbol != nullptr ? As<DllMainFn>(entrySymbol) : nullptr;
    void* deferSymbol = OwnSymbol(library, kCanAutoDeferSymbol);

    Dl_info info;
    if (dladdr(symbols[3], &info) == 0 || info.dli_fbase == nullptr)
        throw fail(": cannot find where it is mapped");
    HINSTANCE instance = static_cast<HINSTANCE>(info.dli_fbase);

    int& attached = AttachCounts()[library];
    if (attached == 0 && entry != nullptr && !entry(instance, DLL_PROCESS_ATTACH, nullptr)) {
        // As the system does: a refused attach is followed by the detach.
        AttachCounts().erase(library);
        entry(instance, DLL_PROCESS_DETACH, nullptr);
        DropResources(instance);
        throw fail(" failed to initialise: its entry point returned FALSE");
    }
    ++attached;
    library_ = library;
    instance_ = instance;

    version_ = libVersion();
    if (!IsSupportedPluginVersion(version_)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      " has plug-in version 0x%08lx; this host loads version 0x%08lx "
                      "(release %d, API %d)",
                      static_cast<unsigned long>(version_),
                      static_cast<unsigned long>(VERSION_3DSMAX), MAX_RELEASE, MAX_API_NUM);
        Unload();
        throw PluginLoadError(Quoted(path) + text);
    }
    const char* description = libDescription();
    description_ = description != nullptr ? description : "";
    const int count = libNumberClasses();
    if (count < 0) {
        Unload();
        throw PluginLoadError(Quoted(path) + ": LibNumberClasses returned " +
                              std::to_string(count));
    }
    classes_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        classes_.push_back(libClassDesc(i));
    canAutoDefer_ = deferSymbol != nullptr && As<CanAutoDeferFn>(deferSymbol)() != 0;
}

PluginModule::~PluginModule() {
    Unload();
}

void PluginModule::Unload() {
    if (library_ == nullptr)
        return;
    classes_.clear();
    auto it = AttachCounts().find(library_);
    if (it != AttachCounts().end() && --it->second == 0) {
        AttachCounts().erase(it);
        if (void* entrySymbol = OwnSymbol(library_, "DllMain"))
            As<DllMainFn>(entrySymbol)(instance_, DLL_PROCESS_DETACH, nullptr);
        DropResources(instance_);
    }
    dlclose(library_);
    library_ = nullptr;
}

ClassDesc* PluginModule::GetClassDesc(int i) const {
    if (i < 0 || i >= NumClasses())
        return nullptr;
    return classes_[static_cast<size_t>(i)];
}

ClassDesc* PluginModule::FindClass(SClass_ID superClassID, const Class_ID& classID) const {
    for (ClassDesc* desc : classes_)
        if (desc != nullptr && desc->SuperClassID() == superClassID && desc->ClassID() == classID)
            return desc;
    return nullptr;
}

std::vector<ClassDesc*> PluginModule::ClassesOf(SClass_ID superClassID) const {
    std::vector<ClassDesc*> found;
    for (ClassDesc* desc : classes_)
        if (desc != nullptr && desc->SuperClassID() == superClassID)
            found.push_back(desc);
    return found;
}

std::unique_ptr<SceneExport> PluginModule::CreateExporter(const Class_ID& classID) const {
    ClassDesc* desc = FindClass(SCENE_EXPORT_CLASS_ID, classID);
    if (desc == nullptr)
        return nullptr;
    // A descriptor's Create answers a pointer to its superclass's base class.
    return std::unique_ptr<SceneExport>(static_cast<SceneExport*>(desc->Create(FALSE)));
}

void* PluginModule::FindExport(const char* name) const {
    if (library_ == nullptr || name == nullptr)
        return nullptr;
    return OwnSymbol(library_, name);
}

} // namespace standin
