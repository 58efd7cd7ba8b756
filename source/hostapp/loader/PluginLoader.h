// The stand-in host's plug-in loader: opens a plug-in module file the way the
// host does, runs its entry point as the system's loader would, reads its
// version, description and class descriptors, and creates plug-in objects
// through those descriptors.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugapi.h"

namespace standin {

// Loading failed: the message names the file and what is wrong with it.
class PluginLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The plug-in version word this host loads: release 6000, API number 13.
// The SDK revision in the low byte is not checked.
bool IsSupportedPluginVersion(ULONG version);

// One loaded module. Construction loads it; destruction unloads it. The
// descriptors and the objects they create belong to the module's code:
// delete every object the module created before the module is unloaded.
class PluginModule {
public:
    // Opens `path`, checks that it has the host's exports, calls its entry
    // point with DLL_PROCESS_ATTACH, refuses a version this host does not
    // understand, and reads the description and the class descriptors.
    // Throws PluginLoadError; on failure nothing stays loaded.
    explicit PluginModule(const std::string& path);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Calls the entry point with DLL_PROCESS_DETACH, drops the string and
    // dialog tables the module registered with the stand-in runtime and
    // closes the file. The entry point
    // sees attach and detach once per file, however many PluginModules have
    // it open at the same time. Does nothing the second time.
    void Unload();
    bool IsLoaded() const { return library_ != nullptr; }

    const std::string& Path() const { return path_; }
    // The handle passed to the module's entry point: the address at which
    // the file is mapped, as on Windows.
    HINSTANCE Instance() const { return instance_; }
    ULONG Version() const { return version_; }
    // LibDescription, copied when the module was loaded.
    const std::string& Description() const { return description_; }
    // Whether the module may be loaded on first use (CanAutoDefer; false when
    // the module does not export it).
    bool CanAutoDefer() const { return canAutoDefer_; }

    // LibNumberClasses, and LibClassDesc(i) as read at load; null for an
    // index outside 0 .. NumClasses() - 1 and where the module answered null.
    int NumClasses() const { return static_cast<int>(classes_.size()); }
    ClassDesc* GetClassDesc(int i) const;
    // The descriptor of the class with these ids; null when there is none.
    ClassDesc* FindClass(SClass_ID superClassID, const Class_ID& classID) const;
    // The descriptors of one superclass, in class order.
    std::vector<ClassDesc*> ClassesOf(SClass_ID superClassID) const;

    // A scene exporter made by the descriptor of that class; null when the
    // module has no such exporter or its Create answers null.
    std::unique_ptr<SceneExport> CreateExporter(const Class_ID& classID) const;

    // The address of a dynamic symbol of the module; null when there is none.
    void* FindExport(const char* name) const;

private:
    std::string path_;
    void* library_ = nullptr;
    HINSTANCE instance_ = nullptr;
    ULONG version_ = 0;
    std::string description_;
    bool canAutoDefer_ = false;
    std::vector<ClassDesc*> classes_;
};

} // namespace standin
