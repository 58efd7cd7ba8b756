/*
 * Examines a model or animation, given as a path or as bytes, and gathers the outcome in a Report
 * that can be printed as text. InspectFile deals with size and read failures and passes the bytes
 * to InspectBytes, which picks the parser by the detected kind and validates what was parsed.
 * Contents are stored in the report once parsing succeeds, even if validation then finds faults,
 * so the code that prints them must cope with bad values. FormatSummary computes the model's
 * statistics when it prints, from the stored model.
 */
#include "read/Report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "read/detail/Stats.h"
#include "read/detail/Text.h"

namespace vgfread {

using detail::Format;
using detail::U;

namespace detail {

namespace {

// Guards the bounds: one infinite coordinate would stretch them without limit, and a NaN would
// make them meaningless.
bool Finite(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Widens a box to take in p. The first point becomes both corners, so no artificial start value
// can leak into the result; until then lo and hi mean nothing. Points must be finite, as a NaN
// taken as the first point would stay, since comparisons with it are false.
void Grow(bool& has, Vec3& lo, Vec3& hi, const Vec3& p) {
    if (!has) {
        has = true;
        lo = hi = p;
        return;
    }
    lo.x = std::min(lo.x, p.x);
    lo.y = std::min(lo.y, p.y);
    lo.z = std::min(lo.z, p.z);
    hi.x = std::max(hi.x, p.x);
    hi.y = std::max(hi.y, p.y);
    hi.z = std::max(hi.z, p.z);
}

// R(q) p + t, with q normalised (an all-zero quaternion turns nothing), in
// double precision.
void Place(const Transform& bone, const Vec3& p, double out[3]) {
    double x = bone.rotation.x, y = bone.rotation.y, z = bone.rotation.z, w = bone.rotation.w;
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    // Dividing by a zero or non-finite length would spread NaN into the position. The rotation is
    // replaced by the identity instead, and the translation still applies.
    if (n > 0.0 && std::isfinite(n)) {
        x /= n, y /= n, z /= n, w /= n;
    } else {
        x = y = z = 0.0, w = 1.0;
    }
    // v' = v + 2w (u x v) + 2 u x (u x v), u = (x, y, z)
    const double vx = p.x, vy = p.y, vz = p.z;
    // For a quarter turn about z, with z = w = 0.7071 and p = (1, 0, 0), the first cross product
    // is (0, 0.7071, 0) and the second is (-0.5, 0, 0). The result is x = 1 - 2 * 0.5 = 0 and y =
    // 2 * 0.5 = 1, before the translation.
    const double cx = y * vz - z * vy, cy = z * vx - x * vz, cz = x * vy - y * vx;
    const double ccx = y * cz - z * cy, ccy = z * cx - x * cz, ccz = x * cy - y * cx;
    out[0] = vx + 2.0 * (w * cx + ccx) + bone.translation.x;
    out[1] = vy + 2.0 * (w * cy + ccy) + bone.translation.y;
    out[2] = vz + 2.0 * (w * cz + ccz) + bone.translation.z;
}

// Where the rest bones put the vertex: the weighted sum of its bones'
// placements of the stored position; unchanged without a usable bone.
Vec3 RestPosition(const Model& model, const Vertex& v) {
    // The weights are used as stored and not rescaled. Two bones of weight 0.5 that place x at 2
    // and 4 give 3; if the weights summed to only 0.5, the point would be drawn halfway to the
    // origin.
    double sum[3] = {0.0, 0.0, 0.0};
    bool any = false;
    for (std::size_t i = 0; i < v.boneIndices.size(); ++i) {
        // A model that failed validation still gets statistics, so an index past the last bone can
        // arrive here and must be skipped before it is used on the vector.
        if (v.boneIndices[i] == kNoBone || v.boneIndices[i] >= model.bones.size())
            continue;
        double placed[3];
        Place(model.bones[v.boneIndices[i]], v.position, placed);
        for (int k = 0; k < 3; ++k)
            sum[k] += static_cast<double>(v.weights[i]) * placed[k];
        any = true;
    }
    // Without this the empty sum would put an unskinned vertex at the origin and pull the rest
    // bounds there.
    if (!any)
        return v.position;
    Vec3 out;
    out.x = static_cast<float>(sum[0]);
    out.y = static_cast<float>(sum[1]);
    out.z = static_cast<float>(sum[2]);
    return out;
}

} // namespace

// Makes one pass that gathers two boxes: one of the stored positions, and one of the positions as
// the rest bones place them. Vertices with non-finite positions are left out of both boxes but
// still count in the skinning figures. For an empty model both boxes stay unset.
ModelStats ComputeStats(const Model& model) {
    ModelStats stats;
    for (const Vertex& v : model.vertices) {
        const Vec3& p = v.position;
        if (!model.bones.empty() && Finite(p)) {
            const Vec3 rest = RestPosition(model, v);
            // A finite position can still be placed at a non-finite one, for example by a NaN
            // weight or translation, so the result is tested again.
            if (Finite(rest))
                Grow(stats.hasRestBounds, stats.restMin, stats.restMax, rest);
        }
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
            if (!stats.hasBounds) {
                stats.hasBounds = true;
                stats.min = stats.max = p;
            }
            stats.min.x = std::min(stats.min.x, p.x);
            stats.min.y = std::min(stats.min.y, p.y);
            stats.min.z = std::min(stats.min.z, p.z);
            stats.max.x = std::max(stats.max.x, p.x);
            stats.max.y = std::max(stats.max.y, p.y);
            stats.max.z = std::max(stats.max.z, p.z);
        }
        // Counts slots, not distinct bones: a bone named in two slots counts twice, and an index
        // past the last bone counts too, although RestPosition skips it.
        const int influences =
            static_cast<int>(std::count_if(v.boneIndices.begin(), v.boneIndices.end(),
                                           [](std::uint8_t b) { return b != kNoBone; }));
        if (influences > 0)
            ++stats.skinnedVertices;
        stats.maxInfluences = std::max(stats.maxInfluences, influences);
    }
    return stats;
}

} // namespace detail

// The name is only a label for the report and is never opened. The kind decides which of the two
// optional contents can be set; for an unknown kind both stay empty.
Report InspectBytes(const void* data, std::size_t size, std::string name) {
    Report report;
    report.path = std::move(name);
    report.fileSize = size;
    report.kind = DetectKind(data, size);
    switch (report.kind) {
    case FileKind::Model: {
        Model model;
        report.result = ParseModel(data, size, model, report.diagnostics);
        // Validation runs before the move, as it still needs the model. Its result may be
        // InvalidData, and the model is kept all the same so that a report can show the contents
        // next to the faults.
        if (report.result == Result::Success) {
            report.result = ValidateModel(model, report.diagnostics);
            report.model = std::move(model);
        }
        break;
    }
    case FileKind::Animation: {
        Animation animation;
        report.result = ParseAnimation(data, size, animation, report.diagnostics);
        if (report.result == Result::Success) {
            report.result = ValidateAnimation(animation, report.diagnostics);
            report.animation = std::move(animation);
        }
        break;
    }
    case FileKind::Unknown:
        // This test also keeps the four-byte copy below from reading past a short buffer. The
        // fault's offset is the size, which is where the data ends.
        if (size < 4) {
            report.diagnostics.Fault(
                code::kTruncated, size,
                Format("the file is %llu bytes long, too short for a magic", U(size)));
            report.result = Result::Malformed;
        } else {
            // The explicit length keeps zero bytes that a plain C string would end at, so the
            // message can quote all four.
            const std::string magic(static_cast<const char*>(data), 4);
            report.diagnostics.Fault(code::kBadMagic, 0,
                                     Format("the magic is %s, neither %s (model) nor %s "
                                            "(animation)",
                                            detail::Quote(magic).c_str(),
                                            detail::Quote(kModelMagic).c_str(),
                                            detail::Quote(kAnimationMagic).c_str()));
            report.result = Result::UnknownFormat;
        }
        break;
    }
    return report;
}

Report InspectFile(const std::string& path) {
    // A body size is a uint32, so no valid file is longer than this; a longer
    // one is refused before it is read into memory.
    constexpr std::uint64_t kLargest = kHeaderSize + std::uint64_t{0xffffffff};
    // The error_code overload reports failure without throwing. An error is not handled here: the
    // size test is skipped and ReadFileBytes below decides whether the file is missing or
    // unreadable.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > kLargest) {
        Report report;
        report.path = path;
        report.fileSize = size;
        report.result = Result::Malformed;
        report.diagnostics.Fault(code::kFileTooLarge, 0,
                                 Format("the file is %llu bytes long; no file of either kind is "
                                        "longer than %llu",
                                        U(size), U(kLargest)));
        return report;
    }

    std::vector<std::uint8_t> bytes;
    const Result read = ReadFileBytes(path, bytes);
    // Nothing was read, so the kind and the file size keep their defaults, and the fault stands at
    // offset 0 for want of a better place.
    if (read != Result::Success) {
        Report report;
        report.path = path;
        report.result = read;
        report.diagnostics.Fault(read == Result::FileNotFound ? code::kFileNotFound
                                                              : code::kIoError,
                                 0, Format("cannot read %s", path.c_str()));
        return report;
    }
    return InspectBytes(bytes.data(), bytes.size(), path);
}

namespace {

std::string BoneText(std::uint8_t bone) {
    return bone == kNoBone ? std::string("none") : Format("%u", bone);
}

// Appends to out instead of returning a string, so FormatSummary can build the whole text in one
// buffer. The lines are indented by two spaces to sit under the summary's heading.
void AppendModel(std::string& out, const Model& model) {
    const detail::ModelStats stats = detail::ComputeStats(model);
    out += Format("  vertices     %llu\n", U(model.vertices.size()));
    out += Format("  faces        %llu\n", U(model.faces.size()));
    out += Format("  bones        %llu\n", U(model.bones.size()));
    out += Format("  prop points  %llu\n", U(model.propPoints.size()));
    // A skinned model stores its positions in bind space, which is not the
    // shape: the rest bounds place them with the rest bones.
    const std::string space = model.bones.empty() ? "" : " (bind space, as stored)";
    // A model can have vertices and still no bounds, when none of their positions is finite.
    if (stats.hasBounds) {
        out += "  bounds       min " + detail::VecText(stats.min) + " max " +
               detail::VecText(stats.max) + space + "\n";
    } else {
        out += "  bounds       none\n";
    }
    // Unlike the bounds above, this line is left out when there is nothing to show, which is the
    // normal case for a model without bones.
    if (stats.hasRestBounds)
        out += "  rest bounds  min " + detail::VecText(stats.restMin) + " max " +
               detail::VecText(stats.restMax) + " (placed by the rest bones)\n";
    out += Format("  skinned      %llu of %llu vertices, at most %d bones per vertex\n",
                  U(stats.skinnedVertices), U(model.vertices.size()), stats.maxInfluences);
    // A single bone is reported as own, because BonesShareRestPlacement needs at least two bones
    // to answer true.
    if (!model.bones.empty())
        out += vgfread::BonesShareRestPlacement(model)
                   ? "  bone frames  shared: every bone rests at one placement (the game skins "
                     "as linear blend skinning; bone origins are no joints)\n"
                   : "  bone frames  own: each bone rests at its own placement\n";
    if (!model.bones.empty()) {
        out += "  bones (rest pose: translation, rotation x y z w):\n";
        for (std::size_t i = 0; i < model.bones.size(); ++i) {
            const Transform& t = model.bones[i];
            out += Format("    %3llu  ", U(i)) + detail::VecText(t.translation) + "  " +
                   detail::QuatText(t.rotation) + "\n";
        }
    }
    if (!model.propPoints.empty()) {
        out += "  prop points (name, bone, position, rotation x y z w):\n";
        for (std::size_t i = 0; i < model.propPoints.size(); ++i) {
            const PropPoint& p = model.propPoints[i];
            // The name comes straight from the file and may hold any bytes, so it goes through
            // Quote before it enters the text.
            out += Format("    %3llu  ", U(i)) + detail::Quote(p.name) + "  bone " +
                   BoneText(p.bone) + "  " + detail::VecText(p.position) + "  " +
                   detail::QuatText(p.rotation) + "\n";
        }
    }
}

void AppendAnimation(std::string& out, const Animation& animation) {
    out += "  name         " + detail::Quote(animation.name) + "\n";
    out += "  frame length " + detail::FloatText(animation.frameLength) + " host time units\n";
    out += Format("  bones        %u\n", animation.boneCount);
    out += Format("  frames       %u\n", animation.frameCount);
    // The duration is kept in double precision and converted to seconds only for display. Unlike
    // the JSON form, a non-finite value is not replaced here but passed to FloatText.
    const double duration = animation.Duration();
    out += "  duration     " + detail::FloatText(duration) + " host time units (" +
           detail::FloatText(duration / kHostUnitsPerSecond) + " s at " +
           detail::FloatText(kHostUnitsPerSecond) + " units per second)\n";
}

} // namespace

// Builds the text from top to bottom: a heading with the verdict, the contents if there are any,
// then the diagnostics. A file that could not be parsed has no contents, so its heading is
// followed directly by its faults.
std::string FormatSummary(const Report& report) {
    std::string out = report.path.empty() ? std::string("(bytes)") : report.path;
    out += Format(": %s, %llu bytes: ", FileKindName(report.kind), U(report.fileSize));
    out += report.Valid() ? "valid" : std::string("INVALID (") + ResultName(report.result) + ")";
    out += "\n";
    if (report.model)
        AppendModel(out, *report.model);
    if (report.animation)
        AppendAnimation(out, *report.animation);

    const Diagnostics& d = report.diagnostics;
    // Tests the totals and not the list of kept items: with a cap of 0 the list would be empty
    // although problems were found.
    if (d.FaultCount() == 0 && d.WarningCount() == 0) {
        out += "  diagnostics: none\n";
        return out;
    }
    out += Format("  diagnostics: %llu fault%s, %llu warning%s\n", U(d.FaultCount()),
                  d.FaultCount() == 1 ? "" : "s", U(d.WarningCount()),
                  d.WarningCount() == 1 ? "" : "s");
    for (const Diagnostic& item : d.Items()) {
        // The severity is padded to 7 characters, the length of "warning", so that the offsets
        // line up. Code and message are passed as arguments, so a percent sign in a quoted name is
        // not taken for a format.
        out += Format("    %-7s @%-10llu %s: %s\n", SeverityName(item.severity), U(item.offset),
                      item.code.c_str(), item.message.c_str());
    }
    // Accounts for what the cap held back, so the lines add up to the totals above. With a cap of
    // 10 and 13 warnings of one code, ten are listed and this adds "3 more".
    for (const SuppressedCount& s : d.Suppressed()) {
        out += Format("    ... and %llu more %s %s%s not shown\n", U(s.count), s.code.c_str(),
                      SeverityName(s.severity), s.count == 1 ? "" : "s");
    }
    return out;
}

} // namespace vgfread
