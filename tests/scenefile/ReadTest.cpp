// Reading scene files into the in-memory scene: every construct of the
// format arrives where the exporters look for it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "scenefile/NameText.h"
#include "scenefile/SceneFile.h"
#include "support/Near.h"

namespace {

using scenefile::ParseSceneText;
using scenefile::SceneDesc;

// Parses and builds `text` into `scene`, as vgfexp does: the description
// is handed over and released as the scene is built (the importer's tests
// build from descriptions they keep).
void Load(const std::string& text, scene::Scene& scene,
          const scenefile::BuildOptions& options = {}) {
    // The text itself is parsed, so "test.json" is only a name handed to the parser and no such
    // file has to exist. An exception from the parser leaves here before anything is built, and
    // the test that called fails with it.
    SceneDesc desc = ParseSceneText(text, "test.json");
    scenefile::BuildScene(std::move(desc), scene, options);
}

// The caller writes the commas between the nodes, and an empty string gives a valid file with no
// nodes. There is no "animRange" member, so scenes loaded through this helper have the default
// animation range.
std::string WithNodes(const std::string& nodes) {
    return R"({"version": 1, "nodes": [)" + nodes + "]}";
}

// "child b" stands in the file before its parent "top", so a parent can be resolved only once the
// nodes after it are known. The children must still come out in file order: "child b", then "child
// a".
TEST(SceneFileRead, TreeKeepsFileOrderAndAllowsForwardParents) {
    scene::Scene scene;
    Load(WithNodes(R"(
        {"name": "child b", "parent": "top"},
        {"id": "top", "name": "top"},
        {"name": "child a", "parent": "top"},
        {"name": "second top"},
        {"name": "grandchild", "parent": "child a"})"),
         scene);
    scene::Node& root = scene.Root();
    // Sizes are asserted, not just expected, wherever the next lines index into the children. With
    // too few of them the test has to stop here instead of reaching for a child that does not
    // exist.
    ASSERT_EQ(root.Children().size(), 2u);
    EXPECT_EQ(root.Child(0)->Name(), "top");
    EXPECT_EQ(root.Child(1)->Name(), "second top");
    scene::Node* top = root.Child(0);
    ASSERT_EQ(top->Children().size(), 2u);
    EXPECT_EQ(top->Child(0)->Name(), "child b");
    EXPECT_EQ(top->Child(1)->Name(), "child a");
    // "child a" has no id, so this parent was found by its name alone.
    ASSERT_EQ(top->Child(1)->Children().size(), 1u);
    EXPECT_EQ(top->Child(1)->Child(0)->Name(), "grandchild");
}

TEST(SceneFileRead, IdsComeBeforeNamesAndDuplicateNamesAreAllowed) {
    scene::Scene scene;
    // "a" is the id of the second node and the name of the first: the id wins.
    Load(WithNodes(R"(
        {"name": "a"},
        {"id": "a", "name": "bone"},
        {"id": "b", "name": "bone"},
        {"name": "under a", "parent": "a"},
        {"name": "under b", "parent": "b"})"),
         scene);
    scene::Node& root = scene.Root();
    // The three nodes without a parent stay at the top in file order, so Child(1) is the node with
    // the id "a" and Child(2) the one with the id "b". Both are named "bone", which is why the
    // test goes by position and not by name.
    ASSERT_EQ(root.Children().size(), 3u);
    ASSERT_EQ(root.Child(1)->Children().size(), 1u);
    EXPECT_EQ(root.Child(1)->Child(0)->Name(), "under a");
    ASSERT_EQ(root.Child(2)->Children().size(), 1u);
    EXPECT_EQ(root.Child(2)->Child(0)->Name(), "under b");
}

// Three ways of writing the same quarter turn about z have to give the same matrix. The axis is
// given with length 2 on purpose: the forms agree only if its length does not influence the angle.
TEST(SceneFileRead, RotationFormsAgreeAndFollowTheRightHandRule) {
    // A quaternion holds the sine and cosine of half the angle. For 90 degrees both are those of
    // 45 degrees, sqrt(0.5) or about 0.7071, so z and w take the same value.
    const double s = std::sqrt(0.5);
    const scenefile::RotationDesc forms[] = {
        scenefile::RotationDesc::Quat(0.0, 0.0, s, s),
        scenefile::RotationDesc::AxisAngle(0.0, 0.0, 2.0, 90.0),
        scenefile::RotationDesc::Euler(0.0, 0.0, 90.0),
    };
    for (const auto& form : forms) {
        // Points are row vectors here and stand on the left of the matrix. Multiplying the other
        // way round would test the opposite turn.
        Matrix3 m;
        form.ToHostQuat().MakeMatrix(m);
        // +90 degrees about z turns +x into +y.
        EXPECT_POINT_NEAR(Point3(0.0f, 1.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f) * m, 1e-5f);
    }
}

TEST(SceneFileRead, EulerAnglesTurnAboutXThenYThenZ) {
    // About x by 90 first: +y goes to +z; then about z by 90: +z stays.
    // The other order would send +y to -x and then to -x about x.
    Matrix3 m;
    scenefile::RotationDesc::Euler(90.0, 0.0, 90.0).ToHostQuat().MakeMatrix(m);
    EXPECT_POINT_NEAR(Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 1.0f, 0.0f) * m, 1e-5f);
    // The second point shows that the z turn takes place as well: +x lies on the x axis, so the
    // first turn leaves it alone, and the turn about z then takes it to +y.
    EXPECT_POINT_NEAR(Point3(0.0f, 1.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f) * m, 1e-5f);
}

// Follows a position from the file through the parent's transform, the "world" space flag, a full
// matrix and the object offset. The numbers are chosen so that leaving out a step or swapping two
// gives a different point.
TEST(SceneFileRead, TransformsLocalWorldMatrixAndObjectOffset) {
    scene::Scene scene;
    Load(WithNodes(R"(
        {"id": "p", "name": "parent", "transform": {"position": [10, 0, 0], "scale": [2, 2, 2]}},
        {"name": "local", "parent": "p", "transform": {"position": [1, 0, 0]}},
        {"name": "world", "parent": "p", "space": "world", "transform": {"position": [1, 0, 0]}},
        {"name": "matrix", "transform": {"matrix": [[0, 1, 0], [-1, 0, 0], [0, 0, 1], [5, 6, 7]]},
         "objectOffset": {"position": [0, 0, 3], "rotation": {"axis": [1, 0, 0], "degrees": 180}}})"),
         scene);
    scene::Node* parent = scene.FindNode("parent");
    // The local position goes through the parent's scale and then its position: 1 * 2 + 10 = 12.
    EXPECT_POINT_NEAR(Point3(12.0f, 0.0f, 0.0f), scene.FindNode("local")->GetNodeTM(0).GetTrans(),
                      1e-5f);
    EXPECT_EQ(scene.FindNode("world")->TransformSpace(), scene::Space::World);
    // The same position as for "local", but in world space the parent's scale and position do not
    // apply, so x stays 1.
    EXPECT_POINT_NEAR(Point3(1.0f, 0.0f, 0.0f), scene.FindNode("world")->GetNodeTM(0).GetTrans(),
                      1e-5f);
    // Row 0 is the image of the x axis, so its length shows the scale factor 2.
    EXPECT_POINT_NEAR(Point3(2.0f, 0.0f, 0.0f), parent->GetNodeTM(0).GetRow(0), 1e-5f);

    scene::Node* m = scene.FindNode("matrix");
    // The rows are in the order of the file: the images of the x, y and z axes, then the
    // translation.
    const Matrix3 given(Point3(0.0f, 1.0f, 0.0f), Point3(-1.0f, 0.0f, 0.0f),
                        Point3(0.0f, 0.0f, 1.0f), Point3(5.0f, 6.0f, 7.0f));
    EXPECT_MATRIX_ROWS_NEAR(given, m->GetNodeTM(0), 1e-5f);
    // Object TM = offset * node TM: the offset's point (0, 0, 3) lands at (5, 6, 10).
    EXPECT_POINT_NEAR(Point3(5.0f, 6.0f, 10.0f), Point3(0.0f, 0.0f, 0.0f) * m->GetObjectTM(0),
                      1e-5f);
    // The offset turns by 180 degrees about x before it moves: (0, 0, 1) becomes (0, 0, -1), then
    // (0, 0, 2) after adding 3, and the node's translation takes it to (5, 6, 9). Without the
    // rotation the result would be (5, 6, 11).
    EXPECT_POINT_NEAR(Point3(5.0f, 6.0f, 9.0f), Point3(0.0f, 0.0f, 1.0f) * m->GetObjectTM(0),
                      1e-5f);
}

// A part missing from a key is taken from the key before it, and for the first key from the node's
// transform. Time 50 lies halfway between keys 0 and 1, so the position there is the mean of (1,
// 2, 3) and (5, 0, 0), which is (3, 1, 1.5).
TEST(SceneFileRead, KeysTakeOmittedPartsFromTheKeyBefore) {
    scene::Scene scene;
    Load(WithNodes(R"(
        {"name": "n", "transform": {"position": [1, 2, 3], "scale": [2, 2, 2]},
         "keys": [{"time": 0, "rotation": {"euler": [0, 0, 90]}},
                  {"time": 100, "position": [5, 0, 0]},
                  {"time": 200, "scale": [1, 1, 1]}]})"),
         scene);
    scene::Node* n = scene.FindNode("n");
    EXPECT_EQ(n->NumKeys(), 3);
    // Key 0: the transform's position and scale with the key's rotation.
    const Matrix3 at0 = n->GetNodeTM(0);
    EXPECT_POINT_NEAR(Point3(1.0f, 2.0f, 3.0f), at0.GetTrans(), 1e-5f);
    // Multiplying a point by the matrix adds the translation too, so it is subtracted again to
    // leave the direction. The x axis is scaled to length 2 and turned by 90 degrees to (0, 2, 0).
    EXPECT_POINT_NEAR(Point3(0.0f, 2.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f) * at0 - at0.GetTrans(),
                      1e-5f);
    // Key 1 keeps the rotation and the scale, key 2 the position and rotation.
    const Matrix3 at100 = n->GetNodeTM(100);
    EXPECT_POINT_NEAR(Point3(5.0f, 0.0f, 0.0f), at100.GetTrans(), 1e-5f);
    EXPECT_POINT_NEAR(Point3(0.0f, 2.0f, 0.0f), at100.GetRow(0), 1e-5f);
    const Matrix3 at200 = n->GetNodeTM(200);
    EXPECT_POINT_NEAR(Point3(5.0f, 0.0f, 0.0f), at200.GetTrans(), 1e-5f);
    // Key 2 sets the scale back to 1, so the row shrinks from length 2 to 1 while it still points
    // along +y: the rotation of key 0 has been carried over two keys.
    EXPECT_POINT_NEAR(Point3(0.0f, 1.0f, 0.0f), at200.GetRow(0), 1e-5f);
    // Between keys the scene interpolates.
    EXPECT_POINT_NEAR(Point3(3.0f, 1.0f, 1.5f), n->GetNodeTM(50).GetTrans(), 1e-5f);
}

TEST(SceneFileRead, FlagsColourAndControllers) {
    scene::Scene scene;
    Load(WithNodes(R"(
        {"name": "a", "selected": true, "frozen": true, "controller": "biped-body"},
        {"name": "b", "dependent": true, "hidden": true, "controller": "biped-slave",
         "wireColor": [255, 128, 1]},
        {"name": "c", "controller": "footprint"},
        {"name": "d", "controller": ["0x2005", 17]},
        {"name": "e"})"),
         scene);
    scene::Node* a = scene.FindNode("a");
    EXPECT_TRUE(a->IsSelected());
    // These flags come back as integers, so the test asks for exactly 1 or 0 instead of any value
    // that counts as true.
    EXPECT_EQ(a->IsFrozen(), 1);
    EXPECT_EQ(a->Dependent(), 0);
    EXPECT_EQ(a->GetTMController()->ClassID(), BIPBODY_CONTROL_CLASS_ID);
    scene::Node* b = scene.FindNode("b");
    EXPECT_FALSE(b->IsSelected());
    EXPECT_EQ(b->Dependent(), 1);
    EXPECT_TRUE(b->IsHidden());
    // The colour is packed with red in the lowest byte: 255 is 0xFF, 128 is 0x80 shifted by 8
    // bits, and 1 is shifted by 16, together 0x0180FF. Three different components make a swapped
    // order visible.
    EXPECT_EQ(b->GetWireColor(), 0x0180FFu);
    EXPECT_EQ(b->GetTMController()->ClassID(), BIPSLAVE_CONTROL_CLASS_ID);
    EXPECT_EQ(scene.FindNode("c")->GetTMController()->ClassID(), FOOTPRINT_CLASS_ID);
    // The two parts of a class id may be written as a hexadecimal string or as a plain number, and
    // both styles can be mixed in one pair.
    EXPECT_EQ(scene.FindNode("d")->GetTMController()->ClassID(), Class_ID(0x2005, 17));
    // A node that names no controller has none at all, instead of some default one. Code that asks
    // for the class of a controller has to check for null first.
    EXPECT_EQ(scene.FindNode("e")->GetTMController(), nullptr);
}

TEST(SceneFileRead, MeshWithSmoothingAndTextureFaces) {
    scene::Scene scene;
    Load(WithNodes(R"(
        {"name": "quad", "object": {"type": "mesh", "mesh": {
            "vertices": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
            "faces": [[0, 1, 2], [0, 2, 3]],
            "smoothing": [[1, 3], []],
            "texVertices": [[0, 0], [1, 0], [1, 1, 0.5], [0, 1]],
            "texFaces": [[0, 1, 2], [0, 2, 3]]}}})"),
         scene);
    Object* obj = scene.FindNode("quad")->EvalWorldState(0).obj;
    ASSERT_NE(obj, nullptr);
    // The class id identifies the object as a triangle object, which is what the cast on the next
    // line relies on.
    EXPECT_EQ(obj->ClassID(), Class_ID(TRIOBJ_CLASS_ID, 0));
    const Mesh& m = static_cast<TriObject*>(obj)->GetMesh();
    ASSERT_EQ(m.getNumVerts(), 4);
    EXPECT_POINT_NEAR(Point3(1.0f, 1.0f, 0.0f), m.getVert(2), 1e-5f);
    ASSERT_EQ(m.getNumFaces(), 2);
    EXPECT_EQ(m.faces[1].getVert(2), 3u);
    // Group numbers in the file start at 1 and become bits of a mask: group 1 is bit 0 and group 3
    // is bit 2, so 1 + 4 = 5. The second face's empty list gives the mask 0.
    EXPECT_EQ(m.faces[0].getSmGroup(), 0x5u);
    EXPECT_EQ(m.faces[1].getSmGroup(), 0u);
    ASSERT_EQ(m.getNumTVerts(), 4);
    // This is the one texture vertex written with three numbers, so it shows that the third
    // coordinate is kept. The others give only two.
    EXPECT_POINT_NEAR(Point3(1.0f, 1.0f, 0.5f), m.getTVert(2), 1e-5f);
    // Texture faces run parallel to the mesh faces, one for each, with indices into the texture
    // vertices: face 1 is [0, 2, 3], so its corner 1 is texture vertex 2.
    ASSERT_EQ(m.tvFace.size(), 2u);
    EXPECT_EQ(m.tvFace[1].getTVert(1), 2u);
}

// Each object type has to arrive with the class and superclass that callers use to tell objects
// apart. The mesh of "stack" is empty, and so is its Physique vertex list, because the two counts
// have to match.
TEST(SceneFileRead, ObjectKindsAndModifierStacks) {
    scene::Scene scene;
    Load(WithNodes(R"(
        {"name": "conv", "object": {"type": "convertible", "class": [100, "0xff"],
            "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "faces": [[0, 1, 2]]}}},
        {"name": "unconv", "object": {"type": "unconvertible"}},
        {"name": "prop", "object": {"type": "prop", "params": {"size": 5, "box": true}}},
        {"name": "light", "object": {"type": "other", "class": [7, 8], "superclass": "0x30"}},
        {"name": "stack", "object": {"type": "mesh",
            "mesh": {"vertices": [], "faces": []},
            "modifiers": [{"type": "other", "class": ["0x32ab", 0]}, {"type": "physique", "vertices": []}]}},
        {"name": "none", "object": null})"),
         scene);
    Object* conv = scene.FindNode("conv")->GetObjectRef();
    EXPECT_EQ(conv->ClassID(), Class_ID(100, 0xff));
    // Convertible and unconvertible objects are told apart by this question about the triangle
    // object class: the first has a mesh to give, the second has none.
    EXPECT_NE(conv->CanConvertToType(Class_ID(TRIOBJ_CLASS_ID, 0)), 0);
    Object* unconv = scene.FindNode("unconv")->GetObjectRef();
    EXPECT_EQ(unconv->SuperClassID(), static_cast<SClass_ID>(GEOMOBJECT_CLASS_ID));
    EXPECT_EQ(unconv->CanConvertToType(Class_ID(TRIOBJ_CLASS_ID, 0)), 0);
    Object* prop = scene.FindNode("prop")->GetObjectRef();
    // No prop factory is set in this test, and the object still reports the class and superclass
    // of the prop helper.
    EXPECT_EQ(prop->ClassID(), VNPROP_CLASS_ID);
    EXPECT_EQ(prop->SuperClassID(), static_cast<SClass_ID>(HELPER_CLASS_ID));
    Object* light = scene.FindNode("light")->GetObjectRef();
    EXPECT_EQ(light->ClassID(), Class_ID(7, 8));
    EXPECT_EQ(light->SuperClassID(), 0x30u);

    Object* stack = scene.FindNode("stack")->GetObjectRef();
    // An object with modifiers is reached through a derived object that wraps it. The cast below
    // is valid only for this superclass, so the test stops here on any other.
    ASSERT_EQ(stack->SuperClassID(), static_cast<SClass_ID>(GEN_DERIVOB_CLASS_ID));
    auto* derived = static_cast<IDerivedObject*>(stack);
    ASSERT_EQ(derived->NumModifiers(), 2);
    // Modifier 0 is the first one in the file's list. The mesh itself is found beneath the
    // modifiers, through the derived object's own object reference.
    EXPECT_EQ(derived->GetModifier(0)->ClassID(), Class_ID(0x32ab, 0));
    EXPECT_EQ(derived->GetModifier(1)->ClassID(), PHYSIQUE_CLASS_ID);
    EXPECT_EQ(derived->GetObjRef()->ClassID(), Class_ID(TRIOBJ_CLASS_ID, 0));
    EXPECT_EQ(scene.FindNode("none")->GetObjectRef(), nullptr);
}

// The vertex list covers the four cases in turn: one node, several weighted nodes, no assignment
// at all, and a rigid vertex that is on no node. The last two look alike in the file but must stay
// distinct.
TEST(SceneFileRead, PhysiqueVerticesNameTheirNodes) {
    scene::Scene scene;
    Load(WithNodes(R"(
        {"id": "b1", "name": "bone"},
        {"id": "b2", "name": "bone"},
        {"name": "skin", "object": {"type": "mesh",
            "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], "faces": [[0, 1, 2]]},
            "modifiers": [{"type": "physique", "vertices": [
                {"rigid": "b1"}, {"blended": [["b2", 0.75], ["b1", 0.25]]}, null, {"rigid": null}]}]}})"),
         scene);
    scene::Node* skin = scene.FindNode("skin");
    // The node's object is a derived object because the file gives it a modifier list, so the cast
    // holds and modifier 0 is the Physique one.
    auto* derived = static_cast<IDerivedObject*>(skin->GetObjectRef());
    auto* phy =
        static_cast<IPhysiqueExport*>(derived->GetModifier(0)->GetInterface(I_PHYINTERFACE));
    ASSERT_NE(phy, nullptr);
    IPhyContextExport* ctx = phy->GetContextInterface(skin);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->GetNumberVertices(), 4);
    // Both bones are called "bone", so a search by name could not tell them apart. Their position
    // under the root does, and it follows the file order.
    INode* b1 = scene.Root().Child(0);
    INode* b2 = scene.Root().Child(1);

    IPhyVertexExport* v0 = ctx->GetVertexInterface(0);
    ASSERT_NE(v0, nullptr);
    EXPECT_EQ(v0->GetVertexType(), RIGID_NON_BLENDED_TYPE);
    EXPECT_EQ(static_cast<IPhyRigidVertex*>(v0)->GetNode(), b1);
    // Every vertex interface that is obtained is handed back to its context before the context
    // itself is released at the end.
    ctx->ReleaseVertexInterface(v0);

    IPhyVertexExport* v1 = ctx->GetVertexInterface(1);
    ASSERT_NE(v1, nullptr);
    auto* blended = static_cast<IPhyBlendedRigidVertex*>(v1);
    ASSERT_EQ(blended->GetNumberNodes(), 2);
    // The influences keep the order of the file, b2 before b1. They are not sorted by node.
    EXPECT_EQ(blended->GetNode(0), b2);
    EXPECT_FLOAT_EQ(blended->GetWeight(0), 0.75f);
    EXPECT_EQ(blended->GetNode(1), b1);
    ctx->ReleaseVertexInterface(v1);

    // A null entry still counts as a vertex, which is why the number above is 4, but it has no
    // interface. There is nothing to release for it, and callers must be ready for null.
    EXPECT_EQ(ctx->GetVertexInterface(2), nullptr);
    IPhyVertexExport* v3 = ctx->GetVertexInterface(3);
    ASSERT_NE(v3, nullptr);
    // Here the vertex does exist and is rigid; it is only its node that is null.
    EXPECT_EQ(static_cast<IPhyRigidVertex*>(v3)->GetNode(), nullptr);
    ctx->ReleaseVertexInterface(v3);
    phy->ReleaseContextInterface(ctx);
}

TEST(SceneFileRead, AnimationRangeAndItsDefault) {
    scene::Scene given;
    // The text is written out in full because WithNodes has no place for an "animRange". The
    // negative start shows that a range may begin before time 0.
    Load(R"({"version": 1, "animRange": {"start": -480, "end": 14400}, "nodes": []})", given);
    EXPECT_EQ(given.GetAnimRange().Start(), -480);
    EXPECT_EQ(given.GetAnimRange().End(), 14400);
    scene::Scene defaulted;
    Load(WithNodes(""), defaulted);
    EXPECT_EQ(defaulted.GetAnimRange().Start(), scenefile::kDefaultRangeStart);
    EXPECT_EQ(defaulted.GetAnimRange().End(), scenefile::kDefaultRangeEnd);
}

// A stand-in for the module's helper: records the parameters it was made with.
class RecordingProp : public scene::PlainObject {
public:
    // Takes the class and superclass of the real prop helper, so the object looks the same to code
    // that goes by those ids.
    RecordingProp() : scene::PlainObject(VNPROP_CLASS_ID, HELPER_CLASS_ID) {}
    scenefile::PropParams params;
};

TEST(SceneFileRead, PropFactoryGetsTheParameters) {
    scene::Scene scene;
    scenefile::BuildOptions options;
    // Overwritten on each call, so after loading it points at the prop that was made last.
    RecordingProp* made = nullptr;
    int calls = 0;
    options.makeProp = [&](const scenefile::PropParams& p) -> Object* {
        ++calls;
        made = new RecordingProp();
        made->params = p;
        return made;
    };
    Load(WithNodes(R"(
        {"name": "hat", "object": {"type": "prop", "params": {"size": 7.5, "centermarker": true,
            "axistripod": true, "cross": false, "constantscreensize": true, "drawontop": true}}},
        {"name": "plain", "object": {"type": "prop"}})"),
         scene, options);
    ASSERT_EQ(calls, 2);
    // The prop made last belongs to the last node in the file, so the factory was called in file
    // order and the object it returned is the very one the node holds.
    EXPECT_EQ(scene.FindNode("plain")->GetObjectRef(), made);
    // "plain" has no "params" member, so these are the defaults: size 20 and a cross.
    EXPECT_DOUBLE_EQ(made->params.size, 20.0);
    EXPECT_TRUE(made->params.cross);
    // The cast holds because the factory above makes nothing but RecordingProp objects.
    auto* hat = static_cast<RecordingProp*>(scene.FindNode("hat")->GetObjectRef());
    EXPECT_DOUBLE_EQ(hat->params.size, 7.5);
    EXPECT_TRUE(hat->params.centermarker);
    EXPECT_TRUE(hat->params.axistripod);
    // The cross is on by default, so this false can only come from the file. The box is not
    // mentioned for "hat" and stays off.
    EXPECT_FALSE(hat->params.cross);
    EXPECT_FALSE(hat->params.box);
    EXPECT_TRUE(hat->params.constantscreensize);
    EXPECT_TRUE(hat->params.drawontop);
}

TEST(SceneFileRead, FormattedTextParsesBackToTheSameText) {
    const std::string text = WithNodes(R"(
        {"id": "root", "name": "Bip01", "controller": "biped-body", "selected": true,
         "keys": [{"time": 0, "position": [0, 0, 40]}, {"time": 4800, "rotation": {"quat": [0, 0, 0.6, 0.8]}}]},
        {"name": "m", "parent": "root", "space": "world", "transform": {"matrix": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 2, 3]]},
         "objectOffset": {"scale": [1, 1, -1]}, "wireColor": [1, 2, 3],
         "object": {"type": "mesh", "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0.25]],
             "faces": [[0, 1, 2]], "smoothing": [[2, 32]], "texVertices": [[0, 0], [1, 0], [0, 1, 1]],
             "texFaces": [[0, 1, 2]]},
             "modifiers": [{"type": "physique", "vertices": [{"rigid": "root"}, null,
                 {"blended": [["Bip01", 1]]}]}]}},
        {"name": "p", "object": {"type": "prop", "params": {"size": 3}}},
        {"name": "o", "controller": [1, 2], "object": {"type": "other", "class": [1, 2], "superclass": "helper"}},
        {"name": "c", "object": {"type": "convertible", "class": [3, 4], "mesh": {"vertices": [], "faces": []}}})");
    // The source text is laid out by hand, so it cannot be compared with the writer's output. One
    // pass brings it into the writer's own layout, and a second pass must then change nothing.
    const std::string first = scenefile::FormatSceneText(ParseSceneText(text, "a.json"));
    const std::string second = scenefile::FormatSceneText(ParseSceneText(first, "b.json"));
    EXPECT_EQ(first, second);
    EXPECT_NE(first.find("\"controller\": \"biped-body\""), std::string::npos);
    EXPECT_NE(first.find("\"smoothing\": [[2, 32]]"), std::string::npos);
    // Walks the text from one line break to the next and holds each line to 100 bytes, not
    // counting the break. A line that is too long is shown in the failure.
    for (std::size_t start = 0, end; (end = first.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 100u) << first.substr(start, end - start);
}

} // namespace

namespace {

TEST(SceneFileRead, ChainsOfAnyDepthBuildInFileOrder) {
    // 100,000 nodes, each the child of the one after it in the file: the
    // deepest node comes first, the chain's top last.
    constexpr int kDepth = 100000;
    std::string nodes;
    for (int i = 0; i < kDepth; ++i) {
        nodes += i == 0 ? "" : ",\n";
        nodes += R"({"id": "n)" + std::to_string(i) + R"(", "name": "bone")";
        // The last node of the chain gets no parent and so becomes its top. Each of the others
        // names a node that comes later in the file.
        if (i + 1 < kDepth)
            nodes += R"(, "parent": "n)" + std::to_string(i + 1) + "\"";
        nodes += "}";
    }
    // A sibling of the top after it, and one below the deepest node.
    nodes += R"(, {"name": "second top"}, {"name": "leaf", "parent": "n0"})";
    scene::Scene s;
    Load(WithNodes(nodes), s);
    const auto& top = s.Root().Children();
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[1]->Name(), "second top");
    int depth = 0;
    const scene::Node* n = top[0];
    while (!n->Children().empty()) {
        n = n->Children().front();
        ++depth;
    }
    // From the top it takes 99,999 steps to reach n0 and one more to reach the leaf, which makes
    // 100,000.
    EXPECT_EQ(depth, kDepth); // the chain and the leaf below it
    EXPECT_EQ(n->Name(), "leaf");
    // Handles follow the file: the deepest chain node was made first.
    EXPECT_LT(n->Parent()->Handle(), top[0]->Handle());
}

TEST(SceneFileRead, KeysMayScaleToNothingButTransformsMayNot) {
    const std::string keyed =
        WithNodes(R"({"name": "a", "keys": [{"time": 0}, {"time": 160, "scale": [0, 1, 0]}]})");
    const SceneDesc desc = ParseSceneText(keyed, "k.json");
    // Key 0 gives nothing but its time, which is allowed. Key 1 has two zero scale factors, which
    // must be kept exactly as they are.
    ASSERT_EQ(desc.nodes[0].keys.size(), 2u);
    EXPECT_EQ(*desc.nodes[0].keys[1].trs.scale, (scenefile::Vec3{0, 1, 0}));
    // Written and read again, the same.
    EXPECT_EQ(scenefile::FormatSceneText(ParseSceneText(scenefile::FormatSceneText(desc), "w")),
              scenefile::FormatSceneText(desc));
    // The same scale rule holds for both members, and one zero among the three factors is enough
    // for the text to be refused.
    for (const char* member : {"transform", "objectOffset"}) {
        SCOPED_TRACE(member);
        const std::string text =
            WithNodes(std::string(R"({"name": "a", ")") + member + R"(": {"scale": [1, 0, 1]}})");
        EXPECT_THROW(ParseSceneText(text, "t.json"), scenefile::SceneFileError);
    }
}

TEST(SceneFileRead, NamesAreBytesAndComeBackTheSame) {
    const struct {
        const char* label;
        std::string name;
        const char* written; // how the name stands in the file, quotes included
    } cases[] = {
        {"ASCII", "Bip01 Spine", "\"Bip01 Spine\""},
        {"UTF-8 as it is",
         "Kn\xc3\xb6"
         "chel \xe6\x89\x8b \xf0\x9f\xa6\xb4",
         "\"Kn\xc3\xb6"
         "chel \xe6\x89\x8b \xf0\x9f\xa6\xb4\""},
        {"Latin-1 byte",
         "Kn\xf6"
         "chel",
         "\"Kn\\udcf6chel\""},
        {"truncated sequence", "a\xe6\x89", "\"a\\udce6\\udc89\""},
        {"encoded surrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
        {"overlong slash", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
        {"escape-like text", "\\udcff \"q\" \x01", "\"\\\\udcff \\\"q\\\" \\u0001\""},
    };
    SceneDesc desc;
    // Each case adds two nodes: the one with the name at an even index and, right after it, a
    // child that refers to it by that name. The names must differ from each other for the
    // references to be unique.
    for (const auto& c : cases) {
        scenefile::NodeDesc n;
        n.name = c.name;
        desc.nodes.push_back(n);
        scenefile::NodeDesc child;
        child.name = "child";
        child.parent = scenefile::NodeRef{c.name, -1};
        desc.nodes.push_back(child);
    }
    const std::string text = scenefile::FormatSceneText(desc);
    // The text is UTF-8 (nlohmann's writer refuses anything else).
    EXPECT_NO_THROW(nlohmann::json(text).dump());
    const SceneDesc back = ParseSceneText(text, "names.json");
    ASSERT_EQ(back.nodes.size(), desc.nodes.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_NE(text.find(std::string("\"name\": ") + cases[i].written), std::string::npos)
            << text;
        EXPECT_EQ(back.nodes[2 * i].name, cases[i].name);
        EXPECT_EQ(back.nodes[2 * i + 1].parent->text, cases[i].name);
        // The references were written with the index -1, unresolved. Parsing has to find the node
        // from the decoded bytes, so for case 3 the child at index 7 points to node 6.
        EXPECT_EQ(back.nodes[2 * i + 1].parent->index, static_cast<int>(2 * i));
    }
    EXPECT_EQ(scenefile::FormatSceneText(back), text);
}

TEST(SceneFileRead, ByteEscapesInReportsWrittenByNlohmann) {
    // The name holds a lone byte that is not UTF-8 and also a genuine U+FDD0 character. The two
    // must not be confused when bytes are marked and unmarked.
    const std::string name = "M\xf6we \xef\xb7\x90 x";
    nlohmann::ordered_json j;
    // The nlohmann writer throws on invalid UTF-8, so the bytes are marked before the name goes
    // in, and the marks are turned into escapes in the finished text.
    j["node"] = scenefile::MarkBytes(name);
    const std::string text = scenefile::UnmarkJson(j.dump());
    EXPECT_EQ(text, "{\"node\":\"M\\udcf6we \xef\xb7\x90 x\"}");
    std::string decoded;
    // Cuts out the string without its quotes: the opening {"node":" takes 9 characters and the
    // closing "} another 2, hence the 11.
    ASSERT_TRUE(scenefile::DecodeJsonString(text.substr(9, text.size() - 11), decoded));
    EXPECT_EQ(decoded, name);
    // And read back with nlohmann, the same bytes, the name's own U+FDD0 too.
    const auto back = nlohmann::ordered_json::parse(scenefile::MarkByteEscapes(text));
    EXPECT_EQ(scenefile::UnmarkBytes(back["node"].get<std::string>()), name);
    const auto escaped = nlohmann::ordered_json::parse(
        scenefile::MarkByteEscapes(R"({"a": "\ufdd0\ud83d\udcff\udcff"})"));
    EXPECT_EQ(scenefile::UnmarkBytes(escaped["a"].get<std::string>()),
              "\xef\xb7\x90\xf0\x9f\x93\xbf\xff");
}

} // namespace
