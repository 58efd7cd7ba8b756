// vgfexp_make_sample: writes the bundled sample scene, a walking Biped
// figure (samples/walker.json).
//
//     vgfexp_make_sample samples/walker.json
//
// The figure: a Biped skeleton of 16 bones (the body node "Bip01", pelvis,
// spine, head, two arms of three bones, two legs of three bones), one skinned
// mesh "Body" made of tubes along the limbs and boxes for head and feet, with
// Physique weights (rigid in the middle of each bone, blended at the joints),
// smoothing groups and texture coordinates, three prop points linked to bones,
// a footsteps node, and a walk cycle of three seconds (host time 0 to 14400,
// one step pair per second, keys every 400 units). Time 0 is the bind pose.
//
// Rotations are worked out with ordinary (Hamilton) quaternions, which is
// also what the scene file's "quat" holds.
#include <cmath>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scenefile/SceneFile.h"

namespace {

using scenefile::Vec3;

constexpr double kPi = 3.14159265358979323846;
constexpr int kEnd = 14400;   // three seconds of 4800 host time units
constexpr int kStep = 400;    // key spacing: twelve keys per second
constexpr int kPeriod = 4800; // one walk cycle (a step with each foot) per second

// v to `decimals` places, as the nearest double of the decimal number (so
// that it is written with no more digits).
double Round(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(v * scale) / scale;
    return r == 0.0 ? 0.0 : r; // no "-0"
}

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Mul(const Vec3& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
double Dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Unit(const Vec3& a) {
    return Mul(a, 1.0 / std::sqrt(Dot(a, a)));
}
Vec3 RoundVec(const Vec3& v, int decimals = 3) {
    return {Round(v[0], decimals), Round(v[1], decimals), Round(v[2], decimals)};
}

// A Hamilton quaternion w + xi + yj + zk.
struct Q {
    double w = 1, x = 0, y = 0, z = 0;
};

Q operator*(const Q& a, const Q& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
Q Inverse(const Q& q) {
    return {q.w, -q.x, -q.y, -q.z};
}
Q AxisAngle(const Vec3& axis, double degrees) {
    const Vec3 n = Unit(axis);
    const double h = degrees * kPi / 360.0;
    return {std::cos(h), n[0] * std::sin(h), n[1] * std::sin(h), n[2] * std::sin(h)};
}
Vec3 Rotate(const Q& q, const Vec3& v) {
    const Q p = q * Q{0, v[0], v[1], v[2]} * Inverse(q);
    return {p.x, p.y, p.z};
}
// The rotation whose x axis points along `x` and whose y axis lies in the
// plane of x and `hint`.
Q Frame(const Vec3& xAxis, const Vec3& hint) {
    const Vec3 x = Unit(xAxis);
    const Vec3 y = Unit(Sub(hint, Mul(x, Dot(hint, x))));
    const Vec3 z = Cross(x, y);
    // Columns x, y, z of the rotation matrix.
    const double m00 = x[0], m01 = y[0], m02 = z[0];
    const double m10 = x[1], m11 = y[1], m12 = z[1];
    const double m20 = x[2], m21 = y[2], m22 = z[2];
    Q q;
    const double trace = m00 + m11 + m22;
    if (trace > 0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q = {0.25 * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        q = {(m21 - m12) / s, 0.25 * s, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25 * s, (m12 + m21) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25 * s};
    }
    return q;
}
scenefile::RotationDesc ToRotation(Q q) {
    if (q.w < 0) // the same rotation, written with a positive w
        q = {-q.w, -q.x, -q.y, -q.z};
    return scenefile::RotationDesc::Quat(Round(q.x, 5), Round(q.y, 5), Round(q.z, 5),
                                         Round(q.w, 5));
}

const Vec3 kUp{0, 0, 1};
const Vec3 kForward{0, -1, 0}; // the figure faces -y; its left is +x
const Vec3 kSide{1, 0, 0};

struct Bone {
    std::string id;
    std::string name;
    int parent; // index into the bone list, -1 for the body node
    Vec3 joint; // rest position in the world
    Vec3 aim;   // where the bone's x axis points at rest
    Vec3 hint;  // where its y axis leans
    Q rest;     // rest rotation in the world
    // The joint's motion at time t, as a rotation about world axes through
    // the joint with the parent at rest.
    Q (*motion)(double phase);
};

double Sin(double a) {
    return std::sin(a);
}
double Deg(double amplitude, double value) {
    return amplitude * value;
}

Q Still(double) {
    return Q();
}
Q PelvisTwist(double p) {
    return AxisAngle(kUp, Deg(-6, Sin(p)));
}
Q SpineTwist(double p) {
    return AxisAngle(kUp, Deg(8, Sin(p))) * AxisAngle(kSide, Deg(2, Sin(2 * p)));
}
Q HeadNod(double p) {
    return AxisAngle(kUp, Deg(-4, Sin(p))) * AxisAngle(kSide, Deg(3, Sin(2 * p)));
}
// Legs: a positive angle about +x swings the foot back (+y).
Q LeftThigh(double p) {
    return AxisAngle(kSide, Deg(28, Sin(p)));
}
Q RightThigh(double p) {
    return AxisAngle(kSide, Deg(-28, Sin(p)));
}
Q LeftKnee(double p) {
    return AxisAngle(kSide, Deg(40, std::fmax(0.0, Sin(p))));
}
Q RightKnee(double p) {
    return AxisAngle(kSide, Deg(40, std::fmax(0.0, -Sin(p))));
}
Q LeftAnkle(double p) {
    return AxisAngle(kSide, Deg(-12, Sin(p)));
}
Q RightAnkle(double p) {
    return AxisAngle(kSide, Deg(12, Sin(p)));
}
// Arms swing against the legs; elbows bend forward a little.
Q LeftShoulder(double p) {
    return AxisAngle(kSide, Deg(-22, Sin(p)));
}
Q RightShoulder(double p) {
    return AxisAngle(kSide, Deg(22, Sin(p)));
}
Q LeftElbow(double p) {
    return AxisAngle(kSide, Deg(-18, std::fabs(Sin(p))));
}
Q RightElbow(double p) {
    return AxisAngle(kSide, Deg(-18, std::fabs(Sin(p))));
}

std::vector<Bone> Skeleton() {
    std::vector<Bone> b = {
        {"bip01", "Bip01", -1, {0, 0, 100}, kForward, kUp, {}, Still},
        {"pelvis", "Bip01 Pelvis", 0, {0, 0, 100}, kUp, kForward, {}, PelvisTwist},
        {"spine", "Bip01 Spine", 1, {0, 0, 110}, kUp, kForward, {}, SpineTwist},
        {"head", "Bip01 Head", 2, {0, 0, 155}, kUp, kForward, {}, HeadNod},
        {"l_upperarm",
         "Bip01 L UpperArm",
         2,
         {18, 0, 148},
         {4, 0, -28},
         kForward,
         {},
         LeftShoulder},
        {"l_forearm", "Bip01 L Forearm", 4, {22, 0, 120}, {3, 0, -25}, kForward, {}, LeftElbow},
        {"l_hand", "Bip01 L Hand", 5, {25, 0, 95}, {1, 0, -13}, kForward, {}, Still},
        {"r_upperarm",
         "Bip01 R UpperArm",
         2,
         {-18, 0, 148},
         {-4, 0, -28},
         kForward,
         {},
         RightShoulder},
        {"r_forearm", "Bip01 R Forearm", 7, {-22, 0, 120}, {-3, 0, -25}, kForward, {}, RightElbow},
        {"r_hand", "Bip01 R Hand", 8, {-25, 0, 95}, {-1, 0, -13}, kForward, {}, Still},
        {"l_thigh", "Bip01 L Thigh", 1, {9, 0, 95}, {1, 0, -43}, kForward, {}, LeftThigh},
        {"l_calf", "Bip01 L Calf", 10, {10, 0, 52}, {0, 0, -43}, kForward, {}, LeftKnee},
        {"l_foot", "Bip01 L Foot", 11, {10, 0, 9}, {0, -14, -5}, kUp, {}, LeftAnkle},
        {"r_thigh", "Bip01 R Thigh", 1, {-9, 0, 95}, {-1, 0, -43}, kForward, {}, RightThigh},
        {"r_calf", "Bip01 R Calf", 13, {-10, 0, 52}, {0, 0, -43}, kForward, {}, RightKnee},
        {"r_foot", "Bip01 R Foot", 14, {-10, 0, 9}, {0, -14, -5}, kUp, {}, RightAnkle},
    };
    for (Bone& bone : b)
        bone.rest = Frame(bone.aim, bone.hint);
    return b;
}

// The local rotation of a bone at a phase of the walk: its rest rotation
// relative to the parent, turned by the joint's motion.
Q LocalRotation(const std::vector<Bone>& bones, const Bone& b, double phase) {
    if (b.parent < 0)
        return b.motion(phase) * b.rest;
    const Q parentRest = bones[static_cast<std::size_t>(b.parent)].rest;
    return Inverse(parentRest) * b.motion(phase) * parentRest * (Inverse(parentRest) * b.rest);
}

Vec3 LocalPosition(const std::vector<Bone>& bones, const Bone& b) {
    if (b.parent < 0)
        return b.joint;
    const Bone& p = bones[static_cast<std::size_t>(b.parent)];
    return Rotate(Inverse(p.rest), Sub(b.joint, p.joint));
}

// --- The skinned mesh -------------------------------------------------------

using Influences = std::vector<std::pair<std::string, double>>;

class MeshMaker {
public:
    scenefile::MeshDesc mesh;
    std::vector<scenefile::PhysiqueVertexDesc> skin;

    // A four-sided tube through the ring centres, each ring with its half
    // widths and its bone influences; texture v runs from v0 to v1.
    void Tube(const std::vector<Vec3>& centres, const std::vector<double>& halfWidths,
              const std::vector<std::vector<Influences>>& weights, double v0, double v1,
              double depthScale = 1.0) {
        const std::size_t rings = centres.size();
        const std::uint32_t base = static_cast<std::uint32_t>(mesh.vertices.size());
        const std::uint32_t tbase = static_cast<std::uint32_t>(mesh.texVertices.size());
        const Vec3 d = Unit(Sub(centres.back(), centres.front()));
        const Vec3 h = std::fabs(Dot(d, {0, 1, 0})) > 0.9 ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        const Vec3 a = Unit(Cross(d, h));
        const Vec3 b = Cross(d, a);
        for (std::size_t r = 0; r < rings; ++r) {
            for (int k = 0; k < 4; ++k) {
                const double angle = kPi / 4 + k * kPi / 2;
                const Vec3 offset =
                    Add(Mul(a, std::cos(angle) * halfWidths[r] * std::sqrt(2.0)),
                        Mul(b, std::sin(angle) * halfWidths[r] * depthScale * std::sqrt(2.0)));
                mesh.vertices.push_back(RoundVec(Add(centres[r], offset)));
                Skin(weights[r][static_cast<std::size_t>(k)]);
            }
            const double v =
                v0 + (v1 - v0) * static_cast<double>(r) / static_cast<double>(rings - 1);
            for (int k = 0; k <= 4; ++k) // five texture vertices: the seam repeats u = 0 as 1
                mesh.texVertices.push_back({Round(k / 4.0, 4), Round(v, 4), 0});
        }
        for (std::size_t r = 0; r + 1 < rings; ++r) {
            for (std::uint32_t k = 0; k < 4; ++k) {
                const std::uint32_t k1 = (k + 1) % 4;
                const auto R = static_cast<std::uint32_t>(r);
                const std::uint32_t a0 = base + R * 4 + k, a1 = base + R * 4 + k1;
                const std::uint32_t b0 = base + (R + 1) * 4 + k, b1 = base + (R + 1) * 4 + k1;
                const std::uint32_t ta0 = tbase + R * 5 + k, ta1 = ta0 + 1;
                const std::uint32_t tb0 = tbase + (R + 1) * 5 + k, tb1 = tb0 + 1;
                Face({a0, a1, b1}, {ta0, ta1, tb1}, 1u);
                Face({a0, b1, b0}, {ta0, tb1, tb0}, 1u);
            }
        }
        // Caps in a smoothing group of their own, so their edges stay sharp.
        const std::uint32_t e = base + static_cast<std::uint32_t>(rings - 1) * 4;
        const std::uint32_t te = tbase + static_cast<std::uint32_t>(rings - 1) * 5;
        Face({base, base + 2, base + 1}, {tbase, tbase + 2, tbase + 1}, 2u);
        Face({base, base + 3, base + 2}, {tbase, tbase + 3, tbase + 2}, 2u);
        Face({e, e + 1, e + 2}, {te, te + 1, te + 2}, 2u);
        Face({e, e + 2, e + 3}, {te, te + 2, te + 3}, 2u);
    }

    // A box with world-aligned sides, each side in its own smoothing group
    // (3 to 8) and with the whole texture square [u0, u0 + 0.25] x [v0, v0 + 0.25].
    void Box(const Vec3& centre, const Vec3& half, const Influences& weights, double u0,
             double v0) {
        const std::uint32_t base = static_cast<std::uint32_t>(mesh.vertices.size());
        for (int i = 0; i < 8; ++i) {
            const Vec3 s{(i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, (i & 4) ? 1.0 : -1.0};
            mesh.vertices.push_back(
                RoundVec({centre[0] + s[0] * half[0], centre[1] + s[1] * half[1],
                          centre[2] + s[2] * half[2]}));
            Skin(weights);
        }
        const std::uint32_t tbase = static_cast<std::uint32_t>(mesh.texVertices.size());
        for (int i = 0; i < 4; ++i)
            mesh.texVertices.push_back({Round(u0 + ((i == 1 || i == 2) ? 0.25 : 0.0), 4),
                                        Round(v0 + (i >= 2 ? 0.25 : 0.0), 4), 0});
        std::uint32_t group = 3;
        for (int axis = 0; axis < 3; ++axis) {
            for (int sign = 1; sign >= -1; sign -= 2, ++group) {
                const int j = (axis + 1) % 3, k = (axis + 2) % 3;
                // Corners counter-clockwise seen from outside.
                const int js[4] = {-1, 1, 1, -1};
                const int ks[4] = {-1, -1, 1, 1};
                std::uint32_t c[4];
                for (int n = 0; n < 4; ++n) {
                    int bits[3];
                    bits[axis] = sign > 0 ? 1 : 0;
                    bits[j] = (sign > 0 ? js[n] : ks[n]) > 0 ? 1 : 0;
                    bits[k] = (sign > 0 ? ks[n] : js[n]) > 0 ? 1 : 0;
                    c[n] = base + static_cast<std::uint32_t>(bits[0] | bits[1] << 1 | bits[2] << 2);
                }
                Face({c[0], c[1], c[2]}, {tbase, tbase + 1, tbase + 2}, 1u << (group - 1));
                Face({c[0], c[2], c[3]}, {tbase, tbase + 2, tbase + 3}, 1u << (group - 1));
            }
        }
    }

private:
    void Face(const std::array<std::uint32_t, 3>& v, const std::array<std::uint32_t, 3>& t,
              std::uint32_t groups) {
        mesh.faces.push_back(v);
        mesh.texFaces.push_back(t);
        mesh.smoothing.push_back(groups);
    }

    void Skin(const Influences& weights) {
        scenefile::PhysiqueVertexDesc v;
        if (weights.size() == 1) {
            v.kind = scenefile::PhysiqueVertexDesc::Kind::Rigid;
            v.rigid = scenefile::NodeRef{weights[0].first, -1};
        } else {
            v.kind = scenefile::PhysiqueVertexDesc::Kind::Blended;
            for (const auto& w : weights)
                v.blended.emplace_back(scenefile::NodeRef{w.first, -1}, w.second);
        }
        skin.push_back(v);
    }
};

// Every corner of a ring with the same influences.
std::vector<Influences> Ring(const Influences& w) {
    return {w, w, w, w};
}

void BuildBody(MeshMaker& m) {
    // Torso: corners 0 and 3 of each ring are on the figure's right (-x).
    const Influences shoulderRight{{"spine", 0.6}, {"r_upperarm", 0.4}};
    const Influences shoulderLeft{{"spine", 0.6}, {"l_upperarm", 0.4}};
    m.Tube({{0, 0, 88}, {0, 0, 100}, {0, 0, 110}, {0, 0, 130}, {0, 0, 148}, {0, 0, 156}},
           {13, 14, 13, 15, 16, 6},
           {Ring({{"pelvis", 1}}),
            Ring({{"pelvis", 1}}),
            Ring({{"pelvis", 0.5}, {"spine", 0.5}}),
            Ring({{"spine", 1}}),
            {shoulderRight, shoulderLeft, shoulderLeft, shoulderRight},
            Ring({{"spine", 0.5}, {"head", 0.5}})},
           0.0, 0.5, 0.6);
    m.Box({0, -1, 168}, {9, 10, 12}, {{"head", 1}}, 0.75, 0.75);
    for (int side = 0; side < 2; ++side) {
        const double s = side == 0 ? 1.0 : -1.0; // left, then right
        const std::string p = side == 0 ? "l_" : "r_";
        m.Tube({{s * 18, 0, 148},
                {s * 20, 0, 134},
                {s * 22, 0, 120},
                {s * 23.5, 0, 107.5},
                {s * 25, 0, 95},
                {s * 26, 0, 82}},
               {5, 4.5, 4, 3.5, 3, 2.5},
               {Ring({{"spine", 0.3}, {p + "upperarm", 0.7}}), Ring({{p + "upperarm", 1}}),
                Ring({{p + "upperarm", 0.5}, {p + "forearm", 0.5}}), Ring({{p + "forearm", 1}}),
                Ring({{p + "forearm", 0.5}, {p + "hand", 0.5}}), Ring({{p + "hand", 1}})},
               0.5, 0.75);
        m.Tube({{s * 9, 0, 95}, {s * 9.5, 0, 73}, {s * 10, 0, 52}, {s * 10, 0, 30}, {s * 10, 0, 9}},
               {8, 7, 5.5, 5, 4},
               {Ring({{"pelvis", 0.4}, {p + "thigh", 0.6}}), Ring({{p + "thigh", 1}}),
                Ring({{p + "thigh", 0.5}, {p + "calf", 0.5}}), Ring({{p + "calf", 1}}),
                Ring({{p + "calf", 0.5}, {p + "foot", 0.5}})},
               0.75, 1.0);
        m.Box({s * 10, -5, 4}, {4.5, 10, 4}, {{p + "foot", 1}}, side == 0 ? 0.0 : 0.25, 0.75);
    }
}

scenefile::NodeDesc PropPoint(const std::string& name, const std::string& parent,
                              const Vec3& position, const Q& rotation,
                              const scenefile::PropParams& params) {
    scenefile::NodeDesc n;
    n.name = name;
    n.parent = scenefile::NodeRef{parent, -1};
    n.transform = scenefile::TransformDesc{};
    n.transform->position = position;
    n.transform->rotation = ToRotation(rotation);
    n.object.kind = scenefile::ObjectDesc::Kind::Prop;
    n.object.params = params;
    return n;
}

scenefile::SceneDesc Walker() {
    scenefile::SceneDesc desc;
    desc.rangeStart = 0;
    desc.rangeEnd = kEnd;
    const std::vector<Bone> bones = Skeleton();
    for (const Bone& b : bones) {
        scenefile::NodeDesc n;
        n.id = b.id;
        n.name = b.name;
        if (b.parent >= 0)
            n.parent = scenefile::NodeRef{bones[static_cast<std::size_t>(b.parent)].id, -1};
        n.controller = scenefile::ControllerDesc{};
        n.controller->kind = b.parent < 0 ? scenefile::ControllerDesc::Kind::BipedBody
                                          : scenefile::ControllerDesc::Kind::BipedSlave;
        n.transform = scenefile::TransformDesc{};
        n.transform->position = RoundVec(LocalPosition(bones, b));
        n.transform->rotation = ToRotation(LocalRotation(bones, b, 0.0));
        const bool moves = b.parent < 0 || b.motion != Still;
        for (int t = 0; moves && t <= kEnd; t += kStep) {
            const double phase = 2.0 * kPi * t / kPeriod;
            scenefile::KeyDesc key;
            key.time = t;
            if (b.parent < 0) {
                // The body node walks forward at 1.2 m a second and bobs
                // twice a cycle, lowest as the feet pass each other.
                const double bob = 1.5 * std::sin(2.0 * phase);
                key.trs.position = RoundVec({0.0, -120.0 * t / 4800.0, 100.0 + bob});
            } else {
                key.trs.rotation = ToRotation(LocalRotation(bones, b, phase));
            }
            n.keys.push_back(key);
        }
        desc.nodes.push_back(n);
    }

    // The footsteps of the Biped: neither bone nor mesh.
    scenefile::NodeDesc steps;
    steps.id = "footsteps";
    steps.name = "Bip01 Footsteps";
    steps.controller = scenefile::ControllerDesc{};
    steps.controller->kind = scenefile::ControllerDesc::Kind::Footprint;
    desc.nodes.push_back(steps);

    MeshMaker maker;
    BuildBody(maker);
    scenefile::NodeDesc body;
    body.id = "body";
    body.name = "Body";
    body.object.kind = scenefile::ObjectDesc::Kind::Mesh;
    body.object.mesh = maker.mesh;
    scenefile::ModifierDesc physique;
    physique.kind = scenefile::ModifierDesc::Kind::Physique;
    physique.vertices = maker.skin;
    body.object.modifiers = std::vector<scenefile::ModifierDesc>{physique};
    desc.nodes.push_back(body);

    // Attachment points: a weapon in the right hand (blade along the hand,
    // edge forward), a shield on the left forearm, a hat on the head.
    scenefile::PropParams weapon;
    weapon.size = 12;
    weapon.axistripod = true;
    scenefile::PropParams shield;
    shield.size = 8;
    shield.box = true;
    scenefile::PropParams hat;
    hat.size = 6;
    hat.centermarker = true;
    hat.cross = false;
    desc.nodes.push_back(
        PropPoint("Weapon", "r_hand", {9, 0, 0}, AxisAngle({1, 0, 0}, 90), weapon));
    desc.nodes.push_back(
        PropPoint("Shield", "l_forearm", {12, 0, 5}, AxisAngle({0, 0, 1}, -15), shield));
    desc.nodes.push_back(PropPoint("Hat", "head", {24, 0, 0}, Q(), hat));
    return desc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vgfexp_make_sample OUT.json\n";
        return 2;
    }
    scenefile::SceneDesc desc = Walker();
    scenefile::CheckScene(desc, "the sample");
    std::ofstream out(argv[1], std::ios::binary);
    out << scenefile::FormatSceneText(desc);
    out.close();
    if (!out) {
        std::cerr << "vgfexp_make_sample: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
