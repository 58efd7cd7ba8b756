#include "Fidelity.h"

#include <cstdint>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <type_traits>
#include <unordered_map>

#include "Summary.h"
#include "import/BoneFrames.h"
#include "import/Warnings.h"
#include "import/Xform.h"
#include "read/Animation.h"
#include "read/Common.h"
#include "read/Diagnostics.h"
#include "read/Model.h"
#include "skinning/Pose.h"

namespace vgfexpcli {

namespace {

// Above this share of the height the measure is the warning "motion-error".
constexpr double kWarnAbove = 0.01;
// Beyond this share of the height the measure says its cause (float rounding
// stays within).
constexpr double kExactWithin = 1e-5;
// The cells of the search for a written vertex's source vertex, per height.
constexpr double kCellsPerHeight = 64.0;

using vgfimport::Mat4;
using vgfimport::Vec3d;

bool IsBipedBone(const scenefile::NodeDesc& node) {
    return node.controller &&
           (node.controller->kind == scenefile::ControllerDesc::Kind::BipedBody ||
            node.controller->kind == scenefile::ControllerDesc::Kind::BipedSlave);
}

// The description's nodes of the files' bones, in the files' bone order: the
// skeleton's root (the first body-controller node in the scene's depth-first
// order), then each bone followed by the bones below it, in child order.
std::vector<int> BoneNodes(const scenefile::SceneDesc& desc) {
    const std::size_t count = desc.nodes.size();
    std::vector<std::vector<int>> children(count);
    std::vector<int> top;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& parent = desc.nodes[i].parent;
        if (parent && parent->index >= 0 && static_cast<std::size_t>(parent->index) < count)
            children[static_cast<std::size_t>(parent->index)].push_back(static_cast<int>(i));
        else
            top.push_back(static_cast<int>(i));
    }
    int root = -1;
    std::vector<int> stack(top.rbegin(), top.rend());
    while (!stack.empty() && root < 0) {
        const int n = stack.back();
        stack.pop_back();
        const auto& c = desc.nodes[static_cast<std::size_t>(n)].controller;
        if (c && c->kind == scenefile::ControllerDesc::Kind::BipedBody) {
            root = n;
            break;
        }
        const auto& below = children[static_cast<std::size_t>(n)];
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
    std::vector<int> bones;
    if (root < 0)
        return bones;
    stack = {root};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        if (!IsBipedBone(desc.nodes[static_cast<std::size_t>(n)]))
            continue;
        bones.push_back(n);
        const auto& below = children[static_cast<std::size_t>(n)];
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
    return bones;
}

// The host vertices of the exported skinned meshes, as the source skins
// them, side by side: vertex s rests at (x[s], y[s], z[s]) (host axes) and
// follows the joint nodes joint[first[s]] .. joint[first[s + 1] - 1] with the
// weights at the same places, summing to 1.
struct SourceVertices {
    std::vector<int> node;           // the mesh node
    std::vector<std::size_t> vertex; // in the node's host mesh
    std::vector<double> x, y, z;
    std::vector<std::size_t> first{0};
    std::vector<int> joint;
    std::vector<double> weight;

    std::size_t size() const { return node.size(); }
    std::size_t Influences(std::size_t s) const { return first[s + 1] - first[s]; }
    Vec3d Rest(std::size_t s) const { return {x[s], y[s], z[s]}; }
};

// Whether two arrays hold the same bits.
template <typename T> bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool SameBits(const SourceVertices& a, const SourceVertices& b) {
    return SameBits(a.node, b.node) && SameBits(a.vertex, b.vertex) && SameBits(a.x, b.x) &&
           SameBits(a.y, b.y) && SameBits(a.z, b.z) && SameBits(a.first, b.first) &&
           SameBits(a.joint, b.joint) && SameBits(a.weight, b.weight);
}

vgfpreview::V3 FileAxes(const Vec3d& p) {
    return {p.x, p.z, p.y};
}

double Distance(const vgfpreview::V3& a, const vgfpreview::V3& b) {
    const vgfpreview::V3 d = a - b;
    return std::sqrt(Dot(d, d));
}

// Whether the 3x3 part of m is a rotation (within 1e-5).
bool Rigid(const Mat4& m) {
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double d = 0.0;
            for (int c = 0; c < 3; ++c)
                d += m.m[c][a] * m.m[c][b];
            if (std::fabs(d - (a == b ? 1.0 : 0.0)) > 1e-5)
                return false;
        }
    return true;
}

// Whether the 3x3 part of m scales every direction alike (within 1e-5).
bool EvenScale(const Mat4& m) {
    double metric[3][3] = {};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 3; ++c)
                metric[a][b] += m.m[c][a] * m.m[c][b];
    const double mean = (metric[0][0] + metric[1][1] + metric[2][2]) / 3.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (std::fabs(metric[a][b] - (a == b ? mean : 0.0)) > 1e-5 * mean)
                return false;
    return true;
}

struct CellKey {
    long long x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CellHash {
    std::size_t operator()(const CellKey& k) const {
        std::size_t h = 0;
        for (long long v : {k.x, k.y, k.z})
            h = h * 1000003u ^ static_cast<std::size_t>(v);
        return h;
    }
};

// The written vertices that follow a bone, each matched to its source vertex,
// and what the frames need of both, side by side.
struct Matching {
    std::vector<std::size_t> written; // pair p: written vertex written[p] ...
    std::vector<std::size_t> source;  // ... matched to source vertex source[p]
    std::size_t unmatched = 0;
    // The joints the source vertices follow, ascending.
    std::vector<int> joints;
    // The source vertices some written vertex is matched to (each skinned once
    // a frame), in the order of their first pair, and each pair's place among
    // them.
    std::vector<std::size_t> used;
    std::vector<std::size_t> usedOf;
    // The used vertices' influences: influence e of used vertex u,
    // first[u] <= e < first[u + 1], follows joints[slot[e]].
    std::vector<std::size_t> first;
    std::vector<std::size_t> slot;
    // The used vertices side by side for the source's skinning: those that
    // follow the same joints in the same order in runs, so that each joint's
    // motion is applied to a run at a time. Batch place b is used vertex
    // usedAt[b], resting at (x[b], y[b], z[b]); the weight of influence k of
    // the vertex at b in `run` is weight[run.weights + k * run length + b -
    // run.begin].
    struct Run {
        std::size_t begin = 0, end = 0;
        std::size_t slots = 0; // its joints' slots: runSlots[slots .. slots + count)
        std::size_t count = 0;
        std::size_t weights = 0;
    };
    std::vector<Run> runs;
    std::vector<std::size_t> runSlots;
    std::vector<std::size_t> usedAt;
    std::vector<std::size_t> pairAt; // each pair's batch place
    std::vector<double> x, y, z;
    std::vector<double> weight;
    // The game's skinning of the pairs' written vertices: each distinct
    // stored position, bones and weights (the bits) skinned once, pair p's
    // being batch place gotAt[p].
    vgfpreview::SkinBatch batch;
    std::vector<std::size_t> gotAt;
};

} // namespace

struct MotionMeasure::State {
    // The written model last read back, and its file's bytes.
    std::vector<std::uint8_t> modelBytes;
    bool modelKept = false;
    vgfread::Model model;
    std::uint64_t modelGeneration = 0; // counts the models read

    // The matching last made, and what it was made of.
    bool matched = false;
    std::uint64_t matchedModel = 0;
    std::vector<int> matchedBones;
    SourceVertices matchedSource;
    Matching matching;

    // The scratch model of animations measured without a model, and what it
    // was exported from (ModelExportKey of the description).
    bool scratchTried = false;
    std::string scratchKey;
    std::filesystem::path scratchFile; // written there, when scratchFailure is empty
    std::string scratchFailure;        // why it was not written

    // Buffers of the frames, kept between measures.
    std::vector<Mat4> restInverse, motion;
    std::vector<char> scaled, worstScaled;
    std::vector<vgfpreview::V3> got;
    std::array<std::vector<double>, 3> sum;
    std::vector<double> worstSquareOf; // of each pair, over the frames so far
    vgfpreview::Pose pose;

    ~State() { RemoveScratch(); }
    void RemoveScratch() {
        if (!scratchFile.empty()) {
            std::error_code ec;
            std::filesystem::remove(scratchFile, ec);
            scratchFile.clear();
        }
    }
};

namespace {

// The model at `path` as vgfread::LoadModel loads it (its reading of the
// file, then the parse and the checks), or null when it does not load; the
// one loaded before when the file holds the same bytes.
const vgfread::Model* ReadModel(MotionMeasure::State& st, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    const bool read = vgfread::ReadFileBytes(path, bytes) == vgfread::Result::Success;
    if (read && st.modelKept && bytes == st.modelBytes)
        return &st.model;
    st.modelKept = false;
    ++st.modelGeneration;
    st.model = vgfread::Model{};
    vgfread::Diagnostics diagnostics;
    if (!read ||
        vgfread::ParseModel(bytes.data(), bytes.size(), st.model, diagnostics) !=
            vgfread::Result::Success ||
        vgfread::ValidateModel(st.model, diagnostics) != vgfread::Result::Success)
        return nullptr;
    st.modelKept = true;
    st.modelBytes = std::move(bytes);
    return &st.model;
}

// The source's vertices: every host vertex of an exported skinned mesh,
// placed by its node's object transform at time 0; and the lowest and
// highest along the up axis.
SourceVertices CollectSource(const scenefile::SceneDesc& desc, bool selectedOnly,
                             const std::vector<scene::Node*>& hostNodes, double& lo, double& hi) {
    SourceVertices source;
    lo = 1e300;
    hi = -1e300;
    for (std::size_t i = 0; i < desc.nodes.size(); ++i) {
        const scenefile::NodeDesc& node = desc.nodes[i];
        const auto kind = node.object.kind;
        if ((kind != scenefile::ObjectDesc::Kind::Mesh &&
             kind != scenefile::ObjectDesc::Kind::Convertible) ||
            !node.object.modifiers || (selectedOnly && !node.selected))
            continue;
        const scenefile::ModifierDesc* physique = nullptr;
        for (const scenefile::ModifierDesc& m : *node.object.modifiers)
            if (m.kind == scenefile::ModifierDesc::Kind::Physique)
                physique = &m;
        if (physique == nullptr)
            continue;
        const Mat4 object = vgfimport::FromHost(static_cast<INode*>(hostNodes[i])->GetObjectTM(0));
        const auto& vertices = node.object.mesh.vertices;
        for (std::size_t v = 0; v < vertices.size() && v < physique->vertices.size(); ++v) {
            const scenefile::PhysiqueVertexDesc& pv = physique->vertices[v];
            const std::size_t from = source.joint.size();
            if (pv.kind == scenefile::PhysiqueVertexDesc::Kind::Rigid && pv.rigid &&
                pv.rigid->index >= 0) {
                source.joint.push_back(pv.rigid->index);
                source.weight.push_back(1.0);
            }
            double total = 0.0;
            if (pv.kind == scenefile::PhysiqueVertexDesc::Kind::Blended)
                for (const auto& [ref, w] : pv.blended)
                    if (ref.index >= 0 && w > 0.0) {
                        source.joint.push_back(ref.index);
                        source.weight.push_back(w);
                        total += w;
                    }
            if (source.joint.size() == from)
                continue;
            if (total > 0.0)
                for (std::size_t e = from; e < source.weight.size(); ++e)
                    source.weight[e] /= total;
            const Vec3d rest =
                vgfimport::TransformPoint(object, {vertices[v][0], vertices[v][1], vertices[v][2]});
            source.node.push_back(static_cast<int>(i));
            source.vertex.push_back(v);
            source.x.push_back(rest.x);
            source.y.push_back(rest.y);
            source.z.push_back(rest.z);
            source.first.push_back(source.joint.size());
            lo = std::min(lo, rest.z);
            hi = std::max(hi, rest.z);
        }
    }
    return source;
}

// The written bones' joint nodes of a written vertex, each with the sum of
// its written weights, by joint node ascending.
struct Kept {
    int joint;
    double weight;
};

std::size_t KeptBones(const vgfread::Vertex& vertex, const std::vector<int>& boneNodes,
                      Kept (&kept)[4]) {
    std::size_t n = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint8_t bone = vertex.boneIndices[static_cast<std::size_t>(k)];
        if (bone == vgfread::kNoBone || vertex.weights[static_cast<std::size_t>(k)] == 0.0f ||
            bone >= boneNodes.size())
            continue;
        const int joint = boneNodes[bone];
        std::size_t at = 0;
        while (at < n && kept[at].joint < joint)
            ++at;
        if (at == n || kept[at].joint != joint) {
            for (std::size_t m = n; m > at; --m)
                kept[m] = kept[m - 1];
            kept[at] = {joint, 0.0};
            ++n;
        }
        kept[at].weight += vertex.weights[static_cast<std::size_t>(k)];
    }
    return n;
}

// Each written vertex that follows a bone, matched to its source vertex: of
// the source vertices that have every bone it keeps, near (in the cells
// around) where the game draws it at rest, else anywhere, else of all (then
// unmatched); the nearest, and of those as near (within float rounding), the
// one of the nearest weights, the first in the search's order of equals.
Matching MatchVertices(const vgfread::Model& model, const std::vector<int>& boneNodes,
                       const SourceVertices& source, double height) {
    Matching out;
    const vgfpreview::Pose restPose = vgfpreview::RestPose(model);
    const double cell = height / kCellsPerHeight;
    auto cellOf = [&](const vgfpreview::V3& p) {
        return CellKey{static_cast<long long>(std::floor(p.x / cell)),
                       static_cast<long long>(std::floor(p.y / cell)),
                       static_cast<long long>(std::floor(p.z / cell))};
    };
    std::vector<vgfpreview::V3> at(source.size());
    for (std::size_t s = 0; s < source.size(); ++s)
        at[s] = FileAxes(source.Rest(s));
    std::unordered_map<CellKey, std::vector<std::size_t>, CellHash> grid;
    for (std::size_t s = 0; s < source.size(); ++s)
        grid[cellOf(at[s])].push_back(s);
    std::vector<std::size_t> near;
    Kept kept[4];
    for (std::size_t v = 0; v < model.vertices.size(); ++v) {
        const vgfread::Vertex& vertex = model.vertices[v];
        const std::size_t keptCount = KeptBones(vertex, boneNodes, kept);
        if (keptCount == 0)
            continue;
        // Whether the source vertex has every bone the written one keeps.
        auto holds = [&](std::size_t s) {
            for (std::size_t k = 0; k < keptCount; ++k) {
                bool found = false;
                for (std::size_t e = source.first[s]; e < source.first[s + 1]; ++e)
                    found = found || source.joint[e] == kept[k].joint;
                if (!found)
                    return false;
            }
            return true;
        };
        const vgfpreview::V3 drawn = vgfpreview::SkinPosition(vertex, restPose);
        near.clear();
        const CellKey c = cellOf(drawn);
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dz = -1; dz <= 1; ++dz) {
                    const auto found = grid.find({c.x + dx, c.y + dy, c.z + dz});
                    if (found == grid.end())
                        continue;
                    for (std::size_t s : found->second)
                        if (holds(s))
                            near.push_back(s);
                }
        // Not near where the game draws it at rest (a blend that cannot be
        // inverted): of every source vertex with its bones; else of all.
        bool matched = true;
        if (near.empty()) {
            for (std::size_t s = 0; s < source.size(); ++s)
                if (holds(s))
                    near.push_back(s);
        }
        if (near.empty()) {
            matched = false;
            for (std::size_t s = 0; s < source.size(); ++s)
                near.push_back(s);
        }
        double best = 1e300;
        for (std::size_t s : near)
            best = std::min(best, Distance(drawn, at[s]));
        // Of the nearest (within float rounding), the one of the nearest
        // weights: vertices of one place and bones but other weights.
        const double tie = best + 1e-6 * height;
        std::size_t chosen = near.front();
        double chosenWeights = 1e300;
        for (std::size_t s : near) {
            if (Distance(drawn, at[s]) > tie)
                continue;
            double diff = 0.0;
            for (std::size_t k = 0; k < keptCount; ++k) {
                double sw = 0.0;
                for (std::size_t e = source.first[s]; e < source.first[s + 1]; ++e)
                    sw += source.joint[e] == kept[k].joint ? source.weight[e] : 0.0;
                diff += std::fabs(kept[k].weight - sw);
            }
            if (diff < chosenWeights) {
                chosenWeights = diff;
                chosen = s;
            }
        }
        out.unmatched += matched ? 0 : 1;
        out.written.push_back(v);
        out.source.push_back(chosen);
    }
    if (out.written.empty())
        return out;

    out.joints = source.joint;
    std::sort(out.joints.begin(), out.joints.end());
    out.joints.erase(std::unique(out.joints.begin(), out.joints.end()), out.joints.end());
    std::unordered_map<int, std::size_t> slotOf;
    for (std::size_t j = 0; j < out.joints.size(); ++j)
        slotOf[out.joints[j]] = j;

    std::vector<std::size_t> usedSlot(source.size(), 0);
    std::vector<char> seen(source.size(), 0);
    out.usedOf.resize(out.source.size());
    out.first.push_back(0);
    for (std::size_t p = 0; p < out.source.size(); ++p) {
        const std::size_t s = out.source[p];
        if (!seen[s]) {
            seen[s] = 1;
            usedSlot[s] = out.used.size();
            out.used.push_back(s);
            for (std::size_t e = source.first[s]; e < source.first[s + 1]; ++e)
                out.slot.push_back(slotOf[source.joint[e]]);
            out.first.push_back(out.slot.size());
        }
        out.usedOf[p] = usedSlot[s];
    }

    // The runs: used vertices ordered by the slots of their joints.
    const std::size_t usedCount = out.used.size();
    auto before = [&](std::size_t a, std::size_t b) {
        return std::lexicographical_compare(
            out.slot.begin() + static_cast<std::ptrdiff_t>(out.first[a]),
            out.slot.begin() + static_cast<std::ptrdiff_t>(out.first[a + 1]),
            out.slot.begin() + static_cast<std::ptrdiff_t>(out.first[b]),
            out.slot.begin() + static_cast<std::ptrdiff_t>(out.first[b + 1]));
    };
    out.usedAt.resize(usedCount);
    for (std::size_t u = 0; u < usedCount; ++u)
        out.usedAt[u] = u;
    std::stable_sort(out.usedAt.begin(), out.usedAt.end(), before);
    for (std::size_t b = 0; b < usedCount; ++b) {
        const std::size_t u = out.usedAt[b];
        const Vec3d rest = source.Rest(out.used[u]);
        out.x.push_back(rest.x);
        out.y.push_back(rest.y);
        out.z.push_back(rest.z);
        if (out.runs.empty() || before(out.usedAt[out.runs.back().begin], u)) {
            Matching::Run run;
            run.begin = b;
            run.count = out.first[u + 1] - out.first[u];
            run.slots = out.runSlots.size();
            for (std::size_t e = out.first[u]; e < out.first[u + 1]; ++e)
                out.runSlots.push_back(out.slot[e]);
            out.runs.push_back(run);
        }
        out.runs.back().end = b + 1;
    }
    std::vector<std::size_t> placeOf(usedCount);
    for (std::size_t b = 0; b < usedCount; ++b)
        placeOf[out.usedAt[b]] = b;
    out.pairAt.resize(out.usedOf.size());
    for (std::size_t p = 0; p < out.usedOf.size(); ++p)
        out.pairAt[p] = placeOf[out.usedOf[p]];
    for (Matching::Run& run : out.runs) {
        run.weights = out.weight.size();
        const std::size_t length = run.end - run.begin;
        out.weight.resize(out.weight.size() + run.count * length);
        for (std::size_t b = run.begin; b < run.end; ++b) {
            const std::size_t s = out.used[out.usedAt[b]];
            for (std::size_t k = 0; k < run.count; ++k)
                out.weight[run.weights + k * length + b - run.begin] =
                    source.weight[source.first[s] + k];
        }
    }
    std::unordered_map<std::string, std::size_t> distinct;
    std::vector<std::size_t> skinned;
    out.gotAt.resize(out.written.size());
    for (std::size_t p = 0; p < out.written.size(); ++p) {
        const vgfread::Vertex& v = model.vertices[out.written[p]];
        std::string key(reinterpret_cast<const char*>(&v.position), sizeof v.position);
        key.append(reinterpret_cast<const char*>(v.boneIndices.data()), sizeof v.boneIndices);
        key.append(reinterpret_cast<const char*>(v.weights.data()), sizeof v.weights);
        const auto [found, added] = distinct.emplace(std::move(key), skinned.size());
        if (added)
            skinned.push_back(out.written[p]);
        out.gotAt[p] = found->second;
    }
    out.batch = vgfpreview::SkinBatch(model.vertices, skinned);
    return out;
}

// The source's skinning of the used vertices at one frame, into sum (by
// batch place, host axes): the sum over the influences of TransformPoint of
// the joint's motion times the rest place, times the weight, in the order of
// the influences, for each run of vertices of the same joints at a time.
void SkinSource(const Matching& m, const std::vector<Mat4>& motion,
                std::array<std::vector<double>, 3>& sum) {
    const std::size_t n = m.usedAt.size();
    for (std::vector<double>& c : sum)
        c.resize(n);
    double* sx = sum[0].data();
    double* sy = sum[1].data();
    double* sz = sum[2].data();
    const double* x = m.x.data();
    const double* y = m.y.data();
    const double* z = m.z.data();
    for (const Matching::Run& run : m.runs) {
        const std::size_t length = run.end - run.begin;
        for (std::size_t b = run.begin; b < run.end; ++b)
            sx[b] = sy[b] = sz[b] = 0.0;
        for (std::size_t k = 0; k < run.count; ++k) {
            // sum + TransformPoint(motion, rest) * w: TransformPoint's rows are
            // Apply's arithmetic.
            const auto& t = motion[m.runSlots[run.slots + k]].m;
            const double rows[3][4] = {{t[0][0], t[0][1], t[0][2], t[0][3]},
                                       {t[1][0], t[1][1], t[1][2], t[1][3]},
                                       {t[2][0], t[2][1], t[2][2], t[2][3]}};
            vgfpreview::AddPlaced(rows, length, x + run.begin, y + run.begin, z + run.begin,
                                  m.weight.data() + run.weights + k * length, sx + run.begin,
                                  sy + run.begin, sz + run.begin);
        }
    }
}

// The worst distance so far (negative before any), its square and its pair.
struct Worst {
    double distance = -1.0;
    double square = -1.0;
    std::size_t pair = 0;
};

// One frame's distances between the source's and the game's skinning of
// each pair, in pair order: each pair's worst square so far kept, and the
// first pair farther than the worst so far made the worst; whether one was.
// The distances are compared by their squares, the square root taken only
// where a pair may be the worst (the root is monotonic, so a square no
// greater than the worst one's cannot give a greater distance).
bool CompareFrame(const Matching& m, const std::array<std::vector<double>, 3>& sum,
                  const std::vector<vgfpreview::V3>& gotAll, std::vector<double>& worstSquareOf,
                  Worst& worst) {
    const std::size_t n = m.pairAt.size();
    const double* sx = sum[0].data();
    const double* sy = sum[1].data();
    const double* sz = sum[2].data();
    const vgfpreview::V3* got = gotAll.data();
    const std::size_t* pairAt = m.pairAt.data();
    const std::size_t* gotAt = m.gotAt.data();
    double* worstSquare = worstSquareOf.data();
    Worst w = worst;
    bool worse = false;
    for (std::size_t p = 0; p < n; ++p) {
        // Dot(d, d) of d = FileAxes(sum) - got.
        const std::size_t b = pairAt[p];
        const vgfpreview::V3& g = got[gotAt[p]];
        const double dx = sx[b] - g.x, dy = sz[b] - g.y, dz = sy[b] - g.z;
        const double square = dx * dx + dy * dy + dz * dz;
        worstSquare[p] = std::max(worstSquare[p], square);
        if (square > w.square) {
            const double distance = std::sqrt(square);
            if (distance > w.distance) {
                w = {distance, square, p};
                worse = true;
            }
        }
    }
    worst = w;
    return worse;
}

// The bytes of a description, every field of it (a field added to the
// description must be added here).
class DescBytes {
public:
    std::string bytes;

    template <typename T> void Raw(const T& v) {
        static_assert(std::is_trivially_copyable<T>::value, "plain values only");
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    template <typename T> void Array(const std::vector<T>& v) {
        Raw(v.size());
        if (!v.empty())
            bytes.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    }
    void Text(const std::string& t) {
        Raw(t.size());
        bytes += t;
    }
    template <typename T, typename F> void Optional(const std::optional<T>& v, F each) {
        Raw(v.has_value());
        if (v)
            each(*v);
    }
    void Ref(const scenefile::NodeRef& r) {
        Text(r.text);
        Raw(r.index);
    }
    void Transform(const scenefile::TransformDesc& t) {
        Optional(t.position, [&](const scenefile::Vec3& p) { Raw(p); });
        Optional(t.rotation, [&](const scenefile::RotationDesc& r) {
            Raw(r.form);
            Raw(r.values);
        });
        Optional(t.scale, [&](const scenefile::Vec3& p) { Raw(p); });
        Optional(t.matrix, [&](const std::array<scenefile::Vec3, 4>& m) { Raw(m); });
    }
    void Node(const scenefile::NodeDesc& n, const std::vector<scenefile::KeyDesc>& keys) {
        Text(n.id);
        Text(n.name);
        Optional(n.parent, [&](const scenefile::NodeRef& r) { Ref(r); });
        Raw(n.space);
        Optional(n.transform, [&](const scenefile::TransformDesc& t) { Transform(t); });
        Raw(keys.size());
        for (const scenefile::KeyDesc& k : keys) {
            Raw(k.time);
            Transform(k.trs);
        }
        Optional(n.objectOffset, [&](const scenefile::TransformDesc& t) { Transform(t); });
        Raw(n.selected);
        Raw(n.frozen);
        Raw(n.dependent);
        Raw(n.hidden);
        Optional(n.wireColor, [&](const std::array<int, 3>& c) { Raw(c); });
        Optional(n.controller, [&](const scenefile::ControllerDesc& c) {
            Raw(c.kind);
            Raw(c.classId);
        });
        const scenefile::ObjectDesc& o = n.object;
        Raw(o.kind);
        Optional(o.classId, [&](const scenefile::ClassIdDesc& c) { Raw(c); });
        Raw(o.superclass);
        Array(o.mesh.vertices);
        Array(o.mesh.faces);
        Array(o.mesh.smoothing);
        Array(o.mesh.texVertices);
        Array(o.mesh.texFaces);
        Raw(o.params.size); // field by field: no padding bytes
        Raw(o.params.centermarker);
        Raw(o.params.axistripod);
        Raw(o.params.cross);
        Raw(o.params.box);
        Raw(o.params.constantscreensize);
        Raw(o.params.drawontop);
        Optional(o.modifiers, [&](const std::vector<scenefile::ModifierDesc>& list) {
            Raw(list.size());
            for (const scenefile::ModifierDesc& m : list) {
                Raw(m.kind);
                Raw(m.classId);
                Raw(m.vertices.size());
                for (const scenefile::PhysiqueVertexDesc& v : m.vertices) {
                    Raw(v.kind);
                    Optional(v.rigid, [&](const scenefile::NodeRef& r) { Ref(r); });
                    Raw(v.blended.size());
                    for (const auto& [ref, w] : v.blended) {
                        Ref(ref);
                        Raw(w);
                    }
                }
            }
        });
    }
};

} // namespace

// The host holds a placement before the first key and interpolates between
// the keys around a time: at time 0 it reads every key up to 0, and the
// first after it unless the first key is at 0 itself.
std::string ModelExportKey(const scenefile::SceneDesc& desc) {
    DescBytes out;
    out.Raw(desc.nodes.size());
    std::vector<scenefile::KeyDesc> keys;
    for (const scenefile::NodeDesc& n : desc.nodes) {
        bool ascending = true;
        for (std::size_t k = 1; k < n.keys.size(); ++k)
            ascending = ascending && n.keys[k - 1].time < n.keys[k].time;
        std::size_t keep = n.keys.size();
        if (ascending && !n.keys.empty()) {
            keep = 0;
            while (keep < n.keys.size() && n.keys[keep].time <= 0)
                ++keep;
            if (keep < n.keys.size() && n.keys.front().time != 0)
                ++keep;
        }
        keys.assign(n.keys.begin(), n.keys.begin() + static_cast<std::ptrdiff_t>(keep));
        out.Node(n, keys);
    }
    return std::move(out.bytes);
}

MotionMeasure::MotionMeasure() : state_(std::make_unique<State>()) {}

MotionMeasure::~MotionMeasure() = default;

MotionFidelity MotionMeasure::Measure(const FidelityInput& in) {
    State& st = *state_;
    MotionFidelity out;
    const scenefile::SceneDesc& desc = *in.desc;
    const vgfread::Model* read = ReadModel(st, in.modelPath);
    if (read == nullptr) {
        out.skipped = "the model does not read back";
        return out;
    }
    const vgfread::Model& model = *read;
    vgfread::Animation animation;
    vgfread::Diagnostics diagnostics;
    const bool animated = !in.animationPath.empty();
    if (animated && vgfread::LoadAnimation(in.animationPath, animation, diagnostics) !=
                        vgfread::Result::Success) {
        out.skipped = "the animation does not read back";
        return out;
    }
    const std::vector<int> boneNodes = BoneNodes(desc);
    if (boneNodes.empty() || boneNodes.size() != model.bones.size()) {
        out.skipped = "no skeleton to measure";
        return out;
    }

    // The host, placing the nodes as the file gives them.
    scenefile::SceneDesc placements = in.imported->sourcePlacements;
    scene::Scene scene;
    try {
        scenefile::CheckScene(placements, "");
        scenefile::BuildScene(placements, scene);
    } catch (const std::exception&) {
        out.skipped = "the source's placements do not build";
        return out;
    }
    const std::vector<scene::Node*> hostNodes = scene.Nodes();
    if (hostNodes.size() != desc.nodes.size()) {
        out.skipped = "the source's placements do not match the scene";
        return out;
    }
    auto host = [&](int n) { return static_cast<INode*>(hostNodes[static_cast<std::size_t>(n)]); };

    double lo = 0.0, hi = 0.0;
    SourceVertices source = CollectSource(desc, in.selectedOnly, hostNodes, lo, hi);
    out.height = hi - lo;
    if (source.size() == 0 || !(out.height > 0.0)) {
        out.skipped = "no skinned mesh to measure";
        return out;
    }

    // The frames: the rest pose for a model, the animation's sample times.
    std::vector<int32_t> times{0};
    if (animated) {
        times = vgfimport::AnimationFrameTimes(desc.rangeStart, desc.rangeEnd,
                                               animation.frameCount + 1);
        if (times.size() != animation.frameCount || animation.boneCount != model.bones.size()) {
            out.skipped = "the animation's frames do not match the scene's range";
            return out;
        }
    }

    // The matching depends on nothing else than the written model, its bones'
    // nodes and the source's vertices (their rest places, from the object
    // transforms at time 0, which a clip's keys may move, and influences).
    if (!st.matched || st.matchedModel != st.modelGeneration || st.matchedBones != boneNodes ||
        !SameBits(st.matchedSource, source)) {
        st.matched = false;
        st.matching = MatchVertices(model, boneNodes, source, out.height);
        st.matchedModel = st.modelGeneration;
        st.matchedBones = boneNodes;
        st.matchedSource = std::move(source);
        st.matched = true;
    }
    const SourceVertices& src = st.matchedSource;
    Matching& m = st.matching;
    out.unmatched = m.unmatched;
    out.vertices = m.written.size();
    if (m.written.empty()) {
        out.skipped = "no written vertex follows a bone";
        return out;
    }

    // The joints placed at rest, then at each frame: one host call a joint a
    // frame.
    const std::size_t jointCount = m.joints.size();
    st.restInverse.resize(jointCount);
    st.motion.resize(jointCount);
    st.scaled.assign(jointCount, 0);
    st.worstScaled.clear();
    for (std::size_t j = 0; j < jointCount; ++j)
        st.restInverse[j] =
            vgfimport::Inverse(vgfimport::FromHost(host(m.joints[j])->GetNodeTM(0)));

    const std::size_t pairCount = m.written.size();
    st.worstSquareOf.assign(pairCount, 0.0);
    const vgfpreview::Pose restPose = animated ? vgfpreview::Pose{} : vgfpreview::RestPose(model);
    std::size_t worstPair = 0, worstFrame = 0;
    Worst worst;
    for (std::size_t k = 0; k < times.size(); ++k) {
        for (std::size_t j = 0; j < jointCount; ++j) {
            const Mat4 world = vgfimport::FromHost(host(m.joints[j])->GetNodeTM(times[k]));
            st.motion[j] = world * st.restInverse[j];
            st.scaled[j] = !Rigid(st.motion[j]) || !EvenScale(world) ? 1 : 0;
        }
        SkinSource(m, st.motion, st.sum);
        if (animated) {
            st.pose.resize(animation.boneCount);
            for (std::uint32_t b = 0; b < animation.boneCount; ++b)
                st.pose[b] = vgfpreview::FromTransform(animation.Key(static_cast<uint32_t>(k), b));
        }
        m.batch.Positions(animated ? st.pose : restPose, st.got);
        if (CompareFrame(m, st.sum, st.got, st.worstSquareOf, worst)) {
            worstPair = worst.pair;
            worstFrame = k;
            st.worstScaled = st.scaled;
        }
    }
    out.measured = true;
    out.frames = static_cast<std::uint32_t>(times.size());
    out.worst = worst.distance / out.height;
    if (animated && worst.distance >= 0.0)
        out.frame = static_cast<long long>(worstFrame);
    for (double square : st.worstSquareOf)
        out.over += std::sqrt(square) > kWarnAbove * out.height ? 1 : 0;
    const std::size_t s = m.source[worstPair];
    out.vertex = static_cast<long long>(m.written[worstPair]);
    out.node = desc.nodes[static_cast<std::size_t>(src.node[s])].name;
    out.hostVertex = static_cast<long long>(src.vertex[s]);
    const vgfread::Vertex& vertex = model.vertices[m.written[worstPair]];
    for (int k = 0; k < 4; ++k)
        if (vertex.boneIndices[k] != vgfread::kNoBone && vertex.weights[k] != 0.0f &&
            vertex.boneIndices[k] < boneNodes.size())
            out.bones.push_back(
                desc.nodes[static_cast<std::size_t>(boneNodes[vertex.boneIndices[k]])].name);

    // What causes the worst deviation, the first that applies.
    const std::size_t influences = src.Influences(s);
    if (influences > out.bones.size()) {
        out.cause =
            "influences dropped (the source blends " + std::to_string(influences) +
            " bones here; the file keeps " +
            (influences > 4 ? std::string("at most four")
                            : std::to_string(out.bones.size()) + ", the lightest left out") +
            ")";
    } else {
        std::string scaledJoints;
        const std::size_t u = m.usedOf[worstPair];
        for (std::size_t e = m.first[u]; e < m.first[u + 1]; ++e)
            if (!st.worstScaled.empty() && st.worstScaled[m.slot[e]])
                scaledJoints += (scaledJoints.empty() ? "" : ", ") +
                                vgfimport::Quote(
                                    desc.nodes[static_cast<std::size_t>(m.joints[m.slot[e]])].name);
        if (!scaledJoints.empty())
            out.cause =
                "animated or uneven joint scale of " + scaledJoints + " (the files carry no scale)";
        else if (!in.imported->sharedBoneFrames && out.bones.size() > 1)
            out.cause = "the bones' own frames (--bone-frames source: the blended bones rest at "
                        "different placements, which the game blends otherwise than the source; "
                        "the default shared frames do not)";
        else
            out.cause = "other (not more than four influences, joint scale or the bones' own "
                        "frames)";
    }
    return out;
}

MotionFidelity MotionMeasure::Export(ExportKind kind, const vgfimport::ImportResult& imported,
                                     const scenefile::SceneDesc& desc, bool selectedOnly,
                                     const std::string& output, const ExportSettings& settings) {
    FidelityInput in;
    in.desc = &desc;
    in.imported = &imported;
    in.selectedOnly = selectedOnly;
    if (kind == ExportKind::Model) {
        in.modelPath = output;
        return Measure(in);
    }
    in.animationPath = output;
    if (!settings.measureModel.empty()) {
        in.modelPath = settings.measureModel;
        return Measure(in);
    }
    State& st = *state_;
    MotionFidelity out;
    std::string key = ModelExportKey(desc);
    if (!st.scratchTried || key != st.scratchKey) {
        st.RemoveScratch();
        st.scratchTried = false;
        st.scratchFailure.clear();
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path scratchDir = fs::temp_directory_path(ec);
        if (ec) {
            out.skipped = "no folder for a scratch model";
            return out;
        }
        // A name no other run picks: random, as convert's child processes run
        // at once.
        std::random_device random;
        const fs::path scratch = scratchDir / ("vgfexp-measure-" + std::to_string(random()) + "-" +
                                               std::to_string(random()) + ".vgf");
        try {
            std::ostringstream sink;
            HostOptions quiet = settings.host;
            quiet.quiet = true;
            quiet.verbose = false;
            HostSession host(quiet, sink, sink);
            ExportRequest request;
            request.kind = ExportKind::Model;
            request.scenePath = output;
            request.outputPath = scratch.string();
            request.keptDesc = &desc;
            if (host.Export(request) == kSuccess)
                st.scratchFile = scratch;
            else
                st.scratchFailure = "the scratch model was not written: " + host.LastMessage().text;
        } catch (const std::exception& e) {
            st.scratchFailure = std::string("the scratch model was not written: ") + e.what();
        }
        if (st.scratchFile.empty()) {
            fs::remove(scratch, ec);
            if (st.scratchFailure.empty())
                st.scratchFailure = "the scratch model was not written";
        }
        st.scratchKey = std::move(key);
        st.scratchTried = true;
        if (!st.scratchFailure.empty()) {
            out.skipped = st.scratchFailure;
            return out;
        }
    } else if (!st.scratchFailure.empty()) {
        out.skipped = st.scratchFailure;
        return out;
    }
    in.modelPath = st.scratchFile.string();
    return Measure(in);
}

MotionFidelity MeasureMotion(const FidelityInput& in) {
    MotionMeasure measure;
    return measure.Measure(in);
}

MotionFidelity MeasureExport(ExportKind kind, const vgfimport::ImportResult& imported,
                             const scenefile::SceneDesc& desc, bool selectedOnly,
                             const std::string& output, const ExportSettings& settings) {
    MotionMeasure measure;
    return measure.Export(kind, imported, desc, selectedOnly, output, settings);
}

std::string MotionText(const MotionFidelity& f) {
    if (!f.measured)
        return "";
    char share[32];
    std::snprintf(share, sizeof share, "%.3g", f.worst);
    std::string text = std::string("; skinning within ") + share + " of the height of the source's";
    text += f.frames == 1 && f.frame < 0
                ? std::string(" at rest")
                : " at " + Grouped(f.frames) + (f.frames == 1 ? " frame" : " frames");
    text += " (worst: vertex " + std::to_string(f.vertex);
    if (!f.bones.empty()) {
        text += ", bones";
        for (std::size_t i = 0; i < f.bones.size(); ++i)
            text += (i == 0 ? " " : ", ") + vgfimport::Quote(f.bones[i]);
    }
    if (f.frame >= 0)
        text += ", frame " + std::to_string(f.frame);
    text += ")";
    return text;
}

nlohmann::ordered_json MotionJson(const MotionFidelity& f) {
    nlohmann::ordered_json j;
    j["measured"] = f.measured;
    if (!f.measured) {
        j["skipped"] = f.skipped;
        return j;
    }
    j["height"] = f.height;
    j["frames"] = f.frames;
    j["vertices"] = f.vertices;
    j["unmatched"] = f.unmatched;
    j["worst"] = f.worst;
    j["vertex"] = f.vertex;
    j["node"] = f.node;
    j["hostVertex"] = f.hostVertex;
    j["bones"] = f.bones;
    j["frame"] = f.frame >= 0 ? nlohmann::ordered_json(f.frame) : nlohmann::ordered_json();
    j["over"] = f.over;
    j["cause"] =
        f.worst > kExactWithin ? nlohmann::ordered_json(f.cause) : nlohmann::ordered_json();
    return j;
}

bool MotionWarning(const MotionFidelity& f, vgfimport::Warning& out) {
    if (!f.measured || !(f.worst > kWarnAbove))
        return false;
    std::vector<vgfimport::Warning> list;
    vgfimport::Warnings warnings(list);
    const std::string when = f.frame >= 0 ? "at frame " + std::to_string(f.frame) + " (of " +
                                                std::to_string(f.frames) + ")"
                                          : std::string("at rest");
    warnings.MotionError(static_cast<std::size_t>(f.vertex), f.node,
                         static_cast<std::size_t>(f.hostVertex), f.worst, f.bones, when, f.over,
                         f.cause);
    out = list.front();
    return true;
}

} // namespace vgfexpcli
