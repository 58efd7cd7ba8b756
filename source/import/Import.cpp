// The importer's driver: reads the file with Assimp and runs the steps in
// order, each on what the ones before gave (docs/importing.md, "Import
// steps"). The steps live in Axes, Nodes, Props, Clips, Meshes, Describe and
// Warnings; this file only sequences them.
#include "import/Import.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <set>

#include "import/Axes.h"
#include "import/BoneFrames.h"
#include "import/BoneTails.h"
#include "import/Clips.h"
#include "import/Describe.h"
#include "import/MeshMemo.h"
#include "import/Meshes.h"
#include "import/Nodes.h"
#include "import/Props.h"
#include "import/Source.h"
#include "import/Warnings.h"

namespace vgfimport {

namespace {

// Empty when the options make sense.
std::string CheckOptions(const ImportOptions& options) {
    // Written as a negated comparison so that NaN, for which every ordering comparison is false,
    // is refused too; "scale < 0.0" would let it through. Infinity needs the second test.
    if (!(options.scale >= 0.0) || !std::isfinite(options.scale))
        return "the scale must be a positive number (or 0 for the file's own unit)";
    if (!(options.ticksPerSecond > 0.0) || !std::isfinite(options.ticksPerSecond))
        return "the ticks per second must be a positive number";
    // NaN is refused here as above, but infinity passes, unlike for the scale and the tick rate.
    if (!(options.maxClipSeconds > 0.0))
        return "the longest clip must be a positive number of seconds";
    if (options.clipStart <= 0)
        return "the clip must start after time 0, which holds the bind pose";
    return "";
}

// Runs the steps on a file already read. A step that fails leaves its reason in result.error and
// ends the run; what was filled in before stays in the result, so callers must look at the error
// first.
void Describe(const std::string& path, const SourceScene& source, const ImportOptions& options,
              MeshMemo* meshMemo, ImportResult& result) {
    // Checked here as well because a caller holding a SourceFile comes in without passing the
    // check in DescribeFile by path.
    result.error = CheckOptions(options);
    if (!result.error.empty())
        return;
    if (!source.scene) {
        result.error = source.error;
        return;
    }
    const aiScene* scene = source.scene.get();
    if (scene->mRootNode == nullptr) {
        result.error = "cannot read " + path + ": the file has no nodes";
        return;
    }
    Warnings warnings(result.warnings);

    result.format = DetectFormat(scene, path);
    result.scale =
        options.scale > 0.0 ? options.scale : UnitScaleOfFile(result.format, scene->mMetaData);
    const Mat4 hostAxes = HostAxes(AxesOfFile(result.format, scene->mMetaData), result.scale);
    // The tree is changed in place from here on. Bone tails come first, since they move rest
    // transforms and rest placements that the later steps, down to ComputeBindWorlds, build on.
    NodeTree tree = CollectNodes(scene->mRootNode);
    // Blender's COLLADA exporter: objects under a bone hang from its tail.
    if (IsBlenderCollada(scene, path))
        HangFromBoneTails(tree, source.boneLengths);
    FindProps(tree);
    MarkAnimatedNodes(scene, tree);

    result.clips = DescribeClips(scene);
    // An index of -1 can mean a file without clips, which is fine, or a clip that was not found.
    // Only the error tells them apart, so it is what gets tested.
    result.clip = ChooseClip(result.clips, options.clip, result.error);
    if (!result.error.empty())
        return;
    // Left as it is when there is no clip: its null clip pointer is what the description step and
    // the range below go by.
    ClipTiming timing;
    if (result.clip >= 0) {
        const ClipInfo& info = result.clips[static_cast<std::size_t>(result.clip)];
        result.error = CheckClipLength(info, options);
        if (!result.error.empty())
            return;
        // The list leaves out repeated clips, so its positions are not the file's. With Walk, a
        // repeat of Walk, and Run in the file, Run is entry 1 of the list but animation 2 of the
        // scene.
        const aiAnimation* clip = scene->mAnimations[info.fileIndex];
        timing = ClipTiming(clip, info, options);
        BindChannels(tree, clip, warnings);
    }

    const std::set<int> strayJoints = FindStrayJoints(scene, tree, warnings);
    const bool fromBlenderCollada =
        result.format == "COLLADA" &&
        MetaString(scene->mMetaData, "SourceAsset_Generator").rfind("Blender", 0) == 0;
    // Which rule places a skinned mesh at bind time depends on the writer. COLLADA from a tool
    // other than Blender falls through to TopJoint, as glTF does.
    const MeshBind placement = result.format == "FBX" ? MeshBind::Holder
                               : fromBlenderCollada   ? MeshBind::HolderBindShape
                                                      : MeshBind::TopJoint;
    const std::vector<MeshSkin> skins = ReadSkins(scene, tree, strayJoints, placement, warnings);
    // The order matters: the skeleton is built from the tree as the skins and the file root left
    // it, the host tree needs the skeleton, and the bind worlds are computed once nothing here
    // changes the tree any more.
    DecideFileRoot(tree);
    const SkeletonPlace skeleton = BuildSkeleton(tree);
    DescribeInput in;
    in.top = BuildHostTree(tree, skeleton);
    MarkPropParents(tree, skeleton, warnings);
    MarkPropAxes(tree, result.format, MetaString(scene->mMetaData, "SourceAsset_Generator"));
    ComputeBindWorlds(tree);

    in.scene = scene;
    // These point at locals of this function, so the input must not be kept beyond the
    // DescribeNodes call.
    in.tree = &tree;
    in.skeleton = &skeleton;
    in.skins = &skins;
    in.timing = &timing;
    in.hostAxes = hostAxes;
    // 1 when the option leaves the file's own unit in force. For a file whose unit scale is 100,
    // an asked scale of 50 gives 0.5.
    in.unitChange = result.scale / UnitScaleOfFile(result.format, scene->mMetaData);
    in.smoothingToleranceDegrees = options.smoothingToleranceDegrees;
    in.meshMemo = meshMemo;
    DescribeNodes(in, warnings, result);

    if (timing.clip != nullptr) {
        result.desc.rangeStart = options.clipStart;
        result.desc.rangeEnd = timing.EndTime(result.clips[static_cast<std::size_t>(result.clip)]);
    } else {
        result.desc.rangeStart = 0;
        result.desc.rangeEnd = 0;
    }
    // Needs the counts that DescribeNodes adds up, so it cannot run earlier.
    warnings.CheckLimits(result.boneCount, result.expectedVertices);
    // Taken before ShareBoneFrames, which rewrites transforms and keys in the description;
    // afterwards the placements as the file gives them could no longer be read from it.
    result.sourcePlacements = NodePlacements(result.desc);
    if (options.boneFrames == ImportOptions::BoneFrames::Shared)
        result.sharedBoneFrames = ShareBoneFrames(result.desc, result.skeletonRoot, path, warnings);

    // Both checks run after the bone frames were shared, so they judge the description in its
    // final form.
    try {
        scenefile::CheckScene(result.desc, path);
    } catch (const std::exception& e) {
        result.error = std::string("the imported scene is not sound: ") + e.what();
        return;
    }
    // What `import` writes must read back, so that `import -o` and then
    // `model` export what `model` does from the file itself, and both refuse
    // what a scene file cannot hold (a number that is no 32-bit float, a
    // matrix that does not span space): the scene file's own check of the
    // description, which refuses what its text would fail to read as, in the
    // reader's words, without writing the text.
    try {
        scenefile::CheckWritable(result.desc, path);
    } catch (const scenefile::SceneFileError& e) {
        std::string where = e.Pointer();
        const std::string nodes = "/nodes/";
        if (where.rfind(nodes, 0) == 0) {
            // Turns a position into a name a user knows: "/nodes/12/transform" gives 12, as the
            // number ends at the next slash, and the message then names node 12 with the position
            // in brackets. A position outside the nodes is shown unchanged.
            const std::size_t index = std::strtoul(where.c_str() + nodes.size(), nullptr, 10);
            if (index < result.desc.nodes.size())
                where = "node '" + result.desc.nodes[index].name + "' (" + where + ")";
        }
        result.error =
            "the imported scene cannot be written as a scene file: " + where + ": " + e.Message();
    }
}

} // namespace

bool IsImportable(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == "gltf" || ext == "glb" || ext == "fbx" || ext == "dae";
}

// Returns a reference, so the fallback text has to be static to outlive the call.
const std::string& SourceFile::Error() const {
    static const std::string kNotRead = "the file was not read";
    return source ? source->error : kNotRead;
}

// A failed read still gives a source; the reason is in its error and its scene is null. Copies of
// the SourceFile share the scene and the mesh memo, so describing it again with other options need
// not read the file again.
SourceFile ReadSourceFile(const std::string& path, const ReaderLimits& limits, void (*fault)()) {
    SourceFile file;
    file.path = path;
    file.source = std::make_shared<const SourceScene>(ReadSource(path, limits, fault));
    file.meshes = std::make_shared<MeshMemo>();
    return file;
}

ImportResult DescribeFile(const std::string& path, const ImportOptions& options) {
    // Options that make no sense stop the import before anything is read.
    ImportResult result;
    result.error = CheckOptions(options);
    if (!result.error.empty())
        return result;
    return DescribeFile(ReadSourceFile(path, options.reader, options.readerFault), options);
}

ImportResult DescribeFile(const SourceFile& file, const ImportOptions& options) {
    ImportResult result;
    // Stands in for a file that was never read. Describe still checks the options first, so their
    // error wins; otherwise it may return with no error text, and the test below supplies one.
    static const SourceScene kNone{};
    Describe(file.path, file.source ? *file.source : kNone, options, file.meshes.get(), result);
    if (!file.source && result.error.empty())
        result.error = file.Error();
    return result;
}

// May throw. The result's nodes are taken from the scene it owns, so the two are to be replaced or
// dropped together.
void BuildImportedScene(ImportResult& result, const scenefile::BuildOptions& build) {
    result.scene = std::make_unique<scene::Scene>();
    scenefile::BuildScene(result.desc, *result.scene, build);
    result.nodes = result.scene->Nodes();
}

ImportResult ImportFile(const std::string& path, const ImportOptions& options) {
    ImportResult result = DescribeFile(path, options);
    if (!result.ok())
        return result;
    try {
        BuildImportedScene(result);
    } catch (const std::exception& e) {
        result.error = std::string("the imported scene is not sound: ") + e.what();
        // The scene was put in the result before building began, so a failure leaves it half
        // built. It is dropped along with the nodes, while the description stays.
        result.scene.reset();
        result.nodes.clear();
    }
    return result;
}

std::vector<ClipInfo> ListClips(const std::string& path, std::string* error,
                                const ReaderLimits& limits) {
    return ListClips(ReadSourceFile(path, limits), error);
}

std::vector<ClipInfo> ListClips(const SourceFile& file, std::string* error) {
    if (!file.source || !file.source->scene) {
        const std::string& why = file.Error();
        // A reason that already opens with "cannot read " is passed on as it is; any other gets
        // the path in front, as in "a.fbx: reason".
        if (error != nullptr)
            *error = why.rfind("cannot read ", 0) == 0 ? why : file.path + ": " + why;
        return {};
    }
    // A file without clips also gives an empty list, and the error text is not touched on this
    // path. A caller that must tell this from a failed read should pass an empty string and test
    // it.
    return DescribeClips(file.source->scene.get());
}

} // namespace vgfimport
