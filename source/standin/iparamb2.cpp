// Parameter blocks, their descriptors and automatic rollups, and the class
// descriptor services built on them.
#include "iparamb2.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "animate.h"
#include "standin/dialogres.h"

// ---------------------------------------------------------------------------
// Parameter definitions

ParamDef ParamDef::Float(ParamID id, const char* name, int flags, StringResID localName) {
    ParamDef d;
    d.id = id;
    d.int_name = name;
    d.type = TYPE_FLOAT;
    d.flags = flags;
    d.local_name = localName;
    return d;
}

// Starts from Float, which fills in id, name, flags and local name, and then overwrites the type.
// A field added to Float therefore reaches Int and Bool as well.
ParamDef ParamDef::Int(ParamID id, const char* name, int flags, StringResID localName) {
    ParamDef d = Float(id, name, flags, localName);
    d.type = TYPE_INT;
    return d;
}

ParamDef ParamDef::Bool(ParamID id, const char* name, int flags, StringResID localName) {
    ParamDef d = Float(id, name, flags, localName);
    d.type = TYPE_BOOL;
    return d;
}

// The argument's type picks the overload: Default(1.0f) sets the float pair, Default(1) the int
// pair, and neither touches the other. Since it also overwrites the ms default, a differing
// MsDefault has to come after Default in the chain.
ParamDef& ParamDef::Default(float v) {
    def_f = ms_def_f = v;
    return *this;
}

ParamDef& ParamDef::Default(int v) {
    def_i = ms_def_i = v;
    return *this;
}

ParamDef& ParamDef::MsDefault(float v) {
    ms_def_f = v;
    return *this;
}

ParamDef& ParamDef::MsDefault(int v) {
    ms_def_i = v;
    return *this;
}

// The limits are applied to values typed or spun in a rollup, in IParamMap2::SetFromUser.
// IParamBlock2::SetValue does not clamp, so code can store values outside them.
ParamDef& ParamDef::Range(float low, float high) {
    has_range = true;
    range_low = low;
    range_high = high;
    return *this;
}

// The order of the two ids matters: IParamMap2 takes slot 0 as the edit field and slot 1 as the
// spinner.
ParamDef& ParamDef::Spinner(EditSpinnerType t, int editId, int spinnerId, float scale) {
    ctrl_type = TYPE_SPINNER;
    spin_type = t;
    ctrl_ids[0] = editId;
    ctrl_ids[1] = spinnerId;
    ctrl_count = 2;
    spin_scale = scale;
    return *this;
}

ParamDef& ParamDef::CheckBox(int ctrlId) {
    ctrl_type = TYPE_SINGLECHEKBOX;
    ctrl_ids[0] = ctrlId;
    ctrl_count = 1;
    return *this;
}

// ---------------------------------------------------------------------------
// Block descriptors

ParamBlockDesc2::ParamBlockDesc2(BlockID id, const char* intName, StringResID localName,
                                 ClassDesc2* classDesc, unsigned short blockFlags, int refNo,
                                 int dialogTemplate, StringResID titleId, int flagMask,
                                 int rollupFlags, ParamMap2UserDlgProc* dlgProc,
                                 std::initializer_list<ParamDef> params)
    : ID(id), int_name(intName), local_name(localName), cd(classDesc), flags(blockFlags),
      ref_no(refNo), dlg_template(dialogTemplate), title(titleId), flag_mask(flagMask),
      rollup_flags(rollupFlags), dlg_proc(dlgProc), paramdefs(params) {
    // The class descriptor keeps a plain pointer to this block descriptor, and the destructor
    // takes it out again. The class descriptor must therefore be constructed before this object
    // and still exist when it is destroyed.
    if (cd != nullptr)
        cd->AddParamBlockDesc(this);
}

ParamBlockDesc2::~ParamBlockDesc2() {
    if (cd != nullptr)
        cd->RemoveParamBlockDesc(this);
}

// The index returned here also addresses IParamBlock2::values_, which is built in the same order
// as paramdefs. An unknown id gives -1, which callers must test before indexing; of two equal ids
// the first wins.
int ParamBlockDesc2::IDtoIndex(ParamID id) const {
    for (size_t i = 0; i < paramdefs.size(); ++i) {
        if (paramdefs[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

ParamID ParamBlockDesc2::IndextoID(int i) const {
    if (i < 0 || i >= Count())
        return -1;
    return paramdefs[static_cast<size_t>(i)].id;
}

const ParamDef* ParamBlockDesc2::GetParamDef(ParamID id) const {
    int i = IDtoIndex(id);
    return i < 0 ? nullptr : &paramdefs[static_cast<size_t>(i)];
}

// Does nothing while no rollup is open, because map is set by BeginEditParams and cleared by
// EndEditParams. An id of -1 refreshes every control.
void ParamBlockDesc2::InvalidateUI(ParamID id, int tabIndex) {
    (void)tabIndex; // no table parameters: every entry is the one value
    if (map != nullptr)
        map->Invalidate(id);
}

// ---------------------------------------------------------------------------
// Blocks

IParamBlock2::IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner)
    : desc_(desc), owner_(owner), values_(static_cast<size_t>(desc->Count())) {
    // Value i belongs to paramdefs[i] for the life of the block, so the descriptor's list must not
    // be resized or reordered while blocks use it. Both the float and the int default are copied,
    // whatever the type, and Find later decides which one is used.
    for (size_t i = 0; i < values_.size(); ++i) {
        values_[i].f = desc->paramdefs[i].def_f;
        values_[i].i = desc->paramdefs[i].def_i;
    }
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner) {
    return pdesc == nullptr ? nullptr : new IParamBlock2(pdesc, owner);
}

ParamType2 IParamBlock2::GetParameterType(ParamID id) const {
    const ParamDef* d = desc_->GetParamDef(id);
    return d == nullptr ? static_cast<ParamType2>(-1) : d->type;
}

// Looks up the value and checks its kind. Int and bool count as one kind, so a request for
// TYPE_INT also finds a TYPE_BOOL parameter, while float and non-float never mix. Null means an
// unknown id or the wrong kind, and SetValue and GetValue turn it into FALSE.
IParamBlock2::Value* IParamBlock2::Find(ParamID id, ParamType2 wanted) {
    int i = desc_->IDtoIndex(id);
    if (i < 0)
        return nullptr;
    ParamType2 type = desc_->paramdefs[static_cast<size_t>(i)].type;
    bool isFloat = type == TYPE_FLOAT;
    if (isFloat != (wanted == TYPE_FLOAT))
        return nullptr;
    return &values_[static_cast<size_t>(i)];
}

namespace {

// Value and validity of keyed values at t: linear between float keys.
float FloatAt(const std::map<TimeValue, float>& keys, TimeValue t, Interval& valid) {
    // The map must not be empty; callers test that first. upper_bound finds the first key after t,
    // so the key before it is at or before t. With keys 0:10 and 100:20, t = 25 gives u = 0.25 and
    // the value 12.5.
    auto next = keys.upper_bound(t);
    if (next == keys.begin()) {
        // Before the first key its value holds, and the key's own time belongs to the interval
        // because the value there is the same.
        valid = valid & Interval(TIME_NegInfinity, next->first);
        return next->second;
    }
    auto prev = std::prev(next);
    if (next == keys.end()) {
        valid = valid & Interval(prev->first, TIME_PosInfinity);
        return prev->second;
    }
    if (prev->first == t) {
        // On a key that has a successor the value starts to move at once, so it is valid for this
        // single time, just as between two keys.
        valid = valid & Interval(t, t);
        return prev->second;
    }
    valid = valid & Interval(t, t);
    float u = static_cast<float>(t - prev->first) / static_cast<float>(next->first - prev->first);
    return prev->second + (next->second - prev->second) * u;
}

// Ints step: each key holds until the next one.
int IntAt(const std::map<TimeValue, int>& keys, TimeValue t, Interval& valid) {
    // Needs at least one key, like FloatAt. With keys 0:1 and 50:4, t = 49 gives 1, valid from 0
    // to 49, and t = 50 gives 4, valid from 50 onwards. Each interval stops one tick before the
    // next key because the value jumps there.
    auto next = keys.upper_bound(t);
    if (next == keys.begin()) {
        valid = valid & Interval(TIME_NegInfinity, next->first - 1);
        return next->second;
    }
    auto prev = std::prev(next);
    TimeValue end = next == keys.end() ? TIME_PosInfinity : next->first - 1;
    valid = valid & Interval(prev->first, end);
    return prev->second;
}

} // namespace

// The id is stored before the message goes out, so lastNotify_ already names the changed parameter
// while dependents handle it. An open rollup is not refreshed from here; that takes a call to
// InvalidateUI.
void IParamBlock2::Changed(ParamID id) {
    lastNotify_ = id;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) {
    (void)tabIndex;
    Value* val = Find(id, TYPE_FLOAT);
    if (val == nullptr)
        return FALSE;
    const ParamDef* d = desc_->GetParamDef(id);
    if (Animating() && (d->flags & P_ANIMATABLE) != 0) {
        // The first key set away from time 0 also pins the old constant at 0, otherwise the new
        // value would hold at all times. With a constant of 10, setting 20 at time 100 gives keys
        // 0:10 and 100:20, so time 50 reads 15.
        if (val->fkeys.empty() && t != 0)
            val->fkeys[0] = val->f;
        val->fkeys[t] = v;
    } else if (!val->fkeys.empty()) {
        // Outside animate mode a keyed value moves as a whole.
        Interval ignored;
        // The shift is measured at t, so the value at t becomes v and the shape of the curve
        // stays. With keys 0:10 and 100:20, setting 18 at time 50 gives a delta of 3 and keys 0:13
        // and 100:23.
        float delta = v - FloatAt(val->fkeys, t, ignored);
        for (auto& k : val->fkeys)
            k.second += delta;
    } else {
        val->f = v;
    }
    Changed(id);
    return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) {
    (void)tabIndex;
    Value* val = Find(id, TYPE_INT);
    if (val == nullptr)
        return FALSE;
    const ParamDef* d = desc_->GetParamDef(id);
    // Bools are stored as 0 or 1, so a caller passing 5 reads back 1.
    if (d->type == TYPE_BOOL)
        v = v != 0 ? 1 : 0;
    if (Animating() && (d->flags & P_ANIMATABLE) != 0) {
        if (val->ikeys.empty() && t != 0)
            val->ikeys[0] = val->i;
        val->ikeys[t] = v;
    } else if (!val->ikeys.empty()) {
        // Unlike float keys, which are shifted, all int keys take the new value. The keys
        // themselves stay, so KeyCount does not change.
        for (auto& k : val->ikeys)
            k.second = v;
    } else {
        val->i = v;
    }
    Changed(id);
    return TRUE;
}

// The caller's interval is intersected with the validity of the value, so one interval can be
// passed through several reads to collect their common range. A constant leaves it as it was. On
// FALSE neither v nor ivalid is written.
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex) {
    (void)tabIndex;
    Value* val = Find(id, TYPE_FLOAT);
    if (val == nullptr)
        return FALSE;
    v = val->fkeys.empty() ? val->f : FloatAt(val->fkeys, t, ivalid);
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex) {
    (void)tabIndex;
    Value* val = Find(id, TYPE_INT);
    if (val == nullptr)
        return FALSE;
    v = val->ikeys.empty() ? val->i : IntAt(val->ikeys, t, ivalid);
    return TRUE;
}

// An unknown id or a parameter that is not float gives 0, which cannot be told from a stored 0.
// Use GetValue where the difference matters.
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) {
    float v = 0.0f;
    Interval iv;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) {
    int v = 0;
    Interval iv;
    GetValue(id, t, v, iv, tabIndex);
    return v;
}

int IParamBlock2::KeyCount(ParamID id) const {
    int i = desc_->IDtoIndex(id);
    if (i < 0)
        return 0;
    const Value& v = values_[static_cast<size_t>(i)];
    // SetValue and Load fill the map that matches the parameter's type, so one of the two sizes is
    // zero and the sum is the real count.
    return static_cast<int>(v.fkeys.size() + v.ikeys.size());
}

// The index is turned into an id and the fourth argument selects the overload that takes ids. An
// index out of range becomes the id -1, for which the lookup fails unless a parameter really has
// that id.
BOOL IParamBlock2::SetValue(int i, TimeValue t, float v) {
    return SetValue(IndextoID(i), t, v, 0);
}

BOOL IParamBlock2::SetValue(int i, TimeValue t, int v) {
    return SetValue(IndextoID(i), t, v, 0);
}

BOOL IParamBlock2::GetValue(int i, TimeValue t, float& v, Interval& ivalid) {
    return GetValue(IndextoID(i), t, v, ivalid, 0);
}

BOOL IParamBlock2::GetValue(int i, TimeValue t, int& v, Interval& ivalid) {
    return GetValue(IndextoID(i), t, v, ivalid, 0);
}

// The copy shares the descriptor, gets its own constants and keys, and starts without an owner.
RefTargetHandle IParamBlock2::Clone(RemapDir& remap) {
    auto* copy = new IParamBlock2(desc_, nullptr);
    copy->values_ = values_;
    BaseClone(this, copy, remap);
    return copy;
}

// Block storage: chunk 0x0001 holds the block id (int16) and the parameter
// count (uint32); then one chunk 0x0002 per parameter: id (int16), type
// (uint8), the constant (4 bytes: float32 or int32), the key count (uint32)
// and per key its time (int32) and value (4 bytes).
namespace {

constexpr unsigned short kBlockHeaderChunk = 0x0001;
constexpr unsigned short kBlockParamChunk = 0x0002;

// Writes the object's bytes as they lie in memory. Save names T explicitly at each call because
// the type alone fixes the width in the stream, and Get must read the same width.
template <typename T> void Put(ISave* s, const T& v) {
    ULONG n = 0;
    s->Write(&v, sizeof(T), &n);
}

template <typename T> bool Get(ILoad* l, T& v) {
    ULONG n = 0;
    return l->Read(&v, sizeof(T), &n) == IO_OK;
}

} // namespace

// A float parameter with two keys takes 2 + 1 + 4 + 4 + 2 * 8 = 27 payload bytes. Keys are written
// in time order because the maps are sorted.
IOResult IParamBlock2::Save(ISave* isave) {
    isave->BeginChunk(kBlockHeaderChunk);
    Put<std::int16_t>(isave, desc_->ID);
    Put<std::uint32_t>(isave, static_cast<std::uint32_t>(values_.size()));
    isave->EndChunk();
    for (size_t i = 0; i < values_.size(); ++i) {
        const ParamDef& d = desc_->paramdefs[i];
        const Value& v = values_[i];
        isave->BeginChunk(kBlockParamChunk);
        Put<std::int16_t>(isave, d.id);
        Put<std::uint8_t>(isave, static_cast<std::uint8_t>(d.type));
        if (d.type == TYPE_FLOAT) {
            Put<float>(isave, v.f);
            Put<std::uint32_t>(isave, static_cast<std::uint32_t>(v.fkeys.size()));
            for (const auto& k : v.fkeys) {
                Put<std::int32_t>(isave, k.first);
                Put<float>(isave, k.second);
            }
        } else {
            Put<std::int32_t>(isave, v.i);
            Put<std::uint32_t>(isave, static_cast<std::uint32_t>(v.ikeys.size()));
            for (const auto& k : v.ikeys) {
                Put<std::int32_t>(isave, k.first);
                Put<std::int32_t>(isave, k.second);
            }
        }
        isave->EndChunk();
    }
    return IO_OK;
}

// Reads chunks until the container ends. Parameters are matched by id and not by position, so
// those absent from the stream keep their present values. The header chunk is passed over without
// comparing its id or count, and no change message is sent.
IOResult IParamBlock2::Load(ILoad* iload) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kBlockParamChunk) {
            std::int16_t id = 0;
            std::uint8_t type = 0;
            std::uint32_t count = 0;
            int index = -1;
            bool ok = Get(iload, id) && Get(iload, type);
            if (ok)
                index = desc_->IDtoIndex(id);
            // Parameters this descriptor does not know, or of another type,
            // are skipped.
            if (ok && index >= 0 && desc_->paramdefs[static_cast<size_t>(index)].type == type) {
                // Everything is read into a temporary first, so a chunk that breaks off leaves the
                // block's old value in place. The key loops stop at the first failed read, so a
                // count larger than the chunk's data ends in IO_ERROR.
                Value v;
                if (type == TYPE_FLOAT) {
                    ok = Get(iload, v.f) && Get(iload, count);
                    for (std::uint32_t k = 0; ok && k < count; ++k) {
                        std::int32_t t = 0;
                        float f = 0.0f;
                        ok = Get(iload, t) && Get(iload, f);
                        if (ok)
                            v.fkeys[t] = f;
                    }
                } else {
                    ok = Get(iload, v.i) && Get(iload, count);
                    for (std::uint32_t k = 0; ok && k < count; ++k) {
                        std::int32_t t = 0, i = 0;
                        ok = Get(iload, t) && Get(iload, i);
                        if (ok)
                            v.ikeys[t] = i;
                    }
                }
                if (ok)
                    values_[static_cast<size_t>(index)] = v;
                else
                    res = IO_ERROR;
            }
        }
        // The chunk is closed before an error is returned, so each successful OpenChunk has its
        // CloseChunk. Closing also moves past bytes that were not read, which is how skipped
        // parameters work.
        IOResult closed = iload->CloseChunk();
        if (res == IO_ERROR || closed != IO_OK)
            return IO_ERROR;
    }
    return res == IO_END ? IO_OK : res;
}

// ---------------------------------------------------------------------------
// Rollups

namespace {

// Window class names compare without regard to case.
bool SameClassName(const std::string& a, const char* b) {
    std::string lb(b);
    if (a.size() != lb.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower has undefined behaviour for negative values, which a plain
        // char above 127 can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(lb[i])))
            return false;
    }
    return true;
}

} // namespace

IParamMap2::IParamMap2(IParamBlock2* pb, IObjParam* ip, HINSTANCE hInst, int dialogTemplate,
                       const char* title, DWORD flags, ParamMap2UserDlgProc* proc)
    : pblock_(pb), ip_(ip), dialog_(dialogTemplate), title_(title != nullptr ? title : "") {
    (void)flags;
    (void)proc;
    std::string unreadable;
    const standin::DialogResource* dlg = standin::FindDialog(hInst, dialogTemplate, &unreadable);
    hasDialog_ = dlg != nullptr ? 1 : 0;
    // An unreadable dialog is reported here, while one that is merely not found shows in
    // hasDialog_ alone. Controls are created from the descriptor in both cases, so the rollup
    // works without a template.
    if (dlg == nullptr && !unreadable.empty())
        errors_.push_back("dialog " + std::to_string(dialogTemplate) + ": " + unreadable);
    ParamBlockDesc2* desc = pb->GetDesc();
    auto add = [this](int ctrlId, ControlKind kind, ParamID param) {
        Control c;
        c.id = ctrlId;
        c.kind = kind;
        c.param = param;
        controls_.push_back(c);
    };
    // Compares one expected control with the template and notes a mismatch in errors_;
    // construction goes on regardless. Without a template there is nothing to compare.
    auto expect = [&](int id, const char* cls, bool checkBox, const ParamDef& d) {
        if (dlg == nullptr)
            return;
        const standin::DialogItem* item = dlg->Find(id);
        char buf[160];
        if (item == nullptr) {
            std::snprintf(buf, sizeof buf, "%s: control %d missing", d.int_name, id);
            errors_.push_back(buf);
            return;
        }
        bool kindOk = SameClassName(item->windowClass, cls);
        if (kindOk && checkBox) {
            // Push buttons and radio buttons share the BUTTON class with check boxes, so the
            // button type in the style bits has to be tested too.
            unsigned long t = item->style & standin::kBsTypeMask;
            kindOk = t == standin::kBsCheckBox || t == standin::kBsAutoCheckBox;
        }
        if (!kindOk) {
            std::snprintf(buf, sizeof buf, "%s: control %d is a %s, not a %s", d.int_name, id,
                          item->windowClass.c_str(), checkBox ? "check box" : cls);
            errors_.push_back(buf);
        }
    };
    for (const ParamDef& d : desc->paramdefs) {
        if (d.ctrl_type == TYPE_SINGLECHEKBOX) {
            add(d.ctrl_ids[0], CheckBox, d.id);
            expect(d.ctrl_ids[0], "BUTTON", true, d);
        } else if (d.ctrl_type == TYPE_SPINNER) {
            add(d.ctrl_ids[0], EditField, d.id);
            add(d.ctrl_ids[1], Spinner, d.id);
            expect(d.ctrl_ids[0], "CustEdit", false, d);
            expect(d.ctrl_ids[1], "SpinnerControl", false, d);
        }
    }
    for (Control& c : controls_)
        Refresh(c);
}

TimeValue IParamMap2::Now() const {
    return ip_ != nullptr ? ip_->GetTime() : 0;
}

void IParamMap2::Refresh(Control& c) {
    ++c.refreshes;
    if (c.kind == CheckBox) {
        c.checked = pblock_->GetInt(c.param, Now());
        return;
    }
    c.value = pblock_->GetFloat(c.param, Now());
    if (c.kind == EditField) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(c.value));
        c.text = buf;
    }
}

void IParamMap2::SetParamBlock(IParamBlock2* pb) {
    pblock_ = pb;
    Invalidate(-1);
}

void IParamMap2::Invalidate(ParamID id) {
    for (Control& c : controls_) {
        if (id == -1 || c.param == id)
            Refresh(c);
    }
}

const IParamMap2::Control* IParamMap2::GetControl(int ctrlId) const {
    for (const Control& c : controls_) {
        if (c.id == ctrlId)
            return &c;
    }
    return nullptr;
}

IParamMap2::Control* IParamMap2::Find(int ctrlId) {
    for (Control& c : controls_) {
        if (c.id == ctrlId)
            return &c;
    }
    return nullptr;
}

void IParamMap2::ClickCheckBox(int ctrlId) {
    Control* c = Find(ctrlId);
    if (c == nullptr || c->kind != CheckBox)
        return;
    // The box toggles on the screen at once; the block follows.
    c->checked = !c->checked;
    pblock_->SetValue(c->param, Now(), c->checked);
}

// Clamps to the definition's range, if it has one, and then updates the edit field and the spinner
// together so that they agree whichever was used. With a range of 0 to 10, entering 12 shows and
// stores 10. The controls are set before the block because SetValue notifies dependents.
void IParamMap2::SetFromUser(ParamID id, float v) {
    const ParamDef* d = pblock_->GetDesc()->GetParamDef(id);
    if (d != nullptr && d->has_range)
        v = std::min(std::max(v, d->range_low), d->range_high);
    for (Control& c : controls_) {
        if (c.param == id && c.kind != CheckBox) {
            c.value = v;
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
            c.text = buf;
        }
    }
    pblock_->SetValue(id, Now(), v);
}

void IParamMap2::SetSpinner(int ctrlId, float v) {
    Control* c = Find(ctrlId);
    if (c != nullptr && c->kind == Spinner)
        SetFromUser(c->param, v);
}

void IParamMap2::EnterText(int ctrlId, const std::string& text) {
    Control* c = Find(ctrlId);
    if (c == nullptr || c->kind != EditField)
        return;
    char* end = nullptr;
    // strtof reads a leading number and ignores the rest, so "12abc" is taken as 12. Empty text or
    // "abc" leaves end at the start, and "1e50" overflows to infinity; both are refused.
    float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v)) {
        Refresh(*c); // not a number: the field shows the value again
        return;
    }
    SetFromUser(c->param, v);
}

// The caller owns the map and gives it back through DestroyCPParamMap2. The block is kept as a
// plain pointer and must outlive the map or be replaced through SetParamBlock.
IParamMap2* CreateCPParamMap2(IParamBlock2* pb, IObjParam* ip, HINSTANCE hInst, int dialogTemplate,
                              const char* title, DWORD flags, ParamMap2UserDlgProc* dlgProc) {
    if (pb == nullptr)
        return nullptr;
    return new IParamMap2(pb, ip, hInst, dialogTemplate, title, flags, dlgProc);
}

void DestroyCPParamMap2(IParamMap2* m) {
    delete m;
}

// ---------------------------------------------------------------------------
// Class descriptor services

void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd) {
    if (pbd != nullptr && std::find(pbDescs_.begin(), pbDescs_.end(), pbd) == pbDescs_.end())
        pbDescs_.push_back(pbd);
}

void ClassDesc2::RemoveParamBlockDesc(ParamBlockDesc2* pbd) {
    pbDescs_.erase(std::remove(pbDescs_.begin(), pbDescs_.end(), pbd), pbDescs_.end());
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) {
    if (i < 0 || i >= NumParamBlockDescs())
        return nullptr;
    return pbDescs_[static_cast<size_t>(i)];
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) {
    for (ParamBlockDesc2* d : pbDescs_) {
        if (d->ID == id)
            return d;
    }
    return nullptr;
}

// Puts a new block with default values into the reference slot ref_no of each descriptor flagged
// for it. The slot must exist in the owner, since ReplaceReference refuses others. A block already
// there is replaced, and deleted if nothing else references it.
void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
    for (ParamBlockDesc2* d : pbDescs_) {
        if ((d->flags & P_AUTO_CONSTRUCT) != 0)
            owner->ReplaceReference(d->ref_no, CreateParameterBlock2(d, owner));
    }
}

namespace {

// The object's block of descriptor d: by block id, else its reference.
IParamBlock2* BlockOf(ReferenceMaker* obj, ParamBlockDesc2* d) {
    if (IParamBlock2* pb = obj->GetParamBlockByID(d->ID))
        return pb;
    // The cast gives null when the slot is empty or holds something other than a parameter block,
    // and BeginEditParams then skips the descriptor.
    return dynamic_cast<IParamBlock2*>(obj->GetReference(d->ref_no));
}

} // namespace

void ClassDesc2::BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags,
                                 Animatable* prev) {
    (void)flags;
    (void)prev;
    for (ParamBlockDesc2* d : pbDescs_) {
        if ((d->flags & P_AUTO_UI) == 0)
            continue;
        IParamBlock2* pb = BlockOf(obj, d);
        if (pb == nullptr)
            continue;
        // The map is stored in the descriptor, so all objects of the class share one rollup.
        // Rebinding refreshes all its controls from the new object's block.
        if (d->map != nullptr) {
            // Still open for another object of this class: rebind.
            d->map->SetParamBlock(pb);
            continue;
        }
        // Starts as an empty string so that the title is still usable when no string is loaded.
        char title[256] = "";
        LoadStringA(HInstance(), static_cast<UINT>(d->title), title, sizeof title);
        d->map = CreateCPParamMap2(pb, ip, HInstance(), d->dlg_template, title,
                                   static_cast<DWORD>(d->rollup_flags), d->dlg_proc);
    }
}

void ClassDesc2::EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next) {
    (void)ip;
    (void)obj;
    (void)flags;
    (void)next;
    // Clearing the pointer is as necessary as deleting the map: BeginEditParams would otherwise
    // rebind a deleted one, and InvalidateUI would call it.
    for (ParamBlockDesc2* d : pbDescs_) {
        if (d->map != nullptr) {
            DestroyCPParamMap2(d->map);
            d->map = nullptr;
        }
    }
}

void ClassDesc2::InvalidateUI() {
    for (ParamBlockDesc2* d : pbDescs_)
        d->InvalidateUI(-1, -1);
}
