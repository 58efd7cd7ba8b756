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

Mat4 Placement(const Point3& t, const Quat& q) {
    Matrix3 r;
    q.MakeMatrix(r);
    r.SetTrans(t);
    return FromHost(r);
}

// The placement the exporter reads of a bone at time t: the world transform,
// scale removed, as translation and rotation (the exporter's own steps).
Mat4 ExporterPlacement(INode* node, TimeValue t) {
    Matrix3 tm = node->GetNodeTM(t);
    tm.NoScale();
    AffineParts parts;
    decomp_affine(tm, &parts);
    return Placement(parts.t, parts.q);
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
    // The exporter's placements of every bone at one time, read in one batch
    // as the exporter reads them (the batch gives the bits of one by one).
    std::vector<int> bones;
    for (int n : branch)
        if (bone[static_cast<std::size_t>(n)])
            bones.push_back(n);
    std::vector<Mat4> placementAt(count);
    TimeValue placementTime = 0;
    bool placementsRead = false;
    std::vector<Matrix3> worlds(bones.size());
    std::vector<Point3> translations(bones.size());
    std::vector<Quat> rotations(bones.size());
    auto readPlacements = [&](TimeValue t) {
        for (std::size_t b = 0; b < bones.size(); ++b)
            worlds[b] = host(bones[b])->GetNodeTM(t);
        DecompRotations(worlds.data(), worlds.size(), true, translations.data(), rotations.data());
        for (std::size_t b = 0; b < bones.size(); ++b)
            placementAt[static_cast<std::size_t>(bones[b])] =
                Placement(translations[b], rotations[b]);
        placementTime = t;
        placementsRead = true;
    };
    auto placement = [&](int n, TimeValue t) {
        return placementsRead && placementTime == t ? placementAt[static_cast<std::size_t>(n)]
                                                    : ExporterPlacement(host(n), t);
    };
    // Where each node of the branch is to stand at time t.
    auto target = [&](int n, TimeValue t) {
        const std::size_t i = static_cast<std::size_t>(n);
        if (bone[i]) {
            if (t == 0)
                return shared;
            return placement(n, t) * restInverse[i] * shared;
        }
        const Mat4 world = FromHost(host(n)->GetNodeTM(t));
        const auto& parent = light.nodes[i].parent;
        const int p = parent ? parent->index : -1;
        if (desc.nodes[i].object.kind == scenefile::ObjectDesc::Kind::Prop && p >= 0 &&
            bone[static_cast<std::size_t>(p)]) {
            const Mat4 parentWorld = FromHost(host(p)->GetNodeTM(t));
            return placement(p, t) * Inverse(parentWorld) * world;
        }
        return world;
    };

    // Where the host will hold each node at time 0 once rewritten, for the
    // local transforms of the fixed nodes below.
    std::vector<Mat4> placed(count);
    // The nodes that get a placement of their own: the bones and the keyed
    // nodes; the others keep their place relative to their parent.
    std::vector<char> own(count, 0);
    for (int n : branch)
        own[static_cast<std::size_t>(n)] = bone[static_cast<std::size_t>(n)] ||
                                           !desc.nodes[static_cast<std::size_t>(n)].keys.empty();
    const bool sampled = keyed && times.size() > 1;
    // The keys at every sample time, all nodes of a time before the next
    // time: the host then places each node from its parent's placement at
    // that time, which it keeps, rather than from the root down for every
    // node (the same products, so the same bits).
    if (sampled) {
        std::vector<int> keyedNodes;
        for (int n : branch)
            if (own[static_cast<std::size_t>(n)])
                keyedNodes.push_back(n);
        std::vector<std::vector<scenefile::KeyDesc>> keys(keyedNodes.size());
        for (auto& k : keys)
            k.reserve(times.size());
        for (int32_t t : times) {
            readPlacements(t);
            for (std::size_t k = 0; k < keyedNodes.size(); ++k) {
                const int n = keyedNodes[k];
                const std::size_t i = static_cast<std::size_t>(n);
                const Mat4 m = target(n, t);
                scenefile::KeyDesc key;
                key.time = t;
                if (bone[i]) {
                    key.trs = RigidDesc(m);
                } else {
                    const TRSd trs = Decompose(m);
                    key.trs = TrsDesc(trs.position, trs.rotation, trs.scale);
                }
                keys[k].push_back(std::move(key));
                if (t == 0) {
                    const TRSd trs = Decompose(m);
                    placed[i] = Mat4::Compose(trs.position, trs.rotation,
                                              bone[i] ? Vec3d{1.0, 1.0, 1.0} : trs.scale);
                }
            }
        }
        for (std::size_t k = 0; k < keyedNodes.size(); ++k) {
            scenefile::NodeDesc& d = desc.nodes[static_cast<std::size_t>(keyedNodes[k])];
            d.space = scene::Space::World;
            d.transform.reset();
            d.keys = std::move(keys[k]);
        }
    }
    for (int n : branch) {
        const std::size_t i = static_cast<std::size_t>(n);
        scenefile::NodeDesc& d = desc.nodes[i];
        if (own[i]) {
            if (sampled)
                continue; // keyed above
            d.space = scene::Space::World;
            d.transform.reset();
            d.keys.clear();
            const Mat4 t0 = target(n, 0);
            d.transform = bone[i] ? RigidDesc(t0) : MatrixDesc(t0);
            placed[i] = t0;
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
