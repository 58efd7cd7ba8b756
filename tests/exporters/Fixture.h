// Shared helpers for the module's tests: a scratch folder, running exports
// against an in-memory scene, and reading back what the host was shown.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "scene/Scene.h"
#include "standin/hostruntime.h"
#include "support/Bytes.h"
#include "support/Near.h"
#include "support/Scratch.h"
#include "vgfexp/VAKExp.h"
#include "vgfexp/VGFExp.h"

namespace fixture {

namespace fs = std::filesystem;

using testsupport::ScratchDir;

struct ExportRun {
    int result = -1;
    std::vector<standin::MessageRecord> messages;
    std::vector<uint8_t> bytes; // the file written, if any
    bool fileExists = false;
};

inline ExportRun RunExport(SceneExport& exporter, scene::Scene& scene, const std::string& path,
                           DWORD options = 0) {
    standin::ResetLog();
    ExportRun run;
    run.result = exporter.DoExport(path.c_str(), nullptr, &scene, FALSE, options);
    run.messages = standin::Log().messages;
    run.fileExists = fs::exists(path);
    if (fs::is_regular_file(path))
        run.bytes = testbytes::ReadFileBytes(path);
    return run;
}

inline ExportRun RunModelExport(scene::Scene& scene, const std::string& path, DWORD options = 0) {
    VGFExp exporter;
    return RunExport(exporter, scene, path, options);
}

inline ExportRun RunAnimExport(scene::Scene& scene, const std::string& path) {
    VAKExp exporter;
    return RunExport(exporter, scene, path);
}

// Expects exactly one message box with this text and caption.
inline void ExpectOnlyMessage(const ExportRun& run, const std::string& text,
                              const std::string& caption) {
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text, text);
    EXPECT_EQ(run.messages[0].caption, caption);
    EXPECT_EQ(run.messages[0].type, MB_OK);
}

// Little-endian readers over a byte vector.
inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline float F32At(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t bits = U32At(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Offsets into a model file's body sections.
struct ModelLayout {
    uint32_t vertexCount, faceCount, boneCount, propCount;
    size_t vertices, faces, bones, props;
};
inline ModelLayout Layout(const std::vector<uint8_t>& b) {
    ModelLayout l{};
    size_t at = 12;
    l.vertexCount = U32At(b, at);
    l.vertices = at + 4;
    at = l.vertices + 52u * l.vertexCount;
    l.faceCount = U32At(b, at);
    l.faces = at + 4;
    at = l.faces + 6u * l.faceCount;
    l.boneCount = U32At(b, at);
    l.bones = at + 4;
    at = l.bones + 28u * l.boneCount;
    l.propCount = U32At(b, at);
    l.props = at + 4;
    return l;
}

// A mesh of `n` separate triangles, each in smoothing group 1. Their places
// along x are shuffled (deterministically) so that welding them stays fast.
inline Mesh SeparateTriangles(int n, float spacing = 10.0f) {
    Mesh m;
    std::vector<int> slots(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        slots[static_cast<size_t>(i)] = i;
    std::mt19937 random(12345);
    if (n > 1)
        std::shuffle(slots.begin() + 1, slots.end(), random); // the first stays at x = 0
    for (int i = 0; i < n; ++i) {
        const float x = spacing * static_cast<float>(slots[static_cast<size_t>(i)]);
        const DWORD base = static_cast<DWORD>(m.verts.size());
        m.verts.push_back(Point3(x, 0.0f, 0.0f));
        m.verts.push_back(Point3(x + 1.0f, 0.0f, 0.0f));
        m.verts.push_back(Point3(x, 1.0f, 0.0f));
        m.faces.push_back(Face(base, base + 1, base + 2, 1));
    }
    return m;
}

// A Biped root with a chain of slave bones, each 10 units along host x from its parent.
inline std::vector<scene::Node*> MakeBiped(scene::Scene& s, int boneCount,
                                           scene::Node* parent = nullptr,
                                           const std::string& prefix = "Bip01") {
    std::vector<scene::Node*> bones;
    scene::Node* root = &s.CreateBone(prefix, parent, true);
    bones.push_back(root);
    for (int i = 1; i < boneCount; ++i) {
        scene::Node& b = s.CreateBone(prefix + " Bone" + std::to_string(i), bones.back());
        b.SetTransform(scene::TRS(Point3(10.0f, 0.0f, 0.0f)));
        bones.push_back(&b);
    }
    return bones;
}

} // namespace fixture
