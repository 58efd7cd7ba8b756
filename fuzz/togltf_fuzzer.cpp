// libFuzzer target: a .vgf model and a .vak animation (see PairInput.h)
// through `vgfexp to-gltf`'s glTF writer, in both forms (the editable one,
// to-gltf's default, and the playback one).
//
// Oracles: nothing crashes, trips a sanitizer or runs past run.sh's memory
// and time limits; each form either refuses (an animation of more frames
// than 32-bit times tell apart) or writes a .glb that keeps the core rules of
// glTF that vgfgltf::CheckGlb checks (those the Khronos validator reports as
// errors). With VGFEXP_FUZZ_GLB_DIR set, every .glb written is also saved
// there, for the validator itself to read after the run
// (scripts/validate-gltf.mjs).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "PairInput.h"
#include "gltf/EditableForm.h"
#include "gltf/GltfCheck.h"
#include "gltf/GltfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzpair::Pair pair;
    if (!fuzzpair::Split(data, size, pair))
        return 0;
    std::vector<vgfgltf::NamedAnimation> animations;
    if (pair.hasAnimation) {
        animations.push_back({"clip", std::move(pair.animation)});
        if (pair.options & 1) // the same clip twice, as two --anim files
            animations.push_back({"again", animations.front().animation});
    }
    for (const bool editable : {true, false}) {
        std::vector<std::uint8_t> glb;
        std::vector<std::string> notes;
        try {
            glb = editable ? vgfgltf::BuildEditableGlb(pair.model, animations, &notes)
                           : vgfgltf::BuildGlb(pair.model, animations, &notes);
        } catch (const std::length_error&) {
            continue; // refused with its reason
        }
        const std::vector<std::string> faults = vgfgltf::CheckGlb(glb);
        if (!faults.empty()) {
            for (const std::string& f : faults)
                std::fprintf(stderr, "glTF fault (%s form): %s\n",
                             editable ? "editable" : "playback", f.c_str());
            std::abort();
        }
        if (const char* dir = std::getenv("VGFEXP_FUZZ_GLB_DIR")) {
            const std::string bytes(glb.begin(), glb.end());
            std::ofstream(std::string(dir) + "/" + std::to_string(std::hash<std::string>()(bytes)) +
                              ".glb",
                          std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    return 0;
}
