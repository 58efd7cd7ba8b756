// Scene-file storage of the helper: the marker chunk, a round trip through the
// host's object storage, and the one-time conversion of the older form.
#include <cstring>
#include <optional>

#include "PropFixture.h"
#include "standin/scenestream.h"

using proptest::PropTest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The header is written even when `n` is 0. Then no payload call is made at all, which is how the
// tests produce the empty 0x120 marker.
void WriteChunk(ISave& s, unsigned short id, const void* data, ULONG n) {
    s.BeginChunk(id);
    ULONG w = 0;
    if (n > 0)
        s.Write(data, n, &w);
    s.EndChunk();
}

// A stored helper as the host keeps it, with the given own chunks and a block
// whose "drawontop" is on and whose size is 33.
Bytes StoredHelper(const std::function<void(ISave&)>& ownChunks) {
    // The nesting is what the loader walks: an object chunk holding the class chunk, the object
    // data chunk with `ownChunks`, and a reference chunk with its header and the block. Each
    // BeginChunk needs its EndChunk at the same level, or later chunks land inside the wrong
    // parent.
    standin::MemorySave s;
    s.BeginChunk(standin::kObjectChunk);
    s.BeginChunk(standin::kClassChunk);
    // The first two words must match the helper's class for the load to go ahead.
    // LoadingAnotherClassFailsWithoutLeaks changes just those two and expects a null result.
    std::uint32_t cls[3] = {0x353f201d, 0x3d01408d, 0x50};
    ULONG w = 0;
    s.Write(cls, sizeof cls, &w);
    s.EndChunk();
    s.BeginChunk(standin::kObjectDataChunk);
    ownChunks(s);
    s.EndChunk();
    // The block, written by a helper of the current form.
    VNProp* donor = static_cast<VNProp*>(GetVNPropDesc()->Create(FALSE));
    // These values are chosen to differ from what a conversion leaves behind. Size 33 and box 1
    // survive only if no conversion ran, while "drawontop" must stay 1 in both cases.
    donor->paramBlock->SetValue(vnprop_drawontop, 0, 1);
    donor->paramBlock->SetValue(vnprop_size, 0, 33.0f);
    donor->paramBlock->SetValue(vnprop_box, 0, 1);
    s.BeginChunk(standin::kRefChunk);
    s.BeginChunk(standin::kRefHeaderChunk);
    // The header payload is six bytes, a 32-bit and then a 16-bit integer. They are written one by
    // one because a struct of both could carry padding into the stream.
    std::int32_t index = 0;
    std::int16_t block = 0;
    s.Write(&index, 4, &w);
    s.Write(&block, 2, &w);
    s.EndChunk();
    s.BeginChunk(standin::kBlockDataChunk);
    donor->paramBlock->Save(&s);
    s.EndChunk();
    s.EndChunk();
    s.EndChunk();
    // The donor can go once its block has been saved, since the stream holds the written bytes and
    // not the block.
    donor->DeleteThis();
    return s.Bytes();
}

struct Loaded {
    VNProp* prop = nullptr;
    // Number of callbacks the load registered, taken before they run. It is 1 when a conversion is
    // scheduled and 0 when the marker was found.
    int pendingBeforeFinish = 0;
};

// The caller owns the returned helper and must call DeleteThis on it. `prop` is null when the load
// failed, and in that case no callbacks are run.
Loaded LoadAndFinish(const Bytes& bytes) {
    standin::MemoryLoad load(bytes);
    Loaded out;
    out.prop = static_cast<VNProp*>(standin::LoadObject(&load, GetVNPropDesc()));
    // This must come before FinishLoad, which runs the callbacks and would hide whether one had
    // been registered.
    out.pendingBeforeFinish = load.PendingCallbacks();
    if (out.prop != nullptr)
        load.FinishLoad();
    return out;
}

TEST_F(PropTest, SaveWritesOnlyTheEmptyMarkerChunk) {
    VNProp* p = NewProp();
    // Neither value may show up in the helper's own chunks: the size belongs to the parameter
    // block, which is stored separately, and `legacySize` is only ever read from old files.
    p->paramBlock->SetValue(vnprop_size, 0, 77.0f);
    p->legacySize = 2.0f;
    standin::MemorySave s;
    EXPECT_EQ(p->Save(&s), IO_OK);
    EXPECT_EQ(s.OpenDepth(), 0);
    // Low byte first: the two-byte id 0x0120, then a four-byte payload length of 0.
    EXPECT_EQ(s.Bytes(), (Bytes{0x20, 0x01, 0x00, 0x00, 0x00, 0x00}));
    p->DeleteThis();
}

TEST_F(PropTest, SavedSceneLoadsUnconvertedWithEveryParameter) {
    VNProp* p = NewProp();
    IParamBlock2* pb = p->paramBlock;
    pb->SetValue(vnprop_size, 0, 7.0f);
    pb->SetValue(vnprop_cross, 0, 0);
    pb->SetValue(vnprop_axistripod, 0, 1);
    pb->SetValue(vnprop_drawontop, 0, 1);
    AnimateOn();
    pb->SetValue(vnprop_size, 50, 9.0f); // an animated size survives too
    AnimateOff();
    standin::MemorySave s;
    ASSERT_EQ(standin::SaveObject(&s, p), IO_OK);

    Loaded l = LoadAndFinish(s.Bytes());
    ASSERT_NE(l.prop, nullptr);
    // Save wrote the marker, so loading must not schedule a conversion. One would have set
    // "centermarker" and "constantscreensize" to 1, which the checks below expect to be 0.
    EXPECT_EQ(l.pendingBeforeFinish, 0);
    IParamBlock2* lb = l.prop->paramBlock;
    ASSERT_NE(lb, nullptr);
    // A single set at time 50 in animate mode gives two keys, because the earlier constant 7 is
    // kept as the value at time 0.
    EXPECT_EQ(lb->KeyCount(vnprop_size), 2);
    EXPECT_EQ(lb->GetFloat(vnprop_size, 0), 7.0f);
    EXPECT_EQ(lb->GetFloat(vnprop_size, 50), 9.0f);
    EXPECT_EQ(lb->GetInt(vnprop_centermarker), 0);
    EXPECT_EQ(lb->GetInt(vnprop_axistripod), 1);
    EXPECT_EQ(lb->GetInt(vnprop_cross), 0);
    EXPECT_EQ(lb->GetInt(vnprop_box), 0);
    EXPECT_EQ(lb->GetInt(vnprop_constantscreensize), 0);
    EXPECT_EQ(lb->GetInt(vnprop_drawontop), 1);
    // The loaded block replaced the default one and belongs to the helper alone.
    ASSERT_EQ(lb->NumDependents(), 1);
    EXPECT_EQ(lb->GetDependent(0), l.prop);
    l.prop->DeleteThis();
    p->DeleteThis();
}

// One stored form and its expected outcome. An empty optional means that chunk is not written.
// `wantSize` and `wantTripod` are read only when `converts` is true, so the marker rows leave them
// at 0.
struct LegacyCase {
    const char* name;
    std::optional<std::int32_t> tripod; // chunk 0x100
    std::optional<float> size;          // chunk 0x110
    int markerAt; // where chunk 0x120 goes: -1 none, 0 first, 1 middle, 2 last
    bool unknownChunk;
    bool converts;
    float wantSize;
    int wantTripod;
};

class LegacyLoad : public PropTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyLoad, ConvertsOnlyWithoutTheMarker) {
    const LegacyCase& c = GetParam();
    Bytes bytes = StoredHelper([&](ISave& s) {
        // Gives the marker a valid address to pass. Its value is never stored, because the length
        // is 0.
        std::uint8_t none = 0;
        if (c.markerAt == 0)
            WriteChunk(s, 0x120, &none, 0);
        if (c.unknownChunk) {
            std::uint32_t junk = 0xdeadbeef;
            WriteChunk(s, 0x777, &junk, 4);
        }
        if (c.tripod)
            WriteChunk(s, 0x100, &*c.tripod, 4);
        // The size chunk still follows here, so the loader has to read on after the marker:
        // `legacySize` is expected to be 5 in the MarkerBetween row.
        if (c.markerAt == 1)
            WriteChunk(s, 0x120, &none, 0);
        if (c.size)
            WriteChunk(s, 0x110, &*c.size, 4);
        if (c.markerAt == 2)
            WriteChunk(s, 0x120, &none, 0);
    });
    Loaded l = LoadAndFinish(bytes);
    ASSERT_NE(l.prop, nullptr);
    EXPECT_EQ(l.pendingBeforeFinish, c.converts ? 1 : 0);
    IParamBlock2* pb = l.prop->paramBlock;
    // The legacy fields hold what was read either way.
    EXPECT_EQ(l.prop->legacySize, c.size.value_or(10.0f));
    EXPECT_EQ(l.prop->legacyTripodFlag, c.tripod.value_or(1));
    if (c.converts) {
        // The stored block says 33, so this shows that the legacy size replaced it: 5 for
        // BothLegacyChunks, and the initial 10 for NoChunksAtAll.
        EXPECT_EQ(pb->GetFloat(vnprop_size), c.wantSize);
        EXPECT_EQ(pb->GetInt(vnprop_centermarker), 1);
        EXPECT_EQ(pb->GetInt(vnprop_axistripod), c.wantTripod);
        EXPECT_EQ(pb->GetInt(vnprop_cross), 0);
        EXPECT_EQ(pb->GetInt(vnprop_box), 0);
        EXPECT_EQ(pb->GetInt(vnprop_constantscreensize), 1);
    } else {
        // Without a conversion the donor's block comes through whole: size 33 and box 1 as set in
        // StoredHelper, and cross 1 because the donor left it at its default.
        EXPECT_EQ(pb->GetFloat(vnprop_size), 33.0f);
        EXPECT_EQ(pb->GetInt(vnprop_centermarker), 0);
        EXPECT_EQ(pb->GetInt(vnprop_axistripod), 0);
        EXPECT_EQ(pb->GetInt(vnprop_cross), 1);
        EXPECT_EQ(pb->GetInt(vnprop_box), 1);
        EXPECT_EQ(pb->GetInt(vnprop_constantscreensize), 0);
    }
    // "drawontop" is never touched by the conversion.
    EXPECT_EQ(pb->GetInt(vnprop_drawontop), 1);
    // Ids 0 to 6 are checked because a converted value must be a constant, never a key.
    for (int id = 0; id < 7; ++id)
        EXPECT_EQ(pb->KeyCount(static_cast<ParamID>(id)), 0);
    l.prop->DeleteThis();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LegacyLoad,
    ::testing::Values(
        LegacyCase{"BothLegacyChunks", 0, 5.0f, -1, false, true, 5.0f, 0},
        LegacyCase{"NoChunksAtAll", std::nullopt, std::nullopt, -1, false, true, 10.0f, 1},
        LegacyCase{"OnlySize", std::nullopt, 2.5f, -1, false, true, 2.5f, 1},
        LegacyCase{"UnknownChunkSkipped", 1, 8.0f, -1, true, true, 8.0f, 1},
        LegacyCase{"MarkerFirst", 0, 5.0f, 0, false, false, 0.0f, 0},
        LegacyCase{"MarkerBetween", 0, 5.0f, 1, true, false, 0.0f, 0},
        LegacyCase{"MarkerLast", 0, 5.0f, 2, false, false, 0.0f, 0},
        LegacyCase{"MarkerAlone", std::nullopt, std::nullopt, 0, false, false, 0.0f, 0}),
    [](const ::testing::TestParamInfo<LegacyCase>& i) { return std::string(i.param.name); });

TEST_F(PropTest, ConvertedSceneSavedAgainIsNotConvertedAgain) {
    Bytes legacy = StoredHelper([](ISave& s) {
        float size = 5.0f;
        WriteChunk(s, 0x110, &size, 4);
    });
    Loaded first = LoadAndFinish(legacy);
    ASSERT_NE(first.prop, nullptr);
    EXPECT_EQ(first.pendingBeforeFinish, 1);
    // The artist changes the converted helper, then the scene is saved.
    first.prop->paramBlock->SetValue(vnprop_size, 0, 12.0f);
    first.prop->paramBlock->SetValue(vnprop_centermarker, 0, 0);
    standin::MemorySave s;
    ASSERT_EQ(standin::SaveObject(&s, first.prop), IO_OK);

    Loaded second = LoadAndFinish(s.Bytes());
    ASSERT_NE(second.prop, nullptr);
    EXPECT_EQ(second.pendingBeforeFinish, 0);
    // The second file has the marker and no 0x110 chunk. A repeated conversion would therefore
    // give size 10 and centermarker 1 in place of the edited 12 and 0.
    EXPECT_EQ(second.prop->paramBlock->GetFloat(vnprop_size), 12.0f);
    EXPECT_EQ(second.prop->paramBlock->GetInt(vnprop_centermarker), 0);
    first.prop->DeleteThis();
    second.prop->DeleteThis();
}

TEST_F(PropTest, ConversionSetsConstantsEvenInAnimateModeAndKeepsTheMode) {
    // No own chunks at all, so there is no marker and the conversion runs with the fields' initial
    // values.
    Bytes legacy = StoredHelper([](ISave&) {});
    // Animate mode goes on before the load so that the callback runs under it. A plain SetValue
    // there could create keys, which the loop below rules out.
    AnimateOn();
    standin::MemoryLoad load(legacy);
    auto* p = static_cast<VNProp*>(standin::LoadObject(&load, GetVNPropDesc()));
    ASSERT_NE(p, nullptr);
    load.FinishLoad();
    EXPECT_TRUE(Animating());
    // The conversion may suspend animate mode while it sets values, but each suspend must be
    // matched by a resume, or the host would stay unable to animate.
    EXPECT_EQ(standin::AnimateSuspendDepth(), 0);
    for (int id = 0; id < 7; ++id)
        EXPECT_EQ(p->paramBlock->KeyCount(static_cast<ParamID>(id)), 0) << id;
    EXPECT_EQ(p->paramBlock->GetFloat(vnprop_size, 100), 10.0f);
    // Callbacks run once: a second finish has nothing left to do.
    p->paramBlock->SetValue(vnprop_size, 0, 1.0f);
    AnimateOff();
    // The size was just changed to 1, so a callback that ran again would be seen putting 10 back.
    load.FinishLoad();
    EXPECT_EQ(p->paramBlock->GetFloat(vnprop_size, 0), 1.0f);
    p->DeleteThis();
}

TEST_F(PropTest, LoadStopsAtAChunkThatCannotBeClosed) {
    // Chunk 0x110 claims 100 bytes of a stream that ends after 4.
    Bytes bytes = {0x10, 0x01, 100, 0, 0, 0, 0x00, 0x00, 0xa0, 0x40};
    VNProp* p = NewProp();
    standin::MemoryLoad load(bytes);
    EXPECT_EQ(p->Load(&load), IO_ERROR);
    // A failed load must not leave a conversion behind that would later run on a half-read helper.
    // The payload is a complete 5.0f, so the length in the header is the only thing wrong.
    EXPECT_EQ(load.PendingCallbacks(), 0);
    p->DeleteThis();
}

TEST_F(PropTest, ShortLegacyPayloadLeavesTheFieldAlone) {
    // A two-byte size chunk: the four-byte read gets nothing, not half a float.
    Bytes bytes = {0x10, 0x01, 2, 0, 0, 0, 0xff, 0xff};
    VNProp* p = NewProp();
    standin::MemoryLoad load(bytes);
    EXPECT_EQ(p->Load(&load), IO_OK);
    EXPECT_EQ(p->legacySize, 10.0f);
    // The chunk was closed normally and no marker was seen, so the conversion is still scheduled
    // and uses the untouched size of 10.
    EXPECT_EQ(load.PendingCallbacks(), 1);
    load.FinishLoad();
    EXPECT_EQ(p->paramBlock->GetFloat(vnprop_size), 10.0f);
    p->DeleteThis();
}

TEST_F(PropTest, LoadingAnotherClassFailsWithoutLeaks) {
    standin::MemorySave s;
    s.BeginChunk(standin::kObjectChunk);
    s.BeginChunk(standin::kClassChunk);
    std::uint32_t cls[3] = {1, 2, 0x50};
    ULONG w = 0;
    s.Write(cls, sizeof cls, &w);
    s.EndChunk();
    s.EndChunk();
    standin::MemoryLoad load(s.Bytes());
    // Starts as IO_OK so that the IO_ERROR below can only have been stored by LoadObject.
    IOResult res = IO_OK;
    EXPECT_EQ(standin::LoadObject(&load, GetVNPropDesc(), &res), nullptr);
    EXPECT_EQ(res, IO_ERROR);
}

} // namespace
