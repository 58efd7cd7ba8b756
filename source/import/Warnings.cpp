/*
 * Builds the text of an import warning with Quote and Num and passes it, with its location, to
 * Add, which appends one record to the list behind out_. Three sets remember which names and node
 * indices have been reported; they belong to the Warnings object, so reporting once per name or
 * node holds only while the steps share one object. ReportsJointScale and JointScale use the same
 * two scale tests, so the question and the report agree.
 */
#include "import/Warnings.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "vgfexp/core/Limits.h"

namespace vgfimport {

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// The stream's default notation drops trailing zeros and turns to an exponent for very large or
// small values: 0.5 gives "0.5", 1234567 gives "1.23457e+06".
std::string Num(double v) {
    std::ostringstream out;
    out.precision(6);
    out << v;
    return out.str();
}

// The strings are taken by value and moved into the record. An index left at -1 means that the
// warning has no such location, since 0 is a valid vertex or face.
void Warnings::Add(std::string code, std::string message, std::string node, std::string mesh,
                   long long vertex, long long sourceVertex, long long face) {
    Warning w;
    w.code = std::move(code);
    w.message = std::move(message);
    w.node = std::move(node);
    w.mesh = std::move(mesh);
    w.vertex = vertex;
    w.sourceVertex = sourceVertex;
    w.face = face;
    out_.push_back(std::move(w));
}

void Warnings::DuplicateName(const std::string& name, std::size_t count) {
    // insert gives false in `second` when the name is already in the set, so one call both tests
    // and records. The count in the message is therefore that of the first call for the name.
    if (!reportedNames_.insert(name).second)
        return;
    Add("duplicate-name",
        std::to_string(count) + " nodes are named " + Quote(name) +
            "; skin joints and clip channels of that name go to the first of them",
        name);
}

// The missing joint's name goes into the record's node field, although no node bears it; a tool
// that looks the field up must expect to find nothing.
void Warnings::UnknownJoint(const std::string& mesh, const std::string& joint) {
    Add("unknown-joint",
        "mesh " + Quote(mesh) + " is skinned to " + Quote(joint) +
            ", which names no node; its weights are dropped",
        joint, mesh);
}

// Nothing is remembered here, so a joint that differs in three later meshes gives three records,
// if the caller reports each.
void Warnings::BindMismatch(const std::string& joint, const std::string& mesh) {
    Add("bind-mismatch",
        "joint " + Quote(joint) + " has another bind pose in mesh " + Quote(mesh) +
            " than in an earlier mesh; the first is used",
        joint, mesh);
}

void Warnings::StrayJoint(const std::string& joint) {
    Add("stray-joint",
        "joint " + Quote(joint) +
            " is outside the rig, animated by no clip, and weighs only vertices without other "
            "weights (as Blender's glTF exporter binds unweighted vertices); it is not made a "
            "bone and its vertices count as unweighted",
        joint);
}

namespace {

// The product is negative when one or three axes are flipped. Two flips make a half turn, not a
// mirroring: (-1, -1, 1) gives 1 and passes.
bool Mirrored(const Vec3d& s) {
    return s.x * s.y * s.z < 0.0;
}

// Compares sizes without signs, relative to the largest, so the model's unit does not matter: (1,
// 1, 1.0002) is uneven, while (100, 100, 100.005) is not, its difference of 0.005 being below
// 0.01. A scale of all zeros counts as even.
bool Uneven(const Vec3d& s) {
    const double ax = std::fabs(s.x), ay = std::fabs(s.y), az = std::fabs(s.z);
    const double hi = std::max({ax, ay, az}), lo = std::min({ax, ay, az});
    return hi > 0.0 && (hi - lo) > 1e-4 * hi;
}

} // namespace

// Only looks the node up and records nothing, so asking does not use up the node's one report.
bool Warnings::ReportsJointScale(int node, const Vec3d& s) const {
    return (Mirrored(s) || Uneven(s)) && reportedScale_.count(node) == 0;
}

void Warnings::JointScale(int node, const std::string& name, const Vec3d& s,
                          const std::string& where) {
    const bool mirrored = Mirrored(s);
    // The scale is tested before the insert: an acceptable scale must not mark the node, or a bad
    // one in a later key would go unreported.
    if ((!mirrored && !Uneven(s)) || !reportedScale_.insert(node).second)
        return;
    // A scale that is both mirrored and uneven, such as (-1, 1, 2), is called mirroring; the three
    // numbers show the rest.
    Add("joint-scale",
        "joint " + Quote(name) + " has " + (mirrored ? "a mirroring" : "a non-uniform") +
            " scale (" + Num(s.x) + ", " + Num(s.y) + ", " + Num(s.z) + ") " + where +
            "; the files carry no scale, so what it scales is not reproduced",
        name);
}

void Warnings::PropIsBone(const std::string& node) {
    Add("prop-is-bone",
        "node " + Quote(node) +
            " is marked as a prop point but is part of the skeleton; it stays a bone",
        node);
}

void Warnings::UnknownChannel(const std::string& channel) {
    Add("unknown-channel",
        "the clip animates " + Quote(channel) + ", which names no node; that channel is ignored",
        channel);
}

// Keyed by node index rather than name, so two nodes of the same name are each reported.
void Warnings::ShearedTransform(int node, const std::string& name) {
    if (!reportedShear_.insert(node).second)
        return;
    Add("sheared-transform",
        "node " + Quote(name) +
            " has a sheared transform, which position, rotation and scale keys only approximate",
        name);
}

void Warnings::DegenerateFace(const std::string& node, const std::string& mesh,
                              std::size_t hostFace, unsigned sourceFace) {
    // The two -1 values fill the vertex places so that the host face lands in the face field. The
    // source face has no field in the record and stands only in the text.
    Add("degenerate-face",
        "face " + std::to_string(hostFace) + " of node " + Quote(node) + " (face " +
            std::to_string(sourceFace) + " of mesh " + Quote(mesh) +
            ") has no area; it adds nothing to the normals",
        node, mesh, -1, -1, static_cast<long long>(hostFace));
}

// One record covers the whole mesh on this node: `skipped` is a count, not a face index, so the
// face field stays unset.
void Warnings::NotTriangle(const std::string& node, const std::string& mesh, unsigned skipped) {
    Add("not-triangle",
        std::to_string(skipped) + " faces of mesh " + Quote(mesh) + " on node " + Quote(node) +
            " are points or lines; they are left out",
        node, mesh);
}

// The mesh is passed empty and both vertices as -1 to reach the last parameter, the face; the
// record is placed by node and face alone.
void Warnings::SmoothingShared(const std::string& node, std::uint32_t face) {
    Add("smoothing-shared",
        "the smooth region of face " + std::to_string(face) + " of node " + Quote(node) +
            " touches regions using all 32 smoothing groups; it shares one, so normals "
            "blend where they meet",
        node, "", -1, -1, face);
}

void Warnings::UnskinnedMesh(const std::string& node) {
    Add("unskinned-mesh",
        "node " + Quote(node) +
            " holds a mesh without skin and has no bone above it; it will not move with "
            "the skeleton",
        node);
}

// Carries both numberings, because the host vertex's index can differ from that of the source
// vertex it came from.
void Warnings::UnweightedVertex(const std::string& node, const std::string& mesh,
                                std::size_t vertex, unsigned sourceVertex) {
    Add("unweighted-vertex",
        "vertex " + std::to_string(vertex) + " of node " + Quote(node) + " (vertex " +
            std::to_string(sourceVertex) + " of mesh " + Quote(mesh) +
            ") has no skin weights; it follows no bone",
        node, mesh, static_cast<long long>(vertex), sourceVertex);
}

void Warnings::InfluencesDropped(const std::string& node, const std::string& mesh,
                                 std::size_t vertex, unsigned sourceVertex, std::size_t influences,
                                 const std::vector<std::pair<std::string, float>>& dropped) {
    std::string names;
    // The order given by the caller is kept, and the separator comes before all entries but the
    // first: two entries read "'a' (0.05), 'b' (0.02)". Num's six digits also hide the noise of
    // widening a float to double.
    for (std::size_t i = 0; i < dropped.size(); ++i)
        names +=
            (i > 0 ? ", " : "") + Quote(dropped[i].first) + " (" + Num(dropped[i].second) + ")";
    // The limit is spelled out when it is 4 and written in digits otherwise, so the sentence
    // follows the constant. `influences` is the vertex's total, before the drop.
    Add("influences-dropped",
        "vertex " + std::to_string(vertex) + " of node " + Quote(node) + " (vertex " +
            std::to_string(sourceVertex) + " of mesh " + Quote(mesh) + ") has " +
            std::to_string(influences) + " influences; the exporter keeps the " +
            (vgflimits::kMaxInfluences == 4 ? std::string("four")
                                            : std::to_string(vgflimits::kMaxInfluences)) +
            " largest and drops " + names,
        node, mesh, static_cast<long long>(vertex), sourceVertex);
}

// Concerns the whole skeleton and range, so node, mesh and indices keep their defaults.
void Warnings::BoneFramesKept(std::size_t nodes, int rangeStart, int rangeEnd) {
    Add("bone-frames-kept",
        "the range from " + std::to_string(rangeStart) + " to " + std::to_string(rangeEnd) +
            " holds too many frames to key the skeleton's " + std::to_string(nodes) +
            " nodes at each; the bones keep their own frames (as with --bone-frames source), "
            "and blended vertices move in the game as the blend of their bones' frames allows");
}

void Warnings::MotionError(std::size_t written, const std::string& node, std::size_t vertex,
                           double share, const std::vector<std::string>& bones,
                           const std::string& when, std::size_t over, const std::string& cause) {
    std::string names;
    for (const std::string& b : bones)
        names += (names.empty() ? "" : ", ") + Quote(b);
    // `share` is a fraction, turned to per cent here: 0.0234 reads "2.34 %". The record's vertex
    // field gets the host vertex; the written file's index is only in the text. The 1 % in the
    // wording is fixed, so whoever counts `over` must use the same limit.
    Add("motion-error",
        "the game draws the file's vertex " + std::to_string(written) + " (vertex " +
            std::to_string(vertex) + " of " + Quote(node) + ", bones " + names + ") " +
            Num(share * 100.0) + " % of the model's height from where the " +
            "source's own skinning has it, " + when + "; " + std::to_string(over) +
            (over == 1 ? " vertex is" : " vertices are") + " off by more than 1 %; cause: " + cause,
        node, "", static_cast<long long>(vertex));
}

// The two checks are independent, so a model can get both warnings. A count equal to its limit
// passes. Nothing is remembered, so a second call would report again.
void Warnings::CheckLimits(std::size_t boneCount, std::size_t expectedVertices) {
    if (boneCount > vgflimits::kMaxBones)
        Add("bone-limit", "the skeleton has " + std::to_string(boneCount) +
                              " bones; the files index at most " +
                              std::to_string(vgflimits::kMaxBones));
    if (expectedVertices > vgflimits::kMaxModelVertices)
        Add("vertex-limit", "the model will have about " + std::to_string(expectedVertices) +
                                " vertices after welding; the file holds at most " +
                                std::to_string(vgflimits::kMaxModelVertices));
}

} // namespace vgfimport
