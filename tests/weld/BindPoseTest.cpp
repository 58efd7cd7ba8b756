// The batched bind pose against the single-vertex operations, bit for bit:
// InverseLanes against Matrix4::GetInverse, BindPoseBatch against
// ToBindPosition and ToBindNormal, on ordinary, singular, nearly singular and
// non-finite inputs, and on partly filled batches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "scene/Scene.h"
#include "standin/hostruntime.h"
#include "vgfexp/BindPose.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/VertexNormals.h"
#include "weld/BindReference.h"
#include "weld/Rig.h"

namespace {

using rig::Bits;
using rig::SameBits;

TEST(BindPose, InverseLanesIsGetInverseInEveryLane) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Matrix4> cases;
    for (int i = 0; i < 400; ++i) {
        Matrix4 m;
        for (float& e : m.m)
            e = any(random);
        switch (i % 8) {
        case 1: // affine, as blends are
            m.m[3] = m.m[7] = m.m[11] = 0.0f;
            m.m[15] = 1.0f;
            break;
        case 2: // singular: two equal columns
            for (int r = 0; r < 4; ++r)
                m.m[4 + r] = m.m[r];
            break;
        case 3: // tiny and huge scales
            for (float& e : m.m)
                e *= (i % 16 == 3) ? 1e-12f : 1e12f;
            break;
        case 4:
            m.m[i % 16] = (i % 3 == 0) ? nan : inf;
            break;
        case 5:
            m.SetZero();
            break;
        case 6: // negative zeros
            for (float& e : m.m)
                e = (e < 0.0f) ? -0.0f : e;
            break;
        default:
            break;
        }
        cases.push_back(m);
    }
    for (size_t first = 0; first < cases.size(); first += kBindLanes) {
        MatrixLanes in, out;
        for (int l = 0; l < kBindLanes; ++l) {
            for (int k = 0; k < 16; ++k)
                in.e[k][l] = cases[first + static_cast<size_t>(l)].m[k];
        }
        InverseLanes(in, out);
        for (int l = 0; l < kBindLanes; ++l) {
            const Matrix4 single = cases[first + static_cast<size_t>(l)].GetInverse();
            for (int k = 0; k < 16; ++k) {
                // A NaN element makes the inverse unusable (BindPoseBatch
                // tests every element), so which NaN it is never matters:
                // lanes side by side may propagate the other operand's.
                if (std::isnan(single.m[k])) {
                    ASSERT_TRUE(std::isnan(out.e[k][l]))
                        << "case " << first + static_cast<size_t>(l) << " element " << k;
                    continue;
                }
                ASSERT_EQ(Bits(out.e[k][l]), Bits(single.m[k]))
                    << "case " << first + static_cast<size_t>(l) << " element " << k;
            }
        }
    }
}

// The builder normalises single normals a batch at a time; a one-entry
// list's Merge is the single-vertex normalisation.
TEST(BindPose, NormalizeOrUpLanesIsMerge) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Vector3> cases = {
        Vector3(0.0f, 0.0f, 0.0f),     Vector3(-0.0f, 0.0f, -0.0f),   Vector3(3.0f, -4.0f, 12.0f),
        Vector3(1e-30f, 0.0f, 0.0f),   Vector3(1e-45f, 1e-45f, 0.0f), Vector3(3e38f, 3e38f, 0.0f),
        Vector3(inf, 0.0f, 0.0f),      Vector3(nan, 1.0f, 0.0f),      Vector3(0.0f, -1.0f, -0.0f),
        Vector3(0.6f, 0.8f, 0.0f),     Vector3(-2.5f, 1e-20f, 7.0f),  Vector3(1e20f, 1e20f, 1e20f),
        Vector3(-0.0f, -7.0f, 1e-38f), Vector3(5.0f, 5.0f, 5.0f),     Vector3(1.0f, 0.0f, 0.0f),
        Vector3(0.25f, -0.5f, 0.125f)};
    ASSERT_EQ(cases.size() % kBindLanes, 0u);
    for (size_t first = 0; first < cases.size(); first += kBindLanes) {
        float v[3][kBindLanes];
        for (int l = 0; l < kBindLanes; ++l) {
            v[0][l] = cases[first + static_cast<size_t>(l)].x;
            v[1][l] = cases[first + static_cast<size_t>(l)].y;
            v[2][l] = cases[first + static_cast<size_t>(l)].z;
        }
        NormalizeOrUpLanes(v);
        for (int l = 0; l < kBindLanes; ++l) {
            VertexNormal list; // set, not added: adding to +0 would turn -0 into +0
            list.normal = cases[first + static_cast<size_t>(l)];
            list.groups = 1;
            list.used = true;
            list.Merge();
            EXPECT_TRUE(SameBits(Vector3(v[0][l], v[1][l], v[2][l]), list.normal))
                << "case " << first + static_cast<size_t>(l);
        }
    }
}

TEST(BindPose, BatchIsTheSingleVertexPath) {
    scene::Scene s;
    const std::vector<scene::Node*> bones = rig::BoneChain(s, 9, 37.0f);
    // Bone 9 is bone 8 turned half a turn about its own x axis: an even
    // blend of the two is singular but for rounding.
    scene::Node& opposite = s.CreateBone("Bip01 Opposite", bones.back());
    opposite.SetTransform(scene::TRS(Point3(0.0f, 0.0f, 0.0f),
                                     scene::AxisAngleDeg(Point3(1.0f, 0.0f, 0.0f), 180.0f)));
    std::vector<Skeleton*> skeletons;
    FindSkeletons(s.GetRootNode(), skeletons);
    ASSERT_EQ(skeletons.size(), 1u);
    const Skeleton& skeleton = *skeletons[0];
    ASSERT_EQ(skeleton.BoneCount(), 10u);

    std::mt19937 random(11);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    std::vector<SkinWeights> entries;
    for (int i = 0; i < 203; ++i) { // not a whole number of batches
        SkinWeights e;
        const int kind = i % 7;
        if (kind == 0) {
            // no bone: keeps the world values
        } else if (kind == 1) {
            e.boneIndices[0] = 8;
            e.boneIndices[1] = 9;
            e.weights[0] = e.weights[1] = 0.5f;
        } else {
            const int influences = 1 + i % 4;
            float sum = 0.0f;
            for (int k = 0; k < influences; ++k) {
                e.boneIndices[k] = static_cast<uint8_t>((i * 3 + k * 5) % 9);
                e.weights[k] = 0.05f + weight(random);
                sum += e.weights[k];
            }
            for (int k = 0; k < influences; ++k)
                e.weights[k] /= sum;
            if (kind == 2)
                e.weights[0] = std::numeric_limits<float>::infinity();
        }
        entries.push_back(e);
    }
    int moved = 0, kept = 0;
    BindPoseBatch batch;
    for (size_t first = 0; first < entries.size(); first += kBindLanes) {
        const int count = static_cast<int>(std::min<size_t>(kBindLanes, entries.size() - first));
        batch.Compute(skeleton, &entries[first], count);
        for (int l = 0; l < count; ++l) {
            const SkinWeights& e = entries[first + static_cast<size_t>(l)];
            const Vector3 p(coordinate(random), coordinate(random), coordinate(random));
            const Vector3 n(coordinate(random), coordinate(random), coordinate(random));
            const Vector3 position = batch.Position(l, p);
            EXPECT_TRUE(SameBits(position, ToBindPosition(skeleton, p, e)))
                << "vertex " << first + static_cast<size_t>(l);
            const Vector3 normal = batch.NormalsMove(l) ? batch.Normal(l, n) : n;
            EXPECT_TRUE(SameBits(normal, ToBindNormal(skeleton, n, e)))
                << "vertex " << first + static_cast<size_t>(l);
            (SameBits(position, p) ? kept : moved)++;
        }
    }
    // Both outcomes occur: the no-bone, singular and infinite entries keep
    // their values, the others move.
    EXPECT_GT(moved, 100);
    EXPECT_GT(kept, 50);
    for (Skeleton* k : skeletons)
        delete k;
    standin::ResetLog();
}

} // namespace
