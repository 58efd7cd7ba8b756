#include "import/BoneFrames.h"

#include <exception>
#include <vector>

#include "import/Describe.h"
#include "import/Warnings.h"
#include "import/Xform.h"
#include "vgfexp/core/Timing.h"

namespace vgfimport {

// A host matrix (row vectors) as a column-vector matrix.
Mat4 FromHost(const Matrix3& tm) {
    Mat4 m;
    for (int c = 0; c < 4; ++c) {
        const Point3 row = tm.GetRow(c);
        m.m[0][c] = row.x;
        m.m[1][c] = row.y;
        m.m[2][c] = row.z;
    }
    return m;
}

namespace {

// The placement the exporter reads of a bone at time t: the world transform,
// scale removed, as translation and rotation (the exporter's own steps).
Mat4 ExporterPlacement(INode* node, TimeValue t) {
    Matrix3 tm = node->GetNodeTM(t);
    tm.NoScale();
    AffineParts parts;
    decomp_affine(tm, &parts);
    Matrix3 r;
    parts.q.MakeMatrix(r);
    r.SetTrans(parts.t);
    return FromHost(r);
}

} // namespace

std::vector<int32_t> AnimationFrameTimes(int rangeStart, int rangeEnd, std::uint32_t limit) {
    return AnimationSampleTimes(rangeStart, rangeEnd, kAnimationFrameLength, limit);
}

scenefile::SceneDesc NodePlacements(const scenefile::SceneDesc& desc) {
    scenefile::SceneDesc light;
    light.rangeStart = desc.rangeStart;
    light.rangeEnd = desc.rangeEnd;
    light.nodes.reserve(desc.nodes.size());
    for (const scenefile::NodeDesc& n : desc.nodes) {
        scenefile::NodeDesc c;
        c.id = n.id;
        c.name = n.name;
        c.parent = n.parent;
        c.space = n.space;
        c.transform = n.transform;
        c.keys = n.keys;
        c.objectOffset = n.objectOffset;
        light.nodes.push_back(std::move(c));
    }
    return light;
}

namespace {

bool IsBone(const scenefile::NodeDesc& n) {
    return n.controller && (n.controller->kind == scenefile::ControllerDesc::Kind::BipedBody ||
                            n.controller->kind == scenefile::ControllerDesc::Kind::BipedSlave);
}

scenefile::TransformDesc RigidDesc(const Mat4& m) {
    const TRSd trs = Decompose(m);
    return TrsDesc(trs.position, trs.rotation, Vec3d{1.0, 1.0, 1.0});
}

} // namespace

bool ShareBoneFrames(scenefile::SceneDesc& desc, int root, const std::string& path,
                     Warnings& warnings) {
    if (root < 0 || static_cast<std::size_t>(root) >= desc.nodes.size())
        return false;
    scenefile::SceneDesc light = NodePlacements(desc);
    scene::Scene scene;
    try {
        scenefile::CheckScene(light, path);
        scenefile::BuildScene(light, scene);
    } catch (const std::exception&) {
        return false; // the description's own check reports it
    }
    const std::vector<scene::Node*> hostNodes = scene.Nodes();
    const std::size_t count = desc.nodes.size();
    std::vector<std::vector<int>> children(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& parent = light.nodes[i].parent;
        if (parent && parent->index >= 0)
            children[static_cast<std::size_t>(parent->index)].push_back(static_cast<int>(i));
    }
    // The branch below the root, parents first; the bones are the nodes the
    // exporter takes as bones (Biped nodes reached through Biped nodes).
    std::vector<int> branch{root};
    std::vector<char> bone(count, 0);
    bone[static_cast<std::size_t>(root)] = 1;
    for (std::size_t k = 0; k < branch.size(); ++k) {
        const int n = branch[k];
        for (int c : children[static_cast<std::size_t>(n)]) {
            branch.push_back(c);
            if (bone[static_cast<std::size_t>(n)] &&
                IsBone(desc.nodes[static_cast<std::size_t>(c)]))
                bone[static_cast<std::size_t>(c)] = 1;
        }
    }
    bool keyed = false;
    for (int n : branch)
        keyed = keyed || !desc.nodes[static_cast<std::size_t>(n)].keys.empty();
    std::vector<int32_t> times{0};
    if (keyed) {
        const uint32_t limit = static_cast<uint32_t>(kMaxSharedFrameKeys / branch.size());
        std::vector<int32_t> sampled =
            AnimationSampleTimes(desc.rangeStart, desc.rangeEnd, kAnimationFrameLength, limit);
        if (sampled.empty() && desc.rangeEnd >= desc.rangeStart) {
            warnings.BoneFramesKept(branch.size(), desc.rangeStart, desc.rangeEnd);
            return false;
        }
        for (int32_t t : sampled) {
            if (t > times.back())
                times.push_back(t);
        }
    }

    auto host = [&](int n) { return static_cast<INode*>(hostNodes[static_cast<std::size_t>(n)]); };
    const Mat4 shared = ExporterPlacement(host(root), 0);
    std::vector<Mat4> restInverse(count);
    for (int n : branch) {
        if (bone[static_cast<std::size_t>(n)])
            restInverse[static_cast<std::size_t>(n)] = Inverse(ExporterPlacement(host(n), 0));
    }
    // Where each node of the branch is to stand at time t.
    auto target = [&](int n, TimeValue t) {
        const std::size_t i = static_cast<std::size_t>(n);
        if (bone[i]) {
            if (t == 0)
                return shared;
            return ExporterPlacement(host(n), t) * restInverse[i] * shared;
        }
        const Mat4 world = FromHost(host(n)->GetNodeTM(t));
        const auto& parent = light.nodes[i].parent;
        const int p = parent ? parent->index : -1;
        if (desc.nodes[i].object.kind == scenefile::ObjectDesc::Kind::Prop && p >= 0 &&
            bone[static_cast<std::size_t>(p)]) {
            const Mat4 parentWorld = FromHost(host(p)->GetNodeTM(t));
            return ExporterPlacement(host(p), t) * Inverse(parentWorld) * world;
        }
        return world;
    };

    // Where the host will hold each node at time 0 once rewritten, for the
    // local transforms of the fixed nodes below.
    std::vector<Mat4> placed(count);
    for (int n : branch) {
        const std::size_t i = static_cast<std::size_t>(n);
        scenefile::NodeDesc& d = desc.nodes[i];
        const bool own = bone[i] || !d.keys.empty();
        if (own) {
            d.space = scene::Space::World;
            d.transform.reset();
            d.keys.clear();
            if (!keyed || times.size() == 1) {
                const Mat4 t0 = target(n, 0);
                d.transform = bone[i] ? RigidDesc(t0) : MatrixDesc(t0);
                placed[i] = t0;
                continue;
            }
            d.keys.reserve(times.size());
            for (int32_t t : times) {
                const Mat4 m = target(n, t);
                scenefile::KeyDesc k;
                k.time = t;
                if (bone[i]) {
                    k.trs = RigidDesc(m);
                } else {
                    const TRSd trs = Decompose(m);
                    k.trs = TrsDesc(trs.position, trs.rotation, trs.scale);
                }
                d.keys.push_back(std::move(k));
                if (t == 0) {
                    const TRSd trs = Decompose(m);
                    placed[i] = Mat4::Compose(trs.position, trs.rotation,
                                              bone[i] ? Vec3d{1.0, 1.0, 1.0} : trs.scale);
                }
            }
            continue;
        }
        // A fixed node: its transform relative to its parent as rewritten.
        const Mat4 t0 = target(n, 0);
        const int p = light.nodes[i].parent->index; // every branch node but the root has one
        d.space = scene::Space::Local;
        d.transform = MatrixDesc(Inverse(placed[static_cast<std::size_t>(p)]) * t0);
        placed[i] = t0;
    }
    return true;
}

} // namespace vgfimport
