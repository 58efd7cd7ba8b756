// VAKExp: the animation exporter ("Vorlan Skeleton Anim", extension "vak").
#pragma once

#include "max.h"
#include "plugapi.h"
#include "vgfexp/ClassIds.h" // VAKEXP_CLASS_ID

// DoExport needs exactly one skeleton in the scene, samples it over the host's animation range and
// writes the keys; any other skeleton count ends in an error message.
class VAKExp : public SceneExport {
public:
    VAKExp() = default;
    ~VAKExp() override = default;

    int ExtCount() override;
    const char* Ext(int n) override;
    const char* LongDesc() override;
    const char* ShortDesc() override;
    const char* AuthorName() override;
    const char* CopyrightMessage() override;
    const char* OtherMessage1() override;
    const char* OtherMessage2() override;
    unsigned int Version() override;
    void ShowAbout(HWND hWnd) override;
    int DoExport(const char* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts = FALSE,
                 DWORD options = 0) override;
    BOOL SupportsOptions(int ext, DWORD options) override;

private:
    // Not owned. DoExport sets it before its first use, so it is null until then.
    Interface* ip_ = nullptr;
    DWORD options_ = 0;
};
