// Writing a scene description as a scene file.
//
// The text is written straight from the description, without a document
// tree: every JSON value is a small view of a part of the description that
// can write itself on one line, or hand out its members or entries one at a
// time. Layout: a value that fits on the rest of its line is written flat;
// otherwise its items go on lines of their own, indented by two. Whether a
// value fits is found by writing it flat and stopping once the line is full.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "scenefile/NameText.h"
#include "scenefile/SceneFile.h"

namespace scenefile {

namespace {

// Lines are kept within this width where the structure allows.
constexpr std::size_t kWidth = 100;

// ----- Scalars

struct Int {
    std::int64_t v;
};
// A whole number is written without a fraction ("100", not "100.0").
struct Num {
    double v;
};
// This only views its text, so the description or literal it points to has to stay alive until the
// value has been written.
struct Str {
    std::string_view v;
};
// Each scalar kind is an aggregate of its own, so a value must be wrapped by hand and a pointer or
// an integer cannot slip into this overload by implicit conversion.
struct Bool {
    bool v;
};
struct Null {};
// A class id part as a string of hexadecimal digits with "0x".
struct Hex {
    std::uint32_t v;
};

void Put(std::string& out, Int i) {
    // The longest 64-bit value, the minimum with its sign, takes 20 characters, so the conversion
    // cannot run out of room and its error code is not looked at.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, i.v).ptr;
    out.append(text, static_cast<std::size_t>(end - text));
}

void Put(std::string& out, Num n) {
    // The bound keeps the cast to a 64-bit integer in range: 100.0 gives "100", while 2.5 and 1e15
    // go on to the general path. Negative zero passes the test and loses its sign. NaN fails the
    // first comparison and infinity the second, so both reach the check below.
    if (std::nearbyint(n.v) == n.v && std::fabs(n.v) < 1e15) {
        Put(out, Int{static_cast<std::int64_t>(n.v)});
        return;
    }
    // JSON has no notation for NaN or infinity, and this has to come before the conversion below,
    // which takes finite values only.
    if (!std::isfinite(n.v)) {
        out += "null";
        return;
    }
    // The shortest text that reads back as the same double, as
    // nlohmann::json writes numbers.
    char text[64];
    const char* end = nlohmann::detail::to_chars(text, text + sizeof text, n.v);
    out.append(text, static_cast<std::size_t>(end - text));
}

void Put(std::string& out, Str s) {
    AppendJsonString(out, s.v);
}

void Put(std::string& out, Bool b) {
    out += b.v ? "true" : "false";
}

void Put(std::string& out, Null) {
    out += "null";
}

void Put(std::string& out, Hex h) {
    // The prefix and at most eight digits take ten characters. std::to_chars writes neither prefix
    // nor leading zeros, so 0x00001020 becomes "0x1020" and 0 becomes "0x0".
    char text[16];
    text[0] = '0';
    text[1] = 'x';
    const auto end = std::to_chars(text + 2, text + sizeof text, h.v, 16).ptr;
    out += '"';
    out.append(text, static_cast<std::size_t>(end - text));
    out += '"';
}

// Flat and Emit choose between Put and Each by this trait. A new scalar type needs a
// specialization here as well as a Put overload, otherwise they would look for an Each it does not
// have.
template <class T> struct IsScalar : std::false_type {};
template <> struct IsScalar<Int> : std::true_type {};
template <> struct IsScalar<Num> : std::true_type {};
template <> struct IsScalar<Str> : std::true_type {};
template <> struct IsScalar<Bool> : std::true_type {};
template <> struct IsScalar<Null> : std::true_type {};
template <> struct IsScalar<Hex> : std::true_type {};

// ----- Objects and arrays: Each(f) calls f(name, value) for every member
// (or f(nullptr, value) for every entry), in order.

template <class E> struct Obj {
    E each;
    // The visitor is passed on as an lvalue, which lets the producers take it as `auto&` even when
    // the caller hands in a temporary lambda.
    template <class F> void Each(F&& f) const { each(f); }
    static constexpr bool kObject = true;
};
template <class E> Obj<E> MakeObj(E each) {
    return Obj<E>{std::move(each)};
}

// Differs from Obj only in the brackets that kObject selects. The producer itself has to pass
// nullptr as the name, because Flat and Emit write any name they are given.
template <class E> struct Arr {
    E each;
    template <class F> void Each(F&& f) const { each(f); }
    static constexpr bool kObject = false;
};
template <class E> Arr<E> MakeArr(E each) {
    return Arr<E>{std::move(each)};
}

// Each cannot be broken off, so this visits every direct item, but the items' own contents are not
// walked.
template <class V> bool IsEmpty(const V& v) {
    bool empty = true;
    v.Each([&](const char*, const auto&) { empty = false; });
    return empty;
}

// Writes v on one line; stops (with the text past `max`) once the text
// grows past `max`.
template <class V> void Flat(std::string& out, const V& v, std::size_t max) {
    if constexpr (IsScalar<V>::value) {
        Put(out, v);
    } else {
        out += V::kObject ? '{' : '[';
        bool first = true;
        v.Each([&](const char* name, const auto& item) {
            // The remaining items are still visited after the limit is passed, but each returns
            // here at once, which keeps a failed attempt on a large mesh cheap.
            if (out.size() > max)
                return;
            if (!first)
                out += ", ";
            first = false;
            if (name != nullptr) {
                Put(out, Str{name});
                out += ": ";
            }
            Flat(out, item, max);
        });
        out += V::kObject ? '}' : ']';
    }
}

// Writes v starting at `column` of a line whose items are indented by
// `indent`.
template <class V> void Emit(std::string& out, const V& v, std::size_t indent, std::size_t column) {
    if constexpr (IsScalar<V>::value) {
        Put(out, v);
    } else {
        const std::size_t start = out.size();
        // Handled before the fitting test so that an empty value stays "{}" or "[]" even with no
        // room left, instead of being split around a blank line.
        if (IsEmpty(v)) {
            out += V::kObject ? "{}" : "[]";
            return;
        }
        // The subtraction is unsigned and would wrap to a huge room for a column beyond the width.
        // With room 0, a value that has items is always broken up.
        const std::size_t room = column <= kWidth ? kWidth - column : 0;
        Flat(out, v, start + room);
        if (out.size() - start <= room)
            return;
        // Takes back the failed flat attempt, leaving what was written before this value, such as
        // its name, in place.
        out.resize(start);
        const std::size_t inner = indent + 2;
        out += V::kObject ? "{\n" : "[\n";
        bool first = true;
        v.Each([&](const char* name, const auto& item) {
            // The separator is written before each item but the first, so no comma follows the
            // last one, which JSON would not allow.
            if (!first)
                out += ",\n";
            first = false;
            out.append(inner, ' ');
            std::size_t at = inner;
            if (name != nullptr) {
                Put(out, Str{name});
                out += ": ";
                // The four are two quotes, the colon and the space: "size" at indent 2 puts its
                // value at column 10. This counts on names that need no escaping, as the literals
                // used below do.
                at += std::char_traits<char>::length(name) + 4;
            }
            Emit(out, item, inner, at);
        });
        out += '\n';
        out.append(indent, ' ');
        out += V::kObject ? '}' : ']';
    }
}

// ----- The format

auto VecValue(const Vec3& v) {
    return MakeArr([&v](auto& f) {
        f(nullptr, Num{v[0]});
        f(nullptr, Num{v[1]});
        f(nullptr, Num{v[2]});
    });
}

auto ClassIdValue(const ClassIdDesc& id) {
    return MakeArr([id](auto& f) {
        f(nullptr, Hex{id.a});
        f(nullptr, Hex{id.b});
    });
}

// The member names tell which form the numbers have. The four-number form is written whole, axis
// and angle are split into two members, and the Euler form leaves the fourth stored value out.
auto RotationValue(const RotationDesc& r) {
    return MakeObj([&r](auto& f) {
        switch (r.form) {
        case RotationDesc::Form::Quat:
            f("quat", MakeArr([&r](auto& g) {
                  for (double v : r.values)
                      g(nullptr, Num{v});
              }));
            break;
        case RotationDesc::Form::AxisAngle:
            f("axis", MakeArr([&r](auto& g) {
                  for (std::size_t i = 0; i < 3; ++i)
                      g(nullptr, Num{r.values[i]});
              }));
            f("degrees", Num{r.values[3]});
            break;
        case RotationDesc::Form::Euler:
            f("euler", MakeArr([&r](auto& g) {
                  for (std::size_t i = 0; i < 3; ++i)
                      g(nullptr, Num{r.values[i]});
              }));
            break;
        }
    });
}

// Separate from TransformValue so that KeyValue can put these members next to "time" in the same
// object instead of nesting them.
template <class F> void TransformParts(F& f, const TransformDesc& t) {
    // A matrix excludes the parts: position, rotation and scale are not written beside it even if
    // they are set. Without a matrix, unset parts are left out, and a transform with none of them
    // becomes "{}".
    if (t.matrix) {
        f("matrix", MakeArr([&t](auto& g) {
              for (const Vec3& row : *t.matrix)
                  g(nullptr, VecValue(row));
          }));
        return;
    }
    if (t.position)
        f("position", VecValue(*t.position));
    if (t.rotation)
        f("rotation", RotationValue(*t.rotation));
    if (t.scale)
        f("scale", VecValue(*t.scale));
}

auto TransformValue(const TransformDesc& t) {
    return MakeObj([&t](auto& f) { TransformParts(f, t); });
}

auto TrianglesValue(const std::vector<std::array<std::uint32_t, 3>>& list) {
    return MakeArr([&list](auto& f) {
        for (const auto& t : list)
            f(nullptr, MakeArr([&t](auto& g) {
                  g(nullptr, Int{t[0]});
                  g(nullptr, Int{t[1]});
                  g(nullptr, Int{t[2]});
              }));
    });
}

auto MeshValue(const MeshDesc& m) {
    return MakeObj([&m](auto& f) {
        f("vertices", MakeArr([&m](auto& g) {
              for (const Vec3& v : m.vertices)
                  g(nullptr, VecValue(v));
          }));
        f("faces", TrianglesValue(m.faces));
        // One entry is written per mask, as a list of group numbers counted from 1: mask 0x5 has
        // bits 0 and 2 set and gives [1, 3]. A mask of 0 gives [], which keeps the later entries
        // in their positions.
        if (!m.smoothing.empty())
            f("smoothing", MakeArr([&m](auto& g) {
                  for (std::uint32_t mask : m.smoothing)
                      g(nullptr, MakeArr([mask](auto& h) {
                            for (int b = 0; b < 32; ++b) {
                                if ((mask >> b) & 1u)
                                    h(nullptr, Int{b + 1});
                            }
                        }));
              }));
        // The texture faces depend on this test too: without texture vertices they are not
        // written, whatever the list holds.
        if (!m.texVertices.empty()) {
            f("texVertices", MakeArr([&m](auto& g) {
                  for (const Vec3& v : m.texVertices) {
                      g(nullptr, MakeArr([&v](auto& h) {
                            h(nullptr, Num{v[0]});
                            h(nullptr, Num{v[1]});
                            // A zero third coordinate is dropped, so (0.5, 1, 0) is written as
                            // [0.5, 1].
                            if (v[2] != 0.0)
                                h(nullptr, Num{v[2]});
                        }));
                  }
              }));
            f("texFaces", TrianglesValue(m.texFaces));
        }
    });
}

// Every kind but Rigid is written as blended, so the caller must filter out None first, as
// ModifierValue does. A rigid vertex without a reference becomes {"rigid": null}, which stays
// distinct from the bare null of a None vertex.
auto PhysiqueVertexValue(const PhysiqueVertexDesc& v) {
    return MakeObj([&v](auto& f) {
        if (v.kind == PhysiqueVertexDesc::Kind::Rigid) {
            if (v.rigid)
                f("rigid", Str{v.rigid->text});
            else
                f("rigid", Null{});
            return;
        }
        f("blended", MakeArr([&v](auto& g) {
              for (const auto& b : v.blended)
                  g(nullptr, MakeArr([&b](auto& h) {
                        h(nullptr, Str{b.first.text});
                        h(nullptr, Num{b.second});
                    }));
          }));
    });
}

auto ModifierValue(const ModifierDesc& m) {
    return MakeObj([&m](auto& f) {
        if (m.kind == ModifierDesc::Kind::Other) {
            f("type", Str{"other"});
            f("class", ClassIdValue(m.classId));
            return;
        }
        f("type", Str{"physique"});
        f("vertices", MakeArr([&m](auto& g) {
              for (const PhysiqueVertexDesc& v : m.vertices) {
                  // The null holds the vertex's place in the array; skipping it would shift all
                  // entries after it.
                  if (v.kind == PhysiqueVertexDesc::Kind::None)
                      g(nullptr, Null{});
                  else
                      g(nullptr, PhysiqueVertexValue(v));
              }
          }));
    });
}

auto ParamsValue(const PropParams& p) {
    return MakeObj([&p](auto& f) {
        f("size", Num{p.size});
        f("centermarker", Bool{p.centermarker});
        f("axistripod", Bool{p.axistripod});
        f("cross", Bool{p.cross});
        f("box", Bool{p.box});
        f("constantscreensize", Bool{p.constantscreensize});
        f("drawontop", Bool{p.drawontop});
    });
}

// Kinds without a name of their own fall through to "other". NodeValue leaves out objects of kind
// None, so they do not get here from there.
const char* ObjectTypeName(ObjectDesc::Kind kind) {
    switch (kind) {
    case ObjectDesc::Kind::Mesh:
        return "mesh";
    case ObjectDesc::Kind::Convertible:
        return "convertible";
    case ObjectDesc::Kind::Unconvertible:
        return "unconvertible";
    case ObjectDesc::Kind::Prop:
        return "prop";
    case ObjectDesc::Kind::Other:
    case ObjectDesc::Kind::None:
        break;
    }
    return "other";
}

auto ObjectValue(const ObjectDesc& o) {
    return MakeObj([&o](auto& f) {
        f("type", Str{ObjectTypeName(o.kind)});
        if (o.classId)
            f("class", ClassIdValue(*o.classId));
        // Only this kind records its superclass: by word for the two known ones, otherwise as a
        // hexadecimal string so that the value is not lost.
        if (o.kind == ObjectDesc::Kind::Other) {
            if (o.superclass == GEOMOBJECT_CLASS_ID)
                f("superclass", Str{"geometry"});
            else if (o.superclass == HELPER_CLASS_ID)
                f("superclass", Str{"helper"});
            else
                f("superclass", Hex{o.superclass});
        }
        if (o.kind == ObjectDesc::Kind::Prop)
            f("params", ParamsValue(o.params));
        if (o.kind == ObjectDesc::Kind::Mesh || o.kind == ObjectDesc::Kind::Convertible)
            f("mesh", MeshValue(o.mesh));
        // An unset list is left out while a set but empty one is written as [], so the two cases
        // remain distinguishable in the file.
        if (o.modifiers)
            f("modifiers", MakeArr([&o](auto& g) {
                  for (const ModifierDesc& m : *o.modifiers)
                      g(nullptr, ModifierValue(m));
              }));
    });
}

// The time and the transform share one object, for example {"time": 160, "position": [0, 0, 1]}.
auto KeyValue(const KeyDesc& k) {
    return MakeObj([&k](auto& f) {
        f("time", Int{k.time});
        TransformParts(f, k.trs);
    });
}

// The name is the only member written unconditionally, even when empty. The rest appear only when
// set, non-empty or true, so a reader has to take a missing member as unset or false.
auto NodeValue(const NodeDesc& n) {
    return MakeObj([&n](auto& f) {
        if (!n.id.empty())
            f("id", Str{n.id});
        f("name", Str{n.name});
        if (n.parent)
            f("parent", Str{n.parent->text});
        if (n.controller) {
            switch (n.controller->kind) {
            case ControllerDesc::Kind::BipedBody:
                f("controller", Str{"biped-body"});
                break;
            case ControllerDesc::Kind::BipedSlave:
                f("controller", Str{"biped-slave"});
                break;
            case ControllerDesc::Kind::Footprint:
                f("controller", Str{"footprint"});
                break;
            case ControllerDesc::Kind::Other:
                // The named controllers are strings and this one is an array of two hexadecimal
                // strings, so the JSON type alone tells them apart.
                f("controller", ClassIdValue(n.controller->classId));
                break;
            }
        }
        if (n.selected)
            f("selected", Bool{true});
        if (n.frozen)
            f("frozen", Bool{true});
        if (n.dependent)
            f("dependent", Bool{true});
        if (n.hidden)
            f("hidden", Bool{true});
        if (n.wireColor)
            f("wireColor", MakeArr([&n](auto& g) {
                  for (int c : *n.wireColor)
                      g(nullptr, Int{c});
              }));
        // Only world space is spelled out; a node without this member is in another space.
        if (n.space == scene::Space::World)
            f("space", Str{"world"});
        if (n.transform)
            f("transform", TransformValue(*n.transform));
        if (n.objectOffset)
            f("objectOffset", TransformValue(*n.objectOffset));
        if (!n.keys.empty())
            f("keys", MakeArr([&n](auto& g) {
                  for (const KeyDesc& k : n.keys)
                      g(nullptr, KeyValue(k));
              }));
        if (n.object.kind != ObjectDesc::Kind::None)
            f("object", ObjectValue(n.object));
    });
}

} // namespace

// Builds the whole text in memory and touches no file. The views refer to `desc` and are used up
// before the function returns, so none outlives it.
std::string FormatSceneText(const SceneDesc& desc) {
    const auto scene = MakeObj([&desc](auto& f) {
        f("version", Int{kFormatVersion});
        f("animRange", MakeObj([&desc](auto& g) {
              g("start", Int{desc.rangeStart});
              g("end", Int{desc.rangeEnd});
          }));
        f("nodes", MakeArr([&desc](auto& g) {
              for (const NodeDesc& n : desc.nodes)
                  g(nullptr, NodeValue(n));
          }));
    });
    std::string out;
    // The outermost value starts at column 0 with the full width, so a very small scene comes out
    // on a single line and a larger one gets a line for each top-level member.
    Emit(out, scene, 0, 0);
    out += '\n';
    return out;
}

} // namespace scenefile
