// Where the stand-in host finds a module's dialog templates: the table the
// module registered under its instance handle, or else the module's image,
// read once per template and kept until the module's resources are dropped.
#include "standin/dialogres.h"

#include <map>
#include <mutex>
#include <utility>

#include "standin/SystemDialogs.h"

namespace standin {

namespace {

std::map<HINSTANCE, DialogLookup>& DialogTables() {
    static std::map<HINSTANCE, DialogLookup> tables;
    return tables;
}

// A template read from a module's image: its description, or why it could
// not be read.
struct ImageTemplate {
    bool ok = false;
    DialogResource dialog{};
    std::string error;
};

std::mutex& ImageLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::pair<HINSTANCE, int>, ImageTemplate>& ImageTemplates() {
    static std::map<std::pair<HINSTANCE, int>, ImageTemplate> read;
    return read;
}

void ForgetImage(HINSTANCE instance) {
    std::lock_guard<std::mutex> hold(ImageLock());
    auto& read = ImageTemplates();
    auto it = read.begin();
    while (it != read.end()) {
        if (it->first.first == instance)
            it = read.erase(it);
        else
            ++it;
    }
}

const DialogResource* FromImage(HINSTANCE instance, int id, std::string* error) {
    const void* data = nullptr;
    std::size_t size = 0;
    const SystemTemplate found = SystemDialogTemplate(instance, id, data, size);
    std::lock_guard<std::mutex> hold(ImageLock());
    auto& read = ImageTemplates();
    if (found == SystemTemplate::None) {
        // Not there (any more): what was read under the handle is stale.
        read.erase({instance, id});
        return nullptr;
    }
    auto it = read.find({instance, id});
    if (it == read.end()) {
        ImageTemplate t;
        if (found == SystemTemplate::Unloadable)
            t.error = "the template cannot be loaded from the module's resources";
        else
            t.ok = ParseDialogTemplate(data, size, id, t.dialog, t.error);
        it = read.emplace(std::make_pair(instance, id), std::move(t)).first;
    }
    if (!it->second.ok) {
        if (error != nullptr)
            *error = it->second.error;
        return nullptr;
    }
    return &it->second.dialog;
}

} // namespace

const DialogItem* DialogResource::Find(int itemId) const {
    for (const DialogItem& item : items) {
        if (item.id == itemId)
            return &item;
    }
    return nullptr;
}

void RegisterDialogTable(HINSTANCE instance, DialogLookup lookup) {
    ForgetImage(instance);
    if (lookup == nullptr)
        DialogTables().erase(instance);
    else
        DialogTables()[instance] = lookup;
}

void UnregisterDialogTable(HINSTANCE instance) {
    DialogTables().erase(instance);
    ForgetImage(instance);
}

bool HasDialogTable(HINSTANCE instance) {
    return DialogTables().count(instance) != 0;
}

const DialogResource* FindDialog(HINSTANCE instance, int id, std::string* error) {
    auto it = DialogTables().find(instance);
    if (it != DialogTables().end())
        return it->second(id);
    // A module without a table of its own: its image, as the system reads it.
    return FromImage(instance, id, error);
}

} // namespace standin
