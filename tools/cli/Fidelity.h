// How faithful an export from a foreign file is: the game's skinning of the
// files written, read back, against the source's own skinning, at every
// written frame (the rest pose for a model).
//
// The source's skinning is linear blend skinning of the imported
// description: a vertex at rest stands at x (its mesh node's object
// transform at time 0 times its position), and at time t at
// sum w_i * W_i(t) * W_i(0)^-1 * x over every influence the file gives it
// (before the exporter keeps four), the weights scaled to sum to 1, W_i the
// host's world transform of joint i as the file places it (before the
// importer chose the bones' frames), scale included. A joint's constant
// uniform scale cancels in W_i(t) * W_i(0)^-1, as the exporter's removal of
// it does; an animated or uneven scale does not, and is measured.
//
// The game's skinning is vgfpreview::Skin of the written model with the
// rest pose or a frame of the written animation. Each written vertex that
// follows a bone is matched to a host vertex of the exported meshes (one per
// distinct position and skin binding of the source): the one whose four
// heaviest influences are the vertex's bones, nearest to where the game
// draws the vertex at rest, and of those as near, the one whose weights are
// nearest; without a vertex of those bones (ties among equal weights), the
// nearest of all.
//
// The worst deviation is a share of the model's height: the extent along
// the up axis of the exported skinned meshes at rest. Above 1 % it is the
// warning "motion-error", with its cause: more than four influences, a joint
// whose scale is animated or uneven, the bones' own frames (--bone-frames
// source), or none of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Export.h"
#include "Host.h"
#include "import/Import.h"
#include "scenefile/SceneFile.h"

namespace vgfexpcli {

struct MotionFidelity {
    bool measured = false;
    std::string skipped; // why nothing was measured, when not
    double height = 0.0;
    std::uint32_t frames = 0;  // frames compared (1: the rest pose)
    std::size_t vertices = 0;  // written vertices compared
    std::size_t unmatched = 0; // written vertices on bones with no source vertex
    double worst = 0.0;        // share of the height
    long long vertex = -1;     // the worst written vertex
    std::string node;          // its source mesh node
    long long hostVertex = -1; // its vertex in the node's host mesh
    std::vector<std::string> bones;
    long long frame = -1; // the worst frame, -1 for the rest pose
    std::size_t over = 0; // written vertices ever off by more than 1 %
    std::string cause;    // of the worst vertex, when above 1 %
};

struct FidelityInput {
    const scenefile::SceneDesc* desc = nullptr;        // the description exported
    const vgfimport::ImportResult* imported = nullptr; // for the source's placements
    bool selectedOnly = false;                         // only selected meshes were exported
    std::string modelPath;                             // the written (or a scratch) model
    std::string animationPath;                         // the written animation, or empty
};

// The measures of one command's files, which share what does not change
// from one file to the next: the written model read back (kept by its
// bytes), the matching of its vertices to the source's (kept while the
// model, the bones and the source's vertices, placed at time 0, are the
// same bits) and the scratch model of an animation (kept while the
// description says the same of time 0). What a clip changes, the host's
// placements, is taken anew for each file. The results are those of a
// measure made from scratch, bit for bit.
class MotionMeasure {
public:
    MotionMeasure();
    ~MotionMeasure(); // removes the scratch model
    MotionMeasure(const MotionMeasure&) = delete;
    MotionMeasure& operator=(const MotionMeasure&) = delete;

    MotionFidelity Measure(const FidelityInput& in);

    // The measure of one file just written from `imported` (its description
    // `desc` as exported): a model against its own rest pose; an animation
    // against settings.measureModel when given, else against a scratch model
    // exported quietly beside the system's temporary files (one for every
    // clip whose description says the same of time 0) and removed.
    MotionFidelity Export(ExportKind kind, const vgfimport::ImportResult& imported,
                          const scenefile::SceneDesc& desc, bool selectedOnly,
                          const std::string& output, const ExportSettings& settings);

    struct State; // what is kept

private:
    std::unique_ptr<State> state_;
};

// The bytes of what the model exporter sees of a description: it reads the
// scene at time 0 only, so every field but the range and, of each node's
// keys, only those its placement at time 0 depends on (every key up to 0,
// and the first after it unless the first key is at 0 itself; all of them
// when they are not in time order). Two descriptions of the same bytes
// export the same model.
std::string ModelExportKey(const scenefile::SceneDesc& desc);

// One measure, sharing nothing.
MotionFidelity MeasureMotion(const FidelityInput& in);

// One MotionMeasure::Export, sharing nothing.
MotionFidelity MeasureExport(ExportKind kind, const vgfimport::ImportResult& imported,
                             const scenefile::SceneDesc& desc, bool selectedOnly,
                             const std::string& output, const ExportSettings& settings);

// "; skinning as the source's within 3.1e-07 of the height at 31 frames
// (worst: vertex 12, bones 'hip', 'thigh', frame 4)", or "" when nothing was
// measured.
std::string MotionText(const MotionFidelity& f);

nlohmann::ordered_json MotionJson(const MotionFidelity& f);

// The "motion-error" warning of a measure above 1 % of the height, as the
// importer's warnings are; false when the measure is within.
bool MotionWarning(const MotionFidelity& f, vgfimport::Warning& out);

} // namespace vgfexpcli
