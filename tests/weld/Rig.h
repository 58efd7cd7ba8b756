// Shared pieces of the skinned-build tests: float bits, a chain of Biped
// bones, and a mesh node skinned through the stand-in Physique.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scene/Scene.h"
#include "vgfexp/core/Math.h"

namespace rig {

inline uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline ::testing::AssertionResult SameBits(const Vector3& a, const Vector3& b) {
    if (Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ")";
}

// A Biped root ("Bip01") and count - 1 bones below it, each turned by
// `turnDegrees` times its number about a tilted axis.
inline std::vector<scene::Node*> BoneChain(scene::Scene& s, int count, float turnDegrees) {
    std::vector<scene::Node*> bones{&s.CreateBone("Bip01", nullptr, true)};
    bones[0]->SetTransform(scene::TRS(Point3(0.5f, -1.0f, 2.0f)));
    for (int i = 1; i < count; ++i) {
        scene::Node& b = s.CreateBone("Bip01 Bone" + std::to_string(i), bones.back());
        b.SetTransform(scene::TRS(
            Point3(0.3f, 0.1f * static_cast<float>(i % 3), 0.05f),
            scene::AxisAngleDeg(Point3(0.2f, 1.0f, 0.4f), turnDegrees * static_cast<float>(i))));
        bones.push_back(&b);
    }
    return bones;
}

// A node "Model" holding `mesh` under a Physique modifier answering `vertices`.
inline scene::Node& SkinnedModel(scene::Scene& s, Mesh mesh,
                                 std::vector<scene::PhyVertex> vertices) {
    scene::PhysiqueModifier* physique = s.NewPhysique();
    physique->SetVertices(std::move(vertices));
    scene::DerivedObject* derived = s.NewDerived(s.NewMesh(std::move(mesh)));
    derived->AddModifier(physique);
    scene::Node& node = s.CreateNode("Model");
    node.SetObject(derived);
    return node;
}

} // namespace rig
