// The stand-in host pieces the helper stands on: chunk streams, references
// and notifications, remapped cloning, animate switches, parameter values.
#include "PropFixture.h"

using proptest::PropTest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pins down how the simulated host behaves, using small classes and literal expected values.
// Streams written by MemorySave are read back through MemoryLoad. The reference tests build graphs
// of Holder makers and Leaf targets, then watch the deletion counter and the recorded messages.
// Animate mode is shared state that decides whether SetValue adds a key or shifts the whole value,
// so tests that switch it on leave it off again.
TEST(ChunkStream, NestedChunksCarryTheContainerBit) {
    standin::MemorySave s;
    s.BeginChunk(0x0102);
    s.BeginChunk(0x0304);
    std::uint8_t b = 0xAB;
    ULONG n = 0;
    s.Write(&b, 1, &n);
    s.EndChunk();
    s.EndChunk();
    // A header is a two-byte id and a four-byte length, low byte first, and the length leaves the
    // header out. The inner chunk holds 1 byte, the outer 2 + 4 + 1 = 7, with the top bit of its
    // length set because it contains a chunk.
    EXPECT_EQ(s.Bytes(), (Bytes{0x02, 0x01, 7, 0, 0, 0x80, 0x04, 0x03, 1, 0, 0, 0, 0xAB}));

    standin::MemoryLoad l(s.Bytes());
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    EXPECT_EQ(l.CurChunkID(), 0x0102);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    EXPECT_EQ(l.CurChunkID(), 0x0304);
    std::uint16_t two = 0;
    EXPECT_EQ(l.Read(&two, 2, &n), IO_ERROR); // all or nothing
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(two, 0);
    EXPECT_EQ(l.CloseChunk(), IO_OK);
    EXPECT_EQ(l.OpenChunk(), IO_END);
    EXPECT_EQ(l.CloseChunk(), IO_OK);
    EXPECT_EQ(l.OpenChunk(), IO_END);
}

TEST(ChunkStream, CloseSkipsWhatWasNotRead) {
    standin::MemorySave s;
    std::uint32_t v[2] = {1, 2};
    s.BeginChunk(1);
    ULONG n = 0;
    s.Write(v, 8, &n);
    s.EndChunk();
    s.BeginChunk(2);
    s.EndChunk();
    standin::MemoryLoad l(s.Bytes());
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    std::uint32_t first = 0;
    EXPECT_EQ(l.Read(&first, 4, &n), IO_OK);
    EXPECT_EQ(first, 1u);
    // Four of the eight bytes are still unread; closing has to step over them so that the next
    // open starts at the header of chunk 2.
    EXPECT_EQ(l.CloseChunk(), IO_OK);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    EXPECT_EQ(l.CurChunkID(), 2);
}

TEST(ChunkStream, DamagedHeaderIsAnError) {
    // Two id bytes and one of four length bytes: a header cut short must not pass for the normal
    // IO_END.
    standin::MemoryLoad l(Bytes{0x01, 0x00, 0x05});
    EXPECT_EQ(l.OpenChunk(), IO_ERROR);
}

// A maker with two references and a record of what it was told.
class Holder : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return sclass; }
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override { return refs[i]; }
    void SetReference(int i, RefTargetHandle t) override { refs[i] = t; }
    RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage msg) override {
        told.push_back(msg);
        return answer;
    }
    RefTargetHandle Clone(RemapDir& remap) override {
        auto* h = new Holder;
        // CloneRef gives both slots the same copy when they share a target, and ReplaceReference
        // registers the new holder with it.
        for (int i = 0; i < 2; ++i)
            h->ReplaceReference(i, remap.CloneRef(refs[i]));
        return h;
    }
    // References must go while this is still a Holder: in the base destructor the virtual
    // GetReference and SetReference would no longer reach refs.
    ~Holder() override { DeleteAllRefsFromMe(); }
    RefTargetHandle refs[2] = {nullptr, nullptr};
    std::vector<RefMessage> told;
    RefResult answer = REF_SUCCEED;
    SClass_ID sclass = 0x10;
};

// A target that counts its deletions.
class Leaf : public ReferenceTarget {
public:
    // The counter is borrowed and must outlive the leaf, so the tests declare it ahead of the
    // holders whose destructors may delete leaves.
    explicit Leaf(int* deleted) : deleted_(deleted) {}
    ~Leaf() override { ++*deleted_; }
    SClass_ID SuperClassID() override { return 0x20; }
    RefTargetHandle Clone(RemapDir&) override { return new Leaf(deleted_); }

private:
    int* deleted_;
};

TEST(References, ReplacingDeletesOnlyTargetsNobodyHolds) {
    int deleted = 0;
    Holder a, b;
    auto* shared = new Leaf(&deleted);
    a.ReplaceReference(0, shared);
    b.ReplaceReference(0, shared);
    EXPECT_EQ(shared->NumDependents(), 2);
    a.ReplaceReference(0, nullptr);
    EXPECT_EQ(deleted, 0);
    b.ReplaceReference(0, new Leaf(&deleted));
    EXPECT_EQ(deleted, 1); // the shared leaf, once nobody held it
    EXPECT_EQ(a.ReplaceReference(5, nullptr), REF_FAIL);
}

TEST(References, DeletedTargetClearsItsMakersReferences) {
    int deleted = 0;
    Holder a;
    auto* leaf = new Leaf(&deleted);
    a.ReplaceReference(1, leaf);
    delete leaf;
    EXPECT_EQ(a.refs[1], nullptr);
}

TEST(References, NotificationsFilterPropagateAndStop) {
    int deleted = 0;
    auto* leaf = new Leaf(&deleted);
    Holder near, far, other;
    near.ReplaceReference(0, leaf);
    other.ReplaceReference(0, leaf);
    other.sclass = 0x30;
    far.ReplaceReference(0, &near);
    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, 0x10);
    EXPECT_EQ(near.told, std::vector<RefMessage>{REFMSG_CHANGE});
    EXPECT_EQ(far.told, std::vector<RefMessage>{REFMSG_CHANGE}); // propagated
    EXPECT_TRUE(other.told.empty());                             // other superclass
    near.answer = REF_STOP;
    EXPECT_EQ(leaf->NotifyDependents(FOREVER, PART_ALL, 0x99), REF_STOP);
    EXPECT_EQ(far.told.size(), 1u);
    // near lives on the stack, so it must not be deleted when far, its last holder, lets go. FALSE
    // turns that deletion off, and far's destructor then finds no reference to follow.
    far.ReplaceReference(0, nullptr, FALSE);
}

TEST(References, RemapDirClonesASharedTargetOnce) {
    int deleted = 0;
    Holder src;
    auto* leaf = new Leaf(&deleted);
    src.ReplaceReference(0, leaf);
    src.ReplaceReference(1, leaf);
    RemapDir remap;
    auto* copy = static_cast<Holder*>(src.Clone(remap));
    EXPECT_NE(copy->refs[0], leaf);
    EXPECT_EQ(copy->refs[0], copy->refs[1]);
    delete copy;
    // Both slots held the one cloned leaf, which dies once; the source's leaf is still held by
    // src.
    EXPECT_EQ(deleted, 1);
}

TEST(Animate, SuspensionRestoresTheModeItFound) {
    standin::ResetAnimate();
    AnimateOn();
    SuspendAnimate();
    EXPECT_FALSE(Animating());
    AnimateOff();
    SuspendAnimate();
    ResumeAnimate();
    // The inner resume brought back the off mode it had found; this outer one brings back the on
    // mode from before the first suspension, despite the AnimateOff in between.
    ResumeAnimate();
    EXPECT_TRUE(Animating());
    ResumeAnimate(); // unbalanced: nothing happens
    EXPECT_TRUE(Animating());
    standin::ResetAnimate();
}

TEST_F(PropTest, ParameterValuesStepInterpolateAndRefuseTheWrongType) {
    VNProp* p = NewProp();
    IParamBlock2* pb = p->paramBlock;
    AnimateOn();
    pb->SetValue(static_cast<ParamID>(vnprop_cross), 20, 0);
    pb->SetValue(static_cast<ParamID>(vnprop_size), 100, 120.0f);
    AnimateOff();
    Interval iv = FOREVER;
    int on = -1;
    pb->GetValue(static_cast<ParamID>(vnprop_cross), 19, on, iv);
    EXPECT_EQ(on, 1);
    // A switch steps instead of blending: the default 1 lasts up to 19, and the 0 keyed at 20
    // takes over there.
    EXPECT_EQ(iv, Interval(0, 19));
    EXPECT_EQ(pb->GetFloat(static_cast<ParamID>(vnprop_size), 25), 45.0f);
    // Outside animate mode a keyed value moves as a whole.
    pb->SetValue(static_cast<ParamID>(vnprop_size), 0, 30.0f);
    // The value at 0 went from 20 to 30, and the key at 100 takes the same shift: 120 + 10 = 130.
    EXPECT_EQ(pb->GetFloat(static_cast<ParamID>(vnprop_size), 100), 130.0f);
    float f = 0.0f;
    EXPECT_FALSE(pb->GetValue(static_cast<ParamID>(vnprop_cross), 0, f, iv));
    EXPECT_FALSE(pb->SetValue(static_cast<ParamID>(vnprop_size), 0, 1));
    EXPECT_FALSE(pb->SetValue(static_cast<ParamID>(42), 0, 1));
    EXPECT_EQ(pb->LastNotifyParamID(), vnprop_size);
    p->DeleteThis();
}

} // namespace
