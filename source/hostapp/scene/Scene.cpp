/*
 * Holds an in-memory scene that a plug-in can read through the host's interfaces: nodes with keyed
 * or constant transforms, objects, modifiers and skin weights. The scene owns the nodes and links
 * them into a tree below its root, and they refer to objects made through the scene. World
 * transforms are worked out from the root down, either one node at a time with a cache in each
 * node or for many nodes and times in one batch. Edits to a transform or a link raise a scene-wide
 * revision number, which outdates those caches. The skin modifier records the calls a reader
 * makes, so that its use of the interfaces can be checked afterwards.
 */
#include "scene/Scene.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace scene {

// ---------------------------------------------------------------------------
// TRS

Matrix3 TRS::ToMatrix() const {
    return standin::TRSMatrix(position, rotation, scale);
}

namespace {

// Lerp with the rotations' arc given.
TRS LerpOnArc(const TRS& a, const TRS& b, const standin::SlerpArc& arc, float t) {
    TRS r;
    r.position = a.position + (b.position - a.position) * t;
    r.scale = a.scale + (b.scale - a.scale) * t;
    // The rotation comes from the arc alone, so the arc must have been made from a.rotation and
    // b.rotation, in that order, or it will not match the position and scale.
    r.rotation = standin::SlerpOn(arc, t);
    return r;
}

} // namespace

// Makes the arc anew on each call. Keyed nodes keep theirs in toNext instead and go straight to
// LerpOnArc.
TRS Lerp(const TRS& a, const TRS& b, float t) {
    return LerpOnArc(a, b, standin::MakeSlerpArc(a.rotation, b.rotation), t);
}

// ---------------------------------------------------------------------------
// Objects

TemporaryTriObject::TemporaryTriObject(const Mesh& m, std::shared_ptr<TemporaryCounter> counter)
    : counter_(std::move(counter)) {
    mesh = m;
    // live falls again when the object is deleted, while created keeps its count: after two
    // conversions and one deletion, live is 1 and created is 2.
    ++counter_->live;
    ++counter_->created;
}

// The counter is held by shared pointer, so a temporary deleted after its scene is gone still has
// a counter to lower.
TemporaryTriObject::~TemporaryTriObject() {
    --counter_->live;
}

ConvertibleObject::ConvertibleObject(Mesh m, Class_ID id, std::shared_ptr<TemporaryCounter> counter)
    : mesh_(std::move(m)), classId_(id), counter_(std::move(counter)) {}

int ConvertibleObject::CanConvertToType(Class_ID obtype) {
    return obtype == triObjectClassID ? 1 : 0;
}

// Each successful call makes a new object with its own mesh and keeps no pointer to it, so
// deleting it falls to the caller. Only successful conversions are noted in conversionTimes_.
Object* ConvertibleObject::ConvertToType(TimeValue t, Class_ID obtype) {
    if (obtype != triObjectClassID)
        return nullptr;
    conversionTimes_.push_back(t);
    return new TemporaryTriObject(mesh_, counter_);
}

Modifier* DerivedObject::GetModifier(int index) {
    if (index < 0 || index >= NumModifiers())
        return nullptr;
    return modifiers_[static_cast<size_t>(index)];
}

// Follows the references down through stacked derived objects to the first object that is not one.
// The result is null when the chain ends in null. An object that has the derived class id but not
// the interface ends the walk and is itself the result.
Object* DerivedObject::BaseObject() {
    Object* obj = base_;
    while (obj != nullptr && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
        auto* derived = dynamic_cast<IDerivedObject*>(obj);
        if (derived == nullptr)
            break;
        obj = derived->GetObjRef();
    }
    return obj;
}

int DerivedObject::CanConvertToType(Class_ID obtype) {
    Object* base = BaseObject();
    return base != nullptr ? base->CanConvertToType(obtype) : 0;
}

// Converts what lies at the bottom of the chain, so the modifiers on the way have no effect on the
// mesh returned.
Object* DerivedObject::ConvertToType(TimeValue t, Class_ID obtype) {
    Object* base = BaseObject();
    return base != nullptr ? base->ConvertToType(t, obtype) : nullptr;
}

// ---------------------------------------------------------------------------
// Physique

const char* PhyCallName(PhyCall call) {
    switch (call) {
    case PhyCall::ConvertToRigid:
        return "ConvertToRigid";
    case PhyCall::AllowBlending:
        return "AllowBlending";
    case PhyCall::GetNumberVertices:
        return "GetNumberVertices";
    case PhyCall::GetVertexInterface:
        return "GetVertexInterface";
    case PhyCall::ReleaseVertexInterface:
        return "ReleaseVertexInterface";
    }
    // Reached only with a value outside the enumeration; callers get an empty string and never
    // null.
    return "";
}

namespace {

class RigidVertex : public IPhyRigidVertex {
public:
    explicit RigidVertex(INode* n) : node_(n) {}
    int GetVertexType() override { return RIGID_NON_BLENDED_TYPE; }
    INode* GetNode() override { return node_; }
    void Set(INode* n) { node_ = n; }

private:
    INode* node_;
};

// Holds a pointer into the weights of a PhyVertex, not a copy. SetVertices and SetVertex can
// replace or move that list, so they must not be called while a blended vertex is handed out.
class BlendedVertex : public IPhyBlendedRigidVertex {
public:
    // Reads the modifier's own list of influences, as long as it is handed out.
    BlendedVertex(const std::vector<std::pair<INode*, float>>& w, int type)
        : weights_(w.data()), count_(w.size()), type_(type) {}
    int GetVertexType() override { return type_; }
    int GetNumberNodes() override { return static_cast<int>(count_); }
    INode* GetNode(int i) override {
        // The cast makes one comparison cover both ends: -1 becomes the largest size_t, which is
        // not below count_, and so gives null just as an index past the end does.
        return static_cast<size_t>(i) < count_ ? weights_[static_cast<size_t>(i)].first : nullptr;
    }
    float GetWeight(int i) override {
        return static_cast<size_t>(i) < count_ ? weights_[static_cast<size_t>(i)].second : 0.0f;
    }
    void Set(const std::vector<std::pair<INode*, float>>& w, int type) {
        weights_ = w.data();
        count_ = w.size();
        type_ = type;
    }

private:
    const std::pair<INode*, float>* weights_;
    size_t count_;
    int type_;
};

} // namespace

// Released vertices are kept and handed out again, and the list of those
// handed out keeps its storage, so that reading a skin vertex by vertex
// allocates nothing after the first vertex (except under the address
// sanitizer, see below).
class PhysiqueContext : public IPhyContextExport {
public:
    // Frees the vertices a reader never gave back. The spare ones are freed by their own unique
    // pointers.
    ~PhysiqueContext() override {
        for (const HandedOut& entry : handedOut)
            delete entry.vertex;
    }

    int GetNumberVertices() override {
        log.calls.push_back(PhyCall::GetNumberVertices);
        // A count that was set wins over the list's size. With 3 vertices and a count of 5 the
        // reader is told 5, and then gets null for indices 3 and 4.
        return vertexCount >= 0 ? vertexCount : static_cast<int>(vertices.size());
    }

    // A null answer, for an index out of range or a vertex of kind None, is logged as a call but
    // not as a vertex handed out, so no release is expected for it.
    IPhyVertexExport* GetVertexInterface(int i) override {
        log.calls.push_back(PhyCall::GetVertexInterface);
        if (i < 0 || i >= static_cast<int>(vertices.size()))
            return nullptr;
        const PhyVertex& spec = vertices[static_cast<size_t>(i)];
        IPhyVertexExport* v = nullptr;
        switch (spec.kind) {
        case PhyVertex::Kind::None:
            return nullptr;
        case PhyVertex::Kind::Rigid:
            if (spareRigid.empty()) {
                v = new RigidVertex(spec.node);
            } else {
                // The spare gives up its pointer before the slot is popped, since popping a filled
                // slot would delete the vertex. From here until its release the vertex belongs to
                // handedOut.
                RigidVertex* r = spareRigid.back().release();
                spareRigid.pop_back();
                r->Set(spec.node);
                v = r;
            }
            break;
        case PhyVertex::Kind::Blended:
            if (spareBlended.empty()) {
                v = new BlendedVertex(spec.weights, spec.type);
            } else {
                BlendedVertex* b = spareBlended.back().release();
                spareBlended.pop_back();
                b->Set(spec.weights, spec.type);
                v = b;
            }
            break;
        }
        // Filled in place: a copy of the entry built on the stack would be
        // read back wider than it was written, which stalls the processor.
        HandedOut& entry = handedOut.emplace_back();
        entry.vertex = v;
        // On release only the base interface pointer comes back, and this flag tells which class
        // to cast it to and which spare list it belongs in.
        entry.blended = spec.kind == PhyVertex::Kind::Blended;
        ++log.vertexInterfacesHandedOut;
        ++log.outstandingVertexInterfaces;
        return v;
    }

    void ReleaseVertexInterface(IPhyVertexExport* v) override {
        log.calls.push_back(PhyCall::ReleaseVertexInterface);
        // A reader releases each vertex before it asks for the next, so the
        // one to release is nearly always the last handed out.
        size_t at = handedOut.size();
        while (at > 0 && handedOut[at - 1].vertex != v)
            --at;
        // Here at is one more than the index found, so 0 means no match: a pointer never handed
        // out, or one already released and not handed out again since. It is only counted; nothing
        // is freed or put among the spares.
        if (at == 0) {
            ++log.unknownReleases;
            return;
        }
        const bool blended = handedOut[at - 1].blended;
        // The last entry fills the gap, so removal moves one entry and the list's order is not
        // kept. With three out and the first released, at is 1, the third entry moves to index 0
        // and two remain.
        handedOut[at - 1] = handedOut.back();
        handedOut.pop_back();
#ifdef __SANITIZE_ADDRESS__
        // Under the address sanitizer a released vertex is freed, so that a
        // use after release is caught.
        (void)blended;
        delete v;
#else
        if (blended)
            spareBlended.emplace_back(static_cast<BlendedVertex*>(v));
        else
            spareRigid.emplace_back(static_cast<RigidVertex*>(v));
#endif
        ++log.vertexInterfacesReleased;
        --log.outstandingVertexInterfaces;
    }

    // Only records the flag. The vertices handed out keep the kind and type they were given,
    // whatever the reader asks for here or in AllowBlending.
    void ConvertToRigid(BOOL flag) override {
        log.calls.push_back(PhyCall::ConvertToRigid);
        log.convertToRigid.push_back(flag);
    }

    void AllowBlending(BOOL flag) override {
        log.calls.push_back(PhyCall::AllowBlending);
        log.allowBlending.push_back(flag);
    }

    std::vector<PhyVertex> vertices;
    int vertexCount = -1; // -1: the number of vertices
    // Every vertex handed out and not released, and whether it is blended.
    struct HandedOut {
        IPhyVertexExport* vertex;
        bool blended;
    };
    std::vector<HandedOut> handedOut;
    std::vector<std::unique_ptr<RigidVertex>> spareRigid;
    std::vector<std::unique_ptr<BlendedVertex>> spareBlended;
    PhyCallLog log;
};

// The modifier's export interface. It makes nothing of its own: every node that is let through
// gets the modifier's single context, which stays the modifier's property, so a release is counted
// and frees nothing.
class PhysiqueModifier::Export : public IPhysiqueExport {
public:
    explicit Export(PhysiqueModifier* owner) : owner_(owner) {}
    IPhyContextExport* GetContextInterface(INode* node) override {
        PhyCallLog& log = owner_->context_->log;
        // Counted before the checks, so refused requests show in the log too.
        ++log.contextRequests;
        log.contextNodes.push_back(node);
        if (!contextAvailable || (onlyNode != nullptr && node != onlyNode))
            return nullptr;
        return owner_->context_.get();
    }
    void ReleaseContextInterface(IPhyContextExport* context) override {
        (void)context;
        ++owner_->context_->log.contextReleases;
    }

    bool available = true;
    bool contextAvailable = true;
    INode* onlyNode = nullptr;

private:
    PhysiqueModifier* owner_;
};

PhysiqueModifier::PhysiqueModifier()
    : export_(std::make_unique<Export>(this)), context_(std::make_unique<PhysiqueContext>()) {}

// Defined here because the unique pointers can delete Export and PhysiqueContext only where both
// classes are complete.
PhysiqueModifier::~PhysiqueModifier() = default;

void* PhysiqueModifier::GetInterface(ULONG id) {
    // The caller receives a void pointer and has to cast it back to IPhysiqueExport, so it is
    // converted to that base before its type is lost.
    if (id == I_PHYINTERFACE && export_->available)
        return static_cast<IPhysiqueExport*>(export_.get());
    return nullptr;
}

PhysiqueModifier& PhysiqueModifier::SetVertices(std::vector<PhyVertex> vertices) {
    context_->vertices = std::move(vertices);
    return *this;
}

// Grows the list when needed: index 4 on an empty list makes five entries, with 0 to 3
// default-made. A negative index changes nothing.
PhysiqueModifier& PhysiqueModifier::SetVertex(int index, PhyVertex v) {
    if (index < 0)
        return *this;
    auto& list = context_->vertices;
    if (static_cast<size_t>(index) >= list.size())
        list.resize(static_cast<size_t>(index) + 1);
    list[static_cast<size_t>(index)] = std::move(v);
    return *this;
}

// Any negative count goes back to reporting the size of the vertex list.
PhysiqueModifier& PhysiqueModifier::SetVertexCount(int count) {
    context_->vertexCount = count;
    return *this;
}

PhysiqueModifier& PhysiqueModifier::SetExportInterfaceAvailable(bool on) {
    export_->available = on;
    return *this;
}

PhysiqueModifier& PhysiqueModifier::SetContextAvailable(bool on) {
    export_->contextAvailable = on;
    return *this;
}

PhysiqueModifier& PhysiqueModifier::RestrictContextTo(INode* node) {
    export_->onlyNode = node;
    return *this;
}

const PhyCallLog& PhysiqueModifier::Calls() const {
    return context_->log;
}

void PhysiqueModifier::ResetCalls() {
    // Vertices still out will be released later, and each release lowers this number. Starting
    // again from 0 with one vertex out would end at -1. The other counters do start afresh.
    const int outstanding = context_->log.outstandingVertexInterfaces;
    PhyCallList calls = std::move(context_->log.calls);
    calls.clear();
    context_->log = PhyCallLog();
    context_->log.calls = std::move(calls);
    context_->log.outstandingVertexInterfaces = outstanding;
}

// ---------------------------------------------------------------------------
// Nodes

Node::Node(Scene* scene, Node* parent, std::string name, ULONG handle)
    : scene_(scene), parent_(parent), name_(std::move(name)), handle_(handle) {}

Node::~Node() = default;

INode* Node::GetChildNode(int i) {
    return Child(i);
}

Node* Node::Child(int i) const {
    if (i < 0 || i >= static_cast<int>(children_.size()))
        return nullptr;
    return children_[static_cast<size_t>(i)];
}

Node& Node::AddChild(std::string name) {
    return scene_->CreateNode(std::move(name), this);
}

// Moves the node to the end of the new parent's children. It refuses the root, a parent from
// another scene, and the node itself or one of its descendants: with A above B above C, linking A
// to C walks C, B, A and finds A. The given transform is left as it is, so a node in local space
// moves along with its new parent.
bool Node::LinkTo(Node& newParent) {
    if (parent_ == nullptr || newParent.scene_ != scene_)
        return false;
    for (Node* n = &newParent; n != nullptr; n = n->parent_)
        if (n == this)
            return false;
    TransformChanged();
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    newParent.children_.push_back(this);
    parent_ = &newParent;
    return true;
}

Node& Node::SetTransform(const TRS& trs, Space space) {
    return SetMatrix(trs.ToMatrix(), space);
}

Node& Node::SetMatrix(const Matrix3& tm, Space space) {
    TransformChanged();
    // Keys take precedence over constant_ in GivenTM, so they must go for the new matrix to show.
    keys_.clear();
    constant_ = tm;
    space_ = space;
    return *this;
}

// Keeps the keys sorted by time, with at most one per time; a second key at the same time replaces
// the first. The space belongs to the node and not to the key, so the last call's space holds for
// all its keys.
Node& Node::AddKey(TimeValue t, const TRS& trs, Space space) {
    TransformChanged();
    space_ = space;
    auto it = std::lower_bound(keys_.begin(), keys_.end(), t,
                               [](const Key& k, TimeValue time) { return k.time < time; });
    if (it != keys_.end() && it->time == t)
        it->trs = trs;
    else
        it = keys_.insert(it, Key{t, trs, {}});
    UpdateArcs(static_cast<size_t>(it - keys_.begin()));
    return *this;
}

// Renews the two arcs that touch key i. When a key at 5 goes between keys at 0 and 10, the arcs 0
// to 5 and 5 to 10 are made and the old 0 to 10 is overwritten. The last key's arc is never read,
// since times from that key on return its own transform.
void Node::UpdateArcs(size_t i) {
    if (i > 0)
        keys_[i - 1].toNext =
            standin::MakeSlerpArc(keys_[i - 1].trs.rotation, keys_[i].trs.rotation);
    if (i + 1 < keys_.size())
        keys_[i].toNext = standin::MakeSlerpArc(keys_[i].trs.rotation, keys_[i + 1].trs.rotation);
}

Node& Node::ClearKeys() {
    TransformChanged();
    // The node falls back to constant_, the matrix it had before it was keyed.
    keys_.clear();
    return *this;
}

// The transform as it was given, in the node's own space. Times before the first key or after the
// last hold that key's value.
Matrix3 Node::GivenTM(TimeValue t) const {
    if (keys_.empty())
        return constant_;
    if (t <= keys_.front().time)
        return keys_.front().trs.ToMatrix();
    if (t >= keys_.back().time)
        return keys_.back().trs.ToMatrix();
    // The tests above leave t strictly between the first and last key, so next is neither the
    // first key nor the end, and prev exists. With keys at 0 and 160, t = 40 gives f = 0.25. A
    // time exactly on an inner key makes that key prev, with f = 0.
    auto next = std::upper_bound(keys_.begin(), keys_.end(), t,
                                 [](TimeValue time, const Key& k) { return time < k.time; });
    auto prev = next - 1;
    // In 64 bits: keys far apart (the ends of the time range) differ by more
    // than an int holds.
    const float f = static_cast<float>(int64_t(t) - prev->time) /
                    static_cast<float>(int64_t(next->time) - prev->time);
    return LerpOnArc(prev->trs, next->trs, prev->toNext, f).ToMatrix();
}

// Requires at least one key, as it reads front() and back() unchecked; both callers deal with
// unkeyed nodes first.
void Node::Blends(const TimeValue* times, size_t count, standin::KeyBlend* out) const {
    for (size_t i = 0; i < count; ++i) {
        const TimeValue t = times[i];
        standin::KeyBlend& blend = out[i];
        const Key* at = nullptr;
        if (t <= keys_.front().time)
            at = &keys_.front();
        else if (t >= keys_.back().time)
            at = &keys_.back();
        // At or beyond the end keys there is one key and nothing to blend. p1, s1 and f are left
        // as they were, perhaps from an earlier batch, so they may be read only when between is
        // true.
        if (at != nullptr) {
            blend.p0 = at->trs.position;
            blend.s0 = at->trs.scale;
            blend.q = at->trs.rotation;
            blend.between = false;
            continue;
        }
        // As GivenTM: the keys on either side and the fraction between them.
        auto next = std::upper_bound(keys_.begin(), keys_.end(), t,
                                     [](TimeValue time, const Key& k) { return time < k.time; });
        auto prev = next - 1;
        const float f = static_cast<float>(int64_t(t) - prev->time) /
                        static_cast<float>(int64_t(next->time) - prev->time);
        blend.p0 = prev->trs.position;
        blend.p1 = next->trs.position;
        blend.s0 = prev->trs.scale;
        blend.s1 = next->trs.scale;
        blend.q = standin::SlerpUnnormalized(prev->toNext, f);
        blend.f = f;
        blend.between = true;
    }
}

void Node::GivenTMs(const TimeValue* times, size_t count, Matrix3* out) const {
    if (keys_.empty()) {
        for (size_t i = 0; i < count; ++i)
            out[i] = constant_;
        return;
    }
    std::vector<standin::KeyBlend> blends(count);
    Blends(times, count, blends.data());
    // The null stands where a batch passes the parents' transforms: these matrices stay in the
    // node's own space.
    standin::KeyBlendMatrices(blends.data(), count, nullptr, out);
}

// Narrows the caller's interval and never widens it, so it must be set to something before the
// call. A chain without keys leaves it alone. A node with a single key counts as animated,
// although its transform does not change.
Matrix3 Node::GetNodeTM(TimeValue t, Interval* valid) {
    const WorldCache& world = World(t);
    // Any key on the way to the root (or to a node given in world space)
    // makes the result valid at this time only.
    if (valid != nullptr && world.animated)
        *valid = *valid & Interval(t, t);
    return world.tm;
}

// Each node caches one time only, and the entry holds while both the time and the scene's revision
// match. The reference returned is to that entry, so evaluating the node at another time
// overwrites it.
const Node::WorldCache& Node::World(TimeValue t) {
    const uint64_t revision = scene_->transformRevision_;
    if (world_.revision == revision && world_.time == t)
        return world_;
    // Up to the root, a node given in world space, or a parent already
    // evaluated at this time; then down again, each node from its parent's
    // result. The products are the ones a recursive evaluation takes
    // (given * parent world), so the bits are the same.
    std::vector<Node*>& path = scene_->worldPath_;
    path.clear();
    for (Node* n = this;; n = n->parent_) {
        // The path is a scratch list shared by the whole scene, which saves an allocation per
        // call. Evaluation writes to it and to the nodes' caches, so one scene must not be
        // evaluated from two threads at once.
        path.push_back(n);
        if (n->parent_ == nullptr || n->space_ == Space::World)
            break;
        const WorldCache& above = n->parent_->world_;
        if (above.revision == revision && above.time == t)
            break;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        Node* n = *it;
        WorldCache& w = n->world_;
        if (n->parent_ == nullptr) {
            // The root is the identity whatever transform it was given.
            w.tm = Matrix3(1);
            w.animated = false;
        } else if (n->space_ == Space::World) {
            w.tm = n->GivenTM(t);
            w.animated = !n->keys_.empty();
        } else {
            const WorldCache& above = n->parent_->world_;
            w.tm = n->GivenTM(t) * above.tm;
            // Passed down from the parent, so a node without keys below a keyed one is also
            // reported as valid at one time only.
            w.animated = !n->keys_.empty() || above.animated;
        }
        w.time = t;
        w.revision = revision;
    }
    return world_;
}

// Must be called for every change to a node's keys, constant matrix, space or parent, or World
// goes on returning old results. One counter serves the whole scene, so a change to one node
// outdates them all.
void Node::TransformChanged() {
    ++scene_->transformRevision_;
}

Matrix3 Node::LocalTM(TimeValue t) {
    if (parent_ == nullptr)
        return Matrix3(1);
    if (space_ == Space::Local)
        return GivenTM(t);
    // For a node given in world space, takes the parent's placement back out, so that the result
    // times the parent's world matrix is the given one.
    return GivenTM(t) * Inverse(parent_->GetNodeTM(t));
}

// The offset is applied on top of the cached world matrix and is no part of it.
Matrix3 Node::GetObjectTM(TimeValue t, Interval* valid) {
    return offset_ * GetNodeTM(t, valid);
}

// Answers with the object at the bottom of the chain, without applying modifiers, and notes each
// time asked for. The reference is to the node's one state, which the next call replaces.
const ObjectState& Node::EvalWorldState(TimeValue t, BOOL evalHidden) {
    (void)evalHidden;
    evalTimes_.push_back(t);
    Object* obj = objectRef_.GetObject();
    while (obj != nullptr && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
        auto* derived = dynamic_cast<IDerivedObject*>(obj);
        if (derived == nullptr)
            break;
        obj = derived->GetObjRef();
    }
    state_ = ObjectState(obj);
    return state_;
}

Node& Node::SetController(Class_ID id) {
    controller_ = std::make_unique<Controller>(id);
    return *this;
}

Node& Node::ClearController() {
    controller_.reset();
    return *this;
}

// ---------------------------------------------------------------------------
// Scene

Scene::Scene() : temporaries_(std::make_shared<TemporaryCounter>()) {
    root_.reset(new Node(this, nullptr, "Scene Root", nextHandle_++));
}

Scene::~Scene() {
    // Nodes first: their references go, the pool's keep the objects alive
    // until the pool itself releases them.
    nodes_.clear();
    root_.reset();
}

RefTargetHandle Scene::ObjectPool::GetReference(int i) {
    return i >= 0 && i < NumRefs() ? refs_[static_cast<size_t>(i)] : nullptr;
}

void Scene::ObjectPool::SetReference(int i, RefTargetHandle target) {
    if (i >= 0 && i < NumRefs())
        refs_[static_cast<size_t>(i)] = target;
}

// Keeps each target once. The empty slot is added first because SetReference ignores an index
// outside the list.
void Scene::ObjectPool::Add(ReferenceTarget* target) {
    for (RefTargetHandle r : refs_)
        if (r == target)
            return;
    refs_.push_back(nullptr);
    ReplaceReference(NumRefs() - 1, target, FALSE);
}

INode* Scene::GetRootNode() {
    return root_.get();
}

HWND Scene::GetMAXHWnd() {
    return GetActiveWindow();
}

// Fills out time by time, with the nodes side by side: with 3 nodes, node 1 at the second time is
// out[1 * 3 + 1], that is out[4]. The nodes' own caches are neither read nor written.
void Scene::GetNodeTMs(INode* const* nodes, size_t nodeCount, const TimeValue* times,
                       size_t timeCount, Matrix3* out) {
    constexpr size_t kNoParent = static_cast<size_t>(-1);
    // The nodes to work out: those asked for and their ancestors up to the
    // root or a node given in world space (where Node::World stops), each
    // after its parent, each once.
    const uint64_t mark = ++batchMarks_;
    batchNodes_.clear();
    batchParents_.clear();
    std::vector<Node*>& path = worldPath_;
    for (size_t n = 0; n < nodeCount; ++n) {
        Node* node = dynamic_cast<Node*>(nodes[n]);
        if (node == nullptr || node->scene_ != this) {
            // A null node, or one that is not from this scene, sends the whole request to the
            // interface's general version. Nothing has been written to out yet.
            IObjParam::GetNodeTMs(nodes, nodeCount, times, timeCount, out);
            return;
        }
        path.clear();
        // Climbs until it meets a node already listed in this batch. Asking for C below B lists
        // the ancestors, B and C; asking for B after that adds nothing. A new mark for each call
        // means that old marks need no clearing.
        for (Node* m = node; m != nullptr && m->batchMark_ != mark;) {
            path.push_back(m);
            m = m->space_ == Space::World ? nullptr : m->parent_;
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            Node* m = *it;
            m->batchMark_ = mark;
            m->batchIndex_ = batchNodes_.size();
            batchNodes_.push_back(m);
            batchParents_.push_back(m->parent_ != nullptr && m->space_ != Space::World
                                        ? m->parent_->batchIndex_
                                        : kNoParent);
        }
    }
    // Each node's world transforms at every time, from its parent's as
    // Node::World takes them.
    batchWorld_.resize(batchNodes_.size() * timeCount);
    // Each listed node has a row of timeCount matrices, so with 10 times entry 2 starts at 20.
    // Parents have lower entries, so their rows are complete when a child reads them, and the
    // buffer is not resized in the loop, which keeps the row pointers valid.
    for (size_t e = 0; e < batchNodes_.size(); ++e) {
        const Node* m = batchNodes_[e];
        Matrix3* world = batchWorld_.data() + e * timeCount;
        if (m->parent_ == nullptr) {
            for (size_t t = 0; t < timeCount; ++t)
                world[t] = Matrix3(1);
            continue;
        }
        const Matrix3* above = batchParents_[e] == kNoParent
                                   ? nullptr
                                   : batchWorld_.data() + batchParents_[e] * timeCount;
        if (m->keys_.empty()) {
            for (size_t t = 0; t < timeCount; ++t)
                world[t] = above != nullptr ? m->constant_ * above[t] : m->constant_;
            continue;
        }
        // The keys' transforms in lanes, each times its parent's.
        batchBlends_.resize(timeCount);
        m->Blends(times, timeCount, batchBlends_.data());
        standin::KeyBlendMatrices(batchBlends_.data(), timeCount, above, world);
    }
    for (size_t n = 0; n < nodeCount; ++n) {
        const Matrix3* world =
            batchWorld_.data() + static_cast<Node*>(nodes[n])->batchIndex_ * timeCount;
        for (size_t t = 0; t < timeCount; ++t)
            out[t * nodeCount + n] = world[t];
    }
}

Node& Scene::CreateNode(std::string name, Node* parent) {
    // Without a parent the node goes directly below the root.
    Node* p = parent != nullptr ? parent : root_.get();
    nodes_.emplace_back(new Node(this, p, std::move(name), nextHandle_++));
    Node* n = nodes_.back().get();
    p->children_.push_back(n);
    return *n;
}

// Makes many nodes at once from a list of parent indices, where a negative index means the root
// and a parent may come later in the list than its child. All checks come before the first node is
// made, so a throw leaves the scene as it was.
std::vector<Node*> Scene::CreateNodes(std::vector<std::string> names,
                                      const std::vector<int>& parents) {
    const std::size_t count = names.size();
    if (parents.size() != count)
        throw std::invalid_argument("CreateNodes: " + std::to_string(count) + " names but " +
                                    std::to_string(parents.size()) + " parents");
    for (int p : parents)
        if (p >= 0 && static_cast<std::size_t>(p) >= count)
            throw std::invalid_argument("CreateNodes: the parent index " + std::to_string(p) +
                                        " is out of range");
    // Each walk up the parents stops at a node already known to reach the
    // root, so every node is visited a bounded number of times.
    std::vector<unsigned char> state(count, 0); // 0 unseen, 1 on the walk, 2 reaches the root
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < count; ++start) {
        walk.clear();
        std::size_t i = start;
        int at = static_cast<int>(start);
        while (at >= 0 && state[i] == 0) {
            state[i] = 1;
            walk.push_back(i);
            at = parents[i];
            // A negative parent turns into a huge index here, but at is tested before state[i] is
            // read, both in the loop and after it.
            i = static_cast<std::size_t>(at);
        }
        // The walk has met one of its own nodes. Parents {1, 0} go 0, 1 and back to 0, which is
        // still marked 1. Stopping at a node marked 2 is fine, since that one reaches the root.
        if (at >= 0 && state[i] == 1)
            throw std::invalid_argument("CreateNodes: node " + std::to_string(at) +
                                        " would be its own ancestor");
        for (std::size_t w : walk)
            state[w] = 2;
    }
    std::vector<Node*> made;
    made.reserve(count);
    nodes_.reserve(nodes_.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        // Made without a parent, because the parent may not exist yet. The second loop links them
        // in list order, which also sets the order of siblings.
        nodes_.emplace_back(new Node(this, nullptr, std::move(names[i]), nextHandle_++));
        made.push_back(nodes_.back().get());
    }
    for (std::size_t i = 0; i < count; ++i) {
        Node* p = parents[i] >= 0 ? made[static_cast<std::size_t>(parents[i])] : root_.get();
        made[i]->parent_ = p;
        p->children_.push_back(made[i]);
    }
    return made;
}

// All nodes but the root, each before its children. Children go on the stack in reverse so that
// the first comes off first: with A and B below the root and C below A, the order is A, C, B.
std::vector<Node*> Scene::Nodes() {
    std::vector<Node*> out;
    std::vector<Node*> stack(root_->children_.rbegin(), root_->children_.rend());
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        out.push_back(n);
        stack.insert(stack.end(), n->children_.rbegin(), n->children_.rend());
    }
    return out;
}

// When several nodes share a name, the root wins, then the first in the order of Nodes(). Each
// search that goes past the root builds that list anew.
Node* Scene::FindNode(const std::string& name) {
    if (root_->name_ == name)
        return root_.get();
    for (Node* n : Nodes())
        if (n->name_ == name)
            return n;
    return nullptr;
}

Node* Scene::FindNodeByHandle(ULONG handle) {
    if (root_->handle_ == handle)
        return root_.get();
    for (auto& n : nodes_)
        if (n->handle_ == handle)
            return n.get();
    return nullptr;
}

MeshObject* Scene::NewMesh(Mesh mesh) {
    auto* obj = new MeshObject(std::move(mesh));
    return Own(obj);
}

ConvertibleObject* Scene::NewConvertible(Mesh mesh, Class_ID id) {
    // Convertible objects made here share the scene's one counter, so it counts their temporaries
    // together.
    auto* obj = new ConvertibleObject(std::move(mesh), id, temporaries_);
    return Own(obj);
}

PlainObject* Scene::NewPlainObject(Class_ID id, SClass_ID superclass) {
    auto* obj = new PlainObject(id, superclass);
    return Own(obj);
}

DerivedObject* Scene::NewDerived(Object* base) {
    auto* obj = new DerivedObject(base);
    return Own(obj);
}

PlainModifier* Scene::NewModifier(Class_ID id) {
    auto* m = new PlainModifier(id);
    return Own(m);
}

PhysiqueModifier* Scene::NewPhysique() {
    auto* m = new PhysiqueModifier();
    return Own(m);
}

Object* Scene::Adopt(Object* obj) {
    return obj != nullptr ? Own(obj) : nullptr;
}

Node& Scene::CreateMeshNode(std::string name, Mesh mesh, Node* parent) {
    Node& n = CreateNode(std::move(name), parent);
    n.SetObject(NewMesh(std::move(mesh)));
    return n;
}

Node& Scene::CreateBone(std::string name, Node* parent, bool root) {
    Node& n = CreateNode(std::move(name), parent);
    // root chooses only the controller's class; the node still hangs below the parent given.
    n.SetController(root ? BIPBODY_CONTROL_CLASS_ID : BIPSLAVE_CONTROL_CLASS_ID);
    return n;
}

// ---------------------------------------------------------------------------
// Meshes

Mesh MakeTriangleMesh() {
    Mesh m;
    m.verts = {Point3(0.0f, 0.0f, 0.0f), Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f)};
    m.faces = {Face(0, 1, 2, 1)};
    // The positions serve as texture coordinates too, so the corners map to (0, 0), (1, 0) and (0,
    // 1).
    m.tVerts = m.verts;
    m.tvFace = {TVFace(0, 1, 2)};
    return m;
}

Mesh MakeBoxMesh(float width, float length, float height) {
    // Half sizes, as the box is centred on the origin: a width of 2 runs from -1 to 1. The bits of
    // a vertex's index tell its corner, bit 0 for x, bit 1 for y and bit 2 for z, so vertex 5 is
    // (x, -y, z). The two triangles of a side share one bit in their last argument, a different
    // one for each side.
    const float x = 0.5f * width, y = 0.5f * length, z = 0.5f * height;
    Mesh m;
    m.verts = {Point3(-x, -y, -z), Point3(x, -y, -z), Point3(-x, y, -z), Point3(x, y, -z),
               Point3(-x, -y, z),  Point3(x, -y, z),  Point3(-x, y, z),  Point3(x, y, z)};
    // Counter-clockwise seen from outside.
    m.faces = {Face(0, 2, 3, 1 << 0), Face(3, 1, 0, 1 << 0), Face(4, 5, 7, 1 << 1),
               Face(7, 6, 4, 1 << 1), Face(0, 1, 5, 1 << 2), Face(5, 4, 0, 1 << 2),
               Face(1, 3, 7, 1 << 3), Face(7, 5, 1, 1 << 3), Face(3, 2, 6, 1 << 4),
               Face(6, 7, 3, 1 << 4), Face(2, 0, 4, 1 << 5), Face(4, 6, 2, 1 << 5)};
    return m;
}

} // namespace scene
