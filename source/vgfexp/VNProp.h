// VNProp, the prop point helper ("Prop Point" in the "VN Helpers" create
// panel category): a helper object that marks an attachment point. It holds
// one parameter block of seven display parameters, edited through an
// automatic rollup and stored with the scene; it draws as a cross, a box, a
// centre marker and a labelled axis tripod, at constant world or screen size.
#pragma once

#include "gfx.h"
#include "ioapi.h"
#include "iparamb2.h"
#include "max.h"
#include "mouseapi.h"
#include "object.h"
#include "plugapi.h"
#include "vgfexp/PropPoint.h"
#include "vgfexp/VNPropDesc.h"
#include "viewexp.h"

// The parameter block and its parameters.
enum { vnprop_params = 0 };
enum {
    vnprop_size = 0,
    vnprop_centermarker = 1,
    vnprop_axistripod = 2,
    vnprop_cross = 3,
    vnprop_box = 4,
    vnprop_constantscreensize = 5,
    vnprop_drawontop = 6,
};

// Scene-file chunks of the helper.
#define VNPROP_LEGACY_TRIPOD_CHUNK 0x100 // older form: int32 tripod switch
#define VNPROP_LEGACY_SIZE_CHUNK 0x110   // older form: float32 size
#define VNPROP_CURRENT_CHUNK 0x120       // empty: marks the current form

class VNProp : public HelperObject {
public:
    IParamBlock2* paramBlock = nullptr; // reference 0, the only sub-animatable
    int snapSuspended = 0;              // non-zero while being placed: Snap offers nothing
    int legacyTripodFlag = 1;           // read from chunk 0x100, for the conversion
    float legacySize = 10.0f;           // read from chunk 0x110, for the conversion

    // The helper whose rollup is open, null when none is.
    static VNProp* editObject;

    VNProp();
    ~VNProp() override;
    VNProp(const VNProp&) = delete;
    VNProp& operator=(const VNProp&) = delete;

    void GetClassName(TSTR& s) override;
    Class_ID ClassID() override { return VNPROP_CLASS_ID; }
    void DeleteThis() override { delete this; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    TSTR SubAnimName(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                ViewExp* vpt) override;
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    const char* GetObjectName() override;
    IParamArray* GetParamBlock() override;
    int GetParamBlockIndex(int id) override;
    void InitNodeName(TSTR& s) override;
    int UsesWireColor() override { return 1; }
    int DoOwnSelectHilite() override { return 1; }
    ObjectState Eval(TimeValue t) override;
    int CanConvertToType(Class_ID obtype) override;
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    Interval ObjectValidity(TimeValue t) override;

    // Draws the helper for node `inode` in the viewport; answers 1.
    int DrawProp(TimeValue t, INode* inode, ViewExp* vpt);
    // Gives the parameters the values of the older stored form (run once
    // after loading a helper stored without chunk 0x120).
    void ConvertLegacyParams();
};

class VNPropClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL loading = FALSE) override;
    const char* ClassName() override;
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return VNPROP_CLASS_ID; }
    const char* Category() override { return "VN Helpers"; }
    const char* InternalName() override { return "VNProp"; }
    HINSTANCE HInstance() override;
};

// Converts a helper of the older stored form once the scene is loaded.
class VNPropLoadCallback : public PostLoadCallback {
public:
    explicit VNPropLoadCallback(VNProp* p) : prop(p) {}
    void proc(ILoad* iload) override;
    VNProp* prop;
};

// Places a new helper: at the snapped first point, then following the mouse
// until the second point fixes it.
class VNPropCreateCallback : public CreateMouseCallBack {
public:
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;
    VNProp* prop = nullptr;
};

// The parameter block descriptor "PointObjectParameters".
ParamBlockDesc2* GetVNPropParamBlockDesc();

// Draws the labelled axis tripod of length `length` in the frame `tm`,
// scaled to constant screen size when `screenSize` is set.
void DrawAxisTripod(ViewExp* vpt, const Matrix3& tm, float length, int screenSize);
// Draws one axis from the origin to `axis` with its arrowhead.
void DrawAxisArrow(ViewExp* vpt, const Point3& axis);
// The shared creation callback forgets `prop` if it refers to it (a helper
// being deleted).
void DetachVNPropCreateCallback(VNProp* prop);
