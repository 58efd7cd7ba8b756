// CheckWritable refuses what the text of a description would fail to read
// as, with the reader's pointer and message, and accepts the rest: each case
// is checked against the expected outcome and against writing the text and
// reading it back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "support/WritableCheck.h"

namespace {

using namespace scenefile;
using testsupport::ByCheck;
using testsupport::ByRoundTrip;
using testsupport::WriteOutcome;

// JSON has no way to write NaN or infinity. In the outcomes expected below such a value is
// reported as a null found in place of a number.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Sets all three parts and leaves the matrix unset. The cases that need a matrix add it
// afterwards.
TransformDesc Trs(Vec3 position, RotationDesc rotation, Vec3 scale) {
    TransformDesc t;
    t.position = position;
    t.rotation = rotation;
    t.scale = scale;
    return t;
}

// The index -1 marks a reference that has not been resolved yet; the text may be the id or the
// name of a node.
NodeRef Ref(const std::string& text) {
    return NodeRef{text, -1};
}

// Nodes: 0 "Body" (a skinned mesh), 1 "Hip" and 2 "Spine" (bones with keys),
// 3 "Prop" (a prop helper with an object offset), 4 "Thing" (an object of
// type "other"), 5 "Box" (unconvertible), 6 "Shape" (convertible).
SceneDesc Character() {
    // Every case starts from this description, so it must be accepted as it stands. The cases
    // address nodes, keys and vertices by index and expect pointers with those numbers, so an
    // insertion in the middle would shift them: add new nodes at the end.
    SceneDesc d;
    d.rangeStart = 0;
    d.rangeEnd = 3200;

    NodeDesc body;
    body.id = "body";
    body.name = "Body";
    body.transform = Trs({{0, 0, 1}}, RotationDesc::Quat(0, 0, 0, 1), {{1, 1, 1}});
    body.object.kind = ObjectDesc::Kind::Mesh;
    MeshDesc& m = body.object.mesh;
    // Four vertices and two faces. The lists below have to agree with these counts: one smoothing
    // mask and one texture face for each face, and one Physique vertex for each vertex.
    m.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0.25}}};
    m.faces = {{{0, 1, 2}}, {{0, 2, 3}}};
    // These are bit masks, not group numbers: 1 is group 1 alone, and 3 is groups 1 and 2.
    m.smoothing = {1u, 3u};
    m.texVertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0.5}}, {{0, 1, 0}}};
    m.texFaces = {{{0, 1, 2}}, {{0, 2, 3}}};
    ModifierDesc physique;
    physique.kind = ModifierDesc::Kind::Physique;
    // Vertex 2 is never touched again and keeps its default kind. It is the vertex of no kind that
    // a later case uses to show that its reference is not written.
    physique.vertices.resize(4);
    physique.vertices[0].kind = PhysiqueVertexDesc::Kind::Rigid;
    physique.vertices[0].rigid = Ref("Hip");
    physique.vertices[1].kind = PhysiqueVertexDesc::Kind::Blended;
    // "Hip" is a name and "spine" is an id, so both ways of finding a node are used here.
    physique.vertices[1].blended = {{Ref("Hip"), 0.25}, {Ref("spine"), 0.75}};
    physique.vertices[3].kind = PhysiqueVertexDesc::Kind::Rigid; // on no node
    body.object.modifiers = std::vector<ModifierDesc>{physique};
    d.nodes.push_back(body);

    NodeDesc hip;
    hip.name = "Hip";
    hip.controller = ControllerDesc{ControllerDesc::Kind::BipedBody, {}};
    hip.transform = Trs({{0, 0, 10}}, RotationDesc::Quat(0, 0, 0.5, 0.8660254), {{1, 1, 1}});
    // The key times are 0, 160 and 320. They must increase strictly, and the case with keys out of
    // order sets the last one to 160 to break that.
    for (int k = 0; k < 3; ++k) {
        KeyDesc key;
        key.time = k * 160;
        // For k = 1 and 2 these quaternions are slightly longer than 1, and the description is
        // still accepted. It is only a length of about zero that is refused.
        key.trs = Trs({{0.1 * k, 0, 10}}, RotationDesc::Quat(0, 0.1 * k, 0, 1), {{1, 1, 1}});
        hip.keys.push_back(key);
    }
    d.nodes.push_back(hip);

    NodeDesc spine;
    spine.id = "spine";
    spine.name = "Spine";
    spine.parent = Ref("Hip");
    spine.controller = ControllerDesc{ControllerDesc::Kind::BipedSlave, {}};
    spine.transform = Trs({{0, 0, 5}}, RotationDesc::AxisAngle(0, 0, 1, 30), {{1, 2, 1}});
    KeyDesc euler;
    euler.time = 0;
    // Only the rotation is set, so this key leaves out its position and scale. Euler angles use
    // three of the four values, and a later case puts NaN into the fourth.
    euler.trs.rotation = RotationDesc::Euler(10, 20, 30);
    spine.keys.push_back(euler);
    d.nodes.push_back(spine);

    NodeDesc prop;
    prop.name = "Prop";
    prop.parent = Ref("spine");
    prop.wireColor = std::array<int, 3>{{255, 0, 128}};
    prop.selected = true;
    // An offset given as a matrix, without the three separate parts. Its third row (0, 0, 2) is
    // independent of the first two; a later case replaces it with (0, 2, 0), a multiple of the
    // first row, which makes the matrix singular.
    prop.objectOffset = TransformDesc();
    prop.objectOffset->matrix =
        std::array<Vec3, 4>{{{{0, 1, 0}}, {{-1, 0, 0}}, {{0, 0, 2}}, {{1, 2, 3}}}};
    prop.object.kind = ObjectDesc::Kind::Prop;
    prop.object.params.size = 5;
    d.nodes.push_back(prop);

    NodeDesc thing;
    thing.name = "Thing";
    thing.object.kind = ObjectDesc::Kind::Other;
    // An object of type "other" cannot do without a class id, while mesh objects and prop helpers
    // must not have one. Both rules have a case in the table.
    thing.object.classId = ClassIdDesc{0x1234, 0xabcd};
    thing.object.superclass = HELPER_CLASS_ID;
    d.nodes.push_back(thing);

    NodeDesc box;
    box.name = "Box";
    box.hidden = true;
    box.object.kind = ObjectDesc::Kind::Unconvertible;
    box.object.classId = ClassIdDesc{7, 8};
    box.object.modifiers =
        std::vector<ModifierDesc>{ModifierDesc{ModifierDesc::Kind::Other, {9, 10}, {}}};
    d.nodes.push_back(box);

    NodeDesc shape;
    shape.name = "Shape";
    shape.space = scene::Space::World;
    shape.object.kind = ObjectDesc::Kind::Convertible;
    // Three vertices allow the indices 0 to 2, so the index 3 in a later case is the first one out
    // of range.
    shape.object.mesh.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    shape.object.mesh.faces = {{{0, 1, 2}}};
    d.nodes.push_back(shape);
    return d;
}

// One change to the description and what must come of it. The expected outcome is the same for the
// direct check and for writing and reading back, so each case states it once.
struct Case {
    const char* name;
    // Changes a fresh description in place. The functions capture nothing and use only their
    // argument and the constants of this file, so the cases do not depend on each other.
    std::function<void(SceneDesc&)> change;
    WriteOutcome expected;
};

// GoogleTest finds this operator when it prints a parameter, so a failure shows the name of the
// case instead of the raw bytes of the structure.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

// The pointer is the JSON pointer of the offending member. Pointer and message are compared in
// full, so a reworded message has to be changed here as well.
WriteOutcome Refused(const char* pointer, const std::string& message) {
    return {true, pointer, message};
}

const WriteOutcome kAccepted{};
// These constants are used to initialise the table below. Objects at namespace scope in one file
// are initialised from top to bottom, so they have to stay above it.
const std::string kNull = "expected a number, found null";
const std::string kTooLarge = "the number is too large for a 32-bit float";

// Cases with two faults pin down which one is reported first, since the check has to agree with
// the order in which the reader meets them. Cases described as left out by the text show the
// reverse: a bad value is accepted when the writer does not write it.
const Case kCases[] = {
    {"the unchanged description", [](SceneDesc&) {}, kAccepted},
    {"NaN in a position", [](SceneDesc& d) { (*d.nodes[1].transform->position)[0] = kNaN; },
     Refused("/nodes/1/transform/position/0", kNull)},
    {"infinity in a key's scale", [](SceneDesc& d) { (*d.nodes[1].keys[1].trs.scale)[2] = kInf; },
     Refused("/nodes/1/keys/1/scale/2", kNull)},
    {"minus infinity in a vertex",
     [](SceneDesc& d) { d.nodes[0].object.mesh.vertices[3][1] = -kInf; },
     Refused("/nodes/0/object/mesh/vertices/3/1", kNull)},
    {"3.5e38 as a texture w",
     [](SceneDesc& d) { d.nodes[0].object.mesh.texVertices[2][2] = 3.5e38; },
     Refused("/nodes/0/object/mesh/texVertices/2/2", kTooLarge)},
    {"-3.5e38 in a quaternion",
     [](SceneDesc& d) { d.nodes[1].keys[2].trs.rotation->values[3] = -3.5e38; },
     Refused("/nodes/1/keys/2/rotation/quat/3", kTooLarge)},
    {"the largest float",
     [](SceneDesc& d) { (*d.nodes[1].transform->position)[2] = static_cast<double>(FLT_MAX); },
     kAccepted},
    {"the next double past the largest float",
     [](SceneDesc& d) {
         (*d.nodes[1].transform->position)[2] = std::nextafter(static_cast<double>(FLT_MAX), kInf);
     },
     Refused("/nodes/1/transform/position/2", kTooLarge)},
    {"the smallest double", [](SceneDesc& d) { d.nodes[0].object.mesh.vertices[0][0] = 5e-324; },
     kAccepted},
    {"a colour component of 256", [](SceneDesc& d) { (*d.nodes[3].wireColor)[1] = 256; },
     Refused("/nodes/3/wireColor/1",
             "the value 256 is out of range: expected a colour component from 0 to 255")},
    {"the smallest int as a colour component",
     [](SceneDesc& d) { (*d.nodes[3].wireColor)[0] = std::numeric_limits<int>::min(); },
     Refused("/nodes/3/wireColor/0", "the value -2147483648 is out of range: expected a colour "
                                     "component from 0 to 255")},
    {"a zero quaternion",
     [](SceneDesc& d) { d.nodes[1].transform->rotation = RotationDesc::Quat(0, 0, 0, 0); },
     Refused("/nodes/1/transform/rotation/quat", "the quaternion has zero length")},
    {"a quaternion of length 2e-7",
     [](SceneDesc& d) {
         // The length is the square root of 4 * 1e-14, which is 2e-7. It is not exactly zero, but
         // it counts as zero, so the test is against a small threshold.
         d.nodes[1].keys[0].trs.rotation = RotationDesc::Quat(1e-7, 1e-7, 1e-7, 1e-7);
     },
     Refused("/nodes/1/keys/0/rotation/quat", "the quaternion has zero length")},
    {"a zero axis",
     [](SceneDesc& d) { d.nodes[2].transform->rotation = RotationDesc::AxisAngle(0, 0, 0, 45); },
     Refused("/nodes/2/transform/rotation/axis", "the rotation axis has zero length")},
    {"a zero axis and NaN degrees: the degrees come first",
     [](SceneDesc& d) { d.nodes[2].transform->rotation = RotationDesc::AxisAngle(0, 0, 0, kNaN); },
     Refused("/nodes/2/transform/rotation/degrees", kNull)},
    {"NaN in the unused fourth value of Euler angles",
     [](SceneDesc& d) { d.nodes[2].keys[0].trs.rotation->values[3] = kNaN; }, kAccepted},
    {"a zero scale factor", [](SceneDesc& d) { (*d.nodes[2].transform->scale)[1] = 0.0; },
     Refused("/nodes/2/transform/scale/1", "a scale factor must not be zero")},
    {"minus zero as a scale factor", [](SceneDesc& d) { (*d.nodes[2].transform->scale)[2] = -0.0; },
     Refused("/nodes/2/transform/scale/2", "a scale factor must not be zero")},
    {"a zero scale factor and NaN after it: the NaN comes first",
     [](SceneDesc& d) {
         (*d.nodes[2].transform->scale)[0] = 0.0;
         (*d.nodes[2].transform->scale)[2] = kNaN;
     },
     Refused("/nodes/2/transform/scale/2", kNull)},
    {"a zero scale factor in a key", [](SceneDesc& d) { (*d.nodes[1].keys[1].trs.scale)[0] = 0.0; },
     kAccepted},
    {"a zero scale factor in an object offset",
     [](SceneDesc& d) {
         // An object offset follows the same rule as a node's transform: a zero factor is refused,
         // although a key may have one.
         d.nodes[0].objectOffset = Trs({{0, 0, 0}}, RotationDesc{}, {{1, 0, 1}});
     },
     Refused("/nodes/0/objectOffset/scale/1", "a scale factor must not be zero")},
    {"a singular matrix",
     [](SceneDesc& d) {
         (*d.nodes[3].objectOffset->matrix)[2] = {{0, 2, 0}};
     },
     Refused("/nodes/3/objectOffset/matrix",
             "the matrix is singular: its first three rows do not span space")},
    {"a matrix with NaN and a singular one: the NaN comes first",
     [](SceneDesc& d) {
         (*d.nodes[3].objectOffset->matrix)[2] = {{0, 0, 0}};
         (*d.nodes[3].objectOffset->matrix)[3][0] = kNaN;
     },
     Refused("/nodes/3/objectOffset/matrix/3/0", kNull)},
    {"a matrix as a node's transform, with a position the text leaves out",
     [](SceneDesc& d) {
         // The NaN and the zero scale would both be refused on their own. Once a matrix is set,
         // the text holds the matrix in place of the three parts, so neither of them is written.
         d.nodes[6].transform = Trs({{kNaN, 0, 0}}, RotationDesc{}, {{0, 0, 0}});
         d.nodes[6].transform->matrix =
             std::array<Vec3, 4>{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}, {{0, 0, 0}}}};
     },
     kAccepted},
    {"a matrix in a key",
     [](SceneDesc& d) {
         // A key has no "matrix" member at all, so the refusal is for the member itself and the
         // NaN inside it is not what gets reported.
         d.nodes[1].keys[0].trs.matrix =
             std::array<Vec3, 4>{{{{kNaN, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}, {{0, 0, 0}}}};
     },
     Refused(
         "/nodes/1/keys/0/matrix",
         "unknown member \"matrix\" in a key; expected one of: time, position, rotation, scale")},
    {"a node with keys and a matrix",
     [](SceneDesc& d) {
         // Starts from an empty transform so that the matrix is the only thing in it. This node
         // has keys already, and the two together are the fault.
         d.nodes[1].transform = TransformDesc();
         d.nodes[1].transform->matrix =
             std::array<Vec3, 4>{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}, {{0, 0, 0}}}};
     },
     Refused("/nodes/1/transform/matrix", "a node with keys gives its transform as position, "
                                          "rotation and scale, not as a matrix")},
    {"keys and a matrix on a node whose mesh has NaN: the mesh comes first",
     [](SceneDesc& d) {
         // The keys come from "Hip", and the matrix set next would clash with them. The expected
         // outcome is nevertheless the NaN in the mesh, so the clash is judged later than the
         // numbers of the node's object.
         d.nodes[0].keys = d.nodes[1].keys;
         d.nodes[0].transform->matrix =
             std::array<Vec3, 4>{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}, {{0, 0, 0}}}};
         d.nodes[0].object.mesh.vertices[1][2] = kNaN;
     },
     Refused("/nodes/0/object/mesh/vertices/1/2", kNull)},
    {"a negative weight",
     [](SceneDesc& d) { (*d.nodes[0].object.modifiers)[0].vertices[1].blended[1].second = -0.5; },
     Refused("/nodes/0/object/modifiers/0/vertices/1/blended/1/1",
             "a weight must not be negative")},
    {"a weight of minus zero",
     [](SceneDesc& d) { (*d.nodes[0].object.modifiers)[0].vertices[1].blended[0].second = -0.0; },
     kAccepted},
    {"a NaN weight",
     [](SceneDesc& d) { (*d.nodes[0].object.modifiers)[0].vertices[1].blended[0].second = kNaN; },
     Refused("/nodes/0/object/modifiers/0/vertices/1/blended/0/1", kNull)},
    {"a negative weight on a rigid vertex, which the text leaves out",
     [](SceneDesc& d) {
         (*d.nodes[0].object.modifiers)[0].vertices[0].blended = {{Ref("nobody"), -1.0}};
     },
     kAccepted},
    {"a prop size of 1e31", [](SceneDesc& d) { d.nodes[3].object.params.size = 1e31; },
     Refused("/nodes/3/object/params/size", "the size must lie between 0 and 1e30")},
    {"a negative prop size", [](SceneDesc& d) { d.nodes[3].object.params.size = -1; },
     Refused("/nodes/3/object/params/size", "the size must lie between 0 and 1e30")},
    {"a NaN prop size", [](SceneDesc& d) { d.nodes[3].object.params.size = kNaN; },
     Refused("/nodes/3/object/params/size", kNull)},
    {"a class id on a mesh object",
     [](SceneDesc& d) {
         // The numbers do not matter: a mesh object has a fixed class, and giving any class id is
         // refused as an unknown member.
         d.nodes[0].object.classId = ClassIdDesc{1, 2};
     },
     Refused("/nodes/0/object/class",
             "unknown member \"class\" in a mesh object; expected one of: type, mesh, modifiers")},
    {"a class id on a prop helper",
     [](SceneDesc& d) {
         d.nodes[3].object.classId = ClassIdDesc{1, 2};
     },
     Refused(
         "/nodes/3/object/class",
         "unknown member \"class\" in a prop helper; expected one of: type, params, modifiers")},
    {"an object of type other without a class id",
     [](SceneDesc& d) { d.nodes[4].object.classId.reset(); },
     Refused("/nodes/4/object", "an object of type \"other\" needs the member \"class\"")},
    {"smoothing groups for three faces of two",
     [](SceneDesc& d) { d.nodes[0].object.mesh.smoothing.push_back(4u); },
     Refused("/nodes/0/object/mesh/smoothing",
             "smoothing groups are given for 3 faces, but the mesh has 2 faces")},
    {"smoothing groups for one face of two and NaN in a texture vertex: the NaN comes first",
     [](SceneDesc& d) {
         // Leaves one smoothing mask for two faces, a fault of counts. The NaN set next is a fault
         // of a single number and is reported first, so counts are compared after the numbers have
         // been read.
         d.nodes[0].object.mesh.smoothing.pop_back();
         d.nodes[0].object.mesh.texVertices[3][0] = kNaN;
     },
     Refused("/nodes/0/object/mesh/texVertices/3/0", kNull)},
    {"texture faces without texture vertices, which the text leaves out",
     [](SceneDesc& d) { d.nodes[0].object.mesh.texVertices.clear(); }, kAccepted},
    {"one texture face less than faces",
     [](SceneDesc& d) { d.nodes[0].object.mesh.texFaces.pop_back(); },
     Refused("/nodes/0/object/mesh/texFaces",
             "the mesh has 1 texture face but 2 faces; with "
             "texture vertices every face needs one texture face")},
    {"a vertex index out of range", [](SceneDesc& d) { d.nodes[6].object.mesh.faces[0][2] = 3; },
     Refused("/nodes/6/object/mesh/faces/0/2",
             "vertex index 3 is out of range: the mesh has 3 vertices (indices 0 to 2)")},
    {"one Physique vertex less than mesh vertices",
     [](SceneDesc& d) { (*d.nodes[0].object.modifiers)[0].vertices.pop_back(); },
     Refused("/nodes/0/object/modifiers/0/vertices",
             "the Physique modifier has 3 vertices, but the mesh has 4 vertices")},
    {"a rigid vertex on an unknown node",
     [](SceneDesc& d) { (*d.nodes[0].object.modifiers)[0].vertices[0].rigid = Ref("nobody"); },
     Refused("/nodes/0/object/modifiers/0/vertices/0/rigid",
             "no node has the id or the name \"nobody\"")},
    {"an unknown node on a vertex of no kind, which the text leaves out",
     [](SceneDesc& d) { (*d.nodes[0].object.modifiers)[0].vertices[2].rigid = Ref("nobody"); },
     kAccepted},
    {"an unknown influence on a rigid vertex, which the text leaves out",
     [](SceneDesc& d) {
         (*d.nodes[0].object.modifiers)[0].vertices[3].blended = {{Ref("nobody"), 1.0}};
     },
     kAccepted},
    {"modifiers of an object of no kind, which the text leaves out",
     [](SceneDesc& d) {
         // The modifiers copied here include a Physique one with four vertices, while this node
         // has no mesh. They do no harm, because an object of no kind is written without its
         // modifiers.
         d.nodes[4].object.kind = ObjectDesc::Kind::None;
         d.nodes[4].object.modifiers = d.nodes[0].object.modifiers;
     },
     kAccepted},
    {"an unknown parent", [](SceneDesc& d) { d.nodes[2].parent = Ref("Pelvis"); },
     Refused("/nodes/2/parent", "no node has the id or the name \"Pelvis\"")},
    {"a node that is its own grandparent", [](SceneDesc& d) { d.nodes[1].parent = Ref("Spine"); },
     Refused("/nodes/1/parent", "the node is its own ancestor: \"Hip\" -> \"Spine\" -> \"Hip\"")},
    {"an id given twice", [](SceneDesc& d) { d.nodes[3].id = "body"; },
     Refused("/nodes/3/id", "the id \"body\" is already the id of node /nodes/0")},
    {"keys out of order", [](SceneDesc& d) { d.nodes[1].keys[2].time = 160; },
     Refused("/nodes/1/keys/2/time", "key times must increase: time 160 follows time 160")},
    {"a range that ends before it starts", [](SceneDesc& d) { d.rangeEnd = -1; },
     Refused("/animRange/end", "the animation range ends at -1, before its start 0")},
    {"names of bytes that are not UTF-8, and references to them",
     [](SceneDesc& d) {
         // Mixes two bytes that are not UTF-8, a quote, a control character and an encoded
         // surrogate, so that each kind of escaping is needed in one name.
         d.nodes[1].name = "\xff\xfe\"\x01\xed\xb0\x80";
         // This node has no id and is found by its name alone, so each reference to it has to
         // change along with it: the parent here and the two Physique influences below.
         d.nodes[2].parent = Ref(d.nodes[1].name);
         (*d.nodes[0].object.modifiers)[0].vertices[0].rigid = Ref(d.nodes[1].name);
         (*d.nodes[0].object.modifiers)[0].vertices[1].blended[0].first = Ref(d.nodes[1].name);
     },
     kAccepted},
    {"a fault in an early node and one in a later node: the early one comes first",
     [](SceneDesc& d) {
         (*d.nodes[3].wireColor)[0] = -1;
         // Set after the fault in node 3, but reported before it: what counts is the order of the
         // nodes in the description, not the order of the changes.
         d.nodes[1].keys[0].trs.rotation = RotationDesc::Quat(0, 0, 0, 0);
     },
     Refused("/nodes/1/keys/0/rotation/quat", "the quaternion has zero length")},
    {"a zero quaternion and NaN in the scale: the rotation comes first",
     [](SceneDesc& d) {
         // Within a transform the rotation is dealt with before the scale, so its fault wins even
         // over a value that is not a number.
         d.nodes[1].transform->rotation = RotationDesc::Quat(0, 0, 0, 0);
         (*d.nodes[1].transform->scale)[0] = kNaN;
     },
     Refused("/nodes/1/transform/rotation/quat", "the quaternion has zero length")},
    {"a fault of a single value before a fault of the whole description",
     [](SceneDesc& d) {
         // The unknown parent is on the earlier node, yet the number in node 6 is reported.
         // References are checked only after the values of all nodes have been read.
         d.nodes[1].parent = Ref("Pelvis");
         d.nodes[6].object.mesh.vertices[0][0] = 1e39;
     },
     Refused("/nodes/6/object/mesh/vertices/0/0", kTooLarge)},
};

// The fixture has no state of its own; it only carries one entry of the table into the test.
class WritableCase : public ::testing::TestWithParam<Case> {};

TEST_P(WritableCase, RefusesAsTheTextReadBackDoes) {
    // Built anew for each case, so no change reaches the next one.
    SceneDesc desc = Character();
    GetParam().change(desc);
    // The round trip comes first because it shows what the reader really does. If it disagrees
    // with the table, the expectation is wrong; if only the check disagrees, the check has drifted
    // from the reader.
    EXPECT_EQ(ByRoundTrip(desc), GetParam().expected);
    EXPECT_EQ(ByCheck(desc), GetParam().expected);
    // For a reader of texts shorter than the description's could be: the
    // text is written and read back, with the same outcome.
    EXPECT_EQ(ByCheck(desc, 1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(SceneFileWritable, WritableCase, ::testing::ValuesIn(kCases));

TEST(SceneFileWritable, ErrorNamesTheFileWithoutAPlaceInText) {
    SceneDesc desc = Character();
    (*desc.nodes[1].transform->position)[0] = kNaN;
    try {
        CheckWritable(desc, "walk.glb");
        // Reached only if the check returns without throwing. FAIL records the failure and returns
        // from the test, so the handler below cannot swallow it.
        FAIL() << "accepted";
    } catch (const SceneFileError& e) {
        EXPECT_EQ(e.File(), "walk.glb");
        EXPECT_EQ(e.Line(), 0);
        EXPECT_STREQ(e.what(), "walk.glb: error at /nodes/1/transform/position/0: expected a "
                               "number, found null");
    }
}

TEST(SceneFileWritable, ResolvesReferencesAsCheckSceneDoes) {
    // 0 selects the ordinary call. With a limit of 1 byte the check takes the path through the
    // written text, and the resolved indices must reach the caller's description on that path too.
    for (const std::size_t largestText : {std::size_t{0}, std::size_t{1}}) {
        SceneDesc desc = Character();
        if (largestText == 0)
            CheckWritable(desc, "scene.json");
        else
            detail::CheckWritableWithin(desc, "scene.json", largestText);
        // The parent "spine" is the id of node 2. Character leaves its references at -1, so the 2
        // can only have been filled in by the check.
        EXPECT_EQ(desc.nodes[3].parent->index, 2);
        EXPECT_EQ((*desc.nodes[0].object.modifiers)[0].vertices[1].blended[1].first.index, 2);
    }
}

// The bound on the text's length holds where every line is as long as it
// gets: the deepest values, the longest numbers and names of bytes that are
// all escaped.
TEST(SceneFileWritable, TextBoundHoldsForTheLongestLines) {
    SceneDesc desc = Character();
    // The sign, 17 significant digits, the point and a three-digit negative exponent take 24
    // characters, as long as a double gets in its shortest exact form.
    const double longest = -2.2250738585072014e-308;
    for (NodeDesc& n : desc.nodes) {
        // Each of these bytes grows to an escape of six characters, so a name of 40 bytes takes
        // 240 in the text. All nodes now share one id, which the reader would refuse, but here the
        // text is only written and measured.
        n.name = std::string(40, '\x01');
        n.id = std::string(40, '\xff');
        for (KeyDesc& k : n.keys)
            k.trs =
                Trs({{longest, longest, longest}}, RotationDesc::Quat(longest, longest, 1, longest),
                    {{longest, longest, longest}});
    }
    for (Vec3& v : desc.nodes[0].object.mesh.vertices)
        v = {{longest, longest, longest}};
    // With every bit set, the mask is written as the full list of groups from 1 to 32.
    for (std::uint32_t& mask : desc.nodes[0].object.mesh.smoothing)
        mask = 0xFFFFFFFFu;
    auto& blended = (*desc.nodes[0].object.modifiers)[0].vertices[1].blended;
    for (auto& b : blended) {
        // A quote doubles in length when it is escaped. The references no longer name any node,
        // which does not matter for writing.
        b.first.text = std::string(30, '"');
        b.second = 1.2345678901234567e-300;
    }
    const std::string text = FormatSceneText(desc);
    // The bound decides whether the text could be too long for the reader, so it must never be
    // below the real length. The second line keeps it from being so generous that it says nothing.
    EXPECT_GE(detail::SceneTextBound(desc), text.size());
    EXPECT_LT(detail::SceneTextBound(desc), 40 * text.size());
}

// Random changes of the description: the check and the text read back agree
// on every one, and the changes reach both outcomes and many refusals.
TEST(SceneFileWritable, AgreesWithTheTextReadBackOnRandomChanges) {
    // The fixed seed gives the same sequence of changes on each run, so a failure can be repeated.
    testsupport::Mutator mutator(20270104);
    std::map<std::string, int> messages;
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        // Each round starts from the unchanged description, so changes do not pile up over the
        // rounds, while the mutator carries on with its sequence.
        SceneDesc desc = Character();
        mutator.Mutate(desc);
        std::size_t size = 0;
        const WriteOutcome expected = ByRoundTrip(desc, &size);
        // Stops at the first disagreement and prints the round and the change that led to it,
        // which is what is needed to turn it into a case of the table.
        ASSERT_EQ(ByCheck(desc), expected) << "change " << i << ": " << mutator.Describe();
        ASSERT_GE(scenefile::detail::SceneTextBound(desc), size) << mutator.Describe();
        if (expected.refused)
            ++messages[expected.message.substr(0, 24)];
        else
            ++accepted;
    }
    // Guards the test itself: if nearly all changes were refused, or for only a few reasons, the
    // agreement above would prove little. More than 400 of the 4000 rounds must be accepted, and
    // at least 20 kinds of refusal must occur.
    EXPECT_GT(accepted, 400);
    EXPECT_GE(messages.size(), 20u);
}

} // namespace
