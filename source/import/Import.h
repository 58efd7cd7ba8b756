// vgfexp_import: glTF 2.0 (.gltf, .glb), FBX (.fbx) and COLLADA (.dae) files
// as the host scene an artist would have built for them, so that the
// unchanged exporters make .vgf and .vak files of real characters.
//
// The importer only describes the scene; every rule of the export (welding,
// normals, the four-influence limit and weight normalisation, the bind pose)
// stays with the exporter. docs/importing.md gives the mapping in full:
//   - axes: the file's up axis and handedness become the host's (right
//     handed, z up) through the top-level nodes' transforms; lengths are
//     multiplied by ImportOptions::scale;
//   - one host node per file node; nodes named "prop_..." or "attach_..."
//     (any case), or marked vgf_prop in glTF extras or FBX user properties,
//     become prop helpers;
//   - one host mesh per file node holding meshes: one host vertex per
//     distinct position and skin binding, the first UV set as texture
//     vertices, smoothing groups derived from the file's normals;
//   - skins: every influence of every vertex as a Physique vertex; the joints
//     and every node between them one Biped skeleton below one root;
//   - time 0 holds the bind pose; the chosen clip follows from
//     ImportOptions::clipStart on, in host time units.
//
//     vgfimport::ImportOptions options;
//     options.clip = "Walk";
//     vgfimport::ImportResult r = vgfimport::ImportFile("fox.glb", options);
//     if (!r.ok()) { ...r.error... }
//     VGFExp().DoExport("fox.vgf", nullptr, r.scene.get(), TRUE, 0);
//
// A caller that builds the scene its own way (the vgfexp program makes prop
// helpers with the loaded module) takes DescribeFile's description and
// builds it once, itself.
//
// The steps, one header each, say what they take, give and follow: Axes.h,
// Nodes.h (nodes and skeleton), Props.h, Clips.h (the clip, transforms and
// keys), Meshes.h (meshes and skins), Describe.h (the description's walk),
// Warnings.h (every warning's code and text), Source.h (Assimp's read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/Isolate.h"
#include "scene/Scene.h"
#include "scenefile/SceneFile.h"

namespace vgfimport {

struct ImportOptions {
    // Multiplies every length (positions, translations) of the file. 0: by
    // the file's own unit, to metres (FBX's UnitScaleFactor; glTF is in
    // metres and COLLADA's unit is applied by the reader).
    double scale = 0.0;
    // Host time units per second of source time (the host counts 4800).
    double ticksPerSecond = 4800.0;
    // Host time of the clip's first key; time 0 holds the bind pose. The
    // default is frame 1 at 30 frames per second.
    int clipStart = 160;
    // The clip to place on the timeline: its name, or its index when the text
    // is a number that no clip has as its name. Empty: the first clip.
    std::string clip;
    // The longest clip imported, in seconds; a longer one fails the import.
    double maxClipSeconds = 3600.0;
    // Largest angle, in degrees, between two corner normals at a shared edge
    // that still counts as smooth.
    double smoothingToleranceDegrees = 1.0;
    // The bones' frames (BoneFrames.h). Shared: every bone rests at the
    // skeleton root's placement, so that the game's skinning is the file's.
    // Source: each bone keeps the file's joint placement.
    enum class BoneFrames { Shared, Source };
    BoneFrames boneFrames = BoneFrames::Shared;
    // Limits of the reader, which runs in a child process where the
    // platform has them (Isolate.h): a crash, a runaway allocation or a hang
    // in it fails the import with "the file could not be read (...)".
    ReaderLimits reader;
    // Test hook: runs in the reader before it reads the file.
    void (*readerFault)() = nullptr;
};

// One problem found in the file, located as precisely as the file allows.
struct Warning {
    // A stable code: "influences-dropped", "unweighted-vertex",
    // "degenerate-face", "joint-scale", "vertex-limit", "bone-limit",
    // "not-triangle", "smoothing-shared", "unskinned-mesh", "unknown-joint",
    // "bind-mismatch", "duplicate-name", "sheared-transform", "prop-is-bone",
    // "unknown-channel", "stray-joint", "bone-frames-kept", and of the
    // export measured against the source, "motion-error".
    std::string code;
    std::string message;         // one line, with every location in words
    std::string node;            // the node or joint concerned, or empty
    std::string mesh;            // the source mesh concerned, or empty
    long long vertex = -1;       // host vertex index in the node's mesh, or -1
    long long sourceVertex = -1; // vertex index in the source mesh, or -1
    long long face = -1;         // face index in the node's host mesh, or -1
};

struct ClipInfo {
    std::string name;   // as in the file; may be empty
    double start = 0.0; // seconds: earliest key of any channel
    double end = 0.0;   // seconds: latest key
    std::size_t channels = 0;
    // The clip's animation in the file (the file's order; clips that repeat
    // an earlier one are left out of the list).
    unsigned fileIndex = 0;
    // Names of later clips with the same keys, merged into this one.
    std::vector<std::string> merged;
    // Seconds: the span in which some channel's value changes; it equals
    // [start, end] unless the keys hold still at its start or end (as
    // COLLADA's one clip sampled over the whole scene range).
    double motionStart = 0.0;
    double motionEnd = 0.0;
};

// Where a host mesh's faces came from: face i of the host mesh is face
// faces[i].face of the file's mesh faces[i].mesh (both as the file reader
// numbers them), corner c for corner c.
struct SourceFace {
    std::uint32_t mesh = 0;
    std::uint32_t face = 0;
};

struct ImportedMesh {
    std::size_t node = 0;          // index into ImportResult::desc.nodes
    std::vector<SourceFace> faces; // per host face
    std::size_t hostVertices = 0;
    bool skinned = false; // has Physique vertices
};

struct ImportResult {
    std::string error;  // empty on success
    std::string format; // "glTF", "FBX" or "COLLADA"
    std::vector<ClipInfo> clips;
    int clip = -1;      // index of the clip on the timeline, -1 for none
    double scale = 1.0; // the factor applied to the file's lengths
    // The scene as a scene file description, checked (references resolved).
    scenefile::SceneDesc desc;
    // The description built (ImportFile, BuildImportedScene); null after
    // DescribeFile alone.
    std::unique_ptr<scene::Scene> scene;
    // Host nodes of desc in order; scene node i is desc node i. Empty
    // without a scene.
    std::vector<scene::Node*> nodes;
    std::vector<ImportedMesh> meshes;
    std::size_t boneCount = 0;
    int skeletonRoot = -1; // desc node index of the Biped root, -1 without skin
    // Whether the bones were given one shared rest placement (BoneFrames.h).
    bool sharedBoneFrames = false;
    // The nodes' placements as the file gives them, before the bones' frames
    // were chosen (NodePlacements of BoneFrames.h): what the source's own
    // skinning is measured with (tools/cli/Fidelity.h).
    scenefile::SceneDesc sourcePlacements;
    // Estimate of the exported vertex count: distinct (host vertex, texture
    // vertex, smooth region) corners.
    std::size_t expectedVertices = 0;
    std::vector<Warning> warnings;

    bool ok() const { return error.empty(); }
};

// Whether the path names a file this library imports (by its extension,
// in any case: gltf, glb, fbx, dae).
bool IsImportable(const std::string& path);

struct SourceScene;

// A file as the isolated reader read it, once, for any number of
// descriptions: a command that exports every clip of a file, or its model
// and then its clips, reads it once and describes it once per clip.
class MeshMemo;

struct SourceFile {
    std::string path;
    // What the reader gave (the scene, or why there is none); shared, never
    // changed by a description.
    std::shared_ptr<const SourceScene> source;
    // The meshes its descriptions made, for the next description of it
    // (MeshMemo.h); null: each description makes its own.
    std::shared_ptr<MeshMemo> meshes;
    // Empty when the file was read; else why not ("cannot read PATH: ..." or
    // "the file could not be read (...)").
    const std::string& Error() const;
};

// Reads the file in the isolated reader under `limits`; `fault`, when set,
// runs in the reader first (ImportOptions::readerFault).
SourceFile ReadSourceFile(const std::string& path, const ReaderLimits& limits = {},
                          void (*fault)() = nullptr);

// The file as a checked scene description, with clips, meshes and warnings;
// no scene is built. On failure, error is set.
ImportResult DescribeFile(const std::string& path, const ImportOptions& options = {});
// The same from a file read already (options.reader and options.readerFault
// were the read's business and are not looked at).
ImportResult DescribeFile(const SourceFile& file, const ImportOptions& options = {});

// Builds result.desc into result.scene (and fills result.nodes). Throws what
// scenefile::BuildScene throws.
void BuildImportedScene(ImportResult& result, const scenefile::BuildOptions& build = {});

// DescribeFile, then BuildImportedScene with the scene's stand-in prop
// helpers.
ImportResult ImportFile(const std::string& path, const ImportOptions& options = {});

// The clips of a file, without building a scene. On failure, error is set.
std::vector<ClipInfo> ListClips(const std::string& path, std::string* error,
                                const ReaderLimits& limits = {});
// The same from a file read already.
std::vector<ClipInfo> ListClips(const SourceFile& file, std::string* error);

// The warnings (and the outcome) as JSON, for CI: {"file", "format",
// "clip", "boneCount", "expectedVertices", "warnings": [...], "counts": {code: n}}.
std::string ReportJson(const std::string& file, const ImportResult& result);

} // namespace vgfimport
