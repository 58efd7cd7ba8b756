// Building a checked scene description into the in-memory scene.
#include <stdexcept>

#include "scenefile/SceneFile.h"

namespace scenefile {

namespace {

// Turns a checked scene description into live scene objects. BuildScene runs a Builder, which
// creates all nodes in one call and then fills them in file order with transform, keys, offset,
// flags, controller and object. Creating them first lets a Physique vertex refer to a node further
// down the file. Small converters change description values to host types, and rotations and
// controllers convert themselves. CheckScene has to run first, because it writes the node indices
// that parents and Physique vertices are looked up by.
Point3 ToPoint(const Vec3& v) {
    return Point3(v[0], v[1], v[2]);
}

Matrix3 ToMatrix(const std::array<Vec3, 4>& rows) {
    return Matrix3(ToPoint(rows[0]), ToPoint(rows[1]), ToPoint(rows[2]), ToPoint(rows[3]));
}

// Lays the parts that t gives over base and keeps the rest, so a key need name only what it
// changes. A matrix in t is not looked at; callers handle that case.
scene::TRS ApplyParts(scene::TRS base, const TransformDesc& t) {
    if (t.position)
        base.position = ToPoint(*t.position);
    if (t.rotation)
        base.rotation = t.rotation->ToHostQuat();
    if (t.scale)
        base.scale = ToPoint(*t.scale);
    return base;
}

Class_ID ToClassID(const ClassIdDesc& id) {
    return Class_ID(id.a, id.b);
}

::Mesh ToMesh(const MeshDesc& m) {
    ::Mesh mesh;
    mesh.verts.reserve(m.vertices.size());
    for (const Vec3& v : m.vertices)
        mesh.verts.push_back(ToPoint(v));
    mesh.faces.reserve(m.faces.size());
    for (std::size_t f = 0; f < m.faces.size(); ++f) {
        const auto& idx = m.faces[f];
        // A face beyond the end of the smoothing list gets group 0. CheckScene lets through only
        // an empty list or one entry per face.
        const DWORD groups = f < m.smoothing.size() ? m.smoothing[f] : 0;
        mesh.faces.emplace_back(idx[0], idx[1], idx[2], groups);
    }
    mesh.tVerts.reserve(m.texVertices.size());
    for (const Vec3& v : m.texVertices)
        mesh.tVerts.push_back(ToPoint(v));
    mesh.tvFace.reserve(m.texFaces.size());
    for (const auto& idx : m.texFaces)
        mesh.tvFace.emplace_back(idx[0], idx[1], idx[2]);
    return mesh;
}

// Keeps references to the description, scene and options, so these must outlive it. When consumed_
// is set it is the same object as desc_, and what is emptied through one is empty through the
// other.
class Builder {
public:
    // With `consumed`, each node's mesh and modifiers in it are released
    // once the node is built (`consumed` is the description itself).
    Builder(const SceneDesc& desc, scene::Scene& scene, const BuildOptions& options,
            SceneDesc* consumed = nullptr)
        : desc_(desc), scene_(scene), options_(options), consumed_(consumed) {}

    void Run() {
        // Nodes are made in file order (their handles follow it) and every
        // node follows the siblings that came before it in the file.
        std::vector<std::string> names;
        std::vector<int> parents;
        names.reserve(desc_.nodes.size());
        parents.reserve(desc_.nodes.size());
        for (const NodeDesc& n : desc_.nodes) {
            names.push_back(n.name);
            // A parent may stand later in the file than its child, so this is a position in the
            // description; -1 marks a node without a parent.
            parents.push_back(n.parent ? ParentIndex(*n.parent) : -1);
        }
        // From here on nodes_[i] belongs to desc_.nodes[i]. NodeAt relies on that, so this must
        // come before the first BuildNode.
        nodes_ = scene_.CreateNodes(std::move(names), parents);
        for (std::size_t i = 0; i < desc_.nodes.size(); ++i) {
            BuildNode(desc_.nodes[i], *nodes_[i]);
            if (consumed_ != nullptr) {
                // Nothing reads node i's mesh or modifiers after BuildNode, and later references
                // go through nodes_, so they can be dropped before the next node is built.
                ObjectDesc& o = consumed_->nodes[i].object;
                o.mesh = MeshDesc();
                o.modifiers.reset();
            }
        }
        scene_.SetAnimRange(desc_.rangeStart, desc_.rangeEnd);
        // Handed out last, so a build that throws leaves the caller's list as it was.
        if (options_.nodes != nullptr)
            *options_.nodes = nodes_;
    }

private:
    int ParentIndex(const NodeRef& ref) const {
        if (ref.index < 0 || static_cast<std::size_t>(ref.index) >= desc_.nodes.size())
            throw std::logic_error("BuildScene: the reference \"" + ref.text +
                                   "\" was not resolved; run CheckScene first");
        return ref.index;
    }

    scene::Node* NodeAt(const NodeRef& ref) const {
        if (ref.index < 0 || static_cast<std::size_t>(ref.index) >= nodes_.size())
            throw std::logic_error("BuildScene: the reference \"" + ref.text +
                                   "\" was not resolved; run CheckScene first");
        return nodes_[static_cast<std::size_t>(ref.index)];
    }

    void BuildNode(const NodeDesc& n, scene::Node& node) {
        scene::TRS base;
        // A matrix is set whole, not split into parts. With keys present it would be passed over,
        // and CheckScene refuses the two together.
        if (n.transform && n.transform->matrix && n.keys.empty())
            node.SetMatrix(ToMatrix(*n.transform->matrix), n.space);
        else if (n.transform)
            base = ApplyParts(base, *n.transform);
        if (n.keys.empty()) {
            if (!n.transform || !n.transform->matrix)
                node.SetTransform(base, n.space);
        } else {
            // Each key builds on the one before, and the first on the transform. With scale 2 in
            // the transform, a position in the key at time 0 and only a rotation at time 10, the
            // second key is added with all three.
            scene::TRS current = base;
            node.ReserveKeys(n.keys.size());
            for (const KeyDesc& k : n.keys) {
                current = ApplyParts(current, k.trs);
                node.AddKey(k.time, current, n.space);
            }
        }
        if (n.objectOffset) {
            if (n.objectOffset->matrix)
                node.SetObjectOffsetMatrix(ToMatrix(*n.objectOffset->matrix));
            else
                node.SetObjectOffset(ApplyParts(scene::TRS(), *n.objectOffset));
        }
        node.SetSelected(n.selected)
            .SetFrozen(n.frozen)
            .SetDependent(n.dependent)
            .SetHidden(n.hidden);
        if (n.wireColor) {
            const auto& c = *n.wireColor;
            // The first component goes in the lowest byte: 255, 128, 0 gives 255 + 32768 = 33023,
            // or 0x0080FF. A component above 255 would spill into the bits of the next.
            node.SetWireColor(static_cast<DWORD>(c[0]) | (static_cast<DWORD>(c[1]) << 8) |
                              (static_cast<DWORD>(c[2]) << 16));
        }
        if (n.controller)
            node.SetController(ToClassID(n.controller->Id()));
        node.SetObject(BuildObject(n.object));
    }

    // Makes the base object for the kind and wraps it in a derived object if there is a modifier
    // list. An object of no kind gives null, and its modifiers are ignored.
    Object* BuildObject(const ObjectDesc& o) {
        Object* base = nullptr;
        switch (o.kind) {
        case ObjectDesc::Kind::None:
            return nullptr;
        case ObjectDesc::Kind::Mesh:
            base = scene_.NewMesh(ToMesh(o.mesh));
            break;
        case ObjectDesc::Kind::Convertible:
            base = o.classId ? scene_.NewConvertible(ToMesh(o.mesh), ToClassID(*o.classId))
                             : scene_.NewConvertible(ToMesh(o.mesh));
            break;
        case ObjectDesc::Kind::Unconvertible:
            base = o.classId ? scene_.NewUnconvertible(ToClassID(*o.classId))
                             : scene_.NewUnconvertible();
            break;
        case ObjectDesc::Kind::Prop:
            if (options_.makeProp) {
                Object* made = options_.makeProp(o.params);
                if (made == nullptr)
                    throw std::runtime_error("the prop helper object could not be created");
                base = scene_.Adopt(made);
            } else {
                base = scene_.NewPropHelperStandIn();
            }
            break;
        case ObjectDesc::Kind::Other:
            base =
                scene_.NewPlainObject(ToClassID(o.classId.value_or(ClassIdDesc{})), o.superclass);
            break;
        }
        // A list that is present but empty still gives a derived object, just without modifiers.
        if (!o.modifiers)
            return base;
        scene::DerivedObject* derived = scene_.NewDerived(base);
        for (const ModifierDesc& m : *o.modifiers) {
            if (m.kind == ModifierDesc::Kind::Other) {
                derived->AddModifier(scene_.NewModifier(ToClassID(m.classId)));
                continue;
            }
            scene::PhysiqueModifier* phy = scene_.NewPhysique();
            std::vector<scene::PhyVertex> vertices;
            vertices.reserve(m.vertices.size());
            for (const PhysiqueVertexDesc& v : m.vertices)
                vertices.push_back(BuildPhysiqueVertex(v));
            phy->SetVertices(std::move(vertices));
            derived->AddModifier(phy);
        }
        return derived;
    }

    scene::PhyVertex BuildPhysiqueVertex(const PhysiqueVertexDesc& v) const {
        switch (v.kind) {
        case PhysiqueVertexDesc::Kind::None:
            return scene::PhyVertex::None();
        case PhysiqueVertexDesc::Kind::Rigid:
            return scene::PhyVertex::Rigid(v.rigid ? NodeAt(*v.rigid) : nullptr);
        case PhysiqueVertexDesc::Kind::Blended:
            break;
        }
        std::vector<std::pair<INode*, float>> weights;
        weights.reserve(v.blended.size());
        for (const auto& b : v.blended)
            weights.emplace_back(NodeAt(b.first), static_cast<float>(b.second));
        return scene::PhyVertex::Blended(std::move(weights));
    }

    const SceneDesc& desc_;
    scene::Scene& scene_;
    const BuildOptions& options_;
    SceneDesc* consumed_;
    std::vector<scene::Node*> nodes_;
};

} // namespace

::Quat RotationDesc::ToHostQuat() const {
    switch (form) {
    case Form::Quat: {
        ::Quat q(static_cast<float>(values[0]), static_cast<float>(values[1]),
                 static_cast<float>(values[2]), static_cast<float>(values[3]));
        // Normalising first lets the file give a quaternion of any nonzero length. The conjugate
        // then negates x, y and z, which reverses the turn: 0, 0, 2, 2 becomes 0, 0, 0.707, 0.707
        // and is returned as 0, 0, -0.707, 0.707.
        q.Normalize();
        return q.Conjugate();
    }
    case Form::AxisAngle:
        return scene::AxisAngleDeg(Point3(values[0], values[1], values[2]),
                                   static_cast<float>(values[3]));
    case Form::Euler:
        break;
    }
    // x first, then y, then z, about fixed axes: in the host's row-vector
    // order the matrix is Rx * Ry * Rz.
    Matrix3 mx, my, mz;
    // The angles go through the same helper as the axis-angle form, so both turn the same way:
    // angles 90, 0, 0 match axis 1, 0, 0 with angle 90.
    scene::AxisAngleDeg(Point3(1.0f, 0.0f, 0.0f), static_cast<float>(values[0])).MakeMatrix(mx);
    scene::AxisAngleDeg(Point3(0.0f, 1.0f, 0.0f), static_cast<float>(values[1])).MakeMatrix(my);
    scene::AxisAngleDeg(Point3(0.0f, 0.0f, 1.0f), static_cast<float>(values[2])).MakeMatrix(mz);
    ::Quat q(mx * my * mz);
    q.Normalize();
    return q;
}

ClassIdDesc ControllerDesc::Id() const {
    Class_ID id;
    switch (kind) {
    case Kind::BipedBody:
        id = BIPBODY_CONTROL_CLASS_ID;
        break;
    case Kind::BipedSlave:
        id = BIPSLAVE_CONTROL_CLASS_ID;
        break;
    case Kind::Footprint:
        id = FOOTPRINT_CLASS_ID;
        break;
    case Kind::Other:
        return classId;
    }
    return ClassIdDesc{static_cast<std::uint32_t>(id.PartA()),
                       static_cast<std::uint32_t>(id.PartB())};
}

void BuildScene(const SceneDesc& desc, scene::Scene& scene, const BuildOptions& options) {
    Builder(desc, scene, options).Run();
}

// Inside the function desc is an lvalue, so it serves both as the description to read and the one
// to empty. Afterwards its nodes remain, but without meshes and modifiers.
void BuildScene(SceneDesc&& desc, scene::Scene& scene, const BuildOptions& options) {
    Builder(desc, scene, options, &desc).Run();
}

} // namespace scenefile
