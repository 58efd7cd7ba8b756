#include "loader/PluginLoader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "loader/Library.h"
#include "standin/dialogres.h"
#include "standin/hostruntime.h"

namespace standin {

namespace {

using DllMainFn = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
using LibDescriptionFn = const char* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int);
using LibVersionFn = ULONG (*)();
using CanAutoDeferFn = ULONG (*)();

// How many PluginModules hold each open file. The system's loader runs a
// module's entry point for attach when it first maps it and for detach when
// the last user lets go, whatever the number of loads in between; where the
// platform's loader does not run it, this one does, with the same counts.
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

template <typename Fn> Fn As(void* symbol) {
    Fn fn;
    static_assert(sizeof fn == sizeof symbol, "function and object pointers differ in size");
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

// The entry point, where the platform's loader leaves calling it to the host.
DllMainFn EntryPoint(void* library) {
    if (library::kSystemRunsEntryPoint)
        return nullptr;
    void* symbol = library::OwnSymbol(library, "DllMain");
    return symbol != nullptr ? As<DllMainFn>(symbol) : nullptr;
}

} // namespace

bool IsSupportedPluginVersion(ULONG version) {
    return (version >> 16) == MAX_RELEASE && ((version >> 8) & 0xffUL) == MAX_API_NUM;
}

PluginModule::PluginModule(const std::string& path) : path_(path) {
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::u8path(path), ec);
    if (ec || !std::filesystem::exists(status))
        throw PluginLoadError(Quoted(path) + ": file not found");
    if (!std::filesystem::is_regular_file(status))
        throw PluginLoadError(Quoted(path) + " is not a loadable module: not a regular file");

    library::Opened opened = library::Open(path);
    if (opened.initFailed)
        throw PluginLoadError(Quoted(path) +
                              " failed to initialise: its entry point returned FALSE");
    if (opened.handle == nullptr)
        throw PluginLoadError(Quoted(path) + " is not a loadable module: " + opened.error);
    void* library = opened.handle;

    auto fail = [&](const std::string& message) -> PluginLoadError {
        library::Close(library);
        return PluginLoadError(Quoted(path) + message);
    };

    const char* const required[] = {"LibDescription", "LibNumberClasses", "LibClassDesc",
                                    "LibVersion"};
    void* symbols[4];
    for (int i = 0; i < 4; ++i) {
        symbols[i] = library::OwnSymbol(library, required[i]);
        if (symbols[i] == nullptr)
            throw fail(std::string(" does not export ") + required[i]);
    }
    const auto libDescription = As<LibDescriptionFn>(symbols[0]);
    const auto libNumberClasses = As<LibNumberClassesFn>(symbols[1]);
    const auto libClassDesc = As<LibClassDescFn>(symbols[2]);
    const auto libVersion = As<LibVersionFn>(symbols[3]);
    const DllMainFn entry = EntryPoint(library);
    void* deferSymbol = library::OwnSymbol(library, library::kCanAutoDeferSymbol);

    HINSTANCE instance = library::Instance(library, symbols[3]);
    if (instance == nullptr)
        throw fail(": cannot find where it is mapped");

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
    const bool last = it != AttachCounts().end() && --it->second == 0;
    if (last) {
        AttachCounts().erase(it);
        if (const DllMainFn entry = EntryPoint(library_))
            entry(instance_, DLL_PROCESS_DETACH, nullptr);
    }
    // Where the system runs the entry point, the detach happens in here, and
    // the module's entry point may register its tables once more on the way.
    library::Close(library_);
    library_ = nullptr;
    if (last)
        DropResources(instance_);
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
    return library::OwnSymbol(library_, name);
}

} // namespace standin
