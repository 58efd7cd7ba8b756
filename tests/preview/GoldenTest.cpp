// Golden pictures of the sample (exported from samples/walker.json by the
// built module): the rest pose and two frames of its walk in all four views.
// A picture may differ from its golden one by a little (a few pixels of a
// changed rounding); when it differs more, the test writes the picture and a
// difference picture (red where they differ) beside the build, and names them.
//
// To accept new pictures: VGFEXP_UPDATE_GOLDEN=1 build/ci/tests/test_preview
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "Support.h"

namespace {

using namespace previewtest;
using vgfraster::Canvas;
using vgfraster::Rgb;

// Two channels differ "visibly" by more than this; at most kAllowed of the
// pixels may.
constexpr int kChannelTolerance = 24;
constexpr double kAllowed = 0.005;

class PreviewGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() /
                            ("vgfexp_preview_golden_" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_);
        const Outcome model = Vgfexp({"model", SamplePath(), "-o", Vgf()});
        const Outcome anim = Vgfexp({"anim", SamplePath(), "-o", Vak()});
        ASSERT_EQ(model.status, 0) << model.err;
        ASSERT_EQ(anim.status, 0) << anim.err;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*dir_, ec);
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Vgf() { return (*dir_ / "walker.vgf").string(); }
    static std::string Vak() { return (*dir_ / "walker.vak").string(); }
    static std::string Out(const std::string& name) { return (*dir_ / name).string(); }

private:
    static fs::path* dir_;
};

fs::path* PreviewGolden::dir_ = nullptr;

struct GoldenCase {
    const char* picture;
    std::vector<std::string> options; // "@anim" stands for the sample's .vak
};

TEST_F(PreviewGolden, SamplePicturesMatchTheirGoldenOnes) {
    const GoldenCase cases[] = {
        {"walker-rest.png", {"--view", "all", "--size", "160"}},
        {"walker-frames.png",
         {"--anim", "@anim", "--frames", "120,300", "--view", "all", "--size", "160"}},
    };
    const bool update = std::getenv("VGFEXP_UPDATE_GOLDEN") != nullptr;
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.picture);
        std::vector<std::string> args = {"preview", Vgf(), "-o", Out(c.picture)};
        for (const std::string& o : c.options)
            args.push_back(o == "@anim" ? Vak() : o);
        const Outcome run = Vgfexp(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string golden = std::string(VGFEXP_PREVIEW_GOLDEN_DIR) + "/" + c.picture;
        if (update) {
            fs::copy_file(Out(c.picture), golden, fs::copy_options::overwrite_existing);
            continue;
        }
        Canvas actual(0, 0, {}), expected(0, 0, {});
        std::string error;
        ASSERT_TRUE(vgfraster::ReadPng(Out(c.picture), actual, error)) << error;
        ASSERT_TRUE(vgfraster::ReadPng(golden, expected, error)) << error;
        ASSERT_EQ(actual.Width(), expected.Width());
        ASSERT_EQ(actual.Height(), expected.Height());
        Canvas difference(actual.Width(), actual.Height(), {});
        std::size_t differing = 0;
        for (int y = 0; y < actual.Height(); ++y)
            for (int x = 0; x < actual.Width(); ++x) {
                const Rgb a = actual.At(x, y), e = expected.At(x, y);
                const bool differs = std::abs(a.r - e.r) > kChannelTolerance ||
                                     std::abs(a.g - e.g) > kChannelTolerance ||
                                     std::abs(a.b - e.b) > kChannelTolerance;
                differing += differs ? 1 : 0;
                difference.Set(x, y,
                               differs ? Rgb{255, 0, 0}
                                       : Rgb{static_cast<std::uint8_t>(e.r / 3),
                                             static_cast<std::uint8_t>(e.g / 3),
                                             static_cast<std::uint8_t>(e.b / 3)});
            }
        const double share = static_cast<double>(differing) /
                             (static_cast<double>(actual.Width()) * actual.Height());
        if (share > kAllowed) {
            const fs::path out(VGFEXP_PREVIEW_OUTPUT_DIR);
            fs::create_directories(out);
            const std::string stem = fs::path(c.picture).stem().string();
            const std::string diffPath = (out / (stem + "-difference.png")).string();
            const std::string actualPath = (out / (stem + "-actual.png")).string();
            fs::copy_file(Out(c.picture), actualPath, fs::copy_options::overwrite_existing);
            EXPECT_TRUE(vgfraster::WritePng(difference, diffPath, error)) << error;
            ADD_FAILURE() << differing << " pixels (" << share * 100
                          << "%) differ from the golden picture " << golden << "; the picture is "
                          << actualPath << ", the difference " << diffPath;
        }
    }
}

} // namespace
