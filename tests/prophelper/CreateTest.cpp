// Placing a new helper with the mouse through its creation callback, as the
// host drives it: the node is made first, holds the helper, and takes the
// callback's matrix after every step.
#include "PropFixture.h"

using proptest::PropTest;
using proptest::TestNode;

namespace {

// A top view 200 units wide on 400 x 400 pixels: world (x, y) is on the
// screen at (200 + 2x, 200 - 2y).
class CreateTest : public PropTest {
protected:
    void SetUp() override {
        PropTest::SetUp();
        vpt_.getGW()->SetView(Matrix3(1), 200.0f, 400, 400);
        prop_ = NewProp();
        node_.SetObject(prop_);
        ip_.nodes = {&node_, &other_};
        // Another helper at world (30, 0, 0), screen (260, 200), to snap to.
        other_.SetObject(NewProp());
        other_.SetTM(TransMatrix(Point3(30.0f, 0.0f, 0.0f)));
        vpt_.SetSnap(true, 8);
        vpt_.SetSnapNodes({&node_, &other_});
        cb_ = prop_->GetCreateMouseCallBack();
    }
    // One mouse event; the host moves the node to the matrix afterwards.
    int Step(int msg, int point, IPoint2 m) {
        int r = cb_->proc(&vpt_, msg, point, 0, m, mat_);
        node_.SetTM(mat_);
        return r;
    }

    ViewExp vpt_;
    TestNode node_{7};
    TestNode other_{8};
    VNProp* prop_ = nullptr;
    CreateMouseCallBack* cb_ = nullptr;
    Matrix3 mat_;
};

TEST_F(CreateTest, TheSharedCallbackFollowsTheLastHelperAsked) {
    VNProp* second = NewProp();
    CreateMouseCallBack* a = prop_->GetCreateMouseCallBack();
    CreateMouseCallBack* b = second->GetCreateMouseCallBack();
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<VNPropCreateCallback*>(b)->prop, second);
    EXPECT_EQ(static_cast<VNPropCreateCallback*>(prop_->GetCreateMouseCallBack())->prop, prop_);
    second->DeleteThis();
}

TEST_F(CreateTest, PressDragRelease) {
    // Hovering shows the snap preview and changes nothing.
    EXPECT_EQ(Step(MOUSE_FREEMOVE, 0, IPoint2(258, 201)), CREATE_CONTINUE);
    EXPECT_EQ(vpt_.SnapPreviewCount(), 1);
    EXPECT_EQ(vpt_.LastPreview(), IPoint2(260, 200));
    EXPECT_EQ(prop_->snapSuspended, 0);

    // The press near the other helper places the new one on it, colours its
    // node blue and stops it offering itself as a snap point.
    EXPECT_EQ(Step(MOUSE_POINT, 0, IPoint2(258, 201)), CREATE_CONTINUE);
    EXPECT_EQ(mat_.GetTrans(), Point3(30.0f, 0.0f, 0.0f));
    EXPECT_EQ(node_.wireColor, 0x00FF0000u);
    EXPECT_EQ(other_.wireColor, 0x00808080u);
    EXPECT_EQ(prop_->snapSuspended, 1);

    // Dragging: the helper follows the cursor on the construction plane.
    EXPECT_EQ(Step(MOUSE_MOVE, 1, IPoint2(300, 100)), CREATE_CONTINUE);
    EXPECT_EQ(mat_.GetTrans(), Point3(50.0f, 50.0f, 0.0f));
    // Over its own position it does not snap to itself...
    EXPECT_EQ(Step(MOUSE_MOVE, 1, IPoint2(302, 101)), CREATE_CONTINUE);
    EXPECT_EQ(mat_.GetTrans(), Point3(51.0f, 49.5f, 0.0f));
    // ...but near the other helper it does.
    EXPECT_EQ(Step(MOUSE_MOVE, 1, IPoint2(263, 197)), CREATE_CONTINUE);
    EXPECT_EQ(mat_.GetTrans(), Point3(30.0f, 0.0f, 0.0f));

    // The release fixes it and gives its snap point back.
    EXPECT_EQ(Step(MOUSE_POINT, 1, IPoint2(100, 300)), CREATE_STOP);
    EXPECT_EQ(mat_.GetTrans(), Point3(-50.0f, -50.0f, 0.0f));
    EXPECT_EQ(prop_->snapSuspended, 0);
    SnapInfo snap;
    IPoint2 cursor(100, 300);
    prop_->Snap(0, &node_, &snap, &cursor, &vpt_);
    EXPECT_EQ(snap.priority, 1);
}

TEST_F(CreateTest, ClickWithoutDrag) {
    EXPECT_EQ(Step(MOUSE_POINT, 0, IPoint2(240, 180)), CREATE_CONTINUE);
    EXPECT_EQ(mat_.GetTrans(), Point3(20.0f, 10.0f, 0.0f));
    EXPECT_EQ(prop_->snapSuspended, 1);
    EXPECT_EQ(Step(MOUSE_POINT, 1, IPoint2(240, 180)), CREATE_STOP);
    EXPECT_EQ(mat_.GetTrans(), Point3(20.0f, 10.0f, 0.0f));
    EXPECT_EQ(prop_->snapSuspended, 0);
}

TEST_F(CreateTest, AbortAnswersMinusOneAndLeavesSnappingOff) {
    EXPECT_EQ(Step(MOUSE_ABORT, 0, IPoint2(0, 0)), CREATE_ABORT);
    EXPECT_EQ(Step(MOUSE_POINT, 0, IPoint2(240, 180)), CREATE_CONTINUE);
    EXPECT_EQ(Step(MOUSE_ABORT, 1, IPoint2(240, 180)), CREATE_ABORT);
    EXPECT_EQ(prop_->snapSuspended, 1);
}

TEST_F(CreateTest, OtherMessagesAndPointsContinue) {
    const Matrix3 before = mat_;
    EXPECT_EQ(Step(MOUSE_DBLCLICK, 0, IPoint2(10, 10)), CREATE_CONTINUE);
    EXPECT_EQ(Step(MOUSE_POINT, 2, IPoint2(10, 10)), CREATE_CONTINUE);
    EXPECT_EQ(Step(MOUSE_MOVE, 5, IPoint2(10, 10)), CREATE_CONTINUE);
    EXPECT_EQ(mat_, before);
    EXPECT_EQ(prop_->snapSuspended, 0);
}

TEST_F(CreateTest, NoNodeToColourStillCreates) {
    // A helper no node holds: nobody answers the handle query.
    VNProp* loose = NewProp();
    CreateMouseCallBack* cb = loose->GetCreateMouseCallBack();
    Matrix3 m;
    EXPECT_EQ(cb->proc(&vpt_, MOUSE_POINT, 0, 0, IPoint2(240, 180), m), CREATE_CONTINUE);
    EXPECT_EQ(m.GetTrans(), Point3(20.0f, 10.0f, 0.0f));
    EXPECT_EQ(loose->snapSuspended, 1);
    EXPECT_EQ(node_.wireColor, 0x00808080u);
    // A node whose handle the interface does not know is not coloured either.
    TestNode unknown(99);
    unknown.SetObject(loose);
    cb = loose->GetCreateMouseCallBack();
    EXPECT_EQ(cb->proc(&vpt_, MOUSE_POINT, 0, 0, IPoint2(240, 180), m), CREATE_CONTINUE);
    EXPECT_EQ(unknown.wireColor, 0x00808080u);
    // Nor without a host interface.
    ip_.nodes.push_back(&unknown);
    standin::SetCOREInterface(nullptr);
    EXPECT_EQ(cb->proc(&vpt_, MOUSE_POINT, 0, 0, IPoint2(240, 180), m), CREATE_CONTINUE);
    EXPECT_EQ(unknown.wireColor, 0x00808080u);
}

TEST_F(CreateTest, CallbackOfADeletedHelperAbortsInsteadOfTouchingIt) {
    VNProp* gone = NewProp();
    CreateMouseCallBack* cb = gone->GetCreateMouseCallBack();
    gone->DeleteThis();
    Matrix3 m;
    EXPECT_EQ(cb->proc(&vpt_, MOUSE_POINT, 0, 0, IPoint2(240, 180), m), CREATE_ABORT);
    EXPECT_EQ(cb->proc(&vpt_, MOUSE_FREEMOVE, 0, 0, IPoint2(240, 180), m), CREATE_CONTINUE);
}

} // namespace
