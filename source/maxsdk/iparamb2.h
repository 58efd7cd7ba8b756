// The parameter block system: block descriptors with their parameter
// definitions, blocks of animatable values, and the automatic rollups
// (parameter maps) that bind a block's parameters to a dialog's controls.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "geom.h"
#include "object.h"
#include "plugapi.h"

// Parameter types.
enum ParamType2 {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_RGBA = 2,
    TYPE_POINT3 = 3,
    TYPE_BOOL = 4,
};

// Rollup control kinds.
enum ControlType2 {
    TYPE_NOCONTROL = 0,
    TYPE_SPINNER,       // an edit field and its spinner
    TYPE_SINGLECHEKBOX, // one check box
};

// What the edit field of a spinner accepts and shows.
enum EditSpinnerType {
    EDITTYPE_INT = 0,
    EDITTYPE_FLOAT = 1,
    EDITTYPE_UNIVERSE = 2, // world units
    EDITTYPE_POS_INT = 3,
    EDITTYPE_POS_FLOAT = 4,
};

// Spinner increment chosen from the value's size.
#define SPIN_AUTOSCALE (-1.0f)

// Parameter flags.
#define P_ANIMATABLE 0x0001
// Block descriptor flags.
#define P_AUTO_CONSTRUCT 0x0002
#define P_AUTO_UI 0x0004

// EndEditParams flags.
#define END_EDIT_REMOVEUI (1 << 0)

// Class id of parameter blocks.
#define PARAMETER_BLOCK2_CLASS_ID 0x00000082

// One parameter of a block descriptor. Built with the named steps:
//   ParamDef::Float(0, "size", P_ANIMATABLE, IDS_SIZE).Default(20.0f)
//       .Range(0.0f, 1.0e30f).Spinner(EDITTYPE_UNIVERSE, IDC_EDIT, IDC_SPIN, SPIN_AUTOSCALE)
struct ParamDef {
    ParamID id = -1;
    const char* int_name = "";
    ParamType2 type = TYPE_FLOAT;
    int flags = 0;
    StringResID local_name = 0;
    float def_f = 0.0f;
    int def_i = 0;
    float ms_def_f = 0.0f; // scripting default
    int ms_def_i = 0;
    bool has_range = false;
    float range_low = 0.0f, range_high = 0.0f;
    ControlType2 ctrl_type = TYPE_NOCONTROL;
    EditSpinnerType spin_type = EDITTYPE_FLOAT;
    int ctrl_ids[2] = {0, 0};
    int ctrl_count = 0;
    float spin_scale = 0.0f;

    static ParamDef Float(ParamID id, const char* name, int flags, StringResID localName);
    static ParamDef Int(ParamID id, const char* name, int flags, StringResID localName);
    static ParamDef Bool(ParamID id, const char* name, int flags, StringResID localName);
    // Sets the default and the scripting default.
    ParamDef& Default(float v);
    ParamDef& Default(int v);
    ParamDef& MsDefault(float v);
    ParamDef& MsDefault(int v);
    ParamDef& Range(float low, float high);
    ParamDef& Spinner(EditSpinnerType type, int editId, int spinnerId, float scale);
    ParamDef& CheckBox(int id);
};

class IParamBlock2;
class IParamMap2;
class ParamMap2UserDlgProc;

// Describes the blocks of one kind for a class: the block id, the
// parameters, and the automatic rollup. Registers with its class
// descriptor when constructed.
class ParamBlockDesc2 {
public:
    ParamBlockDesc2(BlockID id, const char* intName, StringResID localName, ClassDesc2* cd,
                    unsigned short flags, int refNo, int dialogTemplate, StringResID title,
                    int flagMask, int rollupFlags, ParamMap2UserDlgProc* dlgProc,
                    std::initializer_list<ParamDef> params);
    ~ParamBlockDesc2();
    ParamBlockDesc2(const ParamBlockDesc2&) = delete;
    ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

    int Count() const { return static_cast<int>(paramdefs.size()); }
    int IDtoIndex(ParamID id) const; // -1 when there is no such parameter
    ParamID IndextoID(int i) const;  // -1 when out of range
    const ParamDef* GetParamDef(ParamID id) const;
    // Refreshes the controls of parameter `id` (-1: every parameter) in the
    // open rollup, if there is one; tabIndex -1 means every table entry.
    void InvalidateUI(ParamID id = -1, int tabIndex = -1);
    // The open rollup of this descriptor, null when it is closed.
    IParamMap2* GetParamMap() const { return map; }

    BlockID ID;
    const char* int_name;
    StringResID local_name;
    ClassDesc2* cd;
    unsigned short flags;
    int ref_no;
    int dlg_template;
    StringResID title;
    int flag_mask;
    int rollup_flags;
    ParamMap2UserDlgProc* dlg_proc;
    std::vector<ParamDef> paramdefs;
    IParamMap2* map = nullptr;
};

// The older parameter array: values by index.
class IParamArray {
public:
    virtual ~IParamArray() = default;
    virtual BOOL SetValue(int i, TimeValue t, float v) = 0;
    virtual BOOL SetValue(int i, TimeValue t, int v) = 0;
    virtual BOOL GetValue(int i, TimeValue t, float& v, Interval& ivalid) = 0;
    virtual BOOL GetValue(int i, TimeValue t, int& v, Interval& ivalid) = 0;
};

// A block of parameter values. Each value is a constant or, once it has
// been set while animating, a list of keys: floats interpolate linearly
// between keys, ints and booleans step. Setting a value notifies the
// block's dependents with REFMSG_CHANGE and remembers the parameter
// (LastNotifyParamID).
class IParamBlock2 : public ReferenceTarget, public IParamArray {
public:
    IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);

    Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }

    ParamBlockDesc2* GetDesc() const { return desc_; }
    BlockID ID() const { return desc_->ID; }
    int NumParams() const { return desc_->Count(); }
    ParamID IndextoID(int i) const { return desc_->IndextoID(i); }
    int IDtoIndex(ParamID id) const { return desc_->IDtoIndex(id); }
    ReferenceMaker* GetOwner() const { return owner_; }
    void SetOwner(ReferenceMaker* owner) { owner_ = owner; }
    // TYPE_FLOAT etc.; -1 cast to ParamType2 for an unknown id.
    ParamType2 GetParameterType(ParamID id) const;

    // By parameter id. A float parameter takes and gives floats, an int or
    // boolean one ints; the other combination fails (FALSE).
    BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
    // The value at t; ivalid is narrowed to the interval over which it holds.
    BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex = 0);
    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
    // Number of keys of the parameter; 0 for a constant.
    int KeyCount(ParamID id) const;
    // The parameter whose value was set last, -1 before any.
    ParamID LastNotifyParamID() const { return lastNotify_; }

    // By index (the older array).
    BOOL SetValue(int i, TimeValue t, float v) override;
    BOOL SetValue(int i, TimeValue t, int v) override;
    BOOL GetValue(int i, TimeValue t, float& v, Interval& ivalid) override;
    BOOL GetValue(int i, TimeValue t, int& v, Interval& ivalid) override;

    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    struct Value {
        float f = 0.0f; // constant of a float parameter
        int i = 0;      // constant of an int or boolean parameter
        std::map<TimeValue, float> fkeys;
        std::map<TimeValue, int> ikeys;
    };
    Value* Find(ParamID id, ParamType2 wanted);
    void Changed(ParamID id);

    ParamBlockDesc2* desc_;
    ReferenceMaker* owner_;
    std::vector<Value> values_; // in descriptor order
    ParamID lastNotify_ = -1;
};

// A new block with the descriptor's defaults.
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner);

// Optional dialog procedure of a rollup; the automatic bindings need none.
class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual void Update(TimeValue t) { (void)t; }
};

// An open rollup: the dialog's controls bound to a block's parameters. The
// controls show the block's values at the interface's time as of their last
// refresh (Invalidate); a user's edit of a control sets the parameter.
class IParamMap2 {
public:
    enum ControlKind { CheckBox, EditField, Spinner };
    struct Control {
        int id = 0;
        ControlKind kind = CheckBox;
        ParamID param = -1;
        int checked = 0;    // check box
        float value = 0.0f; // spinner and edit field
        std::string text;   // edit field
        int refreshes = 0;  // times the control was refreshed from the block
    };

    IParamMap2(IParamBlock2* pb, IObjParam* ip, HINSTANCE hInst, int dialogTemplate,
               const char* title, DWORD flags, ParamMap2UserDlgProc* proc);
    IParamBlock2* GetParamBlock() const { return pblock_; }
    // Binds the rollup to another block of the same descriptor and refreshes it.
    void SetParamBlock(IParamBlock2* pb);
    // Refreshes the controls of parameter `id` (-1: all) from the block.
    void Invalidate(ParamID id = -1);
    const std::string& Title() const { return title_; }
    int DialogTemplate() const { return dialog_; }
    const std::vector<Control>& Controls() const { return controls_; }
    const Control* GetControl(int ctrlId) const;
    // Problems found while binding: a parameter's control that the dialog
    // lacks or that is of another kind, or a dialog template in the module's
    // resources that cannot be read. Empty when every binding is sound.
    const std::vector<std::string>& BindingErrors() const { return errors_; }
    // Non-zero when the dialog template was found in the module's resources.
    int HasDialog() const { return hasDialog_; }

    // What the user does: click a check box, set a spinner, type a number
    // into an edit field and press enter. Each sets the parameter at the
    // interface's time (spinner values are kept within the parameter's range).
    void ClickCheckBox(int ctrlId);
    void SetSpinner(int ctrlId, float v);
    void EnterText(int ctrlId, const std::string& text);

private:
    Control* Find(int ctrlId);
    TimeValue Now() const;
    void Refresh(Control& c);
    void SetFromUser(ParamID id, float v);
    IParamBlock2* pblock_;
    IObjParam* ip_;
    int dialog_;
    std::string title_;
    std::vector<Control> controls_;
    std::vector<std::string> errors_;
    int hasDialog_ = 0;
};

IParamMap2* CreateCPParamMap2(IParamBlock2* pb, IObjParam* ip, HINSTANCE hInst, int dialogTemplate,
                              const char* title, DWORD flags,
                              ParamMap2UserDlgProc* dlgProc = nullptr);
void DestroyCPParamMap2(IParamMap2* m);
