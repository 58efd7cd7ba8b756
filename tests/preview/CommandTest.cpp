// The preview command: what it refuses (exit status 2, a message naming the
// file or the option, nothing written), what it prints, and the animated PNG
// it writes, chunk by chunk.
#include <gtest/gtest.h>

#include <cmath>

#include "PeakProbe.h"
#include "Support.h"
#include "skinning/Pose.h"

namespace {

using namespace previewtest;

// One bone and a triangle bound to it; an animation of two frames, the second
// 3 units to the right; a second animation with two bones.
void WriteFixtures(const Scratch& s) {
    vgfread::Model m;
    m.bones = {Placed(0, 0, 0)};
    m.vertices = {At(0, 0, 0, 0), At(1, 0, 0, 0), At(0, 1, 0, 0)};
    m.faces = {{{0, 1, 2}}};
    vgfread::PropPoint prop;
    prop.name = "hand";
    prop.rotation = {0, 0, 0, 1};
    prop.bone = 0;
    m.propPoints.push_back(prop);
    WriteFile(s.Path("one.vgf"), Encode(m));
    vgfread::Animation a;
    a.name = "God Knows";
    a.frameLength = 33.0f;
    a.boneCount = 1;
    a.frameCount = 2;
    a.keys = {Placed(0, 0, 0), Placed(3, 0, 0)};
    WriteFile(s.Path("move.vak"), Encode(a));
    a.boneCount = 2;
    a.keys = {Placed(0, 0, 0), Placed(0, 0, 0), Placed(3, 0, 0), Placed(3, 0, 0)};
    WriteFile(s.Path("two-bones.vak"), Encode(a));
    std::vector<std::uint8_t> bytes = Encode(m);
    bytes.resize(bytes.size() - 5); // cut inside the prop point
    WriteFile(s.Path("cut.vgf"), bytes);
    // 3000 triangles, each covering a third of the panel: 100 times more
    // drawing than the picture has pixels.
    vgfread::Model overlap;
    overlap.vertices = {At(-1, -1, 0), At(1, -1, 0), At(0, 1, 0)};
    overlap.faces.assign(3000, vgfread::Face{{{0, 1, 2}}});
    WriteFile(s.Path("overlap.vgf"), Encode(overlap));
    // Six frames of the one bone, a frame apart by 33 units.
    a.boneCount = 1;
    a.frameCount = 6;
    a.keys.assign(6, Placed(0, 0, 0));
    WriteFile(s.Path("six.vak"), Encode(a));
}

// A model of `vertices` vertices on bone 0 (in triangles) and an animation of
// its one bone over `frames` frames.
void WriteManyFrames(const Scratch& s, std::size_t vertices, std::uint32_t frames) {
    vgfread::Model m;
    m.bones = {Placed(0, 0, 0)};
    for (std::size_t i = 0; i < vertices; ++i)
        m.vertices.push_back(At(static_cast<float>(i % 3), static_cast<float>(i % 5), 0, 0));
    for (std::size_t i = 0; i + 2 < vertices; i += 3)
        m.faces.push_back(
            vgfread::Face{{{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i + 1),
                            static_cast<std::uint16_t>(i + 2)}}});
    WriteFile(s.Path("many.vgf"), Encode(m));
    vgfread::Animation a;
    a.name = "long";
    a.frameLength = 33.0f;
    a.boneCount = 1;
    a.frameCount = frames;
    for (std::uint32_t f = 0; f < frames; ++f)
        a.keys.push_back(Placed(static_cast<float>(f % 7), 0, 0));
    WriteFile(s.Path("many.vak"), Encode(a));
}

TEST(PreviewCommand, RefusesBadInputWithAMessageAndWritesNothing) {
    Scratch s;
    WriteFixtures(s);
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    WriteFile(s.Path("out.png"), old);
    struct Case {
        std::vector<std::string> args; // after "preview"; the output is out.png
        std::string message;
    };
    const Case cases[] = {
        {{s.Path("missing.vgf")}, "missing.vgf"},
        {{s.Path("cut.vgf")}, "cut.vgf"},
        {{s.Path("move.vak")}, "move.vak"}, // an animation where the model belongs
        {{s.Path("one.vgf"), "--anim", s.Path("two-bones.vak")}, "moves 2 bones"},
        {{s.Path("one.vgf"), "--anim", s.Path("one.vgf")}, "one.vgf"},
        {{s.Path("one.vgf"), "--view", "back"}, "--view"},
        {{s.Path("one.vgf"), "--background", "red"}, "--background"},
        {{s.Path("one.vgf"), "--fit", "mesh"}, "--fit"},
        {{s.Path("one.vgf"), "--frames", "0"}, "need an animation"},
        {{s.Path("one.vgf"), "--animate"}, "need an animation"},
        {{s.Path("one.vgf"), "--anim", s.Path("move.vak"), "--frames", "0,2"},
         "frame 2 is past the last frame, 1"},
        {{s.Path("one.vgf"), "--anim", s.Path("move.vak"), "--frames", "0,x"},
         "'x' is not a frame number"},
        {{s.Path("one.vgf"), "--anim", s.Path("move.vak"), "--frames", "0", "--every", "1"},
         "either --frames or --every"},
        {{s.Path("one.vgf"), "--size", "10"}, "--size"},
        // Triangles that overlap far beyond any real mesh: refused within the
        // drawing's budget rather than drawn for minutes.
        {{s.Path("overlap.vgf")}, "overlap so deeply that drawing them would take more than"},
        {{s.Path("overlap.vgf"), "--view", "all", "--size", "1024"}, "pixel tests"},
        // 3 frames x 4 views of 2048 x 2048 pixels: more than a picture may hold.
        {{s.Path("one.vgf"), "--anim", s.Path("move.vak"), "--frames", "0,1,0", "--view", "all",
          "--size", "2048"},
         "more than"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"preview"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("-o");
        args.push_back(s.Path("out.png"));
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        const Outcome o = Vgfexp(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(ReadFile(s.Path("out.png")), old);
        EXPECT_FALSE(fs::exists(s.Path("out.png.part")));
    }
    // A folder that does not exist: nothing written there either.
    const Outcome o = Vgfexp({"preview", s.Path("one.vgf"), "-o", s.Path("no/dir/out.png")});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("cannot write " + s.Path("no/dir/out.png")), std::string::npos) << o.err;
}

TEST(PreviewCommand, SaysWhatItWroteAndDrawsOnePanelPerViewAndFrame) {
    Scratch s;
    WriteFixtures(s);
    struct Case {
        std::vector<std::string> options;
        int width, height;
        std::string said;
    };
    const Case cases[] = {
        {{}, 320, 320, "320 x 320 pixels, 1 view x 1 (rest pose)"},
        {{"--view", "all", "--size", "100"},
         4 * 100 + 3 * 2,
         100,
         "406 x 100 pixels, 4 views x 1 (rest pose)"},
        {{"--anim", s.Path("move.vak"), "--size", "64"},
         64,
         2 * 64 + 2,
         "64 x 130 pixels, 1 view x 2 frames"},
        {{"--anim", s.Path("move.vak"), "--frames", "1", "--view", "top", "--size", "64"},
         64,
         64,
         "64 x 64 pixels, 1 view x 1 frame"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"preview", s.Path("one.vgf"), "-o", s.Path("p.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome o = Vgfexp(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find("wrote " + s.Path("p.png") + ": " + c.said), std::string::npos)
            << o.out;
        vgfraster::Canvas picture(0, 0, {});
        std::string error;
        ASSERT_TRUE(vgfraster::ReadPng(s.Path("p.png"), picture, error)) << error;
        EXPECT_EQ(picture.Width(), c.width);
        EXPECT_EQ(picture.Height(), c.height);
    }
}

TEST(PreviewCommand, NotesVerticesThatAFrameThrowsOutOfThePicture) {
    // Two bones of opposed orientations; a vertex blended half and half is
    // stored far away (its rest blend nearly cancels) and a frame that turns
    // one bone throws it out.
    Scratch s;
    vgfread::Model m;
    m.bones = {Placed(0, 0, 0), Placed(0, 0, 0, 0, 0, 1, 0)}; // bone 1 turned 180 degrees about z
    vgfread::Vertex far = At(100, 0, 0);
    // Positions are placed by each bone and then mixed by weight. At rest that is 0.5 x (100, 0,
    // 0) + 0.5 x (-100, 0, 0), which is the origin.
    far.boneIndices = {0, 1, vgfread::kNoBone, vgfread::kNoBone};
    far.weights = {0.5f, 0.5f, 0, 0};
    // No face uses the far vertex, yet it still counts as one of the 4 in the expected note.
    m.vertices = {At(0, 0, 0, 0), At(1, 0, 0, 0), At(0, 1, 0, 0), far};
    m.faces = {{{0, 1, 2}}};
    WriteFile(s.Path("blend.vgf"), Encode(m));
    vgfread::Animation a;
    a.frameLength = 33.0f;
    a.boneCount = 2;
    a.frameCount = 2;
    // Frame 0 repeats the rest pose. Frame 1 undoes the half turn of bone 1, so both halves of the
    // blend give (100, 0, 0).
    a.keys = {Placed(0, 0, 0), Placed(0, 0, 0, 0, 0, 1, 0), Placed(0, 0, 0), Placed(0, 0, 0)};
    WriteFile(s.Path("turn.vak"), Encode(a));
    const Outcome o = Vgfexp(
        {"preview", s.Path("blend.vgf"), "--anim", s.Path("turn.vak"), "-o", s.Path("p.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    // At rest the blend cancels (the vertex sits at the origin); in frame 1 both
    // bones agree and it is 100 units out.
    EXPECT_EQ(o.out.find("note: frame 0"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("note: frame 1 puts 1 of 4 vertices outside the picture"),
              std::string::npos)
        << o.out;
    // With --fit all the framing has to take in the thrown-out vertex as well, so no note may
    // appear for either frame.
    const Outcome all = Vgfexp({"preview", s.Path("blend.vgf"), "--anim", s.Path("turn.vak"),
                                "--fit", "all", "-o", s.Path("p.png")});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out.find("note:"), std::string::npos) << all.out;
}

// Frames that throw vertices out of the picture are named in one line, the
// first five and a count, however many there are.
TEST(PreviewCommand, NotesOfManyFramesAreOneLine) {
    Scratch s;
    vgfread::Model m;
    m.bones = {Placed(0, 0, 0), Placed(0, 0, 0, 0, 0, 1, 0)};
    vgfread::Vertex far = At(100, 0, 0);
    far.boneIndices = {0, 1, vgfread::kNoBone, vgfread::kNoBone};
    far.weights = {0.5f, 0.5f, 0, 0};
    m.vertices = {At(0, 0, 0, 0), At(1, 0, 0, 0), At(0, 1, 0, 0), far};
    m.faces = {{{0, 1, 2}}};
    WriteFile(s.Path("blend.vgf"), Encode(m));
    vgfread::Animation a;
    a.frameLength = 160.0f;
    a.boneCount = 2;
    a.frameCount = 10;
    a.keys = {Placed(0, 0, 0), Placed(0, 0, 0, 0, 0, 1, 0)};
    for (int f = 1; f < 10; ++f)
        a.keys.insert(a.keys.end(), {Placed(0, 0, 0), Placed(0, 0, 0)});
    WriteFile(s.Path("turn.vak"), Encode(a));
    const Outcome o = Vgfexp({"preview", s.Path("blend.vgf"), "--anim", s.Path("turn.vak"),
                              "--animate", "-o", s.Path("p.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "vgfexp: note: frames 1, 2, 3, 4, 5 and 4 more put up to 1 of 4 vertices "
              "outside the picture, as far as 99.5013 units from its middle (--fit all frames "
              "them)\nvgfexp: wrote " +
                  s.Path("p.png") + ": an animated PNG of 10 frames (0 to 9 of 10), 1 view\n");
}

// Pictures and glTF binaries are written under no predictable name: a file
// at the old temporary name (OUT.png.part) stays as it was, a link planted
// there is not followed, and nothing else is left beside the output.
TEST(PreviewCommand, WritesUnderNoPredictableName) {
    Scratch s;
    WriteFixtures(s);
    const std::vector<std::uint8_t> mine = {'m', 'i', 'n', 'e'};
    WriteFile(s.Path("p.png.part"), mine);
    WriteFile(s.Path("g.glb.part"), mine);
    std::error_code ec;
    fs::create_symlink(s.Path("outside.png"), s.Path("q.png.part"), ec);
    fs::create_symlink(s.Path("outside.glb"), s.Path("h.glb.part"), ec);
    const auto before = s.Entries();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"preview", s.Path("one.vgf"), "-o", s.Path("p.png")},
          {"preview", s.Path("one.vgf"), "-o", s.Path("q.png")},
          {"to-gltf", s.Path("one.vgf"), "-o", s.Path("g.glb")},
          {"to-gltf", s.Path("one.vgf"), "--anim", s.Path("move.vak"), "-o", s.Path("h.glb")}}) {
        const Outcome o = Vgfexp(args);
        EXPECT_EQ(o.status, 0) << o.err;
    }
    EXPECT_EQ(ReadFile(s.Path("p.png.part")), mine);
    EXPECT_EQ(ReadFile(s.Path("g.glb.part")), mine);
    EXPECT_FALSE(fs::exists(s.Path("outside.png")));
    EXPECT_FALSE(fs::exists(s.Path("outside.glb")));
    auto expected = before;
    expected.insert({"p.png", "q.png", "g.glb", "h.glb"});
    EXPECT_EQ(s.Entries(), expected);
}

// The CRC-32 that PNG uses, worked out bit by bit without a table: the register starts as all ones
// and is inverted at the end.
std::uint32_t Crc(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// PNG stores its integers with the high byte first: 00 00 00 0d reads as 13. The first byte is
// widened to unsigned before the shift by 24, which could otherwise reach the sign bit of an int.
// Reading past the end throws and fails the test.
std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b.at(at)) << 24 | b.at(at + 1) << 16 | b.at(at + 2) << 8 | b.at(at + 3);
}

TEST(PreviewCommand, AnimatedPictureHoldsOneFramePerDrawnFrameInSequence) {
    Scratch s;
    WriteFixtures(s);
    const Outcome o = Vgfexp({"preview", s.Path("one.vgf"), "--anim", s.Path("move.vak"),
                              "--animate", "--every", "1", "--size", "64", "-o", s.Path("a.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("an animated PNG of 2 frames"), std::string::npos) << o.out;
    const std::vector<std::uint8_t> b = ReadFile(s.Path("a.png"));
    ASSERT_GT(b.size(), 8u);
    std::vector<std::string> chunks;
    std::uint32_t sequence = 0, frames = 0;
    bool sequenceInOrder = true;
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const std::uint32_t length = Be32(b, at);
        ASSERT_LE(at + 12 + length, b.size());
        const std::string type(b.begin() + static_cast<long>(at) + 4,
                               b.begin() + static_cast<long>(at) + 8);
        EXPECT_EQ(Crc(&b[at + 4], length + 4), Be32(b, at + 8 + length)) << type;
        if (type == "acTL")
            frames = Be32(b, at + 8);
        if (type == "fcTL" || type == "fdAT") {
            sequenceInOrder = sequenceInOrder && Be32(b, at + 8) == sequence;
            ++sequence;
        }
        chunks.push_back(type);
        at += 12 + length;
    }
    EXPECT_EQ(frames, 2u);
    EXPECT_TRUE(sequenceInOrder);
    EXPECT_EQ(chunks,
              (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "IEND"}));
    // A viewer without animation shows the first frame.
    vgfraster::Canvas first(0, 0, {});
    std::string error;
    ASSERT_TRUE(vgfraster::ReadPng(s.Path("a.png"), first, error)) << error;
    EXPECT_EQ(first.Width(), 64);
}

// The delay of each picture is the frames between the first two drawn, in
// whichever order they are given.
TEST(PreviewCommand, AnimatedPictureDelayIsTheStepBetweenItsFirstTwoFrames) {
    Scratch s;
    WriteFixtures(s);
    const struct {
        const char* frames;
        std::uint32_t delay; // host units (4800 a second)
    } cases[] = {{"0,2,4", 66}, {"5,3,1", 66}, {"1,4", 99}, {"3,3", 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        const Outcome o =
            Vgfexp({"preview", s.Path("one.vgf"), "--anim", s.Path("six.vak"), "--animate",
                    "--frames", c.frames, "--size", "64", "-o", s.Path("d.png")});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::vector<std::uint8_t> b = ReadFile(s.Path("d.png"));
        std::vector<std::uint32_t> delays;
        for (std::size_t at = 8; at + 12 <= b.size(); at += 12 + Be32(b, at)) {
            const std::string type(b.begin() + static_cast<long>(at) + 4,
                                   b.begin() + static_cast<long>(at) + 8);
            if (type == "fcTL") {
                delays.push_back(static_cast<std::uint32_t>(b[at + 28] << 8 | b[at + 29]));
                EXPECT_EQ(b[at + 30] << 8 | b[at + 31], 4800);
            }
        }
        EXPECT_FALSE(delays.empty());
        for (std::uint32_t d : delays)
            EXPECT_EQ(d, c.delay);
    }
}

// However many frames, memory holds one frame's skinned mesh at a time, and
// an animation over the frame limit is refused before any is made.
TEST(PreviewCommand, FramesArePosedOneAtATimeAndTheLimitComesFirst) {
    Scratch s;
    WriteManyFrames(s, 3000, 2001);
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--animate", "--every", "1"}, 2},        // 2001 pictures: over the limit
        {{"--animate", "--every", "4"}, 0},        // 501 pictures
        {{"--frames", "0,500,1000,1500,2000"}, 0}, // a sheet
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {
            "preview", s.Path("many.vgf"), "--anim", s.Path("many.vak"), "--size", "64",
            "-o",      s.Path("m.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        peakprobe::Start();
        const Outcome o = Vgfexp(args);
        const std::size_t peak = peakprobe::Stop();
        EXPECT_EQ(o.status, c.status) << o.err;
        // One skinned mesh is 3000 x 48 bytes; all of them would be 48 MB
        // or more.
        EXPECT_LT(peak, std::size_t{16} << 20);
    }
}

// The bone parents are inferred in time and memory linear in the bone count:
// 12000 bones of a chain (far more than vertices can address) take a few
// megabytes, not a table of every pair.
TEST(PreviewCommand, ManyBonesTakeMemoryLinearInTheirNumber) {
    Scratch s;
    vgfread::Model m;
    for (int b = 0; b < 12000; ++b)
        m.bones.push_back(Placed(0, static_cast<float>(b), 0));
    m.vertices = {At(0, 0, 0, 0), At(1, 0, 0, 0), At(0, 1, 0, 1)};
    m.faces = {{{0, 1, 2}}};
    WriteFile(s.Path("bones.vgf"), Encode(m));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"preview", s.Path("bones.vgf"), "-o", s.Path("b.png")},
          std::vector<std::string>{"to-gltf", s.Path("bones.vgf"), "-o", s.Path("b.glb")}}) {
        SCOPED_TRACE(args[0]);
        peakprobe::Start();
        const Outcome o = Vgfexp(args);
        const std::size_t peak = peakprobe::Stop();
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_LT(peak, std::size_t{64} << 20); // a table of the pairs: 288 MB
    }
    const std::vector<int> parents = vgfpreview::InferParents(m);
    for (std::size_t b = 1; b < parents.size(); ++b)
        ASSERT_EQ(parents[b], static_cast<int>(b) - 1) << b; // the chain runs on
}

} // namespace
