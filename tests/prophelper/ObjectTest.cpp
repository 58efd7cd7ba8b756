// The helper object: identity, parameters and their defaults, references and
// sub-animatables, the rollup and cloning.
#include <cstring>
#include <string>

#include "PropFixture.h"

using proptest::PropTest;
using proptest::TestNode;

namespace {

// Drives the helper through its descriptor, its parameter block and its rollup, and compares the
// answers with literal expected values. A helper holds the block as reference 0, so a parameter
// change comes back to it as a notification, which the helper being edited turns into a refresh of
// the open rollup. The rollup hangs on the shared descriptor and editObject is static, so tests
// that open a rollup close it before they end. Tests that make a helper free it with DeleteThis.
TEST_F(PropTest, IdentityOfObjectAndDescriptor) {
    ClassDesc2* cd = GetVNPropDesc();
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->IsPublic(), 1);
    EXPECT_EQ(cd->ClassID(), Class_ID(0x353f201d, 0x3d01408d));
    EXPECT_EQ(cd->SuperClassID(), 0x50u);
    EXPECT_STREQ(cd->ClassName(), "Prop Point");
    EXPECT_STREQ(cd->Category(), "VN Helpers");
    EXPECT_STREQ(cd->InternalName(), "VNProp");
    EXPECT_EQ(cd->HInstance(), GetModuleInstance());

    // The host's "being created" flag, set by every construction: also for an
    // object made for loading.
    EXPECT_EQ(A_OBJ_CREATING, 0x20u);
    for (BOOL loading : {FALSE, TRUE}) {
        SCOPED_TRACE(loading);
        VNProp* p = static_cast<VNProp*>(cd->Create(loading));
        EXPECT_EQ(p->TestAFlag(A_OBJ_CREATING), 1);
        EXPECT_EQ(p->ClassID(), VNPROP_CLASS_ID);
        EXPECT_EQ(p->SuperClassID(), 0x50u);
        TSTR s;
        p->GetClassName(s);
        EXPECT_STREQ(s.data(), "Prop Point");
        // The string still holds the class name here, so the next check also shows that
        // InitNodeName replaces the text and does not append to it.
        p->InitNodeName(s);
        EXPECT_STREQ(s.data(), "VNProp");
        EXPECT_STREQ(p->GetObjectName(), "VNProp");
        EXPECT_EQ(p->UsesWireColor(), 1);
        EXPECT_EQ(p->DoOwnSelectHilite(), 1);
        EXPECT_EQ(p->Eval(0).obj, p);
        p->DeleteThis();
    }
}

TEST_F(PropTest, NeverConvertsAndReportsAnAssertionWhenAskedTo) {
    VNProp* p = NewProp();
    EXPECT_EQ(p->CanConvertToType(triObjectClassID), 0);
    EXPECT_EQ(p->CanConvertToType(Class_ID(0, 0)), 0);
    // Checked before the conversion: merely asking whether one is possible must log nothing, so
    // the single entry found below comes from ConvertToType.
    EXPECT_TRUE(standin::Log().asserts.empty());
    EXPECT_EQ(p->ConvertToType(0, triObjectClassID), nullptr);
    // A fatal check, because the lines after it index the first entry.
    ASSERT_EQ(standin::Log().asserts.size(), 1u);
    EXPECT_EQ(standin::Log().asserts[0].file, "VNProp");
    EXPECT_EQ(standin::Log().asserts[0].line, 59);
    p->DeleteThis();
}

TEST_F(PropTest, NewHelperHasTheDefaults) {
    VNProp* p = NewProp();
    ASSERT_NE(p->paramBlock, nullptr);
    IParamBlock2* pb = p->paramBlock;
    EXPECT_EQ(pb->NumParams(), 7);
    EXPECT_EQ(pb->GetFloat(vnprop_size, 0), 20.0f);
    EXPECT_EQ(pb->GetInt(vnprop_cross, 0), 1);
    for (int id : {vnprop_centermarker, vnprop_axistripod, vnprop_box, vnprop_constantscreensize,
                   vnprop_drawontop})
        EXPECT_EQ(pb->GetInt(static_cast<ParamID>(id), 0), 0) << id;
    // The legacy fields have defaults of their own, apart from the block: legacySize starts at 10
    // while the block's size starts at 20.
    EXPECT_EQ(p->legacyTripodFlag, 1);
    EXPECT_EQ(p->legacySize, 10.0f);
    EXPECT_EQ(p->snapSuspended, 0);
    EXPECT_EQ(p->TestAFlag(A_OBJ_CREATING), 1);
    // The block is the helper's reference 0, and the helper its dependent.
    ASSERT_EQ(pb->NumDependents(), 1);
    EXPECT_EQ(pb->GetDependent(0), p);
    p->DeleteThis();
}

struct ParamRow {
    ParamID id;
    const char* name;
    ParamType2 type;
    // Resource id of the display name; the test loads the string by this id and compares it with
    // nameText.
    StringResID nameString;
    const char* nameText;
    // For the size these are the edit box and its spinner. A switch has a single check box, and
    // its ctrl1 of 0 is not compared.
    int ctrl0, ctrl1;
};

TEST_F(PropTest, ParameterBlockDescriptorTable) {
    ParamBlockDesc2* d = GetVNPropParamBlockDesc();
    EXPECT_EQ(d->ID, 0);
    EXPECT_STREQ(d->int_name, "PointObjectParameters");
    EXPECT_EQ(d->local_name, 0);
    EXPECT_EQ(d->cd, GetVNPropDesc());
    EXPECT_EQ(d->flags, 6);
    EXPECT_EQ(d->ref_no, 0);
    EXPECT_EQ(d->dlg_template, 118);
    EXPECT_EQ(d->title, 18);
    EXPECT_EQ(d->flag_mask, 0);
    EXPECT_EQ(d->rollup_flags, 0);
    EXPECT_EQ(d->dlg_proc, nullptr);
    // Looking the block up by id must give the very same descriptor object, not an equal one.
    EXPECT_EQ(GetVNPropDesc()->GetParamBlockDescByID(0), d);

    // The string ids run from 19 to 24 and then jump to 26, so a name id cannot be worked out from
    // the parameter id.
    const ParamRow rows[] = {
        {0, "size", TYPE_FLOAT, 19, "Size", 1059, 1060},
        {1, "centermarker", TYPE_BOOL, 20, "Center Marker", 1062, 0},
        {2, "axistripod", TYPE_BOOL, 21, "Axis Tripod", 1061, 0},
        {3, "cross", TYPE_BOOL, 22, "Cross", 1063, 0},
        {4, "box", TYPE_BOOL, 23, "Box", 1064, 0},
        {5, "constantscreensize", TYPE_BOOL, 24, "Constant Screen Size", 1065, 0},
        {6, "drawontop", TYPE_BOOL, 26, "Draw On Top", 1066, 0},
    };
    ASSERT_EQ(d->Count(), 7);
    for (const ParamRow& row : rows) {
        const ParamDef* def = d->GetParamDef(row.id);
        // Stops the test on a missing parameter, since def is dereferenced from here on.
        ASSERT_NE(def, nullptr) << row.name;
        EXPECT_STREQ(def->int_name, row.name);
        EXPECT_EQ(def->type, row.type) << row.name;
        EXPECT_EQ(def->flags, P_ANIMATABLE) << row.name;
        EXPECT_EQ(def->local_name, row.nameString) << row.name;
        EXPECT_STREQ(LoadResString(static_cast<UINT>(def->local_name)), row.nameText);
        EXPECT_EQ(def->ctrl_ids[0], row.ctrl0) << row.name;
        if (row.type == TYPE_FLOAT) {
            EXPECT_EQ(def->ctrl_type, TYPE_SPINNER);
            EXPECT_EQ(def->ctrl_ids[1], row.ctrl1);
            EXPECT_EQ(def->spin_type, EDITTYPE_UNIVERSE);
            EXPECT_EQ(def->spin_scale, SPIN_AUTOSCALE);
            EXPECT_TRUE(def->has_range);
            EXPECT_EQ(def->range_low, 0.0f);
            EXPECT_EQ(def->range_high, 1.0e30f);
            EXPECT_EQ(def->def_f, 20.0f);
            EXPECT_EQ(def->ms_def_f, 20.0f);
        } else {
            EXPECT_EQ(def->ctrl_type, TYPE_SINGLECHEKBOX) << row.name;
            // Cross, id 3, is the one switch that starts on; without it a new helper would have no
            // marker switched on.
            EXPECT_EQ(def->def_i, row.id == 3 ? 1 : 0) << row.name;
        }
    }
}

TEST_F(PropTest, EveryIndexAnswersTheOneBlock) {
    VNProp* p = NewProp();
    IParamBlock2* pb = p->paramBlock;
    EXPECT_EQ(p->NumSubs(), 1);
    EXPECT_EQ(p->NumRefs(), 1);
    EXPECT_EQ(p->NumParamBlocks(), 1);
    // These accessors ignore their index: negative and far too large values get the same block as
    // 0, so callers cannot use a null result to find the end and must go by the counts above.
    for (int i : {-1, 0, 1, 7, 1000}) {
        EXPECT_EQ(p->SubAnim(i), pb) << i;
        EXPECT_STREQ(p->SubAnimName(i).data(), "Parameters") << i;
        EXPECT_EQ(p->GetReference(i), pb) << i;
        EXPECT_EQ(p->GetParamBlock(i), pb) << i;
        EXPECT_EQ(p->GetParamBlockByID(static_cast<BlockID>(i)), pb) << i;
    }
    // The overload without an index returns the block as its IParamArray base, so the comparison
    // is made on that type.
    EXPECT_EQ(p->GetParamBlock(), static_cast<IParamArray*>(pb));
    p->DeleteThis();
}

TEST_F(PropTest, ParamBlockIndexBounds) {
    VNProp* p = NewProp();
    const struct {
        int id;
        // Unlike the block accessors, this lookup checks its range: ids 0 to 6 map to themselves,
        // and 7, the first one past the end, gives -1 just as a negative id does.
        int index;
    } cases[] = {{-1, -1}, {0, 0}, {3, 3}, {6, 6}, {7, -1}, {100, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(p->GetParamBlockIndex(c.id), c.index) << c.id;
    // Without a block every id is refused.
    p->ReplaceReference(0, nullptr);
    // Reference 0 and the paramBlock field are the same slot, so replacing the one with null
    // empties the other.
    EXPECT_EQ(p->paramBlock, nullptr);
    EXPECT_EQ(p->GetParamBlockIndex(3), -1);
    // With no parameters to vary, the object counts as valid for all time.
    EXPECT_EQ(p->ObjectValidity(0), FOREVER);
    p->DeleteThis();
}

TEST_F(PropTest, ObjectValidityNarrowsToAnimatedParameters) {
    VNProp* p = NewProp();
    EXPECT_EQ(p->ObjectValidity(50), FOREVER);
    AnimateOn();
    p->paramBlock->SetValue(vnprop_size, 10, 30.0f); // keys at 0 (20) and 10 (30)
    p->paramBlock->SetValue(vnprop_box, 40, 1);      // keys at 0 (0) and 40 (1)
    AnimateOff();
    // Halfway between the two size keys: 20 + (30 - 20) * 5 / 10 = 25.
    EXPECT_EQ(p->paramBlock->GetFloat(vnprop_size, 5), 25.0f);
    // Between the size keys the size changes at every time.
    EXPECT_EQ(p->ObjectValidity(5), Interval(5, 5));
    // After the last size key, the box switch holds from 10 to 39.
    EXPECT_EQ(p->ObjectValidity(20), Interval(10, 39));
    // The result is the overlap of the parameters' own intervals. At 60 the size has been constant
    // since 10 and the box since 40, so the later start, 40, wins and no end is left.
    EXPECT_EQ(p->ObjectValidity(60), Interval(40, TIME_PosInfinity));
    p->DeleteThis();
}

class RollupTest : public PropTest {
protected:
    // Fetched anew from the descriptor on each call, and null while no rollup is open. Don't keep
    // the pointer across EndEditParams.
    IParamMap2* Map() { return GetVNPropParamBlockDesc()->GetParamMap(); }
};

TEST_F(RollupTest, OpensBoundToDialog118AndClosesAgain) {
    VNProp* p = NewProp();
    EXPECT_EQ(VNProp::editObject, nullptr);
    EXPECT_EQ(Map(), nullptr);
    p->BeginEditParams(&ip_, 0, nullptr);
    EXPECT_EQ(VNProp::editObject, p);
    ASSERT_NE(Map(), nullptr);
    EXPECT_EQ(Map()->GetParamBlock(), p->paramBlock);
    EXPECT_EQ(Map()->Title(), "Parameters");
    EXPECT_EQ(Map()->DialogTemplate(), 118);
    EXPECT_EQ(Map()->HasDialog(), 1);
    // The message after the check is evaluated on failure alone, when the list has an entry, so
    // front() is not called on an empty list.
    EXPECT_TRUE(Map()->BindingErrors().empty()) << Map()->BindingErrors().front();
    // Two controls for the size, edit box and spinner, plus one check box for each of the six
    // switches: 2 + 6 = 8.
    EXPECT_EQ(Map()->Controls().size(), 8u);
    ASSERT_NE(Map()->GetControl(IDC_CROSS), nullptr);
    EXPECT_EQ(Map()->GetControl(IDC_CROSS)->checked, 1);
    EXPECT_EQ(Map()->GetControl(IDC_SIZE_SPIN)->value, 20.0f);
    EXPECT_EQ(Map()->GetControl(IDC_SIZE_EDIT)->text, "20");

    p->EndEditParams(&ip_, END_EDIT_REMOVEUI, nullptr);
    EXPECT_EQ(VNProp::editObject, nullptr);
    EXPECT_EQ(Map(), nullptr);
    // Construction set this flag; ending the edit session is what clears it.
    EXPECT_EQ(p->TestAFlag(A_OBJ_CREATING), 0);
    p->DeleteThis();
}

TEST_F(RollupTest, RefreshesOnlyTheChangedControlAndOnlyWhileOpen) {
    VNProp* edited = NewProp();
    VNProp* other = NewProp();
    edited->BeginEditParams(&ip_, 0, nullptr);
    // Counts are taken once the rollup is open, so the checks measure the increase and don't
    // depend on refreshes made while opening.
    const int boxBefore = Map()->GetControl(IDC_BOX)->refreshes;
    const int crossBefore = Map()->GetControl(IDC_CROSS)->refreshes;

    edited->paramBlock->SetValue(vnprop_box, 0, 1);
    EXPECT_EQ(Map()->GetControl(IDC_BOX)->refreshes, boxBefore + 1);
    EXPECT_EQ(Map()->GetControl(IDC_BOX)->checked, 1);
    EXPECT_EQ(Map()->GetControl(IDC_CROSS)->refreshes, crossBefore);

    // Another helper's change does not touch the open rollup.
    other->paramBlock->SetValue(vnprop_box, 0, 0);
    EXPECT_EQ(Map()->GetControl(IDC_BOX)->refreshes, boxBefore + 1);
    // The other helper's box was set to 0, so a check box still at 1 shows that the rollup kept to
    // the edited block.
    EXPECT_EQ(Map()->GetControl(IDC_BOX)->checked, 1);

    // The notification is answered with success whoever sends it.
    PartID part = PART_ALL;
    EXPECT_EQ(other->NotifyRefChanged(FOREVER, other->paramBlock, part, REFMSG_CHANGE),
              REF_SUCCEED);
    EXPECT_EQ(other->NotifyRefChanged(FOREVER, other->paramBlock, part, 0x1234), REF_SUCCEED);

    edited->EndEditParams(&ip_, END_EDIT_REMOVEUI, nullptr);
    // Closed: changes go on without a rollup to refresh.
    edited->paramBlock->SetValue(vnprop_box, 0, 0);
    EXPECT_EQ(edited->paramBlock->GetInt(vnprop_box, 0), 0);
    EXPECT_EQ(Map(), nullptr);
    edited->DeleteThis();
    other->DeleteThis();
}

// Which notifications refresh the open rollup: only the host's change
// message (0x50), and only from the helper being edited.
struct NotifyCase {
    // Becomes the suffix of the generated test name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    bool fromEdited; // sent to the helper whose rollup is open, or to another
    RefMessage message;
    int refreshes; // of the control of the parameter changed last
};

// Joins the rollup fixture with a NotifyCase, so every row gets a fresh fixture.
class RollupNotify : public RollupTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(RollupNotify, OnlyTheEditedHelpersChangeMessageRefreshes) {
    const NotifyCase& c = GetParam();
    VNProp* edited = NewProp();
    VNProp* other = NewProp();
    edited->BeginEditParams(&ip_, 0, nullptr);
    // Both blocks report the box switch as the parameter changed last.
    edited->paramBlock->SetValue(vnprop_box, 0, 1);
    other->paramBlock->SetValue(vnprop_box, 0, 1);
    // Sums the refreshes over all controls of the open rollup. It goes through Map(), so it may be
    // called only between BeginEditParams and EndEditParams.
    auto total = [&] {
        int n = 0;
        for (const auto& control : Map()->Controls())
            n += control.refreshes;
        return n;
    };
    // Both baselines come after the SetValue calls above, which refresh the box control
    // themselves; the difference is then due to the direct call below.
    const int boxBefore = Map()->GetControl(IDC_BOX)->refreshes;
    const int totalBefore = total();

    VNProp* target = c.fromEdited ? edited : other;
    PartID part = PART_ALL;
    EXPECT_EQ(target->NotifyRefChanged(FOREVER, target->paramBlock, part, c.message), REF_SUCCEED);
    EXPECT_EQ(Map()->GetControl(IDC_BOX)->refreshes, boxBefore + c.refreshes);
    // The total must rise by exactly as much as the box count, which rules out a refresh of the
    // whole rollup.
    EXPECT_EQ(total(), totalBefore + c.refreshes); // no other control

    edited->EndEditParams(&ip_, END_EDIT_REMOVEUI, nullptr);
    edited->DeleteThis();
    other->DeleteThis();
}

// The first row alone expects a refresh. The others vary one thing at a time, the message or the
// receiver, and 0x51 checks that a neighbour of the change message is not taken for it.
INSTANTIATE_TEST_SUITE_P(
    Messages, RollupNotify,
    ::testing::Values(NotifyCase{"EditedChange", true, 0x50, 1},
                      NotifyCase{"EditedTargetDeleted", true, REFMSG_TARGET_DELETED, 0},
                      NotifyCase{"EditedNodeHandleQuery", true, REFMSG_GET_NODE_HANDLE, 0},
                      NotifyCase{"EditedNextMessage", true, 0x51, 0},
                      NotifyCase{"OtherChange", false, 0x50, 0},
                      NotifyCase{"OtherNodeHandleQuery", false, REFMSG_GET_NODE_HANDLE, 0}),
    [](const ::testing::TestParamInfo<NotifyCase>& i) { return std::string(i.param.name); });

TEST_F(RollupTest, UserEditsSetTheParameters) {
    VNProp* p = NewProp();
    // The checks below read the parameters at time 0, so the interface is set to the same time.
    ip_.time = 0;
    p->BeginEditParams(&ip_, 0, nullptr);
    Map()->ClickCheckBox(IDC_DRAWONTOP);
    EXPECT_EQ(p->paramBlock->GetInt(vnprop_drawontop, 0), 1);
    Map()->EnterText(IDC_SIZE_EDIT, "35.5");
    EXPECT_EQ(p->paramBlock->GetFloat(vnprop_size, 0), 35.5f);
    // Typed text has to reach the paired spinner as well as the parameter, or the two controls
    // would show different sizes.
    EXPECT_EQ(Map()->GetControl(IDC_SIZE_SPIN)->value, 35.5f);
    // The spinner keeps to the range: no negative size.
    Map()->SetSpinner(IDC_SIZE_SPIN, -4.0f);
    EXPECT_EQ(p->paramBlock->GetFloat(vnprop_size, 0), 0.0f);
    Map()->EnterText(IDC_SIZE_EDIT, "abc");
    EXPECT_EQ(p->paramBlock->GetFloat(vnprop_size, 0), 0.0f);
    // Text that is not a number is not left standing: the edit box goes back to showing the stored
    // size, 0 since the clamped spinner entry.
    EXPECT_EQ(Map()->GetControl(IDC_SIZE_EDIT)->text, "0");
    p->EndEditParams(&ip_, END_EDIT_REMOVEUI, nullptr);
    p->DeleteThis();
}

TEST_F(RollupTest, DeletingTheEditedHelperClearsTheEditPointer) {
    VNProp* p = NewProp();
    p->BeginEditParams(&ip_, 0, nullptr);
    p->EndEditParams(&ip_, END_EDIT_REMOVEUI, nullptr);
    p->BeginEditParams(&ip_, 0, nullptr);
    // Closing through the descriptor goes around the helper's own EndEditParams, so clearing
    // editObject is left to the deletion that follows.
    GetVNPropDesc()->EndEditParams(&ip_, p, END_EDIT_REMOVEUI, nullptr); // rollup gone
    p->DeleteThis();
    // editObject is static and outlives the helper; left as it was, it would point at freed
    // memory.
    EXPECT_EQ(VNProp::editObject, nullptr);
}

TEST_F(PropTest, CloneIsIndependentOfItsSource) {
    VNProp* src = NewProp();
    // Values away from the defaults of 1, 10 and 0, so that a field which was copied can be told
    // from one that was merely constructed.
    src->legacyTripodFlag = 0;
    src->legacySize = 3.5f;
    src->snapSuspended = 1;
    src->paramBlock->SetValue(vnprop_size, 0, 42.0f);
    src->paramBlock->SetValue(vnprop_box, 0, 1);

    RemapDir remap;
    auto* copy = static_cast<VNProp*>(src->Clone(remap));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->paramBlock, src->paramBlock);
    EXPECT_EQ(copy->legacyTripodFlag, 0);
    EXPECT_EQ(copy->legacySize, 3.5f);
    // The suspension belongs to the source and is not copied: 1 there, 0 in the clone.
    EXPECT_EQ(copy->snapSuspended, 0);
    EXPECT_EQ(copy->TestAFlag(A_OBJ_CREATING), 1);
    for (int id = 0; id < 7; ++id) {
        auto pid = static_cast<ParamID>(id);
        // The size is a float and the six others are switches, so they need different getters.
        if (id == vnprop_size) {
            EXPECT_EQ(copy->paramBlock->GetFloat(pid), 42.0f);
        } else {
            EXPECT_EQ(copy->paramBlock->GetInt(pid), src->paramBlock->GetInt(pid)) << id;
        }
    }
    ASSERT_EQ(copy->paramBlock->NumDependents(), 1);
    // The cloned block must answer to the copy alone; with the source as a dependent too, changes
    // to the copy would also notify the source.
    EXPECT_EQ(copy->paramBlock->GetDependent(0), copy);

    copy->paramBlock->SetValue(vnprop_size, 0, 1.0f);
    copy->paramBlock->SetValue(vnprop_cross, 0, 0);
    EXPECT_EQ(src->paramBlock->GetFloat(vnprop_size), 42.0f);
    EXPECT_EQ(src->paramBlock->GetInt(vnprop_cross), 1);

    // The source can go first.
    src->DeleteThis();
    // Deleting the source must leave the copy's block alive, with the box value cloned earlier
    // still in it.
    EXPECT_EQ(copy->paramBlock->GetInt(vnprop_box), 1);
    copy->DeleteThis();
}

} // namespace
