// libFuzzer target: the .vgf/.vak reader and validator over any bytes.
//
// Oracle: whatever the bytes, inspecting them returns (no crash, no
// sanitizer report, memory bounded by the input), and a file called valid
// parsed into exactly one model or animation of the kind its magic names,
// whose records end at the file's end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "read/Report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vgfread::Report report = vgfread::InspectBytes(data, size, "fuzz");
    // The descriptions must cope with whatever was parsed.
    (void)vgfread::FormatSummary(report);
    (void)vgfread::FormatJson(report, -1);
    if (!report.Valid())
        return 0;
    if (report.model.has_value() == report.animation.has_value())
        std::abort(); // valid, yet not exactly one of the two
    if (report.model &&
        (report.kind != vgfread::FileKind::Model || report.model->layout.end != size))
        std::abort();
    if (report.animation &&
        (report.kind != vgfread::FileKind::Animation || report.animation->layout.end != size ||
         report.animation->keys.size() !=
             static_cast<size_t>(report.animation->frameCount) * report.animation->boneCount))
        std::abort();
    return 0;
}
