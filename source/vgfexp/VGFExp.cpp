/*
 * Exports the scene's meshes, prop points and at most one skeleton as a single model. A walk over
 * the node tree turns nodes into mesh and prop records, held in lists local to DoExport;
 * BuildModel then copies them into flat arrays, which are written under the given name. The
 * skeleton is found before the walk, because the mesh builder and the prop bone look-up both use
 * it. The options are stored before the walk too, which reads the selection flag from them.
 */
#include "vgfexp/VGFExp.h"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "vgfexp/ExpMesh.h"
#include "vgfexp/ExportSupport.h"
#include "vgfexp/PropPoint.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/core/Limits.h"

namespace {

using vgflimits::kMaxBones;
using vgflimits::kMaxModelVertices;

} // namespace

int VGFExp::DoExport(const char* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts,
                     DWORD options) {
    (void)ei;
    (void)suppressPrompts; // messages are shown whatever the host says
    ip_ = i;
    options_ = options;
    return RunExport("model", [&]() -> int {
        // Declared first, so released last.
        OwnedList<Skeleton> skeletons;
        FindSkeletons(ip_->GetRootNode(), skeletons.items);
        if (skeletons.items.size() >= 2) {
            ShowExportMessage("Found more than one skeleton in scene", "Error");
            return 0;
        }
        // A scene without a skeleton is still exported: the null pointer leads to a bone count of
        // 0 and props without a bone.
        Skeleton* skeleton = skeletons.items.empty() ? nullptr : skeletons.items[0];
        if (skeleton != nullptr && skeleton->BoneCount() > kMaxBones) {
            ShowExportMessage(
                ("Skeleton has more than " + std::to_string(kMaxBones) + " bones").c_str(),
                "Error");
            return 0;
        }

        OwnedList<ExportMesh> meshes;
        OwnedList<PropRecord> props;
        CollectNodes(ip_->GetRootNode(), skeleton, meshes.items, props.items);
        if (meshes.items.empty()) {
            ShowExportMessage("Failed to find any meshes to export", "Error");
            return 0;
        }
        // The sum is checked before BuildModel, which narrows face indices to 16 bits with no
        // check of its own.
        size_t vertexTotal = 0;
        for (const ExportMesh* mesh : meshes.items)
            vertexTotal += mesh->vertices.size();
        if (vertexTotal > kMaxModelVertices) {
            ShowExportMessage(
                ("Model has more than " + std::to_string(kMaxModelVertices) + " vertices").c_str(),
                "Error");
            return 0;
        }

        std::unique_ptr<ExportModel> model(BuildModel(meshes.items, props.items, skeleton));
        if (!model) {
            ShowExportMessage("Failed to create model", "Error");
            return 0;
        }
        return WriteAndReport([&] { WriteModel(name, *model); });
    });
}

void VGFExp::CollectNodes(INode* node, Skeleton* skeleton, std::vector<ExportMesh*>& meshes,
                          std::vector<PropRecord*>& props) {
    // Depth-first, children in the host's order, on a stack of our own: a
    // chain of nodes as deep as a scene holds must not exhaust the call
    // stack. A frame is a node and the next of its children to visit.
    std::vector<std::pair<INode*, int>> stack;
    CollectNode(node, skeleton, meshes, props);
    stack.emplace_back(node, 0);
    while (!stack.empty()) {
        auto& [parent, next] = stack.back();
        if (next >= parent->NumberOfChildren()) {
            stack.pop_back();
            continue;
        }
        // The frame's counter moves on before the child is pushed, so the walk resumes at the next
        // sibling once the subtree is done: a root with children A and B, A holding C, gives root,
        // A, C, B.
        INode* child = parent->GetChildNode(next++);
        CollectNode(child, skeleton, meshes, props);
        stack.emplace_back(child, 0); // `parent` and `next` are not used after
    }
}

// Skipping a node here does not skip its children, since CollectNodes pushes the node either way:
// a selected child of an unselected parent is still exported.
void VGFExp::CollectNode(INode* node, Skeleton* skeleton, std::vector<ExportMesh*>& meshes,
                         std::vector<PropRecord*>& props) {
    // The object is taken as it stands at time 0; TRUE has hidden nodes evaluated too.
    const ObjectState state = node->EvalWorldState(0, TRUE);
    Object* object = state.obj;
    const bool exportSelectedOnly = (options_ & SCENE_EXPORT_SELECTED) != 0;
    if (object == nullptr || (exportSelectedOnly && !node->Selected()))
        return;
    if (IsMeshObject(object) && !IsBipedBone(node) && !IsFootprint(node)) {
        MeshBuilder builder(node, skeleton);
        std::unique_ptr<ExportMesh> mesh(builder.Build());
        // The pointer is released only once the list holds it: should push_back throw, the
        // unique_ptr still frees the mesh.
        meshes.push_back(mesh.get());
        mesh.release();
    } else if (object->ClassID() == VNPROP_CLASS_ID) {
        std::unique_ptr<PropRecord> record(ExtractProp(node));
        props.push_back(record.get());
        record.release();
    }
}

ExportModel* VGFExp::BuildModel(const std::vector<ExportMesh*>& meshes,
                                const std::vector<PropRecord*>& props, Skeleton* skeleton) {
    size_t vertexCount = 0;
    size_t faceCount = 0;
    for (const ExportMesh* mesh : meshes) {
        vertexCount += mesh->vertices.size();
        faceCount += mesh->faces.size();
    }
    // Only this allocation reports failure as null; the array allocations below throw instead, and
    // the guard then deletes the model.
    ExportModel* model = new (std::nothrow) ExportModel;
    if (model == nullptr)
        return nullptr;
    std::unique_ptr<ExportModel> guard(model);

    model->vertexCount = static_cast<uint32_t>(vertexCount);
    model->vertices = new ModelVertex[vertexCount];
    model->faceCount = static_cast<uint32_t>(faceCount);
    model->faces = new ModelFace[faceCount];
    model->boneCount = skeleton != nullptr ? static_cast<uint32_t>(skeleton->BoneCount()) : 0u;
    model->bones = new BoneTransform[model->boneCount];

    const SkinWeights noWeights;
    size_t v = 0;
    for (const ExportMesh* mesh : meshes) {
        for (const MeshVertex& source : mesh->vertices) {
            ModelVertex& out = model->vertices[v++];
            out.position = source.position;
            out.normal = source.normal;
            out.u = source.u;
            out.v = source.v;
            // Skin entries are per host vertex, so vertices split from one host vertex share its
            // entry through sourceIndex.
            out.skin = mesh->skinWeights.empty()
                           ? noWeights
                           : mesh->skinWeights[static_cast<size_t>(source.sourceIndex)];
        }
    }

    size_t f = 0;
    // Face indices count from 0 within each mesh; `base` is the number of vertices in the meshes
    // before it. After a first mesh of 100 vertices, index 5 of the second becomes 105. This holds
    // because the vertex loop above goes through the meshes in the same order.
    size_t base = 0;
    for (const ExportMesh* mesh : meshes) {
        for (const MeshFace& source : mesh->faces) {
            ModelFace& out = model->faces[f++];
            for (int c = 0; c < 3; ++c)
                out.indices[c] =
                    static_cast<uint16_t>(static_cast<size_t>(source.indices[c]) + base);
        }
        base += mesh->vertices.size();
    }

    // Without a skeleton boneCount is 0, so the null pointer is not followed.
    for (uint32_t b = 0; b < model->boneCount; ++b) {
        model->bones[b].translation = skeleton->Bone(b).transform.translation;
        model->bones[b].rotation = skeleton->Bone(b).transform.rotation;
    }

    model->propPointCount = static_cast<uint32_t>(props.size());
    model->propPoints = new PropPoint[props.size()];
    for (size_t p = 0; p < props.size(); ++p) {
        PropPoint& out = model->propPoints[p];
        out.name = props[p]->name;
        out.position = props[p]->position;
        out.rotation = props[p]->rotation;
        out.bone = skeleton != nullptr ? skeleton->FindBone(props[p]->parentNode) : kNoBone;
    }
    return guard.release();
}
