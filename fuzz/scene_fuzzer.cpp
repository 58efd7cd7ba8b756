// libFuzzer target: a scene file's text through the reader, then building the
// scene and running both exporters into a fresh temporary folder.
//
// Oracles:
//   - reading fails only with a SceneFileError that names the file, and a
//     line and column for every error about the text;
//   - an export that reports success wrote a file the .vgf/.vak reader
//     calls valid;
//   - an export that fails leaves nothing in the folder;
//   - nothing else escapes: any other exception, a crash or a sanitizer
//     report ends the run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "read/Report.h"
#include "scene/Scene.h"
#include "scenefile/SceneFile.h"
#include "standin/hostruntime.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/VAKExp.h"
#include "vgfexp/VGFExp.h"
#include "vgfexp/core/FileCommit.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "fuzz.json";
// Animations larger than this are not exported: the exporter would sample
// them correctly, only slowly (a 1 GiB file takes tens of seconds).
constexpr uint64_t kMaxAnimationBytes = uint64_t(1) << 20;

const char kFolderPrefix[] = "vgfexp_scene_fuzz.";

// The folders of fuzzers that are gone (killed on a timeout, a crash or a
// signal, with no chance to remove their own).
void RemoveAbandonedFolders() {
    std::error_code ec;
    const std::string prefix = kFolderPrefix;
    for (fs::directory_iterator it(fs::temp_directory_path(ec), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (vgfplatform::ProcessIsGone(std::stoul(digits))) {
            std::error_code e;
            fs::remove_all(it->path(), e);
        }
    }
}

const fs::path& Folder() {
    static const fs::path folder = [] {
        RemoveAbandonedFolders();
        fs::path p = fs::temp_directory_path() / (kFolderPrefix + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

bool FolderEmpty() {
    std::error_code ec;
    return fs::directory_iterator(Folder(), ec) == fs::directory_iterator();
}

void Fail(const char* what) {
    std::fprintf(stderr, "scene_fuzzer: %s\n", what);
    std::abort();
}

// Runs one exporter and checks what it left in the folder.
void Export(SceneExport& exporter, scene::Scene& s, const char* fileName, vgfread::FileKind kind) {
    const fs::path out = Folder() / fileName;
    standin::ResetLog();
    const int result = exporter.DoExport(out.string().c_str(), nullptr, &s, TRUE, 0);
    if (result == 1) {
        const vgfread::Report report = vgfread::InspectFile(out.string());
        if (!report.Valid())
            Fail("an export wrote a file the reader does not call valid");
        if (report.kind != kind)
            Fail("an export wrote a file of the other kind");
        std::error_code ec;
        fs::remove(out, ec);
    } else if (!FolderEmpty()) {
        Fail("a failed export left a file behind");
    }
    if (!FolderEmpty())
        Fail("an export left a file besides its target");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A fuzzer that ends by itself removes its folder (registered once the
    // folder's path is made, so that it runs before the path is destroyed).
    Folder();
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(Folder(), ec);
    });
    standin::SetEcho(false, false);
    standin::SetMessageBoxHandler([](const standin::MessageRecord&) { return IDOK; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    scenefile::SceneDesc desc;
    try {
        desc = scenefile::ParseSceneText(text, kFileName);
    } catch (const scenefile::SceneFileError& e) {
        if (e.File() != kFileName || e.Line() <= 0 || e.Column() <= 0)
            Fail("a scene error without its place");
        return 0;
    }

    scene::Scene s;
    scenefile::BuildScene(desc, s);
    standin::SetCOREInterface(&s);
    {
        VGFExp model;
        Export(model, s, "out.vgf", vgfread::FileKind::Model);
    }
    // The animation only when it is small: see kMaxAnimationBytes.
    std::vector<Skeleton*> skeletons;
    FindSkeletons(s.GetRootNode(), skeletons);
    uint64_t bytes = 0;
    if (skeletons.size() == 1) {
        const Interval range = s.GetAnimRange();
        bytes = AnimationFileSize(AnimationFrameCount(range.Start(), range.End(), 33.0f),
                                  skeletons[0]->BoneCount());
    }
    for (Skeleton* k : skeletons)
        delete k;
    if (bytes <= kMaxAnimationBytes) {
        VAKExp anim;
        Export(anim, s, "out.vak", vgfread::FileKind::Animation);
    }
    standin::SetCOREInterface(nullptr);
    return 0;
}
