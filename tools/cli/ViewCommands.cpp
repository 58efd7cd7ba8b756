/*
 * Draws models and animation frames as PNG pictures, and writes models with their animations as
 * glTF binaries. AddViewCommands binds the command line to one ViewCommandOptions, and after
 * parsing RunViewCommands runs the subcommand that was given. Both commands check option values
 * and files first, then load the model and its animations, and only then produce output. Helpers
 * print their own reason to err and return false, so the callers just turn that into kBadInput. In
 * preview, an empty frame list stands for the rest pose all the way through.
 */
#include "ViewCommands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>

#include "Host.h"
#include "Safety.h"
#include "gltf/EditableForm.h"
#include "gltf/GltfWriter.h"
#include "preview/Render.h"
#include "raster/Png.h"
#include "read/Animation.h"
#include "read/Model.h"

namespace vgfexpcli {

namespace {

// Frames an animated picture holds at most; more would take a lot of memory
// in the viewers that play it.
constexpr std::size_t kMaxAnimatedFrames = 2000;
// Panels a contact sheet holds at most, and pixels a picture (or one frame of
// an animated one) holds at most: each pixel takes 11 bytes while it is drawn.
constexpr std::size_t kMaxSheetPanels = 400;
// This is 33,554,432 pixels, about 369 MB at 11 bytes each. Eight panels of 2048 by 2048 reach it
// exactly and still pass, since only a larger count is refused.
constexpr std::uint64_t kMaxSheetPixels = 32u << 20;

// The first fault of a load, as "@offset code: message".
std::string FirstFault(const vgfread::Diagnostics& diagnostics, vgfread::Result result) {
    // Items of other severities are passed over. A failure that recorded no fault still gets a
    // text, the name of its result.
    for (const vgfread::Diagnostic& d : diagnostics.Items())
        if (d.severity == vgfread::Severity::Fault)
            return "@" + std::to_string(d.offset) + " " + d.code + ": " + d.message;
    return vgfread::ResultName(result);
}

} // namespace

// Loads the model for either command and prints the failure itself, with the path and the first
// fault, so the caller adds no message of its own.
bool LoadModelFile(const std::string& path, vgfread::Model& model, std::ostream& err) {
    vgfread::Diagnostics diagnostics;
    const vgfread::Result result = vgfread::LoadModel(path, model, diagnostics);
    if (result == vgfread::Result::Success)
        return true;
    err << "vgfexp: " << path
        << ": not a usable .vgf model file: " << FirstFault(diagnostics, result) << std::endl;
    return false;
}

// Loads an animation and accepts it only if it fits the model already loaded, so the model must be
// loaded first; modelPath serves only the message.
bool LoadAnimationFile(const std::string& path, const vgfread::Model& model,
                       const std::string& modelPath, vgfread::Animation& anim, std::ostream& err) {
    vgfread::Diagnostics diagnostics;
    const vgfread::Result result = vgfread::LoadAnimation(path, anim, diagnostics);
    if (result != vgfread::Result::Success) {
        err << "vgfexp: " << path
            << ": not a usable .vak animation file: " << FirstFault(diagnostics, result)
            << std::endl;
        return false;
    }
    // An animation that loads well can still belong to another model; the bone counts must agree
    // before its poses are applied to this one.
    if (anim.boneCount != model.bones.size()) {
        err << "vgfexp: " << path << ": the animation moves " << anim.boneCount
            << " bones, but the model " << modelPath << " has " << model.bones.size() << std::endl;
        return false;
    }
    // ChooseFrames relies on at least one frame: it takes the count less one as the last index,
    // which at zero would wrap round to 4294967295.
    if (anim.frameCount == 0) {
        err << "vgfexp: " << path << ": the animation has no frames" << std::endl;
        return false;
    }
    return true;
}

namespace {

// The checks before anything is read: the output's extension, no output
// that is an input or a link, inputs that are regular files.
bool CheckFiles(const std::vector<std::string>& inputs, const std::vector<OutputCheck>& outputs,
                std::ostream& err) {
    std::string problem = CheckOutputs(inputs, outputs);
    // The loop ends at the first problem and is not entered when the outputs already have one, so
    // a single message is printed.
    for (std::size_t i = 0; i < inputs.size() && problem.empty(); ++i)
        problem = CheckReadable(inputs[i]);
    if (problem.empty())
        return true;
    err << "vgfexp: " << problem << std::endl;
    return false;
}

// Accepts six hexadecimal digits with or without a leading '#'. On anything else it returns false
// and leaves the colour as it was.
bool ParseColour(const std::string& text, vgfpreview::Rgb& colour) {
    std::string hex = text;
    if (!hex.empty() && hex[0] == '#')
        hex.erase(0, 1);
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // Length and digits are checked above, so stoul cannot throw here. For "22262e" the shifts by
    // 16 and 8 and the casts to a byte give 0x22, 0x26 and 0x2e.
    const unsigned long v = std::stoul(hex, nullptr, 16);
    colour = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
              static_cast<std::uint8_t>(v)};
    return true;
}

// Reads "0,10,20" into frame numbers below `count`.
bool ParseFrames(const std::string& text, std::uint32_t count, std::vector<std::uint32_t>& frames,
                 std::string& problem) {
    std::stringstream in(text);
    std::string item;
    // Frames keep the order and the repeats they are typed with. An empty item, as in "0,,10", is
    // refused below, but getline yields nothing after a final comma, so "0,10," reads as 0 and 10.
    while (std::getline(in, item, ',')) {
        // Testing for digits alone also refuses signs and spaces. At most nine digits, so
        // 999999999 at the highest, keep stoul from overflowing and let the value fit in 32 bits.
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos ||
            item.size() > 9) {
            problem = "'" + item + "' is not a frame number";
            return false;
        }
        const unsigned long f = std::stoul(item);
        if (f >= count) {
            problem = "frame " + item + " is past the last frame, " + std::to_string(count - 1);
            return false;
        }
        frames.push_back(static_cast<std::uint32_t>(f));
    }
    if (frames.empty()) {
        problem = "no frame given";
        return false;
    }
    return true;
}

// The caption of a row: the frame number and its time from the start. Frame 30 at 160 units a
// frame lies 4800 units in, which the division turns into seconds.
std::string FrameLabel(const vgfread::Animation& anim, std::uint32_t frame) {
    char text[64];
    const double seconds =
        static_cast<double>(frame) * anim.frameLength / vgfread::kHostUnitsPerSecond;
    std::snprintf(text, sizeof text, "FRAME %u  %.3f S", frame, seconds);
    return text;
}

// The options of preview that need no file: the views, the fit, the
// background and the frame options together. False after saying why not.
bool CheckPreviewOptions(ViewCommandOptions& o, std::vector<vgfpreview::View>& views,
                         vgfpreview::DrawOptions& draw, std::ostream& err) {
    // Besides checking, this function fills in what drawing needs: the views here, and below
    // o.fitAll and the background. It therefore has to run before the framing is worked out.
    if (!vgfpreview::ParseViews(o.view, views)) {
        err << "vgfexp: --view: '" << o.view << "' is none of front, side, top, three-quarter, all"
            << std::endl;
        return false;
    }
    if (o.fit != "skeleton" && o.fit != "all") {
        err << "vgfexp: --fit: '" << o.fit << "' is neither skeleton nor all" << std::endl;
        return false;
    }
    o.fitAll = o.fit == "all";
    // Without the option the background that DrawOptions starts with stays in place.
    if (!o.background.empty() && !ParseColour(o.background, draw.style.background)) {
        err << "vgfexp: --background: '" << o.background
            << "' is not a colour as RRGGBB (hexadecimal, e.g. 202020)" << std::endl;
        return false;
    }
    // Without an animation ChooseFrames picks no frames, so these options would have no effect.
    // WriteAnimation also depends on this check, as it reads the first and last entries of a list
    // that would be empty.
    if (o.anim.empty() && (!o.frames.empty() || o.every > 0 || o.animate)) {
        err << "vgfexp: --frames, --every and --animate need an animation (--anim FILE.vak)"
            << std::endl;
        return false;
    }
    // Only these two exclude each other; --animate goes with either, which then chooses its
    // pictures.
    if (!o.frames.empty() && o.every > 0) {
        err << "vgfexp: give either --frames or --every, not both" << std::endl;
        return false;
    }
    return true;
}

// The frames to draw: --frames, every --every, about 30 a second for
// --animate, or four spread over the animation; none without one. False
// after saying why not.
bool ChooseFrames(const ViewCommandOptions& o, const vgfread::Animation& anim,
                  std::vector<std::uint32_t>& frames, std::ostream& err) {
    // With no animation the list stays empty and the function succeeds; RunPreview takes that as
    // one row in the rest pose.
    if (!o.anim.empty()) {
        std::string problem;
        if (!o.frames.empty()) {
            if (!ParseFrames(o.frames, anim.frameCount, frames, problem)) {
                err << "vgfexp: --frames: " << problem << " (" << o.anim << " has "
                    << anim.frameCount << " frames)" << std::endl;
                return false;
            }
        } else {
            // Without --every: an animated picture near 30 frames a second
            // (one host frame is 160 units), a sheet of four frames.
            std::uint32_t step = static_cast<std::uint32_t>(o.every);
            // A frame length of 40 units gives 160 / 40 = 4, so every fourth frame; 160 gives 1.
            // At 480 the quotient rounds to 0 and is raised to 1, without which the step would
            // read as not chosen. The inner maximum keeps a zero or tiny frame length from
            // dividing.
            if (step == 0 && o.animate)
                step = std::max(1u, static_cast<std::uint32_t>(
                                        std::lround(160.0 / std::max(1.0f, anim.frameLength))));
            if (step > 0) {
                for (std::uint32_t f = 0; f < anim.frameCount; f += step)
                    frames.push_back(f);
            } else {
                // Four frames spread evenly with both ends included: a last frame of 10 gives 0,
                // 3, 6 and 10. The product is taken in 64 bits because three times a large frame
                // number could overflow 32.
                const std::uint32_t last = anim.frameCount - 1;
                for (std::uint32_t k = 0; k < 4; ++k) {
                    const std::uint32_t f =
                        static_cast<std::uint32_t>(static_cast<std::uint64_t>(last) * k / 3);
                    // A short animation repeats numbers: a last frame of 1 gives 0, 0, 0, 1. They
                    // never decrease, so comparing with the previous one is enough to drop the
                    // repeats.
                    if (frames.empty() || frames.back() != f)
                        frames.push_back(f);
                }
            }
        }
    }

    return true;
}

// The pose of a row of the picture, made when it is needed.
using PoseOfRow = std::function<vgfpreview::Pose(std::size_t)>;
using RowOf = std::function<vgfpreview::SheetRow(std::size_t)>;

// Every limit of the picture, checked before anything is posed or drawn.
// False after saying why not.
bool CheckPreviewLimits(const ViewCommandOptions& o, std::size_t rowCount,
                        const std::vector<vgfpreview::View>& views, std::ostream& err) {
    // Limits the number of pictures in the animation; the pixel limit below does not, as it counts
    // a single picture of it.
    if (o.animate && rowCount > kMaxAnimatedFrames) {
        err << "vgfexp: --animate: " << rowCount << " frames are more than " << kMaxAnimatedFrames
            << "; take every few with --every N" << std::endl;
        return false;
    }
    // The multiplication is done in 64 bits from its first factor. A sheet holds all rows at once,
    // while an animated picture is drawn one row at a time and so counts one. Four views and four
    // rows at size 512 make 16 panels, or 4,194,304 pixels.
    const std::uint64_t sheetPixels = static_cast<std::uint64_t>(o.size) *
                                      static_cast<std::uint64_t>(o.size) * views.size() *
                                      (o.animate ? 1 : rowCount);
    if (sheetPixels > kMaxSheetPixels) {
        err << "vgfexp: the picture would have " << sheetPixels << " pixels, more than "
            << kMaxSheetPixels << "; choose fewer frames, fewer views or a smaller --size"
            << std::endl;
        return false;
    }
    // Small panels need a limit of their own: at size 64 the pixel limit alone would let 8192 of
    // them onto one sheet.
    if (!o.animate && rowCount * views.size() > kMaxSheetPanels) {
        err << "vgfexp: " << rowCount * views.size() << " panels are more than " << kMaxSheetPanels
            << " on one sheet; choose fewer frames or one view" << std::endl;
        return false;
    }
    return true;
}

// Vertices the skinning throws out of the picture are worth a word: the
// picture shows them leaving it. One line, however many frames; the rows are
// posed one at a time.
void NoteOutside(const vgfread::Model& model, std::size_t rowCount, const PoseOfRow& poseOf,
                 const std::vector<std::uint32_t>& frames, const vgfpreview::Framing& framing,
                 const ViewCommandOptions& o, std::ostream& out) {
    // With --fit all the framing already takes in every drawn vertex, so there is nothing to look
    // for and the extra posing is spared.
    if (!o.fitAll) {
        std::vector<std::string> outsideFrames;
        std::size_t most = 0;
        double farthest = 0.0;
        for (std::size_t r = 0; r < rowCount; ++r) {
            const vgfpreview::Outside outside = vgfpreview::OutsideOfFraming(
                vgfpreview::PoseModel(model, poseOf(r)), framing, o.size);
            if (outside.vertices == 0)
                continue;
            // An empty frame list means the single row is the rest pose, and frames[r] must not be
            // read.
            outsideFrames.push_back(frames.empty() ? "the rest pose" : std::to_string(frames[r]));
            // The two maxima are kept apart and may come from different frames, which is why the
            // note says "up to" when it covers several.
            most = std::max<std::size_t>(most, outside.vertices);
            farthest = std::max<double>(farthest, outside.farthest);
        }
        if (!outsideFrames.empty()) {
            // The wording follows the count: "frame 7 puts 3 of 180 vertices" for one, "frames 7,
            // 9 put up to 5 of 180 vertices" for more. At most five frames are named and the rest
            // counted.
            out << "vgfexp: note: "
                << (frames.empty() ? std::string("the rest pose")
                                   : (outsideFrames.size() == 1 ? "frame " : "frames ") +
                                         FirstAndCount(outsideFrames, 5))
                << " put" << (frames.empty() || outsideFrames.size() == 1 ? "s " : " ")
                << (outsideFrames.size() == 1 ? "" : "up to ") << most << " of "
                << model.vertices.size() << " vertices outside the picture, as far as " << farthest
                << " units from its middle (--fit all frames them)" << std::endl;
        }
    }
}

// --animate: the rows as an animated PNG, each made and drawn in its turn.
int WriteAnimation(const ViewCommandOptions& o, const vgfread::Model& model,
                   const vgfread::Animation& anim, std::size_t rowCount, const RowOf& rowOf,
                   const std::vector<std::uint32_t>& frames,
                   const std::vector<vgfpreview::View>& views, const vgfpreview::DrawOptions& draw,
                   const vgfpreview::Framing& framing, const std::vector<int>& parents,
                   std::ostream& out, std::ostream& err) {
    std::string error;
    // The delay of one picture: the frames between the first two pictures
    // (either way round), in host units over host units per second; at least
    // a hundredth of a second, since players show shorter delays as a tenth
    // of one.
    const std::uint32_t step =
        rowCount > 1 ? std::max(frames[0], frames[1]) - std::min(frames[0], frames[1]) : 1;
    // One delay serves all pictures, so with --frames 0,10,15 each stays for the time of ten
    // frames.
    const double units = static_cast<double>(step) * anim.frameLength;
    // The ceiling is the largest value of the 16-bit delay numerator in an animated PNG. One frame
    // of 160 units gives 160; a step of 0, from the same frame listed twice, is raised to 48.
    const unsigned numerator =
        static_cast<unsigned>(std::lround(std::min(65535.0, std::max(48.0, units))));
    const bool written = vgfraster::WriteAnimatedPng(
        rowCount,
        [&](std::size_t i) {
            // Each picture is a sheet of a single row. DrawSheet's own row index is ignored and
            // the picture's number i is used instead, so that frame i is posed just when its
            // picture is asked for.
            return vgfpreview::DrawSheet(
                model, 1, [&](std::size_t) { return rowOf(i); }, views, o.size, draw, framing,
                parents);
        },
        numerator, static_cast<unsigned>(vgfread::kHostUnitsPerSecond), o.output, error);
    if (!written) {
        err << "vgfexp: " << error << std::endl;
        return kBadInput;
    }
    // The two numbers are the first and last pictures in drawing order, which with --frames need
    // not be the lowest and highest.
    out << "vgfexp: wrote " << o.output << ": an animated PNG of " << rowCount << " frames ("
        << frames.front() << " to " << frames.back() << " of " << anim.frameCount << "), "
        << views.size() << (views.size() == 1 ? " view" : " views") << std::endl;
    return kSuccess;
}

// The rows as one sheet of panels, each row made and drawn in its turn.
int WriteSheet(const ViewCommandOptions& o, const vgfread::Model& model, std::size_t rowCount,
               const RowOf& rowOf, const std::vector<std::uint32_t>& frames,
               const std::vector<vgfpreview::View>& views, const vgfpreview::DrawOptions& draw,
               const vgfpreview::Framing& framing, const std::vector<int>& parents,
               std::ostream& out, std::ostream& err) {
    std::string error;
    // The finished sheet is held whole in memory before it is written; CheckPreviewLimits has
    // bounded its size by now.
    const vgfpreview::Canvas sheet =
        vgfpreview::DrawSheet(model, rowCount, rowOf, views, o.size, draw, framing, parents);
    if (!vgfraster::WritePng(sheet, o.output, error)) {
        err << "vgfexp: " << error << std::endl;
        return kBadInput;
    }
    out << "vgfexp: wrote " << o.output << ": " << sheet.Width() << " x " << sheet.Height()
        << " pixels, " << views.size() << (views.size() == 1 ? " view" : " views") << " x "
        << rowCount << (frames.empty() ? " (rest pose)" : (rowCount == 1 ? " frame" : " frames"))
        << std::endl;
    return kSuccess;
}

// Goes from cheap checks to costly work: options, files, loading, the choice of frames, limits,
// framing and finally drawing. Each step uses what the earlier ones settled, so their order
// matters.
int RunPreview(ViewCommandOptions& o, std::ostream& out, std::ostream& err) {
    std::vector<vgfpreview::View> views;
    vgfpreview::DrawOptions draw;
    if (!CheckPreviewOptions(o, views, draw, err))
        return kBadInput;
    {
        std::vector<std::string> inputs = {o.model};
        if (!o.anim.empty())
            inputs.push_back(o.anim);
        if (!CheckFiles(inputs, {{o.output, ".png", "preview"}}, err))
            return kBadInput;
    }
    vgfread::Model model;
    if (!LoadModelFile(o.model, model, err))
        return kBadInput;
    // Without --anim this stays empty and is not read, because the frame list is then empty too
    // and each use of a frame is guarded by that.
    vgfread::Animation anim;
    if (!o.anim.empty() && !LoadAnimationFile(o.anim, model, o.model, anim, err))
        return kBadInput;

    std::vector<std::uint32_t> frames;
    if (!ChooseFrames(o, anim, frames, err))
        return kBadInput;
    // Every limit is checked before anything is posed or drawn; then the
    // frames are posed one at a time, so that memory holds one skinned mesh
    // whatever the number of frames.
    const std::size_t rowCount = frames.empty() ? 1 : frames.size();
    if (!CheckPreviewLimits(o, rowCount, views, err))
        return kBadInput;
    // Both functions capture by reference, so they must not outlive this call. They keep no pose:
    // each request for a row makes it again, trading time for memory.
    const PoseOfRow poseOf = [&](std::size_t r) {
        return frames.empty() ? vgfpreview::RestPose(model)
                              : vgfpreview::FramePose(anim, frames[r]);
    };
    const RowOf rowOf = [&](std::size_t r) {
        return vgfpreview::SheetRow{poseOf(r),
                                    frames.empty() ? "REST POSE" : FrameLabel(anim, frames[r])};
    };
    // One framing is worked out over all the rows and shared by them, so the scale and the middle
    // stay the same from panel to panel and movement can be compared.
    const vgfpreview::Framing framing =
        vgfpreview::FitPoses(model, rowCount, poseOf, o.size, o.fitAll);
    NoteOutside(model, rowCount, poseOf, frames, framing, o, out);
    // The parents depend on the model alone, so they are inferred once rather than for each
    // picture.
    const std::vector<int> parents = vgfpreview::InferParents(model);
    // Drawing takes place inside both writers, so one handler around the two turns a drawing that
    // is too long into a message and kBadInput.
    try {
        if (o.animate)
            return WriteAnimation(o, model, anim, rowCount, rowOf, frames, views, draw, framing,
                                  parents, out, err);
        return WriteSheet(o, model, rowCount, rowOf, frames, views, draw, framing, parents, out,
                          err);
    } catch (const vgfpreview::DrawingTooLong& tooLong) {
        err << "vgfexp: " << o.model << ": cannot draw the model: " << tooLong.what()
            << "; nothing was written" << std::endl;
        return kBadInput;
    }
}

// Loads the model and all its animations before writing, so one unusable file ends the command
// before WriteGlb is called.
int RunToGltf(ViewCommandOptions& o, std::ostream& out, std::ostream& err) {
    if (o.gltfForm != "editable" && o.gltfForm != "playback") {
        err << "vgfexp: --form: '" << o.gltfForm << "' is neither editable nor playback"
            << std::endl;
        return kBadInput;
    }
    const bool editable = o.gltfForm == "editable";
    std::vector<std::string> inputs = {o.gltfModel};
    // The model stays first, so its problem is reported ahead of an animation's.
    inputs.insert(inputs.end(), o.gltfAnims.begin(), o.gltfAnims.end());
    if (!CheckFiles(inputs, {{o.gltfOutput, ".glb", "to-gltf"}}, err))
        return kBadInput;
    vgfread::Model model;
    if (!LoadModelFile(o.gltfModel, model, err))
        return kBadInput;
    std::vector<vgfgltf::NamedAnimation> anims;
    for (const std::string& path : o.gltfAnims) {
        vgfgltf::NamedAnimation named;
        // Loading goes straight into the entry, which joins the list only after it has passed the
        // checks against the model and received its name.
        if (!LoadAnimationFile(path, model, o.gltfModel, named.animation, err))
            return kBadInput;
        named.name = vgfgltf::AnimationNameFromPath(path);
        anims.push_back(std::move(named));
    }
    std::string error;
    vgfgltf::WriteSummary summary;
    if (!vgfgltf::WriteGlb(model, anims, o.gltfOutput, summary, error,
                           editable ? vgfgltf::Form::Editable : vgfgltf::Form::Playback)) {
        err << "vgfexp: " << error << std::endl;
        return kBadInput;
    }
    // Notes are printed only after a successful write, and to out, as they do not change the exit
    // code.
    for (const std::string& note : summary.notes)
        out << "vgfexp: note: " << o.gltfOutput << ": " << note << std::endl;
    out << "vgfexp: wrote " << o.gltfOutput << ": " << model.vertices.size() << " vertices, "
        << model.faces.size() << " triangles, " << model.bones.size() << " joints, "
        << model.propPoints.size() << " prop points, " << anims.size()
        << (anims.size() == 1 ? " animation" : " animations") << ", " << summary.bytes << " bytes"
        << (editable ? ", editable form" : ", playback form") << std::endl;
    // The comparison concerns glTF skinning of the editable form, and it needs both bones and at
    // least one animation to have anything to measure.
    if (editable && !model.bones.empty() && !anims.empty()) {
        // Linear blend skinning plays the game's motion exactly only where the
        // bones blended at a vertex rest at one placement: say how close it is.
        const vgfgltf::MotionDifference d = vgfgltf::MeasureEditableMotion(model, anims);
        // Three significant digits keep very small shares readable: 0.0000123456 prints as
        // 1.23e-05.
        char share[32];
        std::snprintf(share, sizeof share, "%.3g", d.Share());
        out << "vgfexp: motion: glTF's skinning draws every vertex within " << share
            << " of the model's height of where the game draws it, over " << d.frames
            << (d.frames == 1 ? " frame" : " frames");
        // When nothing differs there is no worst vertex to name.
        if (d.worst > 0.0)
            out << " (worst: vertex " << d.vertex << " at frame " << d.frame << " of "
                << anims[d.animation].name << ")";
        // The advice appears only above a hundred-thousandth of the height, which is 0.0018 units
        // on a model 180 units high; smaller differences are reported without it.
        if (d.Share() > 1e-5)
            out << "; the bones blended there rest at different placements (source bone "
                   "frames): --form playback plays exactly as the game";
        out << std::endl;
    }
    return kSuccess;
}

} // namespace

// CLI11 writes the parsed values straight into the fields of o, so the object must stay alive and
// in place until parsing is done. The texts of --view, --fit, --background and --form are not
// checked here but when the command runs.
void AddViewCommands(CLI::App& app, ViewCommandOptions& o) {
    CLI::App* p = app.add_subcommand(
        "preview", "Draw what the game's skinning makes of a .vgf model (and a .vak animation) "
                   "as a PNG picture");
    p->add_option("MODEL", o.model, "The model file")->required()->type_name("FILE.vgf");
    p->add_option("--anim", o.anim, "An animation of the model to draw frames of")
        ->type_name("FILE.vak");
    p->add_option("-o,--output", o.output, "The picture to write")
        ->required()
        ->type_name("OUT.png");
    p->add_option("--view", o.view, "front, side, top, three-quarter, or all (one column each)")
        ->type_name("VIEW")
        ->capture_default_str();
    p->add_option("--frames", o.frames, "With --anim: the frames to draw, one row each")
        ->type_name("F,F,...");
    // The range starts at 1 because 0 is read elsewhere as "not given".
    p->add_option("--every", o.every, "With --anim: every Nth frame from frame 0")
        ->type_name("N")
        ->check(CLI::Range(1, 1000000));
    p->add_flag("--animate", o.animate,
                "With --anim: write an animated PNG of the clip (about 30 pictures a second "
                "unless --every or --frames choose)");
    // The bounds keep the size positive for the pixel count; a single panel at the upper one has
    // 4,194,304 pixels.
    p->add_option("--size", o.size, "The width and height of one panel, in pixels")
        ->type_name("PIXELS")
        ->check(CLI::Range(64, 2048))
        ->capture_default_str();
    p->add_option("--fit", o.fit,
                  "What the picture frames: 'skeleton' (every joint and prop point, and the "
                  "rest pose's mesh) or 'all' (also every drawn vertex)")
        ->type_name("WHAT")
        ->capture_default_str();
    p->add_option("--background", o.background, "The background colour (default 22262e)")
        ->type_name("RRGGBB");
    p->footer("Without --anim it draws the rest pose; with it, four frames from first to last "
              "unless --frames or --every choose.\n"
              "Examples:\n"
              "  vgfexp preview walker.vgf -o walker.png --view all\n"
              "  vgfexp preview walker.vgf --anim walker.vak --frames 0,10,20 -o walk.png\n"
              "  vgfexp preview walker.vgf --anim walker.vak --animate -o walk.apng.png");
    // Kept so that RunViewCommands can ask after parsing whether this subcommand was used.
    o.preview = p;

    CLI::App* g = app.add_subcommand(
        "to-gltf", "Write a .vgf model and its .vak animations as one glTF 2.0 binary (.glb)");
    g->add_option("MODEL", o.gltfModel, "The model file")->required()->type_name("FILE.vgf");
    // Several files may be given; RunToGltf loads and passes them on in the order they are stored
    // here.
    g->add_option("--anim", o.gltfAnims, "An animation of the model; one glTF animation each")
        ->type_name("FILE.vak");
    g->add_option("-o,--output", o.gltfOutput, "The glTF binary to write")
        ->required()
        ->type_name("OUT.glb");
    g->add_option("--form", o.gltfForm,
                  "'editable': joints at their rest placements, the mesh at rest, for editing in "
                  "any glTF tool; 'playback': plays exactly as the game skins")
        ->type_name("FORM")
        ->capture_default_str();
    g->footer("The editable form says how far glTF's skinning of its animations is from the "
              "game's.\n"
              "Example: vgfexp to-gltf walker.vgf --anim walker.vak -o walker.glb");
    o.toGltf = g;
}

// Must be called after parsing. Returns the exit code of the command that was given, or -1 when it
// was neither of these two.
int RunViewCommands(ViewCommandOptions& options, std::ostream& out, std::ostream& err) {
    if (options.preview && options.preview->parsed())
        return RunPreview(options, out, err);
    if (options.toGltf && options.toGltf->parsed())
        return RunToGltf(options, out, err);
    return -1;
}

} // namespace vgfexpcli
