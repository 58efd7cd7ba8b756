// The animation exporter's sampling: host time units between two samples,
// and the times it samples over a range. The importer reads them too, to
// key the bones it describes at exactly the times that will be sampled.
#pragma once

#include <cstdint>
#include <vector>

// Host time units between two samples.
constexpr float kAnimationFrameLength = 33.0f;

// The sampled times from `start` to `end`: as many as the range holds
// frames (the span over the frame length, plus one, truncated), beginning
// at `start`, each the one before plus the frame length as a float sum
// truncated toward zero (a sum past the largest int gives `end`). Empty
// when the range is empty or holds more than `limit` frames.
inline std::vector<int32_t> AnimationSampleTimes(int32_t start, int32_t end, float frameLength,
                                                 uint32_t limit) {
    std::vector<int32_t> times;
    if (end < start || !(frameLength > 0.0f))
        return times;
    const double span =
        static_cast<double>(static_cast<int64_t>(end) - static_cast<int64_t>(start));
    const double frames = static_cast<double>(static_cast<float>(span) / frameLength + 1.0f);
    if (!(frames >= 1.0) || frames > static_cast<double>(limit))
        return times;
    const uint32_t count = static_cast<uint32_t>(frames);
    times.reserve(count);
    int32_t t = start;
    for (uint32_t f = 0; f < count; ++f) {
        times.push_back(t);
        const float next = static_cast<float>(t) + frameLength;
        t = next < 2147483648.0f ? static_cast<int32_t>(next) : end;
    }
    return times;
}
