// VNProp: identity, parameter block and rollup, references, cloning and
// scene-file persistence with the one-time conversion of the older form.
#include "vgfexp/VNProp.h"

#include "animate.h"
#include "hostassert.h"
#include "vgfexp/Resource.h"

static_assert(sizeof(int) == 4 && sizeof(float) == 4, "chunk payloads are 32-bit");

namespace {

VNPropClassDesc vnpropDesc;

// Constructed after the class descriptor, which it registers with.
ParamBlockDesc2 vnpropParamBlockDesc(
    vnprop_params, "PointObjectParameters", 0, &vnpropDesc, P_AUTO_CONSTRUCT | P_AUTO_UI, 0,
    IDD_VNPROP_PARAMS, IDS_PARAMETERS, 0, 0, nullptr,
    {
        ParamDef::Float(vnprop_size, "size", P_ANIMATABLE, IDS_SIZE)
            .Default(20.0f)
            .MsDefault(20.0f)
            .Range(0.0f, 1.0e30f)
            .Spinner(EDITTYPE_UNIVERSE, IDC_SIZE_EDIT, IDC_SIZE_SPIN, SPIN_AUTOSCALE),
        ParamDef::Bool(vnprop_centermarker, "centermarker", P_ANIMATABLE, IDS_CENTERMARKER)
            .Default(0)
            .CheckBox(IDC_CENTERMARKER),
        ParamDef::Bool(vnprop_axistripod, "axistripod", P_ANIMATABLE, IDS_AXISTRIPOD)
            .Default(0)
            .CheckBox(IDC_AXISTRIPOD),
        ParamDef::Bool(vnprop_cross, "cross", P_ANIMATABLE, IDS_CROSS)
            .Default(1)
            .CheckBox(IDC_CROSS),
        ParamDef::Bool(vnprop_box, "box", P_ANIMATABLE, IDS_BOX).Default(0).CheckBox(IDC_BOX),
        ParamDef::Bool(vnprop_constantscreensize, "constantscreensize", P_ANIMATABLE,
                       IDS_CONSTANTSCREENSIZE)
            .Default(0)
            .CheckBox(IDC_CONSTANTSCREENSIZE),
        ParamDef::Bool(vnprop_drawontop, "drawontop", P_ANIMATABLE, IDS_DRAWONTOP)
            .Default(0)
            .CheckBox(IDC_DRAWONTOP),
    });

} // namespace

ClassDesc2* GetVNPropDesc() {
    return &vnpropDesc;
}

ParamBlockDesc2* GetVNPropParamBlockDesc() {
    return &vnpropParamBlockDesc;
}

// ---------------------------------------------------------------------------
// Class descriptor

void* VNPropClassDesc::Create(BOOL loading) {
    (void)loading;
    // The loading flag makes no difference: the constructor builds a default parameter block in
    // either case.
    return new VNProp();
}

const char* VNPropClassDesc::ClassName() {
    return LoadResString(IDS_VNPROP_DESC_CLASS_NAME);
}

HINSTANCE VNPropClassDesc::HInstance() {
    return GetModuleInstance();
}

// ---------------------------------------------------------------------------
// The object

VNProp* VNProp::editObject = nullptr;

VNProp::VNProp() {
    // P_AUTO_CONSTRUCT makes the descriptor create the block and hand it over as a reference,
    // which arrives in paramBlock through SetReference.
    vnpropDesc.MakeAutoParamBlocks(this);
    // Fallbacks for an old scene file that lacks one of the legacy chunks: without a stored size,
    // the conversion writes 10, not the block's default of 20.
    legacyTripodFlag = 1;
    legacySize = 10.0f;
    snapSuspended = 0;
    SetAFlag(A_OBJ_CREATING);
}

VNProp::~VNProp() {
    // A helper deleted with its rollup open must not stay the edited one.
    if (editObject == this)
        editObject = nullptr;
    DetachVNPropCreateCallback(this);
    // References must be dropped while the object is still a complete VNProp, hence in this
    // destructor and not in a base class.
    DeleteAllRefsFromMe();
}

void VNProp::GetClassName(TSTR& s) {
    s = LoadResString(IDS_VNPROP_CLASS_NAME);
}

void VNProp::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    editObject = this;
    vnpropDesc.BeginEditParams(ip, this, flags, prev);
}

void VNProp::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    editObject = nullptr;
    vnpropDesc.EndEditParams(ip, this, flags, next);
    // The flag set in the constructor lasts until the first edit session ends.
    ClearAFlag(A_OBJ_CREATING);
}

Animatable* VNProp::SubAnim(int i) {
    (void)i;
    return paramBlock;
}

TSTR VNProp::SubAnimName(int i) {
    (void)i;
    return TSTR("Parameters");
}

IParamBlock2* VNProp::GetParamBlock(int i) {
    (void)i;
    return paramBlock;
}

IParamBlock2* VNProp::GetParamBlockByID(BlockID id) {
    (void)id;
    return paramBlock;
}

IParamArray* VNProp::GetParamBlock() {
    return paramBlock;
}

// Parameter ids serve directly as indices; an id outside the block, or a missing block, gives -1.
int VNProp::GetParamBlockIndex(int id) {
    if (paramBlock != nullptr && id >= 0 && id < paramBlock->NumParams())
        return id;
    return -1;
}

RefTargetHandle VNProp::GetReference(int i) {
    (void)i;
    return paramBlock;
}

void VNProp::SetReference(int i, RefTargetHandle rtarg) {
    (void)i;
    // Stores the pointer only. Code that changes the reference goes through ReplaceReference, as
    // Clone does, so that the host's reference records stay in step.
    paramBlock = static_cast<IParamBlock2*>(rtarg);
}

RefResult VNProp::NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                                   RefMessage message) {
    (void)changeInt;
    (void)hTarget;
    (void)partID;
    // Only the helper being edited has its rollup on the screen.
    if (message == REFMSG_CHANGE && editObject == this && paramBlock != nullptr)
        vnpropParamBlockDesc.InvalidateUI(paramBlock->LastNotifyParamID(), -1);
    return REF_SUCCEED;
}

RefTargetHandle VNProp::Clone(RemapDir& remap) {
    auto* newob = new VNProp();
    newob->legacyTripodFlag = legacyTripodFlag;
    newob->legacySize = legacySize;
    // The new object already has a default block from its constructor; this replaces it with the
    // copy, or with null when the source has none.
    newob->ReplaceReference(0, paramBlock != nullptr ? paramBlock->Clone(remap) : nullptr);
    BaseClone(this, newob, remap);
    return newob;
}

const char* VNProp::GetObjectName() {
    const char* name = LoadResString(IDS_VNPROP_OBJECT_NAME);
    // Callers get an empty string, not null, when the resource is missing.
    return name != nullptr ? name : "";
}

void VNProp::InitNodeName(TSTR& s) {
    s = LoadResString(IDS_VNPROP_NODE_NAME);
}

ObjectState VNProp::Eval(TimeValue t) {
    (void)t;
    return ObjectState(this);
}

int VNProp::CanConvertToType(Class_ID obtype) {
    (void)obtype;
    return 0;
}

Object* VNProp::ConvertToType(TimeValue t, Class_ID obtype) {
    (void)t;
    (void)obtype;
    // Never asked for: CanConvertToType refuses every class.
    assert1(59, "VNProp");
    return nullptr;
}

Interval VNProp::ObjectValidity(TimeValue t) {
    // Starts from the widest interval, and each GetValue call narrows it to the time over which
    // that parameter holds its value. If the size is constant over 0 to 100 and one flag over 50
    // to 200, the result is 50 to 100. The values themselves are not used.
    Interval ivalid = FOREVER;
    if (paramBlock == nullptr)
        return ivalid;
    float size = 0.0f;
    paramBlock->GetValue(static_cast<ParamID>(vnprop_size), t, size, ivalid);
    // Relies on the flag ids being consecutive from vnprop_centermarker to vnprop_drawontop; a
    // parameter added outside that span would not count towards the validity.
    for (int id = vnprop_centermarker; id <= vnprop_drawontop; ++id) {
        int on = 0;
        paramBlock->GetValue(static_cast<ParamID>(id), t, on, ivalid);
    }
    return ivalid;
}

// ---------------------------------------------------------------------------
// Persistence

IOResult VNProp::Save(ISave* isave) {
    // The chunk is an empty marker. The parameters are saved with the block, and without the
    // marker Load would take the file for the older form and overwrite them with the legacy
    // values.
    isave->BeginChunk(VNPROP_CURRENT_CHUNK);
    isave->EndChunk();
    return IO_OK;
}

IOResult VNProp::Load(ILoad* iload) {
    // Assumes the older form until the marker chunk turns up, so the order of the chunks does not
    // matter.
    bool convert = true;
    ULONG nb = 0;
    while (iload->OpenChunk() == IO_OK) {
        switch (iload->CurChunkID()) {
        case VNPROP_LEGACY_TRIPOD_CHUNK:
            iload->Read(&legacyTripodFlag, sizeof(legacyTripodFlag), &nb);
            break;
        case VNPROP_LEGACY_SIZE_CHUNK:
            iload->Read(&legacySize, sizeof(legacySize), &nb);
            break;
        case VNPROP_CURRENT_CHUNK:
            convert = false;
            break;
        // Unknown chunks are passed over; CloseChunk moves on to the next one.
        default:
            break;
        }
        IOResult res = iload->CloseChunk();
        if (res != IO_OK)
            return res;
    }
    // The conversion waits until loading is over because the references, and with them paramBlock,
    // are not yet restored while Load runs.
    if (convert)
        iload->RegisterPostLoadCallback(new VNPropLoadCallback(this));
    return IO_OK;
}

void VNPropLoadCallback::proc(ILoad* iload) {
    (void)iload;
    if (prop != nullptr)
        prop->ConvertLegacyParams();
}

void VNProp::ConvertLegacyParams() {
    if (paramBlock == nullptr)
        return;
    // With animation on, SetValue could create keys instead of setting plain values. Suspending
    // first lets ResumeAnimate bring back the user's setting, so no return may be added in
    // between.
    SuspendAnimate();
    AnimateOff();
    paramBlock->SetValue(static_cast<ParamID>(vnprop_size), 0, legacySize);
    // The older form supplies only the tripod flag and the size; the other values are fixed here
    // and differ from the block's defaults: centre marker and constant screen size on, cross off.
    // The draw-on-top flag is left as it is.
    paramBlock->SetValue(static_cast<ParamID>(vnprop_centermarker), 0, 1);
    paramBlock->SetValue(static_cast<ParamID>(vnprop_axistripod), 0, legacyTripodFlag);
    paramBlock->SetValue(static_cast<ParamID>(vnprop_cross), 0, 0);
    paramBlock->SetValue(static_cast<ParamID>(vnprop_box), 0, 0);
    paramBlock->SetValue(static_cast<ParamID>(vnprop_constantscreensize), 0, 1);
    ResumeAnimate();
}
