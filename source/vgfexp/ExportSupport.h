// What both exporters do around an export: tell the user through a message
// box owned by the host's active window, write the file with every exception
// caught, and keep every other exception out of the host.
#pragma once

#include <cstdio>
#include <new>
#include <vector>

#include "max.h"

// Owns the pointers of a list and deletes them, in order, when it ends.
template <typename T> struct OwnedList {
    std::vector<T*> items;
    OwnedList() = default;
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    ~OwnedList() {
        for (T* item : items)
            delete item;
    }
};

inline void ShowExportMessage(const char* text, const char* caption) {
    MessageBoxA(GetActiveWindow(), text, caption, MB_OK);
}

// Runs `write`; shows "Export Complete" or "Error saving model" and returns
// 1 or 0. Whatever the writer throws (the file cannot be opened, a write
// fails) is reported the same way.
template <typename Write> int WriteAndReport(Write&& write) {
    int result = 0;
    try {
        write();
        result = 1;
    } catch (...) {
        result = 0;
    }
    if (result == 1)
        ShowExportMessage("Export Complete", "Info");
    else
        ShowExportMessage("Error saving model", "Error");
    return result;
}

// Runs a whole export, returning its result. An exception it lets out
// (memory running out while collecting, say) is reported with `what` in the
// message and gives 0: nothing escapes into the host. Everything the export
// built is released by the time the message shows.
template <typename Export> int RunExport(const char* what, Export&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        char text[128];
        std::snprintf(text, sizeof text, "Not enough memory to export the %s", what);
        ShowExportMessage(text, "Error");
    } catch (...) {
        char text[128];
        std::snprintf(text, sizeof text, "The %s could not be exported: unexpected error", what);
        ShowExportMessage(text, "Error");
    }
    return 0;
}
