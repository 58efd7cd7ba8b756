// Blended vertices the format cannot hold well: two bones turned apart by an
// angle, a vertex between them. The blend's rotation part shrinks lengths by
// the cosine of half the angle (for equal weights), so the stored position
// is magnified by its inverse, and at a half turn it cannot be inverted.
#include <gtest/gtest.h>

#include <cmath>

#include "Fixtures.h"
#include "read/Blends.h"
#include "read/Report.h"

using namespace readtest;

namespace {

struct BlendCase {
    const char* name;
    float degrees;    // bone 1 turned about z from bone 0
    float weight;     // on bone 1; the rest on bone 0
    const char* code; // nullptr: nothing to report
    double measure;   // magnification, or thinness when not invertible
};

void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << c.name;
}

TModel TwoBones(float degrees, float weight) {
    TModel m = ValidModel();
    const float half = degrees * 3.14159265358979f / 360.0f;
    m.bones[1] = TTransform{{0, 1, 0, 0, 0, std::sin(half), std::cos(half)}};
    m.vertices[1].bones = {{1, 0, 255, 255}};
    m.vertices[1].weights = {{weight, 1.0f - weight, 0, 0}};
    return m;
}

class Blends : public testing::TestWithParam<BlendCase> {};

TEST_P(Blends, ReportedWithCodeAndMeasure) {
    const BlendCase& c = GetParam();
    const Bytes bytes = Encode(TwoBones(c.degrees, c.weight));
    const vgfread::Report report = vgfread::InspectBytes(bytes.data(), bytes.size(), c.name);
    ASSERT_TRUE(report.Valid()); // a warning, never a fault
    const auto issues = vgfread::FindBlendIssues(*report.model);
    const auto& items = report.diagnostics.Items();
    if (c.code == nullptr) {
        EXPECT_TRUE(issues.empty()) << c.name;
        EXPECT_EQ(report.diagnostics.WarningCount(), 0u) << vgfread::FormatSummary(report);
        return;
    }
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].vertex, 1u);
    EXPECT_EQ(issues[0].invertible, std::string(c.code) == "blend-magnified");
    EXPECT_NEAR(issues[0].measure, c.measure, c.measure * 1e-3 + 1e-6);
    ASSERT_EQ(items.size(), 1u) << vgfread::FormatSummary(report);
    EXPECT_EQ(items[0].code, c.code);
    EXPECT_EQ(items[0].offset, vm::Vertex(1) + 32); // the vertex's bone slots
    EXPECT_EQ(items[0].message.rfind("vertex 1 blends bones 1 (", 0), 0u) << items[0].message;
}

const double kRad = 3.14159265358979 / 180.0;

INSTANTIATE_TEST_SUITE_P(
    Cases, Blends,
    testing::Values(BlendCase{"quarter_turn", 90.0f, 0.5f, nullptr, 0.0},
                    BlendCase{"wide_but_fine", 150.0f, 0.5f, nullptr, 0.0},
                    BlendCase{"wide", 170.0f, 0.5f, "blend-magnified", 1.0 / std::cos(85.0 * kRad)},
                    BlendCase{"nearly_opposite", 179.0f, 0.5f, "blend-magnified",
                              1.0 / std::cos(89.5 * kRad)},
                    BlendCase{"opposite_uneven", 180.0f, 0.75f, nullptr, 0.0}, // magnified 2 times
                    BlendCase{"opposite_nearly_even", 180.0f, 0.54f, "blend-magnified", 1.0 / 0.08},
                    BlendCase{"opposite", 180.0f, 0.5f, "blend-not-invertible", 0.0}),
    [](const testing::TestParamInfo<BlendCase>& param) { return std::string(param.param.name); });

TEST(BlendsText, NamesTheBonesWhenKnown) {
    vgfread::BlendIssue issue;
    issue.vertex = 7;
    issue.invertible = false;
    issue.bones = {{2, 0, 255, 255}};
    issue.weights = {{0.5f, 0.5f, 0.0f, 0.0f}};
    EXPECT_EQ(
        vgfread::BlendIssueText(issue, {"Hips", "Spine", "Arm"}),
        "vertex 7 blends bones 2 'Arm' (0.5) and 0 'Hips' (0.5): the blend cannot be inverted "
        "(it keeps 0 of a length in its thinnest direction): the file stores its modelled "
        "position, which the game moves by the blend, so the game draws it at rest at (0, "
        "0, 0), 0 from where it was modelled, and it does not follow the skeleton as "
        "modelled (import with shared bone frames, the default, to avoid this)");
}

} // namespace
