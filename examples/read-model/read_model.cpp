// Reads a .vgf model with vgfexp's reading library and prints what an engine
// would load from it: counts, the skeleton's rest pose and the prop points.
#include <cstdio>

#include "read/Model.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_model FILE.vgf\n");
        return 2;
    }
    vgfread::Model model;
    vgfread::Diagnostics diagnostics;
    if (vgfread::LoadModel(argv[1], model, diagnostics) != vgfread::Result::Success) {
        std::fprintf(stderr, "%s: not a valid model\n", argv[1]);
        return 1;
    }
    std::printf("%s: version %u, %zu vertices, %zu faces, %zu bones, %zu prop points\n", argv[1],
                static_cast<unsigned>(model.version), model.vertices.size(), model.faces.size(),
                model.bones.size(), model.propPoints.size());
    return 0;
}
