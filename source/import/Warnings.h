// The import's warnings: one function per kind, so that every code and its
// wording live here. A warning never stops the import; it says what the
// exporter will make of something in the file, with every location in words
// (the node, the source mesh, the host and source vertex, the face) and in
// the Warning's fields for tools.
//
// Takes: the names and indices the steps found. Gives: Warning records
// appended, in the order the steps report them, to the list given at
// construction (the order is part of the report). Rules: "duplicate-name"
// is reported once per name, "joint-scale" and "sheared-transform" once per
// node; every other kind each time it is met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "import/Import.h"
#include "import/Xform.h"

namespace vgfimport {

// 'name', as the messages quote names.
std::string Quote(const std::string& s);
// A number with six significant digits.
std::string Num(double v);

class Warnings {
public:
    explicit Warnings(std::vector<Warning>& out) : out_(out) {}

    // Nodes and skeleton.
    void DuplicateName(const std::string& name, std::size_t count);
    void UnknownJoint(const std::string& mesh, const std::string& joint);
    void BindMismatch(const std::string& joint, const std::string& mesh);
    void StrayJoint(const std::string& joint);
    // Whether the scale (of a joint, at `where`: "in its bind pose", "in clip
    // 'Walk' at 0.5 s") mirrors or is uneven beyond 1e-4 of its largest
    // part, which the files cannot carry; reported once per node.
    void JointScale(int node, const std::string& name, const Vec3d& scale,
                    const std::string& where);
    // Whether JointScale would report this scale of the node: callers that
    // check many keys make the text of `where` only then.
    bool ReportsJointScale(int node, const Vec3d& scale) const;

    // Props.
    void PropIsBone(const std::string& node);

    // Clips.
    void UnknownChannel(const std::string& channel);
    void ShearedTransform(int node, const std::string& name);

    // Meshes and skins. Vertices are host vertices of the node's mesh, with
    // the first source vertex that made them.
    void DegenerateFace(const std::string& node, const std::string& mesh, std::size_t hostFace,
                        unsigned sourceFace);
    void NotTriangle(const std::string& node, const std::string& mesh, unsigned skipped);
    void SmoothingShared(const std::string& node, std::uint32_t face);
    void UnskinnedMesh(const std::string& node);
    void UnweightedVertex(const std::string& node, const std::string& mesh, std::size_t vertex,
                          unsigned sourceVertex);
    // dropped: (joint name, weight) of the influences beyond the limit,
    // heaviest first.
    void InfluencesDropped(const std::string& node, const std::string& mesh, std::size_t vertex,
                           unsigned sourceVertex, std::size_t influences,
                           const std::vector<std::pair<std::string, float>>& dropped);

    // Shared bone frames (BoneFrames.h) left out: the range holds too many
    // samples to key every node of the skeleton's branch at each.
    void BoneFramesKept(std::size_t nodes, int rangeStart, int rangeEnd);

    // The written files measured against the source's own skinning: the game
    // draws the file's vertex `written`, made from host vertex `vertex` of
    // the node's mesh, `share` of the model's height away from it at `when`
    // ("at rest", "at frame 3 (of 31)");
    // `over` vertices are off by more than the warning's limit; `cause` says
    // why, in words.
    void MotionError(std::size_t written, const std::string& node, std::size_t vertex, double share,
                     const std::vector<std::string>& bones, const std::string& when,
                     std::size_t over, const std::string& cause);

    // The formats' limits (vgfexp/core/Limits.h): bones and vertices beyond
    // them make the exporter refuse the model.
    void CheckLimits(std::size_t boneCount, std::size_t expectedVertices);

private:
    void Add(std::string code, std::string message, std::string node = "", std::string mesh = "",
             long long vertex = -1, long long sourceVertex = -1, long long face = -1);

    std::vector<Warning>& out_;
    std::set<std::string> reportedNames_;
    std::set<int> reportedScale_;
    std::set<int> reportedShear_;
};

} // namespace vgfimport
