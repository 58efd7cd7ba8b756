// The in-memory scene that plays the host for the module: a node tree with
// animated transforms, objects, derived objects with modifier stacks, a
// Physique stand-in and the host interface.
//
// A Scene owns everything it creates (nodes, objects, modifiers, controllers).
// Objects are created by the scene's factory functions and then assigned to
// nodes; several nodes may share one object. As in the host, a node holds a
// reference on its object (so the object's notifications reach the node and
// it can ask for its node's handle), and the scene holds one on every object
// it made or adopted, so reassigning an object never deletes a scene object.
// An object assigned to a node without being adopted is owned by that
// reference alone: it is deleted when no node references it any more.
// Only the temporary meshes that a ConvertibleObject hands out belong to the
// caller, who deletes them with DeleteThis; the scene counts them so that
// tests can check they were freed.
//
// Transforms, in the host's row-vector convention (p' = p * M, A * B applies A
// first):
//   local TM = S * R * T   (scale, then rotation, then translation)
//   world TM = local * parent world TM
// A node's transform is given either LOCAL (relative to its parent) or WORLD;
// WORLD nodes ignore their parent's transform. The root's world TM is the
// identity.
//
// Animation: a node holds TRS keys at integer times. Position and scale are
// interpolated linearly, rotation by Slerp on the shorter arc; before the
// first key the first key holds, after the last key the last one holds. A node
// without keys holds its constant transform (identity by default) at every
// time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "max.h"
#include "standin/keylanes.h"
#include "standin/noderef.h"
#include "standin/slerparc.h"
#include "vgfexp/ClassIds.h"

namespace scene {

class Scene;
class Node;

// ---------------------------------------------------------------------------
// Rotation helpers. All return host quaternions (see geom.h).

constexpr float kPi = 3.14159265358979323846f;
inline float DegToRad(float degrees) {
    return degrees * (kPi / 180.0f);
}
// Rotation by `radians` about `axis`, right-hand rule, as the host Quat.
inline Quat AxisAngle(const Point3& axis, float radians) {
    return QFromAngAxis(radians, axis);
}
inline Quat AxisAngleDeg(const Point3& axis, float degrees) {
    return QFromAngAxis(DegToRad(degrees), axis);
}

// Position, rotation and scale. The matrix is S * R * T (row-vector order).
struct TRS {
    Point3 position{0.0f, 0.0f, 0.0f};
    Quat rotation; // host convention; identity by default
    Point3 scale{1.0f, 1.0f, 1.0f};

    TRS() = default;
    explicit TRS(const Point3& p, const Quat& r = Quat(),
                 const Point3& s = Point3(1.0f, 1.0f, 1.0f))
        : position(p), rotation(r), scale(s) {}
    Matrix3 ToMatrix() const;
};

// Interpolates two TRS values: position and scale linearly, rotation by Slerp.
TRS Lerp(const TRS& a, const TRS& b, float t);

enum class Space { Local, World };

// ---------------------------------------------------------------------------
// Objects.

// A TriObject owned by the scene: already a mesh, ConvertToType returns it.
class MeshObject : public TriObject {
public:
    explicit MeshObject(Mesh m = Mesh()) { mesh = std::move(m); }
};

// Shared bookkeeping of the temporary meshes handed out by conversions.
struct TemporaryCounter {
    int live = 0;    // made and not yet deleted
    int created = 0; // made in total
};

// A temporary TriObject made by a conversion; deleting it updates the counter.
class TemporaryTriObject : public TriObject {
public:
    TemporaryTriObject(const Mesh& m, std::shared_ptr<TemporaryCounter> counter);
    ~TemporaryTriObject() override;
    TemporaryTriObject(const TemporaryTriObject&) = delete;
    TemporaryTriObject& operator=(const TemporaryTriObject&) = delete;

private:
    std::shared_ptr<TemporaryCounter> counter_;
};

// A geometry object that is not a mesh but converts to one: every
// ConvertToType(triObjectClassID) returns a new TemporaryTriObject copy of its
// mesh, which the caller deletes with DeleteThis.
class ConvertibleObject : public GeomObject {
public:
    ConvertibleObject(Mesh m, Class_ID id, std::shared_ptr<TemporaryCounter> counter);
    Class_ID ClassID() override { return classId_; }
    int CanConvertToType(Class_ID obtype) override;
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    Mesh& GetMesh() { return mesh_; }
    // Times at which ConvertToType was called, in call order.
    const std::vector<TimeValue>& ConversionTimes() const { return conversionTimes_; }

private:
    Mesh mesh_;
    Class_ID classId_;
    std::shared_ptr<TemporaryCounter> counter_;
    std::vector<TimeValue> conversionTimes_;
};

// An object of any class and superclass that converts to nothing: lights,
// cameras, helpers, shapes, or the prop helper before the real one exists.
class PlainObject : public Object {
public:
    PlainObject(Class_ID id, SClass_ID superclass) : classId_(id), superclass_(superclass) {}
    Class_ID ClassID() override { return classId_; }
    SClass_ID SuperClassID() override { return superclass_; }

private:
    Class_ID classId_;
    SClass_ID superclass_;
};

// A modifier of any class; it changes nothing.
class PlainModifier : public Modifier {
public:
    explicit PlainModifier(Class_ID id) : classId_(id) {}
    Class_ID ClassID() override { return classId_; }

private:
    Class_ID classId_;
};

// A modifier stack over a base object. Modifier index order is the order of
// AddModifier. The pipeline result (EvalWorldState) is the base object's: the
// scene's modifiers do not change geometry.
class DerivedObject : public IDerivedObject {
public:
    explicit DerivedObject(Object* base) : base_(base) {}
    Class_ID ClassID() override { return Class_ID(DERIVOB_CLASS_ID, 0); }
    int NumModifiers() override { return static_cast<int>(modifiers_.size()); }
    Modifier* GetModifier(int index) override;
    Object* GetObjRef() override { return base_; }
    int CanConvertToType(Class_ID obtype) override;
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;

    DerivedObject& AddModifier(Modifier* m) {
        modifiers_.push_back(m);
        return *this;
    }
    // The object at the bottom of the stack (through nested derived objects).
    Object* BaseObject();

private:
    Object* base_;
    std::vector<Modifier*> modifiers_;
};

// ---------------------------------------------------------------------------
// Physique stand-in.

// What the Physique context answers for one vertex.
struct PhyVertex {
    enum class Kind { None, Rigid, Blended };
    Kind kind = Kind::None;
    INode* node = nullptr;                         // Rigid: the one node (may be null)
    std::vector<std::pair<INode*, float>> weights; // Blended: node/weight pairs
    int type = RIGID_BLENDED_TYPE;                 // Blended: the type reported

    static PhyVertex None() { return PhyVertex(); }
    static PhyVertex Rigid(INode* n) {
        PhyVertex v;
        v.kind = Kind::Rigid;
        v.node = n;
        return v;
    }
    static PhyVertex Blended(std::vector<std::pair<INode*, float>> w) {
        PhyVertex v;
        v.kind = Kind::Blended;
        v.weights = std::move(w);
        return v;
    }
};

// The Physique context's calls, as the log records them.
enum class PhyCall : uint8_t {
    ConvertToRigid,
    AllowBlending,
    GetNumberVertices,
    GetVertexInterface,
    ReleaseVertexInterface,
};
constexpr int kPhyCallKinds = 5;

// The call's name: "ConvertToRigid", "AllowBlending", ...
const char* PhyCallName(PhyCall call);

// Every call in order, one byte each (a skin read makes two or three calls
// per vertex), with a count per kind. An entry reads as the call's name.
class PhyCallList {
public:
    void push_back(PhyCall call) {
        codes_.push_back(call);
        ++counts_[static_cast<int>(call)];
    }
    size_t size() const { return codes_.size(); }
    bool empty() const { return codes_.empty(); }
    std::string operator[](size_t i) const { return PhyCallName(codes_[i]); }
    std::string front() const { return PhyCallName(codes_.front()); }
    std::string back() const { return PhyCallName(codes_.back()); }
    const std::vector<PhyCall>& Codes() const { return codes_; }
    int Count(PhyCall call) const { return counts_[static_cast<int>(call)]; }
    // Empties the list and keeps its storage for the next read.
    void clear() {
        codes_.clear();
        std::fill(std::begin(counts_), std::end(counts_), 0);
    }

private:
    std::vector<PhyCall> codes_;
    int counts_[kPhyCallKinds] = {};
};

// What the module did with a Physique context, for tests to check.
struct PhyCallLog {
    std::vector<BOOL> convertToRigid; // flags passed to ConvertToRigid, in order
    std::vector<BOOL> allowBlending;  // flags passed to AllowBlending, in order
    PhyCallList calls;                // every call in order
    int vertexInterfacesHandedOut = 0;
    int vertexInterfacesReleased = 0;
    int outstandingVertexInterfaces = 0; // handed out and not released
    int unknownReleases = 0;             // ReleaseVertexInterface of something not handed out
    int contextRequests = 0;             // GetContextInterface calls
    int contextReleases = 0;             // ReleaseContextInterface calls
    std::vector<INode*> contextNodes;    // nodes passed to GetContextInterface
};

class PhysiqueContext;

// The Physique modifier: Class_ID(0x100, 0); GetInterface(I_PHYINTERFACE)
// gives its IPhysiqueExport, whose context answers per vertex as set here.
class PhysiqueModifier : public Modifier {
public:
    PhysiqueModifier();
    ~PhysiqueModifier() override;
    PhysiqueModifier(const PhysiqueModifier&) = delete;
    PhysiqueModifier& operator=(const PhysiqueModifier&) = delete;

    Class_ID ClassID() override { return PHYSIQUE_CLASS_ID; }
    void* GetInterface(ULONG id) override;

    // Per-vertex answers; the context's vertex count is their number unless
    // SetVertexCount overrides it (vertices beyond the list have no interface).
    PhysiqueModifier& SetVertices(std::vector<PhyVertex> vertices);
    PhysiqueModifier& SetVertex(int index, PhyVertex v); // grows the list as needed
    PhysiqueModifier& SetVertexCount(int count);
    // Whether GetInterface(I_PHYINTERFACE) answers (default true).
    PhysiqueModifier& SetExportInterfaceAvailable(bool on);
    // Whether GetContextInterface answers (default true: for any node). With
    // RestrictContextTo, only for that node.
    PhysiqueModifier& SetContextAvailable(bool on);
    PhysiqueModifier& RestrictContextTo(INode* node);

    const PhyCallLog& Calls() const;
    // Empties the log (the list of calls keeps its storage); handed-out
    // vertices stay outstanding.
    void ResetCalls();

private:
    friend class PhysiqueContext;
    class Export;
    std::unique_ptr<Export> export_;
    std::unique_ptr<PhysiqueContext> context_;
};

// ---------------------------------------------------------------------------
// Nodes.

// A transform controller of a chosen class. It evaluates nothing: the node
// holds the transform itself.
class Controller : public Control {
public:
    explicit Controller(Class_ID id) : classId_(id) {}
    Class_ID ClassID() override { return classId_; }

private:
    Class_ID classId_;
};

class Node : public INode {
public:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node() override;

    // --- INode
    int NumberOfChildren() override { return static_cast<int>(children_.size()); }
    INode* GetChildNode(int i) override;
    INode* GetParentNode() override { return parent_; }
    const char* GetName() override { return name_.c_str(); }
    int Selected() override { return selected_ ? 1 : 0; }
    Control* GetTMController() override { return controller_.get(); }
    const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE) override;
    Object* GetObjectRef() override { return objectRef_.GetObject(); }
    Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) override;
    Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) override;
    int IsRootNode() override { return parent_ == nullptr ? 1 : 0; }

    // --- Structure
    Scene& OwnerScene() { return *scene_; }
    const std::string& Name() const { return name_; }
    Node& SetName(std::string name) {
        name_ = std::move(name);
        return *this;
    }
    ULONG Handle() const { return handle_; }
    Node* Parent() const { return parent_; }
    const std::vector<Node*>& Children() const { return children_; }
    Node* Child(int i) const;
    // Creates a child of this node (appended after the existing children).
    Node& AddChild(std::string name);
    // Moves this node (and its subtree) to the end of `newParent`'s children.
    // Refuses (returns false) to move the root or to link a node below itself.
    bool LinkTo(Node& newParent);

    // --- Transform
    // A constant transform; clears the keys.
    Node& SetTransform(const TRS& trs, Space space = Space::Local);
    Node& SetMatrix(const Matrix3& tm, Space space = Space::Local);
    // Adds (or replaces, at an existing time) a key; keys are kept sorted by
    // time. The space applies to the whole node: the last call sets it.
    Node& AddKey(TimeValue t, const TRS& trs, Space space = Space::Local);
    // Room for `count` keys in all, so that adding them moves none.
    void ReserveKeys(std::size_t count) { keys_.reserve(count); }
    Node& ClearKeys();
    Space TransformSpace() const { return space_; }
    int NumKeys() const { return static_cast<int>(keys_.size()); }
    // The transform as given (local or world per TransformSpace) at time t.
    Matrix3 GivenTM(TimeValue t) const;
    // GivenTM at `count` times, out[i] at times[i]; the same bits.
    void GivenTMs(const TimeValue* times, size_t count, Matrix3* out) const;
    // The transform relative to the parent at time t, whatever the space.
    Matrix3 LocalTM(TimeValue t);

    // --- Object offset: GetObjectTM = offset * GetNodeTM
    Node& SetObjectOffset(const TRS& offset) {
        offset_ = offset.ToMatrix();
        return *this;
    }
    Node& SetObjectOffsetMatrix(const Matrix3& offset) {
        offset_ = offset;
        return *this;
    }
    const Matrix3& ObjectOffset() const { return offset_; }

    // --- Object: created by the scene's factories (or null for none)
    Node& SetObject(Object* obj) {
        objectRef_.SetObject(obj);
        return *this;
    }
    // REFMSG_CHANGE notifications the node received from its object.
    int ObjectChanges() const { return objectRef_.Changes(); }

    // --- Controller
    Node& SetController(Class_ID id);
    Node& ClearController();

    // --- Flags and display state. The INode-named queries (IsFrozen,
    // Dependent, GetWireColor, SetWireColor, GetHandle) answer the host's
    // calls of those names.
    Node& SetSelected(bool on) {
        selected_ = on;
        return *this;
    }
    bool IsSelected() const { return selected_; }
    Node& SetFrozen(bool on) {
        frozen_ = on;
        return *this;
    }
    int IsFrozen() override { return frozen_ ? 1 : 0; }
    Node& SetDependent(bool on) {
        dependent_ = on;
        return *this;
    }
    int Dependent() override { return dependent_ ? 1 : 0; }
    Node& SetHidden(bool on) {
        hidden_ = on;
        return *this;
    }
    bool IsHidden() const { return hidden_; }
    // Colour word: red in the low byte, then green, then blue.
    void SetWireColor(DWORD rgb) override { wireColor_ = rgb; }
    DWORD GetWireColor() override { return wireColor_; }
    ULONG GetHandle() override { return handle_; }

    // Times at which EvalWorldState was called, in call order.
    const std::vector<TimeValue>& EvalTimes() const { return evalTimes_; }

private:
    friend class Scene;
    Node(Scene* scene, Node* parent, std::string name, ULONG handle);

    struct Key {
        TimeValue time;
        TRS trs;
        // The rotation's arc to the next key's, as a host keeps what it
        // derives from its keys; set whenever either key changes.
        standin::SlerpArc toNext;
    };
    // Sets the arcs that end or start at key `i`.
    void UpdateArcs(size_t i);
    // What GivenTM takes from the keys at each time, for the host's lanes
    // (standin/keylanes.h); the node has keys.
    void Blends(const TimeValue* times, size_t count, standin::KeyBlend* out) const;

    // The world transform at one time, as a host keeps it between
    // evaluations. Valid while `revision` is the scene's transform revision.
    struct WorldCache {
        uint64_t revision = 0; // 0: never computed
        TimeValue time = 0;
        bool animated = false; // a key on the way to the root (or a world node)
        Matrix3 tm;
    };
    // The world transform at `t`, computed from the nearest ancestor whose
    // cache holds that time, without recursion.
    const WorldCache& World(TimeValue t);
    // Marks every cached world transform stale.
    void TransformChanged();

    Scene* scene_;
    Node* parent_;
    std::string name_;
    ULONG handle_;
    std::vector<Node*> children_;

    Space space_ = Space::Local;
    Matrix3 constant_;
    std::vector<Key> keys_;
    Matrix3 offset_;

    WorldCache world_;
    // Scratch of Scene::GetNodeTMs: the node's place in the call marked
    // `batchMark_`.
    uint64_t batchMark_ = 0;
    size_t batchIndex_ = 0;

    standin::NodeObjectRef objectRef_{this};
    std::unique_ptr<Controller> controller_;
    ObjectState state_;
    std::vector<TimeValue> evalTimes_;

    bool selected_ = false;
    bool frozen_ = false;
    bool dependent_ = false;
    bool hidden_ = false;
    DWORD wireColor_ = 0x00808080;
};

// ---------------------------------------------------------------------------
// The scene and the host interface.

class Scene : public IObjParam {
public:
    Scene();
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // --- Interface
    INode* GetRootNode() override;
    Interval GetAnimRange() override { return animRange_; }
    HWND GetMAXHWnd() override;
    // The node with that handle (the root has handle 1), null when none.
    INode* GetINodeByHandle(ULONG handle) override { return FindNodeByHandle(handle); }
    // The time slider position.
    TimeValue GetTime() override { return time_; }
    // GetNodeTM of many nodes at many times, as GetNodeTM works each out
    // (the given transform times the parent's world transform), each node
    // and each of its ancestors once a time. The nodes' cached transforms
    // stay as they were. A node of another scene is asked itself.
    void GetNodeTMs(INode* const* nodes, size_t nodeCount, const TimeValue* times, size_t timeCount,
                    Matrix3* out) override;

    void SetAnimRange(TimeValue start, TimeValue end) { animRange_ = Interval(start, end); }
    void SetTime(TimeValue t) { time_ = t; }

    // --- Nodes
    Node& Root() { return *root_; }
    // A new node below `parent` (the root when null), after its other children.
    Node& CreateNode(std::string name, Node* parent = nullptr);
    // New nodes in one go, in the order given (their handles follow that
    // order): node i gets names[i] and lies below the new node parents[i],
    // or below the root when parents[i] is negative. Siblings keep the order
    // of the list, whichever comes first, a parent or its child. Time and
    // memory are linear in the count, whatever the depth of the tree.
    // Throws std::invalid_argument (and creates nothing) when the sizes
    // differ, an index is out of range, or a node would be its own ancestor.
    std::vector<Node*> CreateNodes(std::vector<std::string> names, const std::vector<int>& parents);
    // Every node except the root, in depth-first pre-order of child order.
    std::vector<Node*> Nodes();
    // The first node of that name in pre-order (the root included), or null.
    Node* FindNode(const std::string& name);
    Node* FindNodeByHandle(ULONG handle);

    // --- Objects (owned by the scene)
    MeshObject* NewMesh(Mesh mesh = Mesh());
    ConvertibleObject* NewConvertible(Mesh mesh = Mesh(), Class_ID id = CONVERTIBLE_GEOM_CLASS_ID);
    PlainObject* NewPlainObject(Class_ID id, SClass_ID superclass);
    // A geometry object that cannot be converted to a mesh.
    PlainObject* NewUnconvertible(Class_ID id = Class_ID(0x7a3c0001, 0)) {
        return NewPlainObject(id, GEOMOBJECT_CLASS_ID);
    }
    // The prop helper class under HELPER_CLASS_ID, for scenes built before the
    // real helper object exists.
    PlainObject* NewPropHelperStandIn() { return NewPlainObject(VNPROP_CLASS_ID, HELPER_CLASS_ID); }
    DerivedObject* NewDerived(Object* base);
    PlainModifier* NewModifier(Class_ID id);
    PhysiqueModifier* NewPhysique();
    // Takes ownership of an object made elsewhere (for example the module's
    // own helper object); returns it.
    Object* Adopt(Object* obj);

    // Temporary meshes handed out by conversions and not yet deleted.
    int LiveTemporaries() const { return temporaries_->live; }
    int TemporariesCreated() const { return temporaries_->created; }

    // --- Convenience: common nodes in one call
    Node& CreateMeshNode(std::string name, Mesh mesh, Node* parent = nullptr);
    Node& CreateBone(std::string name, Node* parent, bool root = false);

private:
    friend class Node;
    std::unique_ptr<Node> NewNodeObject(Node* parent, std::string name);

    // Holds one reference on every object the scene made or adopted; it is
    // released after the nodes, and the objects then go with it.
    class ObjectPool : public ReferenceMaker {
    public:
        ~ObjectPool() override { DeleteAllRefsFromMe(); }
        SClass_ID SuperClassID() override { return 0; }
        int NumRefs() override { return static_cast<int>(refs_.size()); }
        RefTargetHandle GetReference(int i) override;
        void SetReference(int i, RefTargetHandle target) override;
        void Add(ReferenceTarget* target);

    private:
        std::vector<RefTargetHandle> refs_;
    };

    template <class T> T* Own(T* obj) {
        pool_.Add(obj);
        return obj;
    }

    ObjectPool pool_; // declared before the nodes: destroyed after them
    std::unique_ptr<Node> root_;
    std::vector<std::unique_ptr<Node>> nodes_; // owned; the tree links into them
    std::shared_ptr<TemporaryCounter> temporaries_;
    Interval animRange_{0, 100};
    TimeValue time_ = 0;
    ULONG nextHandle_ = 1;
    // Raised by every change of a transform, a key or a link: a node's cached
    // world transform is valid only for the revision it was computed in.
    uint64_t transformRevision_ = 1;
    std::vector<Node*> worldPath_; // scratch of Node::World
    // Scratch of GetNodeTMs: the nodes it works out, parents first, and
    // their world transforms at each time.
    uint64_t batchMarks_ = 0;
    std::vector<Node*> batchNodes_;
    std::vector<size_t> batchParents_; // index in batchNodes_, or kNoParent
    std::vector<Matrix3> batchWorld_;
    std::vector<standin::KeyBlend> batchBlends_;
};

// ---------------------------------------------------------------------------
// Small meshes for tests and tools.

// One triangle (0,0,0), (1,0,0), (0,1,0), smoothing group 1, with texture
// vertices equal to the positions.
Mesh MakeTriangleMesh();
// An axis-aligned box centred at the origin: 8 vertices, 12 faces, one
// smoothing group per side, no texture vertices.
Mesh MakeBoxMesh(float width, float length, float height);

} // namespace scene
