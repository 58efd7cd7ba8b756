// World transforms: kept per node for the last time asked, as a host keeps
// them, yet never stale after an edit; deep chains and far-apart keys.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "scene/Scene.h"

namespace {

using scene::AxisAngleDeg;
using scene::Node;
using scene::Scene;
using scene::Space;
using scene::TRS;

const Point3 kZ(0.0f, 0.0f, 1.0f);

bool SameBits(const Matrix3& a, const Matrix3& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            const float x = a[i][j], y = b[i][j];
            if (std::memcmp(&x, &y, sizeof x) != 0)
                return false;
        }
    return true;
}

// root > a > b > c, each animated or moved; `edit` then changes the scene.
struct Chain {
    Scene s;
    Node* a;
    Node* b;
    Node* c;
    Node* other;
    Chain() {
        a = &s.CreateNode("a");
        a->AddKey(0, TRS(Point3(1.0f, 0.0f, 0.0f)));
        a->AddKey(100, TRS(Point3(1.0f, 5.0f, 0.0f), AxisAngleDeg(kZ, 90.0f)));
        b = &a->AddChild("b");
        b->SetTransform(TRS(Point3(0.0f, 2.0f, 0.0f), AxisAngleDeg(kZ, 30.0f)));
        c = &b->AddChild("c");
        c->AddKey(0, TRS(Point3(0.0f, 0.0f, 3.0f), Quat(), Point3(2.0f, 1.0f, 1.0f)));
        c->AddKey(50, TRS(Point3(0.5f, 0.0f, 3.0f)));
        other = &s.CreateNode("other");
        other->SetTransform(TRS(Point3(0.0f, 0.0f, -7.0f), AxisAngleDeg(kZ, -45.0f)));
    }
};

struct Edit {
    const char* name;
    std::function<void(Chain&)> apply;
};

const Edit kEdits[] = {
    {"NoEdit", [](Chain&) {}},
    {"ParentSetTransform", [](Chain& h) { h.b->SetTransform(TRS(Point3(9.0f, 0.0f, 0.0f))); }},
    {"GrandparentKeyAdded",
     [](Chain& h) { h.a->AddKey(40, TRS(Point3(0.0f, 0.0f, 4.0f), AxisAngleDeg(kZ, 10.0f))); }},
    {"GrandparentKeysCleared", [](Chain& h) { h.a->ClearKeys(); }},
    {"ParentInWorldSpace",
     [](Chain& h) { h.b->SetMatrix(TransMatrix(Point3(3.0f, 3.0f, 3.0f)), Space::World); }},
    {"NodeItselfKeyed", [](Chain& h) { h.c->AddKey(20, TRS(Point3(-1.0f, 0.0f, 0.0f))); }},
    {"ParentRelinked", [](Chain& h) { ASSERT_TRUE(h.b->LinkTo(*h.other)); }},
};

class WorldAfterEdit : public ::testing::TestWithParam<Edit> {};

// Every node is asked at the times first, then the scene is edited: what it
// answers after must be what a scene edited before any question answers.
TEST_P(WorldAfterEdit, IsWhatAFreshSceneAnswers) {
    const TimeValue times[] = {0, 25, 25, 100, 37};
    Chain asked;
    for (TimeValue t : times)
        for (Node* n : {asked.a, asked.b, asked.c, asked.other})
            n->GetNodeTM(t);
    GetParam().apply(asked);
    Chain fresh;
    GetParam().apply(fresh);
    for (TimeValue t : times) {
        // The child first, then its parents: each order of questions.
        for (auto pick : {&Chain::c, &Chain::b, &Chain::a, &Chain::other}) {
            SCOPED_TRACE(std::to_string(t));
            Interval validAsked = FOREVER, validFresh = FOREVER;
            Chain once; // no question asked before this one
            GetParam().apply(once);
            const Matrix3 expected = (once.*pick)->GetNodeTM(t, &validFresh);
            EXPECT_TRUE(SameBits((asked.*pick)->GetNodeTM(t, &validAsked), expected));
            EXPECT_TRUE(SameBits((fresh.*pick)->GetNodeTM(t), expected));
            EXPECT_EQ(validAsked, validFresh);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WorldAfterEdit, ::testing::ValuesIn(kEdits),
                         [](const auto& p) { return std::string(p.param.name); });

// Which nodes' transforms are valid at one time only: any key on the way to
// the root or to a node given in world space.
TEST(WorldValidity, NarrowedByKeysUpToTheRootOrAWorldNode) {
    Scene s;
    Node& keyed = s.CreateNode("keyed");
    keyed.AddKey(0, TRS(Point3(1.0f, 0.0f, 0.0f)));
    keyed.AddKey(10, TRS(Point3(2.0f, 0.0f, 0.0f)));
    Node& still = keyed.AddChild("still");
    still.SetTransform(TRS(Point3(0.0f, 1.0f, 0.0f)));
    Node& world = still.AddChild("world");
    world.SetMatrix(TransMatrix(Point3(0.0f, 0.0f, 1.0f)), Space::World);
    Node& belowWorld = world.AddChild("belowWorld");
    Node& plain = s.CreateNode("plain");
    struct Case {
        Node* node;
        bool narrowed;
    };
    const Case cases[] = {{&belowWorld, false}, {&still, true},  {&world, false},
                          {&keyed, true},       {&plain, false}, {&s.Root(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->Name());
        Interval valid = FOREVER;
        c.node->GetNodeTM(5, &valid);
        EXPECT_EQ(valid, c.narrowed ? Interval(5, 5) : FOREVER);
    }
}

// A chain far deeper than a call stack holds frames for.
TEST(WorldDeepChain, HundredThousandNodesDeep) {
    Scene s;
    Node* n = nullptr;
    constexpr int kDepth = 100000;
    for (int i = 0; i < kDepth; ++i) {
        n = &s.CreateNode("n", n);
        n->SetTransform(TRS(Point3(1.0f, 0.0f, 0.0f)));
    }
    EXPECT_EQ(n->GetNodeTM(0).GetTrans().x, static_cast<float>(kDepth));
    EXPECT_EQ(n->GetObjectTM(7).GetTrans().x, static_cast<float>(kDepth));
}

// Keys at the two ends of the time range are more than an int apart.
TEST(WorldKeys, KeysAtTheEndsOfTheTimeRangeInterpolate) {
    Scene s;
    Node& n = s.CreateNode("n");
    n.AddKey(INT_MIN, TRS(Point3(-1.0f, 0.0f, 0.0f)));
    n.AddKey(INT_MAX, TRS(Point3(1.0f, 0.0f, 0.0f)));
    struct Case {
        TimeValue t;
        float x;
    };
    for (const Case& c :
         {Case{INT_MIN, -1.0f}, Case{0, 0.0f}, Case{INT_MAX / 2, 0.5f}, Case{INT_MAX, 1.0f}}) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(n.GetNodeTM(c.t).GetTrans().x, c.x, 1e-6f);
    }
}

} // namespace
