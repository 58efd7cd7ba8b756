// GetNodeTMs, the host's batch of world transforms: for any tree, any mix of
// local and world space, keyed and constant nodes, and any times (before,
// between, at and after the keys, the ends of the time range, repeated and
// out of order), each transform has GetNodeTM's bits.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scene/Scene.h"

namespace {

using scene::Node;
using scene::Scene;
using scene::Space;
using scene::TRS;

bool SameBits(const Matrix3& a, const Matrix3& b) {
    return std::memcmp(&a, &b, sizeof(Matrix3)) == 0;
}

float Uniform(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

Quat RandomRotation(std::mt19937& rng) {
    const Point3 axis(Uniform(rng, -1, 1), Uniform(rng, -1, 1), Uniform(rng, -1, 1));
    return scene::AxisAngle(axis.Length() > 0.01f ? axis : Point3(0.0f, 0.0f, 1.0f),
                            Uniform(rng, -3.2f, 3.2f));
}

TRS RandomTRS(std::mt19937& rng) {
    const Point3 p(Uniform(rng, -50, 50), Uniform(rng, -50, 50), Uniform(rng, -50, 50));
    const Point3 s =
        rng() % 3 == 0 ? Point3(1.0f, 1.0f, 1.0f)
                       : Point3(Uniform(rng, -2, 2), Uniform(rng, 0.1f, 3), Uniform(rng, 0.1f, 3));
    return TRS(p, RandomRotation(rng), s);
}

// A key after `before`: a rotation near it (a plain blend), its opposite
// (the shorter arc to the other side), the same, or any.
TRS NextKey(std::mt19937& rng, const TRS& before) {
    TRS next = RandomTRS(rng);
    const Quat& q = before.rotation;
    switch (rng() % 5) {
    case 0:
        next.rotation = Quat(q.x, q.y, q.z + 1e-3f, q.w);
        next.rotation.Normalize();
        break;
    case 1:
        next.rotation = Quat(-q.x, -q.y, -q.z, -q.w);
        break;
    case 2:
        next.rotation = q;
        break;
    default:
        break;
    }
    return next;
}

// A random forest of `count` nodes below the root.
std::vector<Node*> RandomScene(Scene& s, std::mt19937& rng, int count) {
    std::vector<std::string> names;
    std::vector<int> parents;
    for (int i = 0; i < count; ++i) {
        names.push_back("n" + std::to_string(i));
        // Mostly a chain, now and then a branch or a new tree.
        const int r = static_cast<int>(rng() % 10);
        parents.push_back(i == 0 || r == 0 ? -1 : r < 7 ? i - 1 : static_cast<int>(rng() % i));
    }
    std::vector<Node*> nodes = s.CreateNodes(names, parents);
    for (Node* n : nodes) {
        const Space space = rng() % 6 == 0 ? Space::World : Space::Local;
        const int keys = static_cast<int>(rng() % 5);
        if (keys == 0) {
            n->SetTransform(RandomTRS(rng), space);
            continue;
        }
        TRS key = RandomTRS(rng);
        TimeValue t = static_cast<TimeValue>(rng() % 400) - 200;
        for (int k = 0; k < keys; ++k) {
            n->AddKey(t, key, space);
            key = NextKey(rng, key);
            t += 1 + static_cast<TimeValue>(rng() % 300);
        }
    }
    return nodes;
}

std::vector<TimeValue> RandomTimes(std::mt19937& rng, size_t count) {
    const TimeValue ends[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
    std::vector<TimeValue> times;
    for (size_t i = 0; i < count; ++i)
        times.push_back(rng() % 8 == 0 ? ends[rng() % std::size(ends)]
                                       : static_cast<TimeValue>(rng() % 1600) - 400);
    return times;
}

void ExpectAsGetNodeTM(Scene& s, const std::vector<INode*>& asked,
                       const std::vector<TimeValue>& times) {
    std::vector<Matrix3> batch(asked.size() * times.size(), Matrix3(0));
    s.GetNodeTMs(asked.data(), asked.size(), times.data(), times.size(), batch.data());
    for (size_t t = 0; t < times.size(); ++t)
        for (size_t n = 0; n < asked.size(); ++n)
            ASSERT_TRUE(SameBits(batch[t * asked.size() + n], asked[n]->GetNodeTM(times[t])))
                << asked[n]->GetName() << " at " << times[t];
}

TEST(NodeTMBatch, EveryNodeAtEveryTimeHasGetNodeTMsBits) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        Scene s;
        const std::vector<Node*> nodes = RandomScene(s, rng, 1 + static_cast<int>(rng() % 60));
        // Some of the nodes, in any order, some twice, now and then the root;
        // the ancestors of those asked are not asked for themselves.
        std::vector<INode*> asked;
        const size_t count = 1 + rng() % (2 * nodes.size());
        for (size_t i = 0; i < count; ++i)
            asked.push_back(rng() % 20 == 0 ? static_cast<INode*>(&s.Root())
                                            : nodes[rng() % nodes.size()]);
        for (size_t times : {size_t(1), size_t(3), size_t(8), size_t(13), size_t(64)})
            ExpectAsGetNodeTM(s, asked, RandomTimes(rng, times));
    }
}

// Between two calls, an edit (a key added, a node linked elsewhere) is seen;
// a call leaves GetNodeTM's own answers as they were.
TEST(NodeTMBatch, FollowsEditsAndLeavesTheCachedTransformsAlone) {
    std::mt19937 rng(7);
    Scene s;
    const std::vector<Node*> nodes = RandomScene(s, rng, 30);
    std::vector<INode*> asked(nodes.begin(), nodes.end());
    const std::vector<TimeValue> times = RandomTimes(rng, 16);
    const Matrix3 before = nodes.back()->GetNodeTM(times[0]);
    ExpectAsGetNodeTM(s, asked, times);
    EXPECT_TRUE(SameBits(nodes.back()->GetNodeTM(times[0]), before));
    nodes[3]->AddKey(times[1], RandomTRS(rng));
    ASSERT_TRUE(nodes[10]->LinkTo(*nodes[20]) || nodes[20]->LinkTo(*nodes[10]));
    ExpectAsGetNodeTM(s, asked, times);
}

// A node of another scene is answered by its own GetNodeTM.
TEST(NodeTMBatch, NodeOfAnotherScene) {
    std::mt19937 rng(11);
    Scene s, other;
    const std::vector<Node*> mine = RandomScene(s, rng, 5);
    const std::vector<Node*> theirs = RandomScene(other, rng, 5);
    const std::vector<INode*> asked = {mine[4], theirs[4], mine[0]};
    ExpectAsGetNodeTM(s, asked, RandomTimes(rng, 9));
}

} // namespace
