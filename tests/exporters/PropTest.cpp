// Prop point placement relative to the helper's parent.
#include <memory>

#include "Fixture.h"
#include "vgfexp/PropPoint.h"

using namespace fixture;

namespace {

// Takes ownership of the record ExtractProp returns, so each test frees it when its pointer goes
// out of scope.
std::unique_ptr<PropRecord> Extract(scene::Node& n) {
    return std::unique_ptr<PropRecord>(ExtractProp(&n));
}

TEST(PropPoint, FiveUnitsAboveAnUnrotatedParent) {
    scene::Scene s;
    scene::Node& parent = s.CreateNode("parent");
    parent.SetTransform(scene::TRS(Point3(10, 20, 30)));
    scene::Node& prop = s.CreateNode("Prop_Hand", &parent);
    prop.SetTransform(scene::TRS(Point3(0, 0, 5)));
    auto r = Extract(prop);
    EXPECT_STREQ(r->name.c_str(), "Prop_Hand");
    EXPECT_EQ(r->parentNode, &parent);
    // The parent's own (10, 20, 30) drops out, since the position is relative to it. The host
    // offset (0, 0, 5) becomes (0, 5, 0) because file axes swap y and z.
    EXPECT_POINT_NEAR(Vector3(0, 5, 0), r->position, 1e-5f);
    EXPECT_NEAR(r->rotation.w, 1.0f, 1e-6f);
    EXPECT_NEAR(r->rotation.x, 0.0f, 1e-6f);
}

TEST(PropPoint, RelativeToARotatedParent) {
    scene::Scene s;
    scene::Node& parent = s.CreateNode("parent");
    parent.SetTransform(scene::TRS(Point3(1, 1, 1), scene::AxisAngleDeg(Point3(0, 0, 1), 90)));
    scene::Node& prop = s.CreateNode("p", &parent);
    // 3 units along the parent's local x, turned with it.
    prop.SetTransform(scene::TRS(Point3(3, 0, 0)));
    auto r = Extract(prop);
    // In the world the helper stands at host (1, 4, 1); taking off the parent's move and turn
    // gives (3, 0, 0) again.
    EXPECT_POINT_NEAR(Vector3(3, 0, 0), r->position, 1e-5f);
    // A quaternion and its negative are the same rotation, so w may be 1 or -1.
    EXPECT_NEAR(std::fabs(r->rotation.w), 1.0f, 1e-5f);
}

TEST(PropPoint, ScaledParentDividesTheOffset) {
    scene::Scene s;
    scene::Node& parent = s.CreateNode("parent");
    parent.SetTransform(scene::TRS(Point3(0, 0, 0), Quat(), Point3(2, 2, 2)));
    scene::Node& prop = s.CreateNode("p", &parent);
    // Placed in world space, so the parent's scale of 2 must be divided out: host (4, 0, 6)
    // becomes (2, 0, 3), which is (2, 3, 0) in file axes.
    prop.SetMatrix(TransMatrix(Point3(4, 0, 6)), scene::Space::World);
    auto r = Extract(prop);
    EXPECT_POINT_NEAR(Vector3(2, 3, 0), r->position, 1e-5f);
}

TEST(PropPoint, ScaledOrAnimatedHelperChangesNothing) {
    scene::Scene s;
    scene::Node& a = s.CreateNode("a");
    a.SetTransform(scene::TRS(Point3(1, 2, 3), scene::AxisAngleDeg(Point3(0, 1, 0), 25)));
    scene::Node& b = s.CreateNode("b");
    b.AddKey(
        0, scene::TRS(Point3(1, 2, 3), scene::AxisAngleDeg(Point3(0, 1, 0), 25), Point3(3, 3, 3)));
    // The second key differs in place and rotation, so sampling at any time but 0 would part b
    // from a.
    b.AddKey(50, scene::TRS(Point3(9, 9, 9)));
    auto ra = Extract(a);
    auto rb = Extract(b);
    EXPECT_POINT_NEAR(Vector3(ra->position.x, ra->position.y, ra->position.z), rb->position, 1e-5f);
    EXPECT_NEAR(rb->rotation.y, ra->rotation.y, 1e-5f);
    EXPECT_NEAR(rb->rotation.w, ra->rotation.w, 1e-5f);
    // A node created without a parent hangs from the scene root, so the record names the root, not
    // null.
    EXPECT_EQ(ra->parentNode, s.GetRootNode());
}

} // namespace
