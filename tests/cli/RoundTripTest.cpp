// Round trip: a scene written as a scene file, exported by the program
// through the module, read back by the independent reader, and compared with
// what the scene holds: positions in file axes (in the bind pose), normals,
// texture coordinates, weights, the bones' rest transforms and the prop
// points. The expected values are worked out here, in double precision, from
// the scene description alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Run.h"
#include "read/Animation.h"
#include "read/Model.h"
#include "scenefile/SceneFile.h"
#include "support/Near.h"
#include "support/Rotation.h"

namespace {

using clitest::Scratch;
using clitest::Shown;
using clitest::Vgfexp;
using scenefile::NodeDesc;
using scenefile::RotationDesc;
using scenefile::SceneDesc;

// Written out because standard C++ before C++20 has no constant for it.
constexpr double kPi = 3.14159265358979323846;

// The zero defaults matter: Evaluate leaves a node without a position at the origin, and the sums
// of normals start from here.
struct V {
    double x = 0, y = 0, z = 0;
};
V operator+(V a, V b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V operator-(V a, V b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V Cross(V a, V b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The length must not be zero, as nothing here catches a division by it. The scene's faces all
// have an area and its axes a direction.
V Unit(V a) {
    const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / l, a.y / l, a.z / l};
}
// Host axes to file axes: y and z exchanged.
V Swap(V a) {
    // The exchange is its own inverse, but it is a mirroring: it turns a right-handed system into
    // a left-handed one. Rotations therefore need more than this exchange; see FileQuat.
    return {a.x, a.z, a.y};
}
V ToV(const scenefile::Vec3& v) {
    return {v[0], v[1], v[2]};
}

// A Hamilton quaternion.
struct Q {
    // The default is no rotation, which Evaluate uses for nodes that give none.
    double w = 1, x = 0, y = 0, z = 0;
};
// In a * b the rotation b acts first, then a, the same order as for the matrices below. A child's
// world rotation is thus parent * local.
Q operator*(Q a, Q b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
Q AxisAngle(V axis, double degrees) {
    const V n = Unit(axis);
    // A quaternion holds half the angle, hence 360 and not 180: 90 degrees gives pi / 4.
    const double h = degrees * kPi / 360.0;
    return {std::cos(h), n.x * std::sin(h), n.y * std::sin(h), n.z * std::sin(h)};
}
// The usual quaternion of a rotation as the scene file gives it.
Q ToQ(const RotationDesc& r) {
    const auto& v = r.values;
    switch (r.form) {
    case RotationDesc::Form::Quat: {
        // The scene file's order is x, y, z, w, while Q begins with w. The values need not have
        // length 1: (0.1, 0.2, 0.3, 0.9) has the length 0.975, so w becomes 0.923.
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
        return {v[3] / l, v[0] / l, v[1] / l, v[2] / l};
    }
    case RotationDesc::Form::AxisAngle:
        return AxisAngle({v[0], v[1], v[2]}, v[3]);
    case RotationDesc::Form::Euler:
        break;
    }
    // About x first, then y, then z, all fixed axes.
    return AxisAngle({0, 0, 1}, v[2]) * AxisAngle({0, 1, 0}, v[1]) * AxisAngle({1, 0, 0}, v[0]);
}

// 4 x 4 matrices for column vectors: p' = M p.
struct M {
    // A new matrix is the identity. Rotation and Placement rely on this for the cells they do not
    // set, and Inverse starts its result from it.
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
M operator*(const M& a, const M& b) {
    M r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The cell still holds its identity value and has to be cleared before the products
            // are added up.
            r.m[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
        }
    }
    return r;
}
M Rotation(Q q) {
    M r;
    const testsupport::Matrix3x3 rotation = testsupport::RotationMatrix(q);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = rotation[static_cast<size_t>(i)][static_cast<size_t>(j)];
    return r;
}
// A point is scaled first, then turned, then moved. Rotation times scale leaves the last column at
// zero apart from the corner, so the position can simply be written into it instead of multiplying
// by a third matrix.
M Placement(V t, Q q, V s) {
    M scale;
    scale.m[0][0] = s.x;
    scale.m[1][1] = s.y;
    scale.m[2][2] = s.z;
    M r = Rotation(q) * scale;
    r.m[0][3] = t.x;
    r.m[1][3] = t.y;
    r.m[2][3] = t.z;
    return r;
}
// Treats p as a point, so the translation counts, and takes the bottom row to be 0, 0, 0, 1.
// Blended matrices keep that row because their weights add up to 1.
V Apply(const M& a, V p) {
    return {a.m[0][0] * p.x + a.m[0][1] * p.y + a.m[0][2] * p.z + a.m[0][3],
            a.m[1][0] * p.x + a.m[1][1] * p.y + a.m[1][2] * p.z + a.m[1][3],
            a.m[2][0] * p.x + a.m[2][1] * p.y + a.m[2][2] * p.z + a.m[2][3]};
}
// Carries a normal from world space back through a matrix. If p = A q, then n . p = (transposed A
// n) . q plus a constant, so the transposed matrix gives the normal in the space of q without an
// inverse. The translation plays no part, and the result does not have length 1.
V ApplyTransposed3(const M& a, V n) {
    return {a.m[0][0] * n.x + a.m[1][0] * n.y + a.m[2][0] * n.z,
            a.m[0][1] * n.x + a.m[1][1] * n.y + a.m[2][1] * n.z,
            a.m[0][2] * n.x + a.m[1][2] * n.y + a.m[2][2] * n.z};
}
// Gauss-Jordan inverse.
M Inverse(M a) {
    // Each row step that turns a into the identity is done to r as well, which turns r into the
    // inverse. The parameter is a copy, so the caller's matrix is left alone. The matrix must be
    // invertible; there is no check for a zero pivot.
    M r;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int i = c + 1; i < 4; ++i) {
            if (std::fabs(a.m[i][c]) > std::fabs(a.m[pivot][c]))
                pivot = i;
        }
        // The largest entry of the column is brought to the diagonal first. This scene needs that:
        // the root is turned 90 degrees about z, so its top left cell is practically zero and
        // dividing by it would ruin the result.
        std::swap(a.m[c], a.m[pivot]);
        std::swap(r.m[c], r.m[pivot]);
        const double d = a.m[c][c];
        for (int j = 0; j < 4; ++j) {
            a.m[c][j] /= d;
            r.m[c][j] /= d;
        }
        for (int i = 0; i < 4; ++i) {
            if (i == c)
                continue;
            // Kept in a variable because the loop overwrites a.m[i][c] when j reaches c, and the
            // later columns still need the old value.
            const double f = a.m[i][c];
            for (int j = 0; j < 4; ++j) {
                a.m[i][j] -= f * a.m[c][j];
                r.m[i][j] -= f * r.m[c][j];
            }
        }
    }
    return r;
}

// --- The scene --------------------------------------------------------------

NodeDesc Node(const std::string& id, const std::string& name, const std::string& parent, V p,
              RotationDesc r) {
    NodeDesc n;
    n.id = id;
    n.name = name;
    // An empty parent makes a top-level node. Otherwise the reference holds only the text, with -1
    // as its index; Evaluate needs the real index, so CheckScene has to run before it.
    if (!parent.empty())
        n.parent = scenefile::NodeRef{parent, -1};
    // The optional transform must hold a value before its members can be set.
    n.transform = scenefile::TransformDesc{};
    n.transform->position = scenefile::Vec3{p.x, p.y, p.z};
    n.transform->rotation = r;
    return n;
}

scenefile::PhysiqueVertexDesc Rigid(const std::string& bone) {
    scenefile::PhysiqueVertexDesc v;
    v.kind = scenefile::PhysiqueVertexDesc::Kind::Rigid;
    v.rigid = scenefile::NodeRef{bone, -1};
    return v;
}
// The weights are stored as given and need not add up to 1; ExpectedWeights does the normalising.
scenefile::PhysiqueVertexDesc Blended(std::vector<std::pair<std::string, double>> weights) {
    scenefile::PhysiqueVertexDesc v;
    v.kind = scenefile::PhysiqueVertexDesc::Kind::Blended;
    for (const auto& w : weights)
        v.blended.emplace_back(scenefile::NodeRef{w.first, -1}, w.second);
    return v;
}

// The tests address nodes by their position in the list at the end: 0 to 2 are the bones, 3 the
// plate and 6 the skin. A node added or moved there changes those numbers.
SceneDesc MakeScene() {
    SceneDesc d;
    d.rangeStart = 0;
    d.rangeEnd = 4800;
    // The root is both moved and turned, so an error in the order of the transforms or in the sign
    // of a rotation shows in everything below it.
    NodeDesc b0 = Node("b0", "Bip01", "", {1, 2, 3}, RotationDesc::AxisAngle(0, 0, 1, 90));
    b0.controller = scenefile::ControllerDesc{scenefile::ControllerDesc::Kind::BipedBody, {}};
    NodeDesc b1 = Node("b1", "Bip01 Spine", "b0", {0, 0, 5}, RotationDesc::Euler(0, 0, 0));
    b1.controller = scenefile::ControllerDesc{scenefile::ControllerDesc::Kind::BipedSlave, {}};
    // The rotation is taken out again so that it comes from the keys alone. The position stays, as
    // the keys do not give one.
    b1.transform->rotation.reset();
    scenefile::KeyDesc k0, k1;
    k0.time = 0;
    k0.trs.rotation = RotationDesc::Euler(30, 0, 10);
    k1.time = 4800;
    k1.trs.rotation = RotationDesc::Euler(60, 0, 0);
    b1.keys = {k0, k1};
    NodeDesc b2 = Node("b2", "Bip01 Head", "b1", {4, 1, 0}, RotationDesc::Quat(0.1, 0.2, 0.3, 0.9));
    b2.controller = scenefile::ControllerDesc{scenefile::ControllerDesc::Kind::BipedSlave, {}};

    // A mesh linked below the head: walked before the top-level mesh.
    NodeDesc plate = Node("plate", "Plate", "b2", {0, 2, 0}, RotationDesc::AxisAngle(1, 0, 0, 20));
    // The plate has neither smoothing groups nor texture coordinates, so it covers flat normals
    // and u = v = 0.
    plate.object.kind = scenefile::ObjectDesc::Kind::Convertible;
    plate.object.mesh.vertices = {{0, 0, 0}, {3, 0, 0}, {0, 0, 3}};
    plate.object.mesh.faces = {{0, 1, 2}};
    scenefile::ModifierDesc plateSkin;
    plateSkin.kind = scenefile::ModifierDesc::Kind::Physique;
    // The third vertex names its bone by the node's name and the others by its id; both must lead
    // to node 2.
    plateSkin.vertices = {Rigid("b2"), Rigid("b2"), Rigid("Bip01 Head")};
    plate.object.modifiers = std::vector<scenefile::ModifierDesc>{plateSkin};

    NodeDesc tip = Node("tip", "Tip", "b2", {1, 2, 3}, RotationDesc::AxisAngle(0, 1, 0, 30));
    tip.object.kind = scenefile::ObjectDesc::Kind::Prop;

    // This node has a controller of another kind and must not become a bone. The skin gives it a
    // weight all the same, to show that such an influence is dropped.
    NodeDesc steps;
    steps.name = "Bip01 Footsteps";
    steps.controller = scenefile::ControllerDesc{scenefile::ControllerDesc::Kind::Footprint, {}};

    NodeDesc skin = Node("skin", "Skin", "", {0.5, -1, 2}, RotationDesc::AxisAngle(1, 1, 0, 40));
    // The uneven scale makes wrongly transformed normals visible; with an even one, several wrong
    // formulas would still give the right direction.
    skin.transform->scale = scenefile::Vec3{2, 1, 1.5};
    // The offset moves the mesh within its node. The test applies it after the node's own world
    // transform, as a factor on the right.
    skin.objectOffset = scenefile::TransformDesc{};
    skin.objectOffset->position = scenefile::Vec3{0, 0, 1};
    skin.objectOffset->rotation = RotationDesc::Euler(0, 0, 15);
    scenefile::MeshDesc& m = skin.object.mesh;
    skin.object.kind = scenefile::ObjectDesc::Kind::Mesh;
    m.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 3, 1}, {0, 3, 0}, {2, 5, 3}};
    // A smooth quad (group 1) and a triangle across the edge 2-3 in group 2: a
    // hard edge, and a texture seam at vertex 3.
    m.faces = {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}};
    m.smoothing = {1u, 1u, 2u};
    m.texVertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.75, 0}, {0.25, 0.5, 0}};
    m.texFaces = {{0, 1, 2}, {0, 2, 3}, {5, 2, 4}};
    scenefile::ModifierDesc skinMods;
    skinMods.kind = scenefile::ModifierDesc::Kind::Physique;
    // Vertex 3 is listed smallest first and adds up to 0.8: sorted and normalised it becomes b1
    // 0.5, b0 0.375, b2 0.125. At vertex 4, 0.0005 is under the limit and "steps" is no bone, so
    // b2 alone is left and its 0.9 becomes 1.
    skinMods.vertices = {Rigid("b0"), Rigid("b1"), Blended({{"b0", 0.7}, {"b1", 0.3}}),
                         Blended({{"b2", 0.1}, {"b1", 0.4}, {"b0", 0.3}}),
                         Blended({{"b1", 0.0005}, {"b2", 0.9}, {"steps", 0.5}})};
    scenefile::ModifierDesc bend;
    bend.kind = scenefile::ModifierDesc::Kind::Other;
    bend.classId = {0x9, 0x1234};
    // The other modifier stands before the skinning one, so the exporter has to look past it. The
    // test reads its weights from the last modifier, which means skinMods must stay at the end.
    skin.object.modifiers = std::vector<scenefile::ModifierDesc>{bend, skinMods};
    // The nodes are copied into the list further down, so the id has to be set before that point.
    steps.id = "steps";

    NodeDesc loose = Node("loose", "Loose", "", {7, 8, 9}, RotationDesc::Euler(10, 20, 30));
    loose.object.kind = scenefile::ObjectDesc::Kind::Prop;
    // An object that is neither mesh nor prop. It must add nothing to the model, which the exact
    // counts of faces, vertices and prop points confirm.
    NodeDesc lamp = Node("lamp", "Lamp", "", {0, 0, 50}, RotationDesc::Euler(0, 0, 0));
    lamp.object.kind = scenefile::ObjectDesc::Kind::Other;
    lamp.object.classId = scenefile::ClassIdDesc{0x1011, 0};
    lamp.object.superclass = 0x30;

    // Parents stand before their children, as Evaluate requires.
    d.nodes = {b0, b1, b2, plate, tip, steps, skin, loose, lamp};
    return d;
}

// --- What the exporters should make of it ------------------------------------

struct World {
    std::vector<M> node; // world transform at time 0, per node
    std::vector<Q> rotation;
};

World Evaluate(const SceneDesc& d) {
    World w;
    w.node.resize(d.nodes.size());
    w.rotation.resize(d.nodes.size());
    // Guards the order of the nodes: a child placed before its parent would otherwise be
    // multiplied by a matrix not yet worked out.
    std::vector<bool> done(d.nodes.size(), false);
    // Parents come before children in this scene.
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
        const NodeDesc& n = d.nodes[i];
        V t;
        Q q;
        V s{1, 1, 1};
        if (n.transform) {
            if (n.transform->position)
                t = ToV(*n.transform->position);
            if (n.transform->rotation)
                q = ToQ(*n.transform->rotation);
            if (n.transform->scale)
                s = ToV(*n.transform->scale);
        }
        // Keys take the place of the fixed rotation. The first key must be at time 0, since its
        // value is used as it is, without blending.
        if (!n.keys.empty() && n.keys[0].trs.rotation)
            q = ToQ(*n.keys[0].trs.rotation);
        M local = Placement(t, q, s);
        Q rot = q;
        if (n.parent) {
            const std::size_t p = static_cast<std::size_t>(n.parent->index);
            EXPECT_TRUE(done[p]);
            // The parent stands on the left: with column vectors a point passes through the
            // child's transform first.
            local = w.node[p] * local;
            // The rotations are multiplied separately so that they stay free of scale, which could
            // not be read back out of the matrices so simply.
            rot = w.rotation[p] * q;
        }
        w.node[i] = local;
        w.rotation[i] = rot;
        done[i] = true;
    }
    return w;
}

// A quaternion as the files hold it: the host's (the conjugate) in file axes.
Q FileQuat(Q q) {
    // The conjugate of (w, x, y, z) is (w, -x, -y, -z); exchanging y and z then gives this order.
    // A turn of 90 degrees about the host's z, (0.707, 0, 0, 0.707), becomes (0.707, 0, -0.707,
    // 0), about the file's y.
    return {q.w, -q.x, -q.z, -q.y};
}

// Skin weights by the exporter's rules: influences above 0.001 on bones,
// largest first, at most four, normalised; a rigid vertex has weight 1.
struct Weights {
    // Pairs of bone number and weight, largest weight first. Slots of the file beyond these must
    // hold bone 255 and weight 0.
    std::vector<std::pair<int, double>> slots;
};

Weights ExpectedWeights(const scenefile::PhysiqueVertexDesc& v, const std::map<int, int>& boneOf) {
    Weights w;
    auto bone = [&](const scenefile::NodeRef& r) {
        const auto it = boneOf.find(r.index);
        // 255 is the number the file uses for "no bone"; nodes missing from the map get it.
        return it == boneOf.end() ? 255 : it->second;
    };
    if (v.kind == scenefile::PhysiqueVertexDesc::Kind::Rigid) {
        w.slots.emplace_back(bone(*v.rigid), 1.0);
        return w;
    }
    double sum = 0;
    for (const auto& b : v.blended) {
        // The sum takes in only the influences that are kept, so the weights left add up to 1
        // after the division. At least one must remain. No vertex of the scene has more than
        // three, so the limit of four needs no step here.
        if (b.second > 0.001 && bone(b.first) != 255) {
            w.slots.emplace_back(bone(b.first), b.second);
            sum += b.second;
        }
    }
    // A stable sort keeps influences of equal weight in the scene's order.
    std::stable_sort(w.slots.begin(), w.slots.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (auto& s : w.slots)
        s.second /= sum;
    return w;
}

TEST(RoundTrip, EveryFieldOfTheModelMatchesTheScene) {
    SceneDesc desc = MakeScene();
    // Comes before both the writing and Evaluate, since the code below works with the node indexes
    // of the references and not with their texts.
    scenefile::CheckScene(desc, "round trip");
    Scratch s;
    s.Write("scene.json", scenefile::FormatSceneText(desc));
    const clitest::Outcome o = Vgfexp(s, {"model", "scene.json", "-o", "model.vgf"});
    ASSERT_EQ(o.status, 0) << Shown(o);

    vgfread::Model model;
    vgfread::Diagnostics diagnostics;
    ASSERT_EQ(vgfread::LoadModel(s.File("model.vgf"), model, diagnostics),
              vgfread::Result::Success);
    EXPECT_EQ(diagnostics.WarningCount(), 0u);

    const World world = Evaluate(desc);
    // Bones: the Biped nodes in pre-order, 0, 1, 2.
    const std::map<int, int> boneOf = {{0, 0}, {1, 1}, {2, 2}};
    ASSERT_EQ(model.bones.size(), 3u);
    for (const auto& [node, bone] : boneOf) {
        const M& tm = world.node[static_cast<std::size_t>(node)];
        const std::string what = "bone " + std::to_string(bone);
        EXPECT_POINT_NEAR(Swap({tm.m[0][3], tm.m[1][3], tm.m[2][3]}),
                          model.bones[static_cast<std::size_t>(bone)].translation, 1e-4)
            << what;
        EXPECT_SAME_ROTATION(FileQuat(world.rotation[static_cast<std::size_t>(node)]),
                             model.bones[static_cast<std::size_t>(bone)].rotation, 2e-5)
            << what;
    }
    // From here on the matrices are looked up by bone number and not by node index. The two are
    // equal in this scene, but the map keeps them apart.
    std::vector<M> rest(3);
    for (const auto& [node, bone] : boneOf)
        rest[static_cast<std::size_t>(bone)] = world.node[static_cast<std::size_t>(node)];

    // Meshes in walk order: the plate below the head, then the skin.
    struct MeshNode {
        std::size_t node;
        M objectTM;
    };
    std::vector<MeshNode> meshes;
    for (std::size_t i : {std::size_t{3}, std::size_t{6}}) {
        const NodeDesc& n = desc.nodes[i];
        M offset;
        if (n.objectOffset)
            offset = Placement(ToV(*n.objectOffset->position), ToQ(*n.objectOffset->rotation),
                               {1, 1, 1});
        meshes.push_back({i, world.node[i] * offset});
    }

    // The file holds the faces of the meshes one after another. This is the number of the current
    // mesh's first face: 0 for the plate, then 1 for the skin.
    std::size_t faceBase = 0;
    std::size_t vertexKinds = 0;
    for (const MeshNode& mn : meshes) {
        const scenefile::ObjectDesc& obj = desc.nodes[mn.node].object;
        const scenefile::MeshDesc& mesh = obj.mesh;
        const auto& physique = obj.modifiers->back().vertices;
        std::vector<V> worldPos;
        for (const auto& v : mesh.vertices)
            worldPos.push_back(Apply(mn.objectTM, ToV(v)));
        // Face normals in world space, and per vertex the sum per smoothing group.
        std::vector<V> faceNormal;
        // The key is vertex and group, so a vertex on a hard edge has one sum for each side. A new
        // entry starts at zero. Unit normals are added, which gives large and small faces the same
        // say.
        std::map<std::pair<std::uint32_t, std::uint32_t>, V> groupSum;
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            const auto& idx = mesh.faces[f];
            const V n = Unit(
                Cross(worldPos[idx[1]] - worldPos[idx[0]], worldPos[idx[2]] - worldPos[idx[0]]));
            faceNormal.push_back(n);
            const std::uint32_t g = mesh.smoothing.empty() ? 0 : mesh.smoothing[f];
            for (std::uint32_t c : idx)
                groupSum[{c, g}] = groupSum[{c, g}] + n;
        }
        // Collects the combinations that need a vertex of their own; corners that share all three
        // numbers should share one vertex in the file.
        std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> distinct;
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            ASSERT_LT(faceBase + f, model.faces.size());
            const vgfread::Face& face = model.faces[faceBase + f];
            const std::uint32_t g = mesh.smoothing.empty() ? 0 : mesh.smoothing[f];
            // Corners are compared in the scene's own order, so a face whose corners were
            // exchanged or rotated in the file fails here.
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t sv = mesh.faces[f][c];
                const std::string what = desc.nodes[mn.node].name + " face " + std::to_string(f) +
                                         " corner " + std::to_string(c);
                // Ends the test before an index out of range is used on the next line.
                ASSERT_LT(face.indices[c], model.vertices.size()) << what;
                const vgfread::Vertex& got = model.vertices[face.indices[c]];
                const Weights w = ExpectedWeights(physique[sv], boneOf);
                // The blend of the bones' rest matrices.
                M blend;
                // A new matrix is the identity, which would be added to the blend if it were not
                // cleared.
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        blend.m[i][j] = 0;
                for (const auto& slot : w.slots) {
                    const M& r = rest[static_cast<std::size_t>(slot.first)];
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < 4; ++j)
                            blend.m[i][j] += slot.second * r.m[i][j];
                }
                // The file's position is the one that the blended bones carry to the vertex's
                // place in the world, hence the inverse. For a rigid vertex this is simply its
                // place in the space of its bone.
                EXPECT_POINT_NEAR(Swap(Apply(Inverse(blend), worldPos[sv])), got.position, 2e-4)
                    << what + " position";
                // Group 0 means no smoothing: such a corner takes the normal of its face, even if
                // neighbours share the vertex.
                const V n = g == 0 ? faceNormal[f] : Unit(groupSum[{sv, g}]);
                EXPECT_POINT_NEAR(Swap(Unit(ApplyTransposed3(blend, n))), got.normal, 2e-5)
                    << what + " normal";
                float u = 0, v = 0;
                std::uint32_t tv = 0;
                if (!mesh.texVertices.empty()) {
                    tv = mesh.texFaces[f][c];
                    // The value is narrowed to float before the comparison, so it can be exact:
                    // texture coordinates are passed on without any calculation.
                    u = static_cast<float>(mesh.texVertices[tv][0]);
                    v = static_cast<float>(mesh.texVertices[tv][1]);
                }
                EXPECT_EQ(got.u, u) << what;
                EXPECT_EQ(got.v, v) << what;
                for (std::size_t k = 0; k < 4; ++k) {
                    if (k < w.slots.size()) {
                        EXPECT_EQ(got.boneIndices[k], w.slots[k].first) << what << " slot " << k;
                        EXPECT_NEAR(got.weights[k], w.slots[k].second, 1e-6)
                            << what << " slot " << k;
                    } else {
                        EXPECT_EQ(got.boneIndices[k], 255) << what << " slot " << k;
                        EXPECT_EQ(got.weights[k], 0.0f) << what << " slot " << k;
                    }
                }
                // An untextured mesh enters 0 for each corner, so texture coordinates never split
                // its vertices.
                distinct.insert({sv, g, tv});
            }
        }
        faceBase += mesh.faces.size();
        vertexKinds += distinct.size();
    }
    EXPECT_EQ(model.faces.size(), faceBase);
    // One vertex per distinct source vertex, smoothing entry and texture
    // coordinate: the plate's 3; the skin's 5, with vertices 2 and 3 split by
    // the hard edge and 3 also by the seam.
    EXPECT_EQ(vertexKinds, 3u + 7u);
    // Holds in both directions: a larger number means that equal corners were not merged, a
    // smaller one that different corners were.
    EXPECT_EQ(model.vertices.size(), vertexKinds);

    // Prop points in walk order: the tip on the head, then the loose one.
    ASSERT_EQ(model.propPoints.size(), 2u);
    const vgfread::PropPoint& tip = model.propPoints[0];
    EXPECT_EQ(tip.name, "Tip");
    EXPECT_EQ(tip.bone, 2);
    // A prop on a bone is stored relative to it. The tip hangs directly below the head, so its own
    // transform is expected unchanged apart from the axes.
    EXPECT_POINT_NEAR(Swap({1, 2, 3}), tip.position, 1e-4) << "tip";
    EXPECT_SAME_ROTATION(FileQuat(AxisAngle({0, 1, 0}, 30)), tip.rotation, 2e-5) << "tip";
    const vgfread::PropPoint& loose = model.propPoints[1];
    EXPECT_EQ(loose.name, "Loose");
    // Without a bone above it the prop gets 255, and its placement is the one in the world.
    EXPECT_EQ(loose.bone, 255);
    EXPECT_POINT_NEAR(Swap({7, 8, 9}), loose.position, 1e-4) << "loose";
    EXPECT_SAME_ROTATION(FileQuat(ToQ(RotationDesc::Euler(10, 20, 30))), loose.rotation, 2e-5)
        << "loose";
}

TEST(RoundTrip, AnimationSamplesTheKeys) {
    SceneDesc desc = MakeScene();
    scenefile::CheckScene(desc, "round trip");
    Scratch s;
    s.Write("scene.json", scenefile::FormatSceneText(desc));
    const clitest::Outcome o = Vgfexp(s, {"anim", "scene.json", "-o", "anim.vak"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    vgfread::Animation anim;
    vgfread::Diagnostics diagnostics;
    ASSERT_EQ(vgfread::LoadAnimation(s.File("anim.vak"), anim, diagnostics),
              vgfread::Result::Success);
    EXPECT_EQ(anim.boneCount, 3u);
    // Integer division: 4800 / 33 is 145, and the frame at time 0 makes 146. The last one lies at
    // 145 * 33 = 4785, short of the end of the range.
    EXPECT_EQ(anim.frameCount, 4800u / 33u + 1u);
    EXPECT_EQ(anim.frameLength, 33.0f);
    // Bone 1 turns from Euler (30, 0, 10) at time 0 towards (60, 0, 0) at
    // time 4800; at frame 100 (time 3300) the rotation is the spherical blend.
    const World world = Evaluate(desc);
    EXPECT_SAME_ROTATION(FileQuat(world.rotation[1]), anim.Key(0, 1).rotation, 2e-5) << "frame 0";
    const Q a = ToQ(RotationDesc::Euler(30, 0, 10));
    const Q b = ToQ(RotationDesc::Euler(60, 0, 0));
    const double t = 3300.0 / 4800.0;
    // About 0.962, an angle of some 16 degrees. It is positive, so neither quaternion has to be
    // negated to take the shorter way, and the sine used as a divisor below is well away from
    // zero.
    const double cosom = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    const double om = std::acos(cosom);
    const double ka = std::sin((1 - t) * om) / std::sin(om), kb = std::sin(t * om) / std::sin(om);
    const Q local{ka * a.w + kb * b.w, ka * a.x + kb * b.x, ka * a.y + kb * b.y,
                  ka * a.z + kb * b.z};
    // Only the bone's own rotation is blended. Its parent has no keys, so the parent's rotation at
    // time 0 holds for frame 100 as well.
    EXPECT_SAME_ROTATION(FileQuat(world.rotation[0] * local), anim.Key(100, 1).rotation, 2e-5)
        << "frame 100";
    // The root does not move: every frame holds its rest placement.
    const M& root = world.node[0];
    // The last frame is the one to look at, because a drift over the frames would be largest
    // there.
    EXPECT_POINT_NEAR(Swap({root.m[0][3], root.m[1][3], root.m[2][3]}),
                      anim.Key(anim.frameCount - 1, 0).translation, 1e-4)
        << "root";
}

} // namespace
