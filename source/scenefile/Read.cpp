// Reading a scene file: JSON syntax, then the structure of the format.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "scenefile/JsonText.h"
#include "scenefile/SceneFile.h"

namespace scenefile {

namespace {

using json = nlohmann::json;
using Ptr = json::json_pointer;

// Objects and arrays nested deeper than any scene file needs are refused
// before the reader walks them.
constexpr int kMaxDepth = 64;

// The wording goes after "found" in the messages. Signed and unsigned integers share one phrase,
// while a value with a fraction or exponent is "a number", so 1.5 where an integer is due reads
// "expected an integer ..., found a number". Parsing JSON text produces none of the kinds left to
// the default case.
const char* TypeName(const json& j) {
    switch (j.type()) {
    case json::value_t::object:
        return "an object";
    case json::value_t::array:
        return "an array";
    case json::value_t::string:
        return "a string";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::null:
        return "null";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "an integer";
    case json::value_t::number_float:
        return "a number";
    default:
        return "a value";
    }
}

// Adds the quotes and nothing else: a quote or control character inside s is not escaped, so the
// result suits messages but is not a JSON string.
std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// Gives "a, b, c" for three names. The separator is written before a name once out holds
// something, so one name has no comma and an empty list gives an empty string.
std::string JoinNames(std::initializer_list<const char*> names) {
    std::string out;
    for (const char* n : names) {
        if (!out.empty())
            out += ", ";
        out += n;
    }
    return out;
}

// The reader of one document: every accessor checks what it reads and
// throws SceneFileError naming the place.
class Reader {
public:
    // Keeps references to both strings and copies neither, so they must outlive the reader. The
    // text must be the one the document was parsed from, because Fail looks up the pointer in it
    // to find a line and column.
    Reader(const std::string& file, const std::string& text) : file_(file), text_(text) {}

    // Fails at the value `at` names, or at the name of the member it names.
    [[noreturn]] void Fail(const Ptr& at, const std::string& message, bool atName = false) const {
        // The document itself carries no positions, so the place is found by searching the text
        // for the pointer. That work is done on failure alone; the accessors just pass pointers
        // down. Callers count on this never returning: the code after a failed check uses the
        // value as if the check had passed.
        const std::string pointer = at.to_string();
        const auto lc = detail::LineColumn(text_, detail::LocatePointer(text_, pointer, atName));
        throw SceneFileError(file_, lc.first, lc.second, pointer, message);
    }

    // An object whose members are all among `allowed`.
    const json& Members(const json& j, const Ptr& at, std::initializer_list<const char*> allowed,
                        const char* what) const {
        // Must come before the loop and before a caller's Need or Find, which take it for granted
        // that they look into an object.
        if (!j.is_object())
            Fail(at, std::string("expected ") + what + " (an object), found " + TypeName(j));
        // Checks which members may appear, not which must; Need does that. A json object iterates
        // in key order, so with several unknown members the one that sorts first is reported, not
        // the one that stands first in the file.
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool known = false;
            for (const char* name : allowed)
                known = known || it.key() == name;
            // The pointer is extended by the unknown key and the error is placed at the member's
            // name rather than its value, since the name is what is wrong.
            if (!known)
                Fail(at / it.key(),
                     "unknown member " + Quoted(it.key()) + " in " + what +
                         "; expected one of: " + JoinNames(allowed),
                     true);
        }
        // Returning the argument lets a caller check and bind in one expression, as ReadNode does
        // for a key.
        return j;
    }

    // Checks the container alone; the elements are left to the caller, which knows their pointers.
    // An empty array passes.
    const json& Array(const json& j, const Ptr& at, const char* what) const {
        if (!j.is_array())
            Fail(at, std::string("expected ") + what + " (an array), found " + TypeName(j));
        return j;
    }

    // Call it after Members: on a value that is not an object, find also answers end(), and the
    // message would then speak of a missing member instead of a wrong type. The error points at
    // the enclosing object because an absent member has no place in the text. The result refers
    // into the document.
    const json& Need(const json& object, const Ptr& at, const char* key, const char* what) const {
        const auto it = object.find(key);
        if (it == object.end())
            Fail(at, std::string(what) + " needs the member " + Quoted(key));
        return *it;
    }

    // Null means the member is absent. A member that is present with the JSON value null gives a
    // pointer to that null, and the caller decides: ReadNode takes a null parent as none, while a
    // null position fails in Numbers.
    static const json* Find(const json& object, const char* key) {
        const auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    // Integers are accepted here as well as fractions.
    double Number(const json& j, const Ptr& at) const {
        if (!j.is_number())
            Fail(at, std::string("expected a number, found ") + TypeName(j));
        const double v = j.get<double>();
        // The value stays a double, but it has to fit a float later on, so the limit is FLT_MAX,
        // about 3.4e38: 1e38 passes and 1e39 is refused. Values too small for a float are not
        // refused.
        if (!std::isfinite(v) || std::fabs(v) > FLT_MAX)
            Fail(at, "the number is too large for a 32-bit float");
        return v;
    }

    // Both limits are inclusive. The upper limit must not be negative, because it is converted to
    // unsigned for the first comparison; the callers here all pass a positive one.
    std::int64_t Integer(const json& j, const Ptr& at, std::int64_t low, std::int64_t high,
                         const char* what = "an integer") const {
        std::string range = " from " + std::to_string(low) + " to " + std::to_string(high);
        // True for signed and unsigned integers but not for floats, so 3.0 is refused although its
        // value is whole.
        if (!j.is_number_integer())
            Fail(at, std::string("expected ") + what + range + ", found " + TypeName(j));
        // Large unsigned values have to be caught before the conversion to int64. Without this,
        // 18446744073709551615 would turn into -1 and pass as a time, whose range includes
        // negative numbers.
        if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(high))
            Fail(at, "the value " + j.dump() + " is out of range: expected " + what + range);
        const std::int64_t v = j.get<std::int64_t>();
        if (v < low || v > high)
            Fail(at, "the value " + j.dump() + " is out of range: expected " + what + range);
        return v;
    }

    // The limits are those of int, so the narrowing cast cannot change the value. Negative times
    // are allowed.
    int Time(const json& j, const Ptr& at) const {
        return static_cast<int>(Integer(j, at, std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max(), "a time"));
    }

    // Accepts 0 to 4294967295. Whether the index names an existing vertex is not looked at here,
    // since this method does not know the mesh.
    std::uint32_t Index(const json& j, const Ptr& at) const {
        return static_cast<std::uint32_t>(Integer(j, at, 0, 0xFFFFFFFFLL, "an index"));
    }

    // Takes true and false as JSON writes them; 0, 1 and "true" are refused.
    bool Bool(const json& j, const Ptr& at) const {
        if (!j.is_boolean())
            Fail(at, std::string("expected true or false, found ") + TypeName(j));
        return j.get<bool>();
    }

    // The content is not judged, so an empty string passes; a caller that needs text tests for it,
    // as ReadNode does for an id.
    std::string String(const json& j, const Ptr& at) const {
        if (!j.is_string())
            Fail(at, std::string("expected a string, found ") + TypeName(j));
        return j.get<std::string>();
    }

    // The length must be exactly N, neither shorter nor longer. The length is part of the message
    // when the value is an array of the wrong size, and the type name otherwise. Each element goes
    // through Number with its own pointer, so an error names the component, such as
    // /nodes/0/transform/position/2.
    template <std::size_t N>
    std::array<double, N> Numbers(const json& j, const Ptr& at, const char* what) const {
        if (!j.is_array() || j.size() != N)
            Fail(at, std::string("expected ") + what + " (an array of " + std::to_string(N) +
                         " numbers), found " +
                         (j.is_array() ? "an array of " + std::to_string(j.size()) : TypeName(j)));
        std::array<double, N> out{};
        for (std::size_t i = 0; i < N; ++i)
            out[i] = Number(j[i], at / i);
        return out;
    }

    // The braces evaluate their parts from left to right, so of several bad indices the first is
    // the one reported. Repeated indices in one triangle are let through here.
    std::array<std::uint32_t, 3> Triangle(const json& j, const Ptr& at, const char* what) const {
        if (!j.is_array() || j.size() != 3)
            Fail(at, std::string("expected ") + what + " (an array of 3 indices), found " +
                         (j.is_array() ? "an array of " + std::to_string(j.size()) : TypeName(j)));
        return {Index(j[0], at / 0), Index(j[1], at / 1), Index(j[2], at / 2)};
    }

    // One part of a class id: an integer, or a string of hexadecimal digits
    // with "0x" in front.
    std::uint32_t ClassPart(const json& j, const Ptr& at) const {
        if (j.is_string()) {
            const std::string s = j.get<std::string>();
            // The length limits leave one to eight digits after the prefix, so "0x" alone is
            // refused and the largest value, "0xFFFFFFFF", still fits 32 bits. The length is
            // tested first, which keeps s[0] and s[1] within the string.
            const bool hex = s.size() > 2 && s.size() <= 10 && s[0] == '0' &&
                             (s[1] == 'x' || s[1] == 'X') &&
                             s.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
            if (!hex)
                Fail(at, "expected an integer or a hexadecimal string such as \"0x9156\", found " +
                             Quoted(s));
            // The test above guarantees that stoul finds digits and cannot overflow, so it does
            // not throw. "0x9156" loses its prefix and gives 37206.
            return static_cast<std::uint32_t>(std::stoul(s.substr(2), nullptr, 16));
        }
        // Integer would refuse these values too, but its message would not mention the hexadecimal
        // form.
        if (!j.is_number_integer())
            Fail(at, std::string("expected an integer or a hexadecimal string such as "
                                 "\"0x9156\", found ") +
                         TypeName(j));
        return static_cast<std::uint32_t>(Integer(j, at, 0, 0xFFFFFFFFLL));
    }

    // Both parts may be written in either form independently, for example ["0x9156", 0].
    ClassIdDesc ClassId(const json& j, const Ptr& at) const {
        if (!j.is_array() || j.size() != 2)
            Fail(at, std::string("expected a class id (an array of 2 parts), found ") +
                         (j.is_array() ? "an array of " + std::to_string(j.size()) : TypeName(j)));
        return ClassIdDesc{ClassPart(j[0], at / 0), ClassPart(j[1], at / 1)};
    }

    RotationDesc ReadRotation(const json& j, const Ptr& at) const {
        Members(j, at, {"quat", "axis", "degrees", "euler"}, "a rotation");
        // Counts the forms used, with axis and degrees together as one. An empty object counts 0
        // and quat with degrees counts 2, and both are refused. An axis without degrees counts 1
        // and passes, and is then caught by Need below with a message that names the missing
        // member.
        const int forms = (j.contains("quat") ? 1 : 0) + (j.contains("euler") ? 1 : 0) +
                          (j.contains("axis") || j.contains("degrees") ? 1 : 0);
        if (forms != 1)
            Fail(at, "a rotation is given by exactly one of \"quat\", \"euler\", or \"axis\" "
                     "with \"degrees\"");
        if (const json* q = Find(j, "quat")) {
            const auto v = Numbers<4>(*q, at / "quat", "a quaternion [x, y, z, w]");
            // The sum is the squared length, so this refuses quaternions shorter than about 1e-6,
            // which give no direction. Unit length is not required: [0, 0, 0, 2] has the sum 4 and
            // is handed on as written.
            if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3] < 1e-12)
                Fail(at / "quat", "the quaternion has zero length");
            return RotationDesc::Quat(v[0], v[1], v[2], v[3]);
        }
        if (const json* e = Find(j, "euler")) {
            const auto v = Numbers<3>(*e, at / "euler", "Euler angles [x, y, z] in degrees");
            return RotationDesc::Euler(v[0], v[1], v[2]);
        }
        // Reached when the form is axis with degrees, the count above having ruled out the others.
        // Either member may still be missing, hence Need for both.
        const auto axis = Numbers<3>(Need(j, at, "axis", "an axis-angle rotation"), at / "axis",
                                     "an axis [x, y, z]");
        const double degrees =
            Number(Need(j, at, "degrees", "an axis-angle rotation"), at / "degrees");
        // The same squared limit as for a quaternion. The angle has no such limit: 0 degrees and
        // more than 360 are accepted.
        if (axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] < 1e-12)
            Fail(at / "axis", "the rotation axis has zero length");
        return RotationDesc::AxisAngle(axis[0], axis[1], axis[2], degrees);
    }

    Vec3 ReadScale(const json& j, const Ptr& at) const {
        const Vec3 s = Numbers<3>(j, at, "a scale [x, y, z]");
        for (std::size_t i = 0; i < 3; ++i) {
            // The comparison is with exactly zero, so negative factors, which mirror, and very
            // small ones are accepted.
            if (s[i] == 0.0)
                Fail(at / i, "a scale factor must not be zero");
        }
        return s;
    }

    // Serves node transforms, object offsets and keys. The caller's list of allowed members
    // decides what may appear, and what names the record in the messages. All members are
    // optional: an empty object returns the TransformDesc as constructed.
    TransformDesc ReadTransform(const json& j, const Ptr& at, bool allowMatrix,
                                std::initializer_list<const char*> allowed,
                                const char* what) const {
        Members(j, at, allowed, what);
        TransformDesc t;
        if (const json* m = Find(j, "matrix")) {
            if (!allowMatrix)
                Fail(at / "matrix", std::string("a matrix is not allowed in ") + what);
            // Members has already limited the names, so a size other than 1 means that matrix
            // stands beside another part. The two forms are exclusive because nothing says which
            // would win.
            if (j.size() != 1)
                Fail(at, std::string(what) +
                             " gives either \"matrix\" or \"position\", \"rotation\" and "
                             "\"scale\", not both");
            const Ptr mp = at / "matrix";
            if (!m->is_array() || m->size() != 4)
                Fail(mp,
                     std::string("expected a matrix (an array of 4 rows of 3 numbers), found ") +
                         (m->is_array() ? "an array of " + std::to_string(m->size())
                                        : TypeName(*m)));
            std::array<Vec3, 4> rows{};
            for (std::size_t r = 0; r < 4; ++r)
                rows[r] = Numbers<3>((*m)[r], mp / r, "a matrix row");
            // The determinant of the upper three rows; the fourth row plays no part in it. The
            // identity gives 1. The absolute value is compared, so mirroring matrices pass, while
            // a uniform factor of 0.00001 gives 1e-15 and is refused as singular.
            const double det = rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
                               rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
                               rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]);
            if (std::fabs(det) < 1e-12)
                Fail(mp, "the matrix is singular: its first three rows do not span space");
            t.matrix = rows;
            // Returns at once, so the position, rotation and scale fields keep their initial
            // values when a matrix is given.
            return t;
        }
        if (const json* p = Find(j, "position"))
            t.position = Numbers<3>(*p, at / "position", "a position [x, y, z]");
        if (const json* r = Find(j, "rotation"))
            t.rotation = ReadRotation(*r, at / "rotation");
        if (const json* s = Find(j, "scale"))
            t.scale = ReadScale(*s, at / "scale");
        return t;
    }

    // Vertices and faces are required but may be empty; the other three members are optional and
    // leave their lists empty when absent. Indices are checked as 32-bit numbers here, not against
    // the number of vertices.
    MeshDesc ReadMesh(const json& j, const Ptr& at) const {
        Members(j, at, {"vertices", "faces", "smoothing", "texVertices", "texFaces"}, "a mesh");
        MeshDesc m;
        const Ptr vp = at / "vertices";
        const json& vertices = Array(Need(j, at, "vertices", "a mesh"), vp, "the vertices");
        m.vertices.reserve(vertices.size());
        for (std::size_t i = 0; i < vertices.size(); ++i)
            m.vertices.push_back(Numbers<3>(vertices[i], vp / i, "a vertex [x, y, z]"));
        const Ptr fp = at / "faces";
        const json& faces = Array(Need(j, at, "faces", "a mesh"), fp, "the faces");
        m.faces.reserve(faces.size());
        for (std::size_t i = 0; i < faces.size(); ++i)
            m.faces.push_back(Triangle(faces[i], fp / i, "a face"));
        if (const json* s = Find(j, "smoothing")) {
            const Ptr sp = at / "smoothing";
            Array(*s, sp, "the smoothing groups");
            m.smoothing.reserve(s->size());
            for (std::size_t i = 0; i < s->size(); ++i) {
                const json& groups = Array((*s)[i], sp / i, "the smoothing groups of a face");
                std::uint32_t mask = 0;
                for (std::size_t g = 0; g < groups.size(); ++g) {
                    const auto n = Integer(groups[g], sp / i / g, 1, 32, "a smoothing group");
                    // Group n becomes bit n - 1, so [1, 3] gives 1 | 4 = 5 and [32] sets the top
                    // bit. The range 1 to 32 keeps the shift within the word. A group listed twice
                    // changes nothing, and an empty list gives 0.
                    mask |= 1u << (n - 1);
                }
                m.smoothing.push_back(mask);
            }
            // The masks match the faces by position, so the counts must agree. A face without a
            // group still needs its entry, an empty array. The comparison has to come after the
            // faces have been read.
            if (m.smoothing.size() != m.faces.size())
                Fail(sp, "smoothing groups are given for " + std::to_string(m.smoothing.size()) +
                             " faces, but the mesh has " + std::to_string(m.faces.size()) +
                             " faces");
        }
        if (const json* tv = Find(j, "texVertices")) {
            const Ptr tp = at / "texVertices";
            Array(*tv, tp, "the texture vertices");
            m.texVertices.reserve(tv->size());
            for (std::size_t i = 0; i < tv->size(); ++i) {
                const json& v = (*tv)[i];
                // Two numbers are stored with a third of 0, so [0.5, 0.25] becomes (0.5, 0.25, 0).
                // Everything else goes to the three-number reader, whose message names both forms;
                // a value that is not an array is reported there too.
                if (v.is_array() && v.size() == 2) {
                    const auto uv = Numbers<2>(v, tp / i, "a texture vertex [u, v]");
                    m.texVertices.push_back(Vec3{uv[0], uv[1], 0.0});
                } else {
                    m.texVertices.push_back(
                        Numbers<3>(v, tp / i, "a texture vertex [u, v] or [u, v, w]"));
                }
            }
        }
        if (const json* tf = Find(j, "texFaces")) {
            const Ptr tp = at / "texFaces";
            Array(*tf, tp, "the texture faces");
            m.texFaces.reserve(tf->size());
            for (std::size_t i = 0; i < tf->size(); ++i)
                m.texFaces.push_back(Triangle((*tf)[i], tp / i, "a texture face"));
        }
        return m;
    }

    // Keeps the text as written and does not look it up, so a reference may name a node that
    // stands later in the file. The -1 is stored with it in place of an index.
    NodeRef ReadRef(const json& j, const Ptr& at) const {
        if (!j.is_string())
            Fail(at,
                 std::string("expected a node reference (an id or a name), found ") + TypeName(j));
        return NodeRef{j.get<std::string>(), -1};
    }

    // Takes one of three forms. Null returns the vertex as constructed, and the other two set the
    // kind.
    PhysiqueVertexDesc ReadPhysiqueVertex(const json& j, const Ptr& at) const {
        PhysiqueVertexDesc v;
        if (j.is_null())
            return v;
        Members(j, at, {"rigid", "blended"}, "a Physique vertex");
        // With the names limited by Members, exactly one member means rigid or blended and nothing
        // else. The dereference of Find for "blended" below depends on this.
        if (j.size() != 1)
            Fail(at, "a Physique vertex is null, {\"rigid\": node} or {\"blended\": [[node, "
                     "weight], ...]}");
        if (const json* r = Find(j, "rigid")) {
            v.kind = PhysiqueVertexDesc::Kind::Rigid;
            // A null node is accepted: the vertex is then of kind Rigid with its reference left as
            // constructed.
            if (!r->is_null())
                v.rigid = ReadRef(*r, at / "rigid");
            return v;
        }
        v.kind = PhysiqueVertexDesc::Kind::Blended;
        const Ptr bp = at / "blended";
        const json& list = Array(*Find(j, "blended"), bp, "the blended influences");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const json& pair = list[i];
            if (!pair.is_array() || pair.size() != 2)
                Fail(bp / i, std::string("expected an influence [node, weight], found ") +
                                 (pair.is_array() ? "an array of " + std::to_string(pair.size())
                                                  : TypeName(pair)));
            NodeRef ref = ReadRef(pair[0], bp / i / 0);
            const double w = Number(pair[1], bp / i / 1);
            // Zero is allowed and the sum of the weights is not tested here. An empty list of
            // influences is accepted as well.
            if (w < 0.0)
                Fail(bp / i / 1, "a weight must not be negative");
            v.blended.emplace_back(std::move(ref), w);
        }
        return v;
    }

    ModifierDesc ReadModifier(const json& j, const Ptr& at) const {
        // The first check allows the members of both types together, so a misspelt name is
        // reported before the type is known. Each branch then checks again with its own shorter
        // list, which refuses, for example, a class on a Physique modifier.
        Members(j, at, {"type", "class", "vertices"}, "a modifier");
        const std::string type = String(Need(j, at, "type", "a modifier"), at / "type");
        ModifierDesc m;
        if (type == "physique") {
            Members(j, at, {"type", "vertices"}, "a Physique modifier");
            m.kind = ModifierDesc::Kind::Physique;
            const Ptr vp = at / "vertices";
            const json& list =
                Array(Need(j, at, "vertices", "a Physique modifier"), vp, "the Physique vertices");
            m.vertices.reserve(list.size());
            // The entries are kept in file order, including those for null, so entry i of the file
            // stays entry i of the list.
            for (std::size_t i = 0; i < list.size(); ++i)
                m.vertices.push_back(ReadPhysiqueVertex(list[i], vp / i));
        } else if (type == "other") {
            Members(j, at, {"type", "class"}, "a modifier of type \"other\"");
            m.kind = ModifierDesc::Kind::Other;
            m.classId = ClassId(Need(j, at, "class", "a modifier of type \"other\""), at / "class");
        } else {
            Fail(at / "type",
                 "unknown modifier type " + Quoted(type) + "; expected \"physique\" or \"other\"");
        }
        return m;
    }

    // Accepts two names, a hexadecimal string or an integer. The names are case-sensitive.
    std::uint32_t ReadSuperclass(const json& j, const Ptr& at) const {
        if (j.is_string()) {
            const std::string s = j.get<std::string>();
            if (s == "geometry")
                return GEOMOBJECT_CLASS_ID;
            if (s == "helper")
                return HELPER_CLASS_ID;
            // rfind with position 0 tests for a prefix. A string without one is refused here, so
            // that the message can list the names; one with the prefix goes on to ClassPart, which
            // checks its digits.
            if (s.rfind("0x", 0) != 0 && s.rfind("0X", 0) != 0)
                Fail(at, "unknown superclass " + Quoted(s) +
                             "; expected \"geometry\", \"helper\" or a number");
        }
        return ClassPart(j, at);
    }

    PropParams ReadParams(const json& j, const Ptr& at) const {
        Members(j, at,
                {"size", "centermarker", "axistripod", "cross", "box", "constantscreensize",
                 "drawontop"},
                "the prop helper parameters");
        PropParams p;
        if (const json* v = Find(j, "size")) {
            p.size = Number(*v, at / "size");
            // Zero and 1e30 themselves are accepted. Number has already refused values beyond the
            // float range.
            if (p.size < 0.0 || p.size > 1.0e30)
                Fail(at / "size", "the size must lie between 0 and 1e30");
        }
        // Pairs each member name with the field it sets, so the loop below can treat the flags
        // alike. A new flag needs a row here and its name in the list given to Members above;
        // without the latter it would be refused as unknown.
        const std::pair<const char*, bool PropParams::*> flags[] = {
            {"centermarker", &PropParams::centermarker},
            {"axistripod", &PropParams::axistripod},
            {"cross", &PropParams::cross},
            {"box", &PropParams::box},
            {"constantscreensize", &PropParams::constantscreensize},
            {"drawontop", &PropParams::drawontop}};
        for (const auto& f : flags) {
            if (const json* v = Find(j, f.first))
                p.*(f.second) = Bool(*v, at / f.first);
        }
        return p;
    }

    ObjectDesc ReadObject(const json& j, const Ptr& at) const {
        ObjectDesc o;
        // Null is a legal object and gives the ObjectDesc as constructed, with no further checks.
        if (j.is_null())
            return o;
        // The union of the members of all the types, checked first for the same reason as in
        // ReadModifier. The branches narrow it, so a mesh on a prop helper is refused even though
        // the name is known.
        Members(j, at, {"type", "class", "superclass", "mesh", "params", "modifiers"}, "an object");
        const std::string type = String(Need(j, at, "type", "an object"), at / "type");
        if (type == "mesh") {
            Members(j, at, {"type", "mesh", "modifiers"}, "a mesh object");
            o.kind = ObjectDesc::Kind::Mesh;
            o.mesh = ReadMesh(Need(j, at, "mesh", "a mesh object"), at / "mesh");
        } else if (type == "convertible") {
            Members(j, at, {"type", "class", "mesh", "modifiers"}, "a convertible object");
            o.kind = ObjectDesc::Kind::Convertible;
            o.mesh = ReadMesh(Need(j, at, "mesh", "a convertible object"), at / "mesh");
        } else if (type == "unconvertible") {
            Members(j, at, {"type", "class", "modifiers"}, "an unconvertible object");
            o.kind = ObjectDesc::Kind::Unconvertible;
        } else if (type == "prop") {
            Members(j, at, {"type", "params", "modifiers"}, "a prop helper");
            o.kind = ObjectDesc::Kind::Prop;
            if (const json* p = Find(j, "params"))
                o.params = ReadParams(*p, at / "params");
        } else if (type == "other") {
            Members(j, at, {"type", "class", "superclass", "modifiers"},
                    "an object of type \"other\"");
            o.kind = ObjectDesc::Kind::Other;
            o.classId = ClassId(Need(j, at, "class", "an object of type \"other\""), at / "class");
            o.superclass = ReadSuperclass(Need(j, at, "superclass", "an object of type \"other\""),
                                          at / "superclass");
        } else {
            Fail(at / "type", "unknown object type " + Quoted(type) +
                                  "; expected \"mesh\", \"convertible\", \"unconvertible\", "
                                  "\"prop\" or \"other\"");
        }
        // For type "other" the class is required and has been read above. Elsewhere it is
        // optional, and it can reach this point for convertible and unconvertible objects, as the
        // lists for mesh and prop do not allow it.
        if (o.kind != ObjectDesc::Kind::Other) {
            if (const json* c = Find(j, "class"))
                o.classId = ClassId(*c, at / "class");
        }
        if (const json* mods = Find(j, "modifiers")) {
            const Ptr mp = at / "modifiers";
            Array(*mods, mp, "the modifiers");
            // Collected aside and moved in when every modifier has been read, in file order.
            // Without the member, o.modifiers is left as constructed; an empty array assigns an
            // empty list.
            std::vector<ModifierDesc> list;
            for (std::size_t i = 0; i < mods->size(); ++i)
                list.push_back(ReadModifier((*mods)[i], mp / i));
            o.modifiers = std::move(list);
        }
        return o;
    }

    // The JSON type selects the meaning: a string is one of three fixed names, an array is a class
    // id. ClassId then checks the length and the parts of the array.
    ControllerDesc ReadController(const json& j, const Ptr& at) const {
        ControllerDesc c;
        if (j.is_string()) {
            const std::string s = j.get<std::string>();
            if (s == "biped-body")
                c.kind = ControllerDesc::Kind::BipedBody;
            else if (s == "biped-slave")
                c.kind = ControllerDesc::Kind::BipedSlave;
            else if (s == "footprint")
                c.kind = ControllerDesc::Kind::Footprint;
            else
                Fail(at, "unknown controller " + Quoted(s) +
                             "; expected \"biped-body\", \"biped-slave\", \"footprint\" or a "
                             "class id");
            return c;
        }
        if (!j.is_array())
            Fail(at, std::string("expected a controller name or a class id, found ") + TypeName(j));
        c.kind = ControllerDesc::Kind::Other;
        c.classId = ClassId(j, at);
        return c;
    }

    NodeDesc ReadNode(const json& j, const Ptr& at) const {
        Members(j, at,
                {"id", "name", "parent", "space", "transform", "keys", "objectOffset", "selected",
                 "frozen", "dependent", "hidden", "wireColor", "controller", "object"},
                "a node");
        NodeDesc n;
        if (const json* id = Find(j, "id")) {
            n.id = String(*id, at / "id");
            // An absent id is fine, but an empty one is refused.
            if (n.id.empty())
                Fail(at / "id", "an id must not be empty");
        }
        n.name = String(Need(j, at, "name", "a node"), at / "name");
        if (const json* p = Find(j, "parent")) {
            // A null parent means the same as leaving the member out.
            if (!p->is_null())
                n.parent = ReadRef(*p, at / "parent");
        }
        if (const json* s = Find(j, "space")) {
            const std::string space = String(*s, at / "space");
            // "local" is accepted and leaves the field at its initial value, so that value has to
            // stand for local space.
            if (space == "world")
                n.space = scene::Space::World;
            else if (space != "local")
                Fail(at / "space",
                     "unknown space " + Quoted(space) + "; expected \"local\" or \"world\"");
        }
        // Found before the transform is read, because the presence of keys forbids a matrix there.
        // An empty keys array counts as present too.
        const bool hasKeys = j.contains("keys");
        if (const json* t = Find(j, "transform")) {
            n.transform = ReadTransform(*t, at / "transform", true,
                                        {"position", "rotation", "scale", "matrix"}, "a transform");
            if (hasKeys && n.transform->matrix)
                Fail(at / "transform" / "matrix",
                     "a node with keys gives its transform as position, rotation and scale, "
                     "not as a matrix");
        }
        if (hasKeys) {
            const Ptr kp = at / "keys";
            // The const operator[] must not be used with a missing key; hasKeys guarantees that it
            // is there.
            const json& keys = Array(j["keys"], kp, "the keys");
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const Ptr p = kp / i;
                const json& k =
                    Members(keys[i], p, {"time", "position", "rotation", "scale"}, "a key");
                KeyDesc key;
                key.time = Time(Need(k, p, "time", "a key"), p / "time");
                // ReadTransform checks its own list of members, which has no "time", so it gets a
                // copy without it. The pointer p still names the original key, and errors inside
                // the copy are therefore placed correctly in the text.
                json trs = k;
                trs.erase("time");
                key.trs = ReadTransform(trs, p, false, {"position", "rotation", "scale"}, "a key");
                // Keys are kept in file order; their times are neither sorted nor compared in this
                // loop.
                n.keys.push_back(key);
            }
        }
        if (const json* o = Find(j, "objectOffset"))
            n.objectOffset =
                ReadTransform(*o, at / "objectOffset", true,
                              {"position", "rotation", "scale", "matrix"}, "an object offset");
        // The same table technique as in ReadParams. An absent flag leaves the field at its
        // initial value.
        const std::pair<const char*, bool NodeDesc::*> flags[] = {
            {"selected", &NodeDesc::selected},
            {"frozen", &NodeDesc::frozen},
            {"dependent", &NodeDesc::dependent},
            {"hidden", &NodeDesc::hidden}};
        for (const auto& f : flags) {
            if (const json* v = Find(j, f.first))
                n.*(f.second) = Bool(*v, at / f.first);
        }
        if (const json* c = Find(j, "wireColor")) {
            const Ptr cp = at / "wireColor";
            // Checked here rather than by Numbers because the components are integers from 0 to
            // 255, not fractions.
            if (!c->is_array() || c->size() != 3)
                Fail(cp,
                     std::string("expected a colour [red, green, blue], found ") + TypeName(*c));
            std::array<int, 3> rgb{};
            for (std::size_t i = 0; i < 3; ++i)
                rgb[i] = static_cast<int>(Integer((*c)[i], cp / i, 0, 255, "a colour component"));
            n.wireColor = rgb;
        }
        if (const json* c = Find(j, "controller"))
            n.controller = ReadController(*c, at / "controller");
        if (const json* o = Find(j, "object"))
            n.object = ReadObject(*o, at / "object");
        return n;
    }

    SceneDesc ReadScene(const json& j) const {
        // The empty pointer, which names the whole document; all other pointers are built from it.
        const Ptr at;
        Members(j, at, {"$schema", "version", "animRange", "nodes"}, "a scene file");
        // The member is allowed so that editors can find a schema. It must be a string, but its
        // value is not used.
        if (const json* s = Find(j, "$schema"))
            String(*s, at / "$schema");
        const json& version = Need(j, at, "version", "a scene file");
        // The type is tested first, since get would throw the library's own exception on a string
        // instead of a SceneFileError. A version written with a fraction, such as 1.0, is refused
        // as well.
        if (!version.is_number_integer() || version.get<std::int64_t>() != kFormatVersion)
            Fail(at / "version", "this program reads version " + std::to_string(kFormatVersion) +
                                     " of the scene format, the file has " + version.dump());
        SceneDesc desc;
        if (const json* r = Find(j, "animRange")) {
            const Ptr rp = at / "animRange";
            // Both ends must be given once the range is; without the range the fields keep their
            // initial values. The order of start and end is not compared here.
            Members(*r, rp, {"start", "end"}, "the animation range");
            desc.rangeStart = Time(Need(*r, rp, "start", "the animation range"), rp / "start");
            desc.rangeEnd = Time(Need(*r, rp, "end", "the animation range"), rp / "end");
        }
        const Ptr np = at / "nodes";
        const json& nodes = Array(Need(j, at, "nodes", "a scene file"), np, "the nodes");
        desc.nodes.reserve(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i)
            desc.nodes.push_back(ReadNode(nodes[i], np / i));
        return desc;
    }

private:
    const std::string& file_;
    const std::string& text_;
};

// The part of a parse error's text after nlohmann's own prefix and place.
std::string SyntaxDetail(const json::parse_error& e) {
    std::string what = e.what();
    const std::size_t place = what.find("column ");
    if (place != std::string::npos) {
        const std::size_t colon = what.find(": ", place);
        if (colon != std::string::npos)
            return what.substr(colon + 2);
    }
    // Used when the text has no line and column: it drops the bracketed prefix, or returns the
    // whole text when there is none.
    const std::size_t bracket = what.find("] ");
    return bracket != std::string::npos ? what.substr(bracket + 2) : what;
}

} // namespace

// Builds the full text for what() and keeps the parts for callers. A line of 0 means that no place
// is known. A structural error reads "a.json:3:7: error at /nodes/0: ...", a syntax error
// "a.json:3:7: syntax error: ...", and a file that cannot be opened just "a.json: ...". The base
// class is initialised before the members, so the lambda reads the strings before they are moved
// from.
SceneFileError::SceneFileError(std::string file, int line, int column, std::string pointer,
                               std::string message, bool syntax)
    : std::runtime_error([&] {
          std::string w = file;
          if (line > 0)
              w += ":" + std::to_string(line) + ":" + std::to_string(column);
          w += ": ";
          if (syntax)
              w += "syntax error: ";
          else if (line > 0 || !pointer.empty())
              w += "error at " + (pointer.empty() ? std::string("/") : pointer) + ": ";
          return w + message;
      }()),
      file_(std::move(file)), line_(line), column_(column), pointer_(std::move(pointer)),
      message_(std::move(message)), syntax_(syntax) {}

// The steps depend on each other: the text must parse before anything else, the text check with
// its depth limit comes before the reader recurses, and CheckScene needs the finished description.
// Each step stops at its first error by throwing, so a description is returned once all have
// passed.
SceneDesc ParseSceneText(const std::string& text, const std::string& fileName) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& e) {
        // The byte count names the character at which parsing stopped (from 1).
        const std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
        // nlohmann counts bytes from 1 and LineColumn takes an offset from 0, so byte 5 becomes
        // offset 4.
        const auto lc = detail::LineColumn(text, offset);
        throw SceneFileError(fileName, lc.first, lc.second, "", SyntaxDetail(e), true);
    }
    if (const auto problem = detail::FindTextProblem(text, kMaxDepth)) {
        const auto lc = detail::LineColumn(text, problem->offset);
        throw SceneFileError(fileName, lc.first, lc.second, problem->pointer, problem->message);
    }
    Reader reader(fileName, text);
    SceneDesc desc = reader.ReadScene(document);
    // CheckScene works on the description, which holds no positions; this callback turns a pointer
    // into a line and column by searching the text. It captures by reference and so is valid
    // during this call alone.
    CheckScene(desc, fileName, [&](const std::string& pointer) {
        return detail::LineColumn(text, detail::LocatePointer(text, pointer));
    });
    return desc;
}

SceneDesc LoadSceneFile(const std::string& path) {
    // Binary mode keeps line endings as they are on disk, so offsets into the text are offsets
    // into the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Copied at once, because the calls that build the message may change errno. The place is
        // given as 0, 0, which leaves line and column out of the message.
        const int err = errno;
        throw SceneFileError(path, 0, 0, "",
                             std::string("cannot open the scene file: ") +
                                 (err != 0 ? std::strerror(err) : "unknown error"));
    }
    std::ostringstream buffer;
    // Reads the file whole, as positions are looked up in the complete text. An empty file gives
    // an empty string, which ParseSceneText reports as a syntax error.
    buffer << in.rdbuf();
    if (in.bad())
        throw SceneFileError(path, 0, 0, "", "cannot read the scene file");
    return ParseSceneText(buffer.str(), path);
}

} // namespace scenefile
