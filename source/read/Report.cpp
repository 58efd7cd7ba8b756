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

ModelStats ComputeStats(const Model& model) {
    ModelStats stats;
    for (const Vertex& v : model.vertices) {
        const Vec3& p = v.position;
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

Report InspectBytes(const void* data, std::size_t size, std::string name) {
    Report report;
    report.path = std::move(name);
    report.fileSize = size;
    report.kind = DetectKind(data, size);
    switch (report.kind) {
    case FileKind::Model: {
        Model model;
        report.result = ParseModel(data, size, model, report.diagnostics);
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
        if (size < 4) {
            report.diagnostics.Fault(
                code::kTruncated, size,
                Format("the file is %llu bytes long, too short for a magic", U(size)));
            report.result = Result::Malformed;
        } else {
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

void AppendModel(std::string& out, const Model& model) {
    const detail::ModelStats stats = detail::ComputeStats(model);
    out += Format("  vertices     %llu\n", U(model.vertices.size()));
    out += Format("  faces        %llu\n", U(model.faces.size()));
    out += Format("  bones        %llu\n", U(model.bones.size()));
    out += Format("  prop points  %llu\n", U(model.propPoints.size()));
    if (stats.hasBounds) {
        out += "  bounds       min " + detail::VecText(stats.min) + " max " +
               detail::VecText(stats.max) + "\n";
    } else {
        out += "  bounds       none\n";
    }
    out += Format("  skinned      %llu of %llu vertices, at most %d bones per vertex\n",
                  U(stats.skinnedVertices), U(model.vertices.size()), stats.maxInfluences);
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
    const double duration = animation.Duration();
    out += "  duration     " + detail::FloatText(duration) + " host time units (" +
           detail::FloatText(duration / kHostUnitsPerSecond) + " s at " +
           detail::FloatText(kHostUnitsPerSecond) + " units per second)\n";
}

} // namespace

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
    if (d.FaultCount() == 0 && d.WarningCount() == 0) {
        out += "  diagnostics: none\n";
        return out;
    }
    out += Format("  diagnostics: %llu fault%s, %llu warning%s\n", U(d.FaultCount()),
                  d.FaultCount() == 1 ? "" : "s", U(d.WarningCount()),
                  d.WarningCount() == 1 ? "" : "s");
    for (const Diagnostic& item : d.Items()) {
        out += Format("    %-7s @%-10llu %s: %s\n", SeverityName(item.severity), U(item.offset),
                      item.code.c_str(), item.message.c_str());
    }
    for (const SuppressedCount& s : d.Suppressed()) {
        out += Format("    ... and %llu more %s %s%s not shown\n", U(s.count), s.code.c_str(),
                      SeverityName(s.severity), s.count == 1 ? "" : "s");
    }
    return out;
}

} // namespace vgfread
