#include "vgfexp/Skin.h"

#include <algorithm>
#include <cstdint>

#include "vgfexp/Skeleton.h"

namespace {

// Skeleton::FindBone as a table built once per mesh: the bone index of a
// node, the first bone in list order that it is, 255 for null or no bone and
// for bones beyond index 254. A mesh asks once per influence of every vertex.
class BoneLookup {
public:
    explicit BoneLookup(const Skeleton& skeleton) {
        const size_t count = std::min(skeleton.BoneCount(), static_cast<size_t>(kNoBone));
        for (size_t i = 0; i < count; ++i) {
            INode* node = skeleton.Bone(i).node;
            if (node == nullptr)
                continue;
            size_t at = Slot(node);
            while (slots_[at].node != nullptr && slots_[at].node != node)
                at = (at + 1) % kSlots;
            if (slots_[at].node == nullptr) // an earlier bone keeps its index
                slots_[at] = Entry{node, static_cast<uint8_t>(i)};
        }
    }
    uint8_t Find(INode* node) const {
        if (node == nullptr)
            return kNoBone;
        for (size_t at = Slot(node);; at = (at + 1) % kSlots) {
            if (slots_[at].node == node)
                return slots_[at].index;
            if (slots_[at].node == nullptr)
                return kNoBone;
        }
    }

private:
    static constexpr size_t kSlots = 1024; // more than four per possible bone
    struct Entry {
        INode* node = nullptr;
        uint8_t index = kNoBone;
    };
    static size_t Slot(INode* node) {
        const uint64_t h =
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) * 0x9e3779b97f4a7c15ull;
        return static_cast<size_t>(h >> 54); // the top 10 bits
    }
    Entry slots_[kSlots];
};

// The kept-influence rule's insertion (core/Influences.h) into an entry
// whose slots from `filled` on are empty (no bone, weight +0), as every
// entry the skin reader fills is.
inline int InsertFilled(uint8_t bone, float weight, SkinWeights& entry, int filled) {
    return vgfinfluences::InsertKept(bone, weight, entry.boneIndices, entry.weights, filled);
}

// Divides the filled slots' weights by their sum, added in slot order.
void NormalizeKept(SkinWeights& e) {
    int filled = 0;
    while (filled < kInfluencesKept && e.boneIndices[filled] != kNoBone)
        ++filled;
    vgfinfluences::NormalizeKept(e.weights, filled);
}

} // namespace

Modifier* FindPhysiqueModifier(INode* node) {
    Object* object = node->GetObjectRef();
    if (object == nullptr)
        return nullptr;
    if (object->SuperClassID() != GEN_DERIVOB_CLASS_ID)
        return nullptr;
    IDerivedObject* derived = static_cast<IDerivedObject*>(object);
    for (int i = 0; i < derived->NumModifiers(); ++i) {
        Modifier* modifier = derived->GetModifier(i);
        if (modifier != nullptr && modifier->ClassID() == PHYSIQUE_CLASS_ID)
            return modifier;
    }
    return nullptr;
}

void ReadSkinWeights(INode* node, const Skeleton& skeleton, Mesh& mesh,
                     std::vector<SkinWeights>& skinWeights) {
    const int n = mesh.getNumVerts();
    skinWeights.assign(static_cast<size_t>(n), SkinWeights());
    Modifier* modifier = FindPhysiqueModifier(node);
    if (modifier == nullptr)
        return;
    IPhysiqueExport* physique =
        static_cast<IPhysiqueExport*>(modifier->GetInterface(I_PHYINTERFACE));
    if (physique == nullptr)
        return;
    IPhyContextExport* context = physique->GetContextInterface(node);
    if (context == nullptr)
        return;
    context->ConvertToRigid(TRUE);
    context->AllowBlending(FALSE);
    const BoneLookup bones(skeleton);
    struct Recalled {
        INode* node = nullptr;
        uint8_t bone = kNoBone; // a null node is no bone
    };
    constexpr int kRecalled = 4;
    Recalled recalled[kRecalled];
    // A blended vertex's kept weights are divided by their sum one vertex
    // later: its slots were just written one at a time, and the division
    // reads them back four at once, which would wait for those writes to
    // land. Each entry is divided as it stood, so the values are the same.
    SkinWeights* previous = nullptr;
    SkinWeights* pending = nullptr;
    if (context->GetNumberVertices() == n) {
        for (int i = 0; i < n; ++i) {
            SkinWeights& e = skinWeights[static_cast<size_t>(i)];
            IPhyVertexExport* vertex = context->GetVertexInterface(i);
            if (vertex == nullptr)
                continue;
            if (vertex->GetVertexType() == RIGID_NON_BLENDED_TYPE) {
                INode* bone = static_cast<IPhyRigidVertex*>(vertex)->GetNode();
                if (bone != nullptr) {
                    e.boneIndices[0] = bones.Find(bone);
                    e.weights[0] = 1.0f;
                }
            } else {
                IPhyBlendedRigidVertex* blended = static_cast<IPhyBlendedRigidVertex*>(vertex);
                const int k = blended->GetNumberNodes();
                int inserted = 0;
                for (int j = 0; j < k; ++j) {
                    const float w = blended->GetWeight(j);
                    if (w > kInfluenceFloor) {
                        INode* influence = blended->GetNode(j);
                        // Neighbouring vertices mostly list the same bones in
                        // the same order: the first influences' bones are
                        // remembered by position in the list.
                        uint8_t b;
                        if (j < kRecalled && recalled[j].node == influence) {
                            b = recalled[j].bone;
                        } else {
                            b = bones.Find(influence);
                            if (j < kRecalled)
                                recalled[j] = Recalled{influence, b};
                        }
                        if (b != kNoBone)
                            inserted = InsertFilled(b, w, e, inserted);
                    }
                }
                if (e.boneIndices[0] == kNoBone) {
                    for (int j = 0; j < k; ++j) {
                        const uint8_t b = bones.Find(blended->GetNode(j));
                        if (b != kNoBone)
                            inserted = InsertFilled(b, 1.0f, e, inserted);
                    }
                }
                pending = &e;
            }
            context->ReleaseVertexInterface(vertex);
            if (previous != nullptr)
                NormalizeKept(*previous);
            previous = pending;
            pending = nullptr;
        }
        if (previous != nullptr)
            NormalizeKept(*previous);
    }
    physique->ReleaseContextInterface(context);
}
