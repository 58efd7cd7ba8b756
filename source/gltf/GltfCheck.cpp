/*
 * Reads the bytes of a .glb back and returns what breaks the glTF rules it tests, as lines of
 * "where: what"; an empty list means no fault was found. The container is taken apart first into a
 * JSON document and a copy of the binary chunk, and the later passes run only when that worked and
 * the JSON holds no null. Those passes share the document, the binary bytes and the list of
 * faults, and read accessor data through one decoding method. The node pass must come before the
 * skin pass, which walks the parent table it fills.
 */
#include "gltf/GltfCheck.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>

namespace vgfgltf {

namespace {

using nlohmann::json;

// Reads four bytes, lowest first: 67 6C 54 46 gives 0x46546C67, the "glTF" magic. There is no
// bounds check, so the caller must know that at + 4 lies within b. Each byte is widened before its
// shift because a byte of 128 or more shifted by 24 would not fit a signed int.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Bytes of one component by its glTF code; 0 marks an unknown code, which Values turns into a
// fault. 5120 and 5122 have a size here, yet Values still refuses them when it decodes.
std::size_t ComponentSize(int type) {
    switch (type) {
    case 5120:
    case 5121:
        return 1;
    case 5122:
    case 5123:
        return 2;
    case 5125:
    case 5126:
        return 4;
    default:
        return 0;
    }
}

// Numbers in one element of an accessor, so a VEC3 of floats takes 3 * 4 = 12 bytes. 0 stands for
// an unknown or absent type and makes Values fail.
std::size_t Components(const std::string& type) {
    if (type == "SCALAR")
        return 1;
    if (type == "VEC2")
        return 2;
    if (type == "VEC3")
        return 3;
    if (type == "VEC4" || type == "MAT2")
        return 4;
    if (type == "MAT3")
        return 9;
    if (type == "MAT4")
        return 16;
    return 0;
}

// One check of one file. Run is meant to be called once on an object, as faults_ is never cleared
// and a second call would add to the first one's list.
class Checker {
public:
    explicit Checker(const std::vector<std::uint8_t>& glb) : glb_(glb) {}

    std::vector<std::string> Run() {
        // Without a whole container there is no document to look at, so its single fault is the
        // whole answer.
        if (!Container())
            return faults_;
        // The later passes read members with value() and get(), which throw on a null where a
        // number is wanted, so any null ends the run here.
        Nulls(doc_, "");
        if (!faults_.empty())
            return faults_;
        // Nodes has to run before Skins, because Below follows the parent_ table that Nodes fills.
        Accessors();
        Nodes();
        Meshes();
        Skins();
        Animations();
        return faults_;
    }

private:
    void Fault(const std::string& where, const std::string& what) {
        // Faults past the 50th are dropped, so that one mistake repeated over a big file does not
        // flood the list. A list of 50 may therefore be incomplete.
        if (faults_.size() < 50)
            faults_.push_back(where + ": " + what);
    }

    bool Container() {
        // 20 bytes are the 12 of the file header and the 8 of the JSON chunk's header. The size is
        // tested first, since U32 reads without a check.
        if (glb_.size() < 20 || U32(glb_, 0) != 0x46546C67 || U32(glb_, 4) != 2) {
            Fault("glb", "no glTF 2.0 binary header");
            return false;
        }
        if (U32(glb_, 8) != glb_.size()) {
            Fault("glb", "the header's length is not the file's");
            return false;
        }
        // Chunk lengths count the data without its 8-byte header and include the padding, hence
        // the test for a multiple of 4.
        const std::size_t jsonLength = U32(glb_, 12);
        if (U32(glb_, 16) != 0x4E4F534A || jsonLength % 4 != 0 || 20 + jsonLength > glb_.size()) {
            Fault("glb", "the JSON chunk is not whole");
            return false;
        }
        const std::string text(glb_.begin() + 20,
                               glb_.begin() + static_cast<std::ptrdiff_t>(20 + jsonLength));
        // With exceptions turned off, text that does not parse gives a discarded value instead of
        // a throw.
        doc_ = json::parse(text, nullptr, false);
        if (doc_.is_discarded() || !doc_.is_object()) {
            Fault("glb", "the JSON chunk is not a JSON object");
            return false;
        }
        // The binary chunk is optional; without one bin_ stays empty. When present it must end
        // exactly at the end of the file: with 100 bytes of JSON it starts at 120, and a length of
        // 40 asks for a file of 120 + 8 + 40 = 168 bytes.
        std::size_t at = 20 + jsonLength;
        if (at < glb_.size()) {
            if (at + 8 > glb_.size()) {
                Fault("glb", "a cut chunk header after the JSON");
                return false;
            }
            const std::size_t length = U32(glb_, at);
            if (U32(glb_, at + 4) != 0x004E4942 || length % 4 != 0 ||
                at + 8 + length != glb_.size()) {
                Fault("glb", "the binary chunk is not whole or not the last");
                return false;
            }
            bin_.assign(glb_.begin() + static_cast<std::ptrdiff_t>(at + 8), glb_.end());
        }
        return true;
    }

    // A number that could not be written comes out as null.
    void Nulls(const json& v, const std::string& at) {
        // Walks the document depth first and builds the path on the way down, so a bad number is
        // reported as, say, "/nodes/3/translation/0". The root has an empty path and is shown as
        // "/".
        if (v.is_null()) {
            Fault(at.empty() ? "/" : at, "null");
        } else if (v.is_object()) {
            for (auto it = v.begin(); it != v.end(); ++it)
                Nulls(it.value(), at + "/" + it.key());
        } else if (v.is_array()) {
            for (std::size_t i = 0; i < v.size(); ++i)
                Nulls(v[i], at + "/" + std::to_string(i));
        }
    }

    // The named top-level array, or a shared empty one when it is absent or no array, so callers
    // can loop and take sizes without asking first. The reference points into doc_, which must not
    // change while it is held.
    const json& List(const char* name) {
        static const json empty = json::array();
        const auto it = doc_.find(name);
        return it != doc_.end() && it->is_array() ? *it : empty;
    }

    // Accepts only whole numbers that are not negative and lie below count: with 5 entries 4
    // passes, while 5, -1 and 2.0 fail. It must come before any get<std::size_t>() that is used as
    // a subscript, as the callers' short-circuit tests do.
    static bool Index(const json& v, std::size_t count) {
        return v.is_number_unsigned() && v.get<std::uint64_t>() < count;
    }

    // The values of an accessor (as doubles), or false with a fault.
    bool Values(std::size_t a, std::vector<double>& out, std::size_t& components) {
        // The values come out flat, element after element: two VEC3 make six doubles. On failure
        // out may hold the values read before the bad one, so callers must look at the result. A
        // failing accessor adds its fault again on each call, so the same line can appear more
        // than once.
        out.clear();
        const json& acc = List("accessors")[a];
        const std::string where = "/accessors/" + std::to_string(a);
        const int type = acc.value("componentType", 0);
        components = Components(acc.value("type", std::string()));
        const std::size_t size = ComponentSize(type);
        const std::uint64_t count = acc.value("count", std::uint64_t{0});
        if (size == 0 || components == 0 || count == 0) {
            Fault(where, "no component type, type or count");
            return false;
        }
        const json& views = List("bufferViews");
        if (!acc.contains("bufferView") || !Index(acc["bufferView"], views.size())) {
            Fault(where, "no buffer view");
            return false;
        }
        // Two offsets add up: the view's place in the binary chunk and the accessor's place in the
        // view. The accessor has to end within the view and the view within the chunk, and the
        // start must be a multiple of the component's size. For example, 24 VEC3 of floats need 24
        // * 3 * 4 = 288 bytes.
        const json& view = views[acc["bufferView"].get<std::size_t>()];
        const std::uint64_t viewOffset = view.value("byteOffset", std::uint64_t{0});
        const std::uint64_t viewLength = view.value("byteLength", std::uint64_t{0});
        const std::uint64_t offset = acc.value("byteOffset", std::uint64_t{0});
        const std::uint64_t bytes = count * components * size;
        if (viewOffset + viewLength > bin_.size() || offset + bytes > viewLength ||
            (viewOffset + offset) % size != 0) {
            Fault(where, "not within its buffer view and the buffer, or not aligned");
            return false;
        }
        out.reserve(static_cast<std::size_t>(count * components));
        // Components are read one right behind the other, which is how Buffer::Add lays them out.
        const std::uint8_t* p = bin_.data() + viewOffset + offset;
        for (std::uint64_t i = 0; i < count * components; ++i, p += size) {
            switch (type) {
            case 5121:
                out.push_back(*p);
                break;
            case 5123:
                out.push_back(p[0] | p[1] << 8);
                break;
            case 5125:
                out.push_back(static_cast<double>(static_cast<std::uint32_t>(p[0]) | p[1] << 8 |
                                                  p[2] << 16 |
                                                  static_cast<std::uint32_t>(p[3]) << 24));
                break;
            case 5126: {
                float f;
                // Copied instead of read through a float pointer, as the bytes are not float
                // objects. This takes the machine's byte order to be the file's, little-endian,
                // unlike the integer cases, which put their bytes together themselves.
                std::memcpy(&f, p, 4);
                if (!std::isfinite(f)) {
                    Fault(where, "a float that is not finite");
                    return false;
                }
                out.push_back(f);
                break;
            }
            default:
                Fault(where, "a component type BuildGlb never writes");
                return false;
            }
        }
        return true;
    }

    void Accessors() {
        const json& accessors = List("accessors");
        // A file without accessors may do without a buffer, as PackGlb writes none then.
        if (!accessors.empty() && List("buffers").size() != 1)
            Fault("/buffers", "not the one buffer of the binary chunk");
        for (const json& b : List("buffers"))
            if (b.value("byteLength", std::uint64_t{0}) > bin_.size())
                Fault("/buffers/0", "longer than the binary chunk");
        for (std::size_t a = 0; a < accessors.size(); ++a) {
            // Decoding each accessor here also tests the ones no mesh, skin or animation refers
            // to.
            std::vector<double> values;
            std::size_t components = 0;
            if (!Values(a, values, components))
                continue;
            const json& acc = accessors[a];
            // Later passes look only for "min", relying on this test to report a "min" that has no
            // "max".
            if (acc.contains("min") != acc.contains("max")) {
                Fault("/accessors/" + std::to_string(a), "min without max or max without min");
                continue;
            }
            if (!acc.contains("min"))
                continue;
            for (std::size_t c = 0; c < components; ++c) {
                // Starts from the first element and steps by whole elements: for (1, 2, 3), (4, 0,
                // 6) component 1 reads 2 and 0, giving lo = 0 and hi = 2. Both sides are compared
                // as floats, so the digits a bound was written with in JSON do not matter once
                // they round to the same float.
                double lo = values[c], hi = values[c];
                for (std::size_t i = c; i < values.size(); i += components) {
                    lo = std::min(lo, values[i]);
                    hi = std::max(hi, values[i]);
                }
                if (acc["min"].size() != components || acc["max"].size() != components ||
                    static_cast<float>(acc["min"][c].get<double>()) != static_cast<float>(lo) ||
                    static_cast<float>(acc["max"][c].get<double>()) != static_cast<float>(hi))
                    Fault("/accessors/" + std::to_string(a), "min or max is not its values'");
            }
        }
    }

    // Whether node n is `root` or below it (false on a cycle).
    bool Below(std::size_t n, std::size_t root) const {
        // Climbs from n through parent_, so n itself counts as below when it is the root asked
        // for. The step limit ends the climb when the parents form a cycle that does not meet
        // root.
        std::size_t steps = 0;
        for (int at = static_cast<int>(n); at >= 0 && steps <= parent_.size();
             at = parent_[static_cast<std::size_t>(at)], ++steps)
            if (static_cast<std::size_t>(at) == root)
                return true;
        return false;
    }

    void Nodes() {
        const json& nodes = List("nodes");
        std::vector<int>& parent = parent_;
        // -1 marks a node that has not been named as a child. After the loop below, the nodes
        // still at -1 are the roots.
        parent.assign(nodes.size(), -1);
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const json& node = nodes[n];
            const std::string where = "/nodes/" + std::to_string(n);
            if (node.contains("translation") && node["translation"].size() != 3)
                Fault(where, "a translation of other than 3 numbers");
            if (node.contains("rotation")) {
                const json& r = node["rotation"];
                // Only the length is tested, to within 1e-5, so q and -q, which are the same
                // rotation, both pass.
                double length = 0.0;
                for (const json& c : r)
                    length += c.get<double>() * c.get<double>();
                if (r.size() != 4 || std::fabs(std::sqrt(length) - 1.0) > 1e-5)
                    Fault(where, "a rotation that is not a unit quaternion");
            }
            if (node.contains("mesh") && !Index(node["mesh"], List("meshes").size()))
                Fault(where, "no such mesh");
            if (node.contains("skin") && !Index(node["skin"], List("skins").size()))
                Fault(where, "no such skin");
            for (const json& c : node.value("children", json::array())) {
                if (!Index(c, nodes.size())) {
                    Fault(where, "a child that is no node");
                    continue;
                }
                // A node listed as its own child is reported here too. The last parent found is
                // the one kept, so the table can hold a cycle, which the next loop looks for.
                const std::size_t child = c.get<std::size_t>();
                if (parent[child] >= 0 || child == n)
                    Fault(where, "node " + std::to_string(child) + " has two parents");
                parent[child] = static_cast<int>(n);
            }
        }
        // Every chain of parents ends at a root.
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            // In a tree of 3 nodes a chain has at most 2 steps up, so taking more steps than there
            // are nodes means the climb is going round. Nodes that merely hang below a cycle are
            // reported as well.
            std::size_t steps = 0;
            for (int p = parent[n]; p >= 0; p = parent[static_cast<std::size_t>(p)])
                if (++steps > nodes.size()) {
                    Fault("/nodes/" + std::to_string(n), "its ancestors form a cycle");
                    break;
                }
        }
        for (const json& scene : List("scenes"))
            for (const json& n : scene.value("nodes", json::array()))
                if (!Index(n, nodes.size()) || parent[n.get<std::size_t>()] >= 0)
                    Fault("/scenes", "a scene node that is no root node");
    }

    void Meshes() {
        const json& meshes = List("meshes");
        const json& accessors = List("accessors");
        for (std::size_t m = 0; m < meshes.size(); ++m)
            for (const json& prim : meshes[m].value("primitives", json::array())) {
                const std::string where = "/meshes/" + std::to_string(m);
                const json attributes = prim.value("attributes", json::object());
                // 0 means that no count has been seen yet; from then on each attribute is compared
                // with the one before it.
                std::uint64_t vertices = 0;
                for (auto it = attributes.begin(); it != attributes.end(); ++it) {
                    if (!Index(it.value(), accessors.size())) {
                        Fault(where, it.key() + " is no accessor");
                        // Leaves the whole mesh pass, since the code below uses the attributes as
                        // subscripts into accessors without testing them again.
                        return;
                    }
                    const std::uint64_t count =
                        accessors[it.value().get<std::size_t>()].value("count", std::uint64_t{0});
                    if (vertices != 0 && count != vertices)
                        Fault(where, "attributes of different counts");
                    vertices = count;
                }
                if (attributes.contains("POSITION") &&
                    !accessors[attributes["POSITION"].get<std::size_t>()].contains("min"))
                    Fault(where, "POSITION without min and max");
                // These two are reused by the blocks below; Values clears and refills them on each
                // call.
                std::vector<double> values;
                std::size_t components = 0;
                if (prim.contains("indices")) {
                    if (!Index(prim["indices"], accessors.size()) ||
                        !Values(prim["indices"].get<std::size_t>(), values, components))
                        Fault(where, "unreadable indices");
                    // Indices count from 0, so with 24 vertices the highest allowed is 23. After a
                    // failed read this loop sees only what was decoded before the fault, or
                    // nothing.
                    for (double i : values)
                        if (!(i < static_cast<double>(vertices))) {
                            Fault(where, "an index past the vertices");
                            break;
                        }
                }
                if (attributes.contains("WEIGHTS_0")) {
                    if (!Values(attributes["WEIGHTS_0"].get<std::size_t>(), values, components))
                        continue;
                    // Takes the weights four to a vertex.
                    for (std::size_t v = 0; v + 4 <= values.size(); v += 4) {
                        double sum = 0.0;
                        int nonzero = 0;
                        for (std::size_t c = 0; c < 4; ++c) {
                            if (values[v + c] < 0.0)
                                Fault(where, "a negative weight");
                            sum += values[v + c];
                            nonzero += values[v + c] != 0.0;
                        }
                        // The room for rounding grows with the weights in use: 2e-7 for one and
                        // 8e-7 for four. A vertex with four zero weights sums to 0 and is
                        // reported. Only the first bad sum of a primitive is, as the rest are
                        // likely to have the same cause.
                        if (std::fabs(sum - 1.0) > 2e-7 * std::max(1, nonzero)) {
                            Fault(where, "weights of vertex " + std::to_string(v / 4) + " sum to " +
                                             std::to_string(sum));
                            break;
                        }
                    }
                }
                if (attributes.contains("NORMAL") &&
                    Values(attributes["NORMAL"].get<std::size_t>(), values, components) &&
                    components == 3)
                    for (std::size_t v = 0; v + 3 <= values.size(); v += 3)
                        if (std::fabs(std::sqrt(values[v] * values[v] +
                                                values[v + 1] * values[v + 1] +
                                                values[v + 2] * values[v + 2]) -
                                      1.0) > 1e-5) {
                            Fault(where, "a normal that is not of unit length");
                            break;
                        }
                // Two slots of a vertex may name the same joint only if at least one has no
                // weight. Joints (5, 5, 0, 0) with weights (0.5, 0.5, 0, 0) are a fault, while (5,
                // 0, 0, 0) with (1, 0, 0, 0) pass although joint 0 fills three slots.
                if (attributes.contains("JOINTS_0") && attributes.contains("WEIGHTS_0")) {
                    std::vector<double> joints, weights;
                    std::size_t c1 = 0, c2 = 0;
                    if (Values(attributes["JOINTS_0"].get<std::size_t>(), joints, c1) &&
                        Values(attributes["WEIGHTS_0"].get<std::size_t>(), weights, c2) &&
                        joints.size() == weights.size())
                        for (std::size_t v = 0; v + 4 <= joints.size(); v += 4)
                            for (std::size_t a = 0; a < 4; ++a)
                                for (std::size_t b = a + 1; b < 4; ++b)
                                    if (weights[v + a] > 0.0 && weights[v + b] > 0.0 &&
                                        joints[v + a] == joints[v + b])
                                        Fault(where,
                                              "a joint twice in vertex " + std::to_string(v / 4));
                }
                if (attributes.contains("JOINTS_0")) {
                    // JOINTS_0 holds places in a skin's joint list, not node numbers, so the limit
                    // comes from a node that carries both a mesh and a skin. If there is none the
                    // limit stays 0 and any joint is past it. Slots without weight are held to the
                    // limit too.
                    std::size_t joints = 0;
                    for (const json& node : List("nodes"))
                        if (node.contains("mesh") && node.contains("skin") &&
                            Index(node["skin"], List("skins").size()))
                            joints = List("skins")[node["skin"].get<std::size_t>()]
                                         .value("joints", json::array())
                                         .size();
                    if (!Values(attributes["JOINTS_0"].get<std::size_t>(), values, components))
                        continue;
                    for (double j : values)
                        if (!(j < static_cast<double>(joints))) {
                            Fault(where, "a joint past the skin's joints");
                            break;
                        }
                }
            }
    }

    void Skins() {
        const json& skins = List("skins");
        const std::size_t nodes = List("nodes").size();
        for (std::size_t s = 0; s < skins.size(); ++s) {
            const std::string where = "/skins/" + std::to_string(s);
            const json joints = skins[s].value("joints", json::array());
            // insert says whether the node was new, which finds a joint listed twice.
            std::set<std::uint64_t> seen;
            for (const json& j : joints)
                if (!Index(j, nodes) || !seen.insert(j.get<std::uint64_t>()).second)
                    Fault(where, "a joint that is no node, or twice");
            // The skeleton is optional. When it is given, each joint must be that node or lie
            // below it; joints that are no node were reported above and are passed over, as Below
            // would use them as subscripts.
            if (skins[s].contains("skeleton") && !Index(skins[s]["skeleton"], nodes))
                Fault(where, "the skeleton is no node");
            else if (skins[s].contains("skeleton"))
                for (const json& j : joints)
                    if (Index(j, nodes) &&
                        !Below(j.get<std::size_t>(), skins[s]["skeleton"].get<std::size_t>())) {
                        Fault(where, "a joint not below the skeleton node");
                        break;
                    }
            if (skins[s].contains("inverseBindMatrices")) {
                // Each joint needs its own matrix, in the same order as the joints, so the two
                // counts must agree.
                const json& ibm = skins[s]["inverseBindMatrices"];
                if (!Index(ibm, List("accessors").size()) ||
                    List("accessors")[ibm.get<std::size_t>()].value("count", std::uint64_t{0}) !=
                        joints.size())
                    Fault(where, "inverse bind matrices not one a joint");
            }
        }
    }

    void Animations() {
        const json& animations = List("animations");
        const json& accessors = List("accessors");
        const std::size_t nodes = List("nodes").size();
        for (std::size_t a = 0; a < animations.size(); ++a) {
            const std::string where = "/animations/" + std::to_string(a);
            const json samplers = animations[a].value("samplers", json::array());
            // The path each sampler drives, noted by the channels for the sampler loop, which
            // needs it to know which outputs are rotations. The channels must therefore be gone
            // through first. A sampler no channel uses keeps an empty path and gets no quaternion
            // test.
            std::vector<std::string> paths(samplers.size());
            // A node may have one channel for each path: translation and rotation of node 3 go
            // together, a second rotation of node 3 does not.
            std::set<std::pair<std::uint64_t, std::string>> targets;
            for (const json& c : animations[a].value("channels", json::array())) {
                if (!c.contains("sampler") || !Index(c["sampler"], samplers.size()) ||
                    !c.contains("target") || !c["target"].contains("node") ||
                    !Index(c["target"]["node"], nodes)) {
                    Fault(where, "a channel without its sampler or node");
                    continue;
                }
                const std::string path = c["target"].value("path", std::string());
                if (path != "translation" && path != "rotation" && path != "scale")
                    Fault(where, "a channel's path is not translation, rotation or scale");
                if (!targets.insert({c["target"]["node"].get<std::uint64_t>(), path}).second)
                    Fault(where, "two channels of one node and path");
                paths[c["sampler"].get<std::size_t>()] = path;
            }
            for (std::size_t s = 0; s < samplers.size(); ++s) {
                const json& sampler = samplers[s];
                if (!sampler.contains("input") || !Index(sampler["input"], accessors.size()) ||
                    !sampler.contains("output") || !Index(sampler["output"], accessors.size())) {
                    Fault(where, "a sampler without its accessors");
                    continue;
                }
                const std::size_t input = sampler["input"].get<std::size_t>();
                // glTF wants bounds on the key times, as a player can take the animation's length
                // from them without reading the keys.
                if (!accessors[input].contains("min"))
                    Fault(where, "times without min and max");
                std::vector<double> times, values;
                std::size_t components = 0;
                if (!Values(input, times, components) || components != 1)
                    continue;
                // The first time may be 0, and each one after it must be greater than the last: 0,
                // 0.5, 0.5 is a fault, because two keys at one time leave no span to interpolate
                // over.
                for (std::size_t i = 0; i < times.size(); ++i)
                    if (times[i] < 0.0 || (i > 0 && !(times[i] > times[i - 1]))) {
                        Fault(where, "times that are negative or do not increase");
                        break;
                    }
                if (!Values(sampler["output"].get<std::size_t>(), values, components))
                    continue;
                // One output element a key, as LINEAR sampling has it: 10 times with VEC4 outputs
                // need 40 values.
                if (values.size() != times.size() * components)
                    Fault(where, "outputs not one a time");
                // Rotation keys are held to the same tolerance as the rotations of nodes, and only
                // the first bad key of a sampler is reported.
                if (paths[s] == "rotation" && components == 4)
                    for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
                        const double length = std::sqrt(
                            values[i] * values[i] + values[i + 1] * values[i + 1] +
                            values[i + 2] * values[i + 2] + values[i + 3] * values[i + 3]);
                        if (std::fabs(length - 1.0) > 1e-5) {
                            Fault(where, "a rotation that is not a unit quaternion");
                            break;
                        }
                    }
            }
        }
    }

    // A reference to the caller's bytes, which must outlive the Checker.
    const std::vector<std::uint8_t>& glb_;
    json doc_;
    // The binary chunk's data without its 8-byte header, so buffer view offsets count from its
    // start.
    std::vector<std::uint8_t> bin_;
    std::vector<std::string> faults_;
    std::vector<int> parent_; // of each node, -1 at the top
};

} // namespace

// The Checker lives only for this expression. Run returns its list by value, so the result does
// not depend on it or on glb afterwards.
std::vector<std::string> CheckGlb(const std::vector<std::uint8_t>& glb) {
    return Checker(glb).Run();
}

} // namespace vgfgltf
