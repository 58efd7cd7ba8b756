// libFuzzer target: a .vgf model and a .vak animation (see PairInput.h)
// through the preview's steps as `vgfexp preview` takes them: the framing
// over the frames drawn, the notes of vertices outside it, the inferred bone
// parents, a sheet of panels or an animated picture, written as a PNG.
//
// Oracles: nothing crashes, trips a sanitizer or runs past the memory and
// time limits of run.sh (the drawing's time is bounded by its budget); the
// output is a PNG that reads back at the sheet's size, or nothing at all (a
// model over the budget is refused, and no file is left).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "PairInput.h"
#include "preview/Render.h"
#include "raster/Png.h"

namespace {

std::string OutputPath() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/vgfexp_preview_fuzz." +
           std::to_string(getpid()) + ".png";
}

bool IsPng(const std::string& path, int width, int height) {
    vgfpreview::Canvas back(1, 1, {});
    std::string error;
    return vgfraster::ReadPng(path, back, error) && back.Width() == width &&
           back.Height() == height;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzpair::Pair pair;
    if (!fuzzpair::Split(data, size, pair))
        return 0;
    const vgfread::Model& model = pair.model;
    const vgfread::Animation& anim = pair.animation;
    // bits 0-1: the view; bit 2: all four; bit 3: a larger panel; bit 4:
    // --fit all; bit 5: an animated picture.
    std::vector<vgfpreview::View> views;
    if (pair.options & 4)
        views = {vgfpreview::View::Front, vgfpreview::View::Side, vgfpreview::View::Top,
                 vgfpreview::View::ThreeQuarter};
    else
        views = {static_cast<vgfpreview::View>(pair.options & 3)};
    const int panel = (pair.options & 8) ? 96 : 64;
    const bool fitAll = (pair.options & 16) != 0;
    const bool animate = (pair.options & 32) != 0 && pair.hasAnimation;
    // The first frame, a chosen one and the last.
    std::vector<std::uint32_t> frames;
    if (pair.hasAnimation)
        frames = {0, pair.frameChoice % anim.frameCount, anim.frameCount - 1};
    const std::size_t rows = frames.empty() ? 1 : frames.size();
    auto poseOf = [&](std::size_t r) {
        return frames.empty() ? vgfpreview::RestPose(model)
                              : vgfpreview::FramePose(anim, frames[r]);
    };
    auto rowOf = [&](std::size_t r) {
        return vgfpreview::SheetRow{poseOf(r), frames.empty() ? "REST POSE" : "FRAME"};
    };
    const vgfpreview::Framing framing = vgfpreview::FitPoses(model, rows, poseOf, panel, fitAll);
    for (std::size_t r = 0; r < rows; ++r)
        (void)vgfpreview::OutsideOfFraming(vgfpreview::PoseModel(model, poseOf(r)), framing, panel);
    const std::vector<int> parents = vgfpreview::InferParents(model);
    for (std::size_t i = 0; i < parents.size(); ++i)
        if (parents[i] >= static_cast<int>(i) || (i > 0 && parents[i] < 0))
            std::abort(); // a parent comes before its bone in the pre-order
    vgfpreview::DrawOptions draw;
    static const std::string path = OutputPath();
    std::string error;
    bool written = false;
    int width = 0, height = 0;
    try {
        if (animate) {
            written = vgfraster::WriteAnimatedPng(
                rows,
                [&](std::size_t i) {
                    vgfpreview::Canvas c = vgfpreview::DrawSheet(
                        model, 1, [&](std::size_t) { return rowOf(i); }, views, panel, draw,
                        framing, parents);
                    width = c.Width();
                    height = c.Height();
                    return c;
                },
                48, 4800, path, error);
        } else {
            const vgfpreview::Canvas sheet =
                vgfpreview::DrawSheet(model, rows, rowOf, views, panel, draw, framing, parents);
            width = sheet.Width();
            height = sheet.Height();
            written = vgfraster::WritePng(sheet, path, error);
        }
    } catch (const vgfpreview::DrawingTooLong&) {
        written = false;
    }
    std::error_code ec;
    if (std::filesystem::exists(path + ".part", ec))
        std::abort(); // a partial file left behind
    if (written) {
        if (!IsPng(path, width, height))
            std::abort();
    } else if (std::filesystem::exists(path, ec)) {
        std::abort(); // a failed picture left a file
    }
    std::remove(path.c_str());
    return 0;
}
