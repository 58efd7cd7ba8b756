// A structure-aware mutator for glTF files (.gltf text with its buffer as a
// data: URI, or .glb): it parses the file, changes what the JSON says about
// the data or the data the JSON points at, and writes the file back in its
// own form. Inputs it cannot parse, and one mutation in four, go to
// libFuzzer's byte mutator instead.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

// Turns a glTF file into a changed one that still has glTF's structure. Mutate is the entry point:
// Parse splits the bytes into a Gltf, one Mutator edits that shared Gltf in place up to three
// times, and Write puts the bytes together again. Each mutation picks a target from the JSON, so
// the mutators rely on the checks in Pick, Int and WriteIntoView to skip parts that are missing or
// out of range. The caller's buffer stays as it was until the new file is known to fit, so each
// fallback to the function declared here starts from the original bytes.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace importmutator {

using nlohmann::json;

// Parse matches this prefix and Write puts it back, so both must use the same text. It is an
// array, not a pointer, so that sizeof gives its length.
constexpr char kDataUri[] = "data:application/octet-stream;base64,";

// Takes three bytes at a time as 24 bits and emits four characters of 6 bits each; one or two
// bytes left over are padded with '='. The single byte 77 gives v = 77 << 16, whose top groups are
// 19 and 16, hence "TQ==".
inline std::string Base64(const std::vector<std::uint8_t>& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const std::uint32_t v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == in.size()) {
        const std::uint32_t v = in[i] << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const std::uint32_t v = in[i] << 16 | in[i + 1] << 8;
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

// Collects 6 bits per character and emits a byte whenever 8 are there. Decoding stops at the first
// '='. A character outside the alphabet, white space included, returns false with the bytes
// decoded so far still in out, so callers must go by the result.
inline bool Unbase64(const std::string& in, std::vector<std::uint8_t>& out) {
    out.clear();
    std::uint32_t v = 0;
    int bits = 0;
    for (char c : in) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else if (c == '=')
            break;
        else
            return false;
        // Old bits may run off the top of v: at most 12 are pending, and the cast below keeps just
        // the 8 wanted. For "TQ==", 19 then 16 give 1232 with 12 bits; shifted right by 4 that is
        // 77, and the 4 bits left are dropped at '='.
        v = (v << 6) | static_cast<std::uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(v >> bits));
        }
    }
    return true;
}

// A glTF file taken apart: its JSON and its one buffer's bytes.
struct Gltf {
    // Set by Parse from the input's first bytes; Write uses it to give the file back in the same
    // form.
    bool binary = false;
    json doc;
    std::vector<std::uint8_t> bin;
    // True when bin was really taken from the file. The mutations of buffer bytes and Write's
    // output of them depend on it; bin may hold a partial decode while this is false.
    bool hasBin = false;
};

// Reads four little-endian bytes whatever the host's order; the caller must have checked that they
// exist. The last byte is cast first because shifting it by 24 as an int could reach the sign bit.
inline std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Returns true only with a JSON object in g.doc. A missing or undecodable buffer is no failure:
// hasBin stays false and the JSON alone is mutated.
inline bool Parse(const std::uint8_t* data, std::size_t size, Gltf& g) {
    if (size >= 20 && std::memcmp(data, "glTF", 4) == 0) {
        g.binary = true;
        // The first chunk's length is at 12, its type at 16 and its text from 20 on. Having at
        // least 20 bytes keeps size - 20 from wrapping in the check below.
        const std::size_t length = U32(data + 12);
        if (U32(data + 16) != 0x4E4F534A || length > size - 20)
            return false;
        // With exceptions turned off, bad JSON comes back as a discarded value, which the return
        // at the end turns into false.
        g.doc = json::parse(data + 20, data + 20 + length, nullptr, false);
        const std::size_t at = 20 + length;
        if (at + 8 <= size) {
            // A declared length beyond the file is cut to the bytes that are left, so a truncated
            // file can still be mutated.
            const std::size_t binLength = std::min<std::size_t>(U32(data + at), size - at - 8);
            g.bin.assign(data + at + 8, data + at + 8 + binLength);
            g.hasBin = true;
        }
    } else {
        g.doc = json::parse(data, data + size, nullptr, false);
        if (g.doc.is_object() && g.doc.contains("buffers") && g.doc["buffers"].is_array() &&
            !g.doc["buffers"].empty() && g.doc["buffers"][0].is_object()) {
            const json& uri = g.doc["buffers"][0]["uri"];
            // Just this exact prefix is decoded. A buffer with another URI, such as an external
            // file, keeps it unchanged through Write. The 1 taken off sizeof is the terminating
            // zero.
            if (uri.is_string() && uri.get<std::string>().rfind(kDataUri, 0) == 0 &&
                Unbase64(uri.get<std::string>().substr(sizeof kDataUri - 1), g.bin))
                g.hasBin = true;
        }
    }
    return !g.doc.is_discarded() && g.doc.is_object();
}

// Changes g as well: it stores the new URI or pads bin. The buffer's byteLength in the JSON is
// left as the mutations made it, so it may disagree with the bytes written.
inline std::vector<std::uint8_t> Write(Gltf& g) {
    std::vector<std::uint8_t> out;
    if (!g.binary) {
        // hasBin implies that Parse found an object at buffers[0], and no mutation removes it, so
        // the indexing is valid here.
        if (g.hasBin)
            g.doc["buffers"][0]["uri"] = kDataUri + Base64(g.bin);
        const std::string text = g.doc.dump();
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    std::string text = g.doc.dump();
    // Chunks in a .glb are multiples of 4 bytes long. Spaces are harmless after JSON, so 21 bytes
    // of text become 24; the binary chunk is padded with zeros instead.
    while (text.size() % 4 != 0)
        text.push_back(' ');
    while (g.hasBin && g.bin.size() % 4 != 0)
        g.bin.push_back(0);
    auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Must come after the padding, since it counts the padded sizes: the file header, one chunk
    // header and the text, then the second chunk if there is one. Text of 24 and a buffer of 8
    // give 12 + 8 + 24 + 8 + 8 = 60.
    const std::size_t total = 12 + 8 + text.size() + (g.hasBin ? 8 + g.bin.size() : 0);
    put(0x46546C67);
    put(2);
    put(static_cast<std::uint32_t>(total));
    put(static_cast<std::uint32_t>(text.size()));
    put(0x4E4F534A);
    out.insert(out.end(), text.begin(), text.end());
    if (g.hasBin) {
        put(static_cast<std::uint32_t>(g.bin.size()));
        put(0x004E4942);
        out.insert(out.end(), g.bin.begin(), g.bin.end());
    }
    return out;
}

// Applies random mutations to a Gltf it refers to but does not own, so that object must outlive
// it. All choices come from one generator, which makes a run repeatable from its seed.
class Mutator {
public:
    Mutator(Gltf& g, unsigned seed) : g_(g), rng_(seed) {}

    // Makes one attempt at a mutation; it may change nothing when the file lacks the part chosen.
    // Values 10 and 11 both reach the default, so AnyNumber is twice as likely as each of the
    // others.
    void Once() {
        switch (Below(12)) {
        case 0:
            AccessorField();
            break;
        case 1:
            ViewField();
            break;
        case 2:
            Sparse();
            break;
        case 3:
            SkinJoints();
            break;
        case 4:
            NodeTree();
            break;
        case 5:
            SamplerTimes();
            break;
        case 6:
            SamplerReference();
            break;
        case 7:
            NodeTransform();
            break;
        case 8:
            Primitive();
            break;
        case 9:
            BufferBytes();
            break;
        default:
            AnyNumber(g_.doc);
            break;
        }
    }

private:
    // Gives a value from 0 to n - 1. For n == 0 it returns 0, as n - 1 would wrap; that 0 is no
    // valid index, so callers check for empty containers before indexing.
    std::size_t Below(std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    // Numbers that sit on the edges of counts, offsets and indices.
    json Interesting(std::int64_t near = 0) {
        // The clamp keeps near * 2 + 1 and near + 4 far from overflowing a signed 64-bit value,
        // even when the file holds a huge number.
        constexpr std::int64_t kFar = std::int64_t{1} << 40;
        near = std::max(-kFar, std::min(kFar, near));
        static const std::int64_t kEdges[] = {
            0,   1,     2,     3,       4,          -1,           7,           255,
            256, 65535, 65536, 1 << 24, 2147483647, 4294967295LL, 4294967296LL};
        switch (Below(3)) {
        case 0:
            return kEdges[Below(sizeof kEdges / sizeof kEdges[0])];
        case 1:
            // Within 4 of the present value on either side: a count of 24 becomes 20 to 28, while
            // the default case makes it 49.
            return near + static_cast<std::int64_t>(Below(9)) - 4;
        default:
            return near * 2 + 1;
        }
    }

    // Creates the member when it is missing and replaces one that is not an array, so even asking
    // for a size can add an empty array to the file. Objects are kept in a map, so adding a member
    // leaves references to the others valid.
    json& Array(const char* name) {
        json& a = g_.doc[name];
        if (!a.is_array())
            a = json::array();
        return a;
    }

    // An element of a top-level array that is an object, or null.
    json* Pick(const char* name) {
        json& a = Array(name);
        if (a.empty())
            return nullptr;
        json& e = a[Below(a.size())];
        return e.is_object() ? &e : nullptr;
    }

    // Absent and non-integer values both read as 0. The contains test must come first, because
    // operator[] on a const object may not be given a missing key.
    static std::int64_t Int(const json& j, const char* key) {
        return j.contains(key) && j[key].is_number_integer() ? j[key].get<std::int64_t>() : 0;
    }

    void AccessorField() {
        json* a = Pick("accessors");
        if (!a)
            return;
        static const char* kFields[] = {"count", "byteOffset", "componentType", "bufferView"};
        // Chosen first, but the branches for type and normalized below ignore it; it counts for
        // componentType, the removal and the new number.
        const char* field = kFields[Below(4)];
        if (std::string(field) == "componentType") {
            static const int kTypes[] = {5120, 5121, 5122, 5123, 5125, 5126, 5124, 0};
            (*a)[field] = kTypes[Below(8)];
        } else if (Below(8) == 0) {
            static const char* kKinds[] = {"SCALAR", "VEC2", "VEC3", "VEC4",
                                           "MAT2",   "MAT3", "MAT4"};
            (*a)["type"] = kKinds[Below(7)];
        } else if (Below(8) == 0) {
            (*a)["normalized"] = Below(2) == 0;
        } else if (Below(6) == 0) {
            a->erase(field);
        } else {
            (*a)[field] = Interesting(Int(*a, field));
        }
    }

    void ViewField() {
        json* v = Pick("bufferViews");
        if (!v)
            return;
        static const char* kFields[] = {"byteOffset", "byteLength", "byteStride", "buffer",
                                        "target"};
        const char* field = kFields[Below(5)];
        // One time in six the field disappears; otherwise it gets a number derived from its
        // present value, with 0 standing in for an absent one.
        if (Below(6) == 0)
            v->erase(field);
        else
            (*v)[field] = Interesting(Int(*v, field));
    }

    void Sparse() {
        json* a = Pick("accessors");
        if (!a)
            return;
        const std::size_t views = Array("bufferViews").size();
        // Works on a copy, or on a new object if there is none, and stores it back at the end, so
        // each case leaves the accessor with a sparse object.
        json sparse =
            a->contains("sparse") && (*a)["sparse"].is_object() ? (*a)["sparse"] : json::object();
        switch (Below(4)) {
        case 0:
            sparse["count"] = Interesting(Int(sparse, "count"));
            break;
        case 1:
            // Below(views + 1) can return views itself, one past the last index: with 3 views, 0
            // to 2 exist and 3 does not. The other mutations that pick references use the same
            // trick.
            sparse["indices"] = {{"bufferView", Below(views + 1)},
                                 {"byteOffset", Interesting()},
                                 {"componentType", std::vector<int>{5121, 5123, 5125}[Below(3)]}};
            break;
        case 2:
            sparse["values"] = {{"bufferView", Below(views + 1)}, {"byteOffset", Interesting()}};
            break;
        default:
            // Indices in the buffer that do not increase, or pass the count.
            if (sparse.contains("indices") && sparse["indices"].is_object()) {
                // A missing bufferView reads as 0, so the first view is then the one written to.
                const std::int64_t view = Int(sparse["indices"], "bufferView");
                WriteIntoView(view, Int(sparse["indices"], "byteOffset"));
            }
            break;
        }
        // Gives a new sparse object a count, so that it isn't left without one when another part
        // was mutated.
        if (!sparse.contains("count"))
            sparse["count"] = 1;
        (*a)["sparse"] = sparse;
    }

    void SkinJoints() {
        json* s = Pick("skins");
        if (!s)
            return;
        json& joints = (*s)["joints"];
        if (!joints.is_array())
            joints = json::array();
        const std::size_t nodes = Array("nodes").size();
        switch (Below(5)) {
        case 0:
            joints.push_back(Below(nodes + 2)); // perhaps no node
            break;
        case 1:
            if (!joints.empty())
                joints.push_back(joints[Below(joints.size())]); // twice
            break;
        case 2:
            if (!joints.empty())
                joints.erase(joints.begin() + static_cast<std::ptrdiff_t>(Below(joints.size())));
            break;
        case 3:
            (*s)["skeleton"] = Below(nodes + 1);
            break;
        // Points at any accessor, whose type and count need not fit the joints, or at one past the
        // last.
        default:
            (*s)["inverseBindMatrices"] = Below(Array("accessors").size() + 1);
            break;
        }
    }

    void NodeTree() {
        json& nodes = Array("nodes");
        if (nodes.empty())
            return;
        // Drawn independently, so a and b may be the same node; the first case then makes the node
        // list itself as a child twice.
        const std::size_t a = Below(nodes.size()), b = Below(nodes.size());
        if (!nodes[a].is_object() || !nodes[b].is_object())
            return;
        auto addChild = [&](std::size_t parent, std::size_t child) {
            json& c = nodes[parent]["children"];
            if (!c.is_array())
                c = json::array();
            c.push_back(child);
        };
        switch (Below(4)) {
        case 0: // a cycle of two (or one, when a == b)
            addChild(a, b);
            addChild(b, a);
            break;
        case 1: // a second parent
            addChild(a, b);
            break;
        case 2: // a scene root that is someone's child
            if (g_.doc.contains("scenes") && g_.doc["scenes"].is_array() &&
                !g_.doc["scenes"].empty() && g_.doc["scenes"][0].is_object())
                g_.doc["scenes"][0]["nodes"].push_back(b);
            break;
        default:
            nodes[a].erase("children");
            break;
        }
    }

    // Writes awkward values into a buffer view: numbers that decrease,
    // repeat, are NaN or infinite, or are huge.
    void WriteIntoView(std::int64_t view, std::int64_t extra) {
        json& views = Array("bufferViews");
        // The view index comes straight from the file, so it is checked here, on behalf of Sparse
        // and SamplerTimes, before it is used.
        if (!g_.hasBin || view < 0 || static_cast<std::size_t>(view) >= views.size() ||
            !views[static_cast<std::size_t>(view)].is_object())
            return;
        // The view's offset plus the accessor's own, which callers pass as extra.
        const std::int64_t at = Int(views[static_cast<std::size_t>(view)], "byteOffset") + extra;
        const std::int64_t length = Int(views[static_cast<std::size_t>(view)], "byteLength");
        if (at < 0 || length < 4 || static_cast<std::size_t>(at) >= g_.bin.size())
            return;
        static const float kFloats[] = {0.0f,
                                        -1.0f,
                                        1e-45f,
                                        3e38f,
                                        std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN(),
                                        0.5f,
                                        1.0f};
        // Whole 4-byte slots in the view's length, counted from at. Since at may already lie
        // inside the view, a slot can fall beyond the view's end; the check against the buffer's
        // size is what bounds the write.
        const std::size_t slots = static_cast<std::size_t>(length) / 4;
        const std::size_t slot = Below(slots);
        const std::size_t offset = static_cast<std::size_t>(at) + slot * 4;
        if (offset + 4 > g_.bin.size())
            return;
        std::uint8_t bytes[4];
        if (Below(2) == 0) {
            const float f = kFloats[Below(8)];
            std::memcpy(bytes, &f, 4);
        } else {
            // The cast keeps the low 32 bits, so -1 becomes all ones and 4294967296 becomes 0. For
            // 16-bit data one write covers two elements.
            const std::uint32_t v = static_cast<std::uint32_t>(Interesting().get<std::int64_t>());
            std::memcpy(bytes, &v, 4);
        }
        std::memcpy(g_.bin.data() + offset, bytes, 4);
    }

    void SamplerTimes() {
        json* anim = Pick("animations");
        if (!anim || !anim->contains("samplers") || !(*anim)["samplers"].is_array() ||
            (*anim)["samplers"].empty())
            return;
        json& sampler = (*anim)["samplers"][Below((*anim)["samplers"].size())];
        if (!sampler.is_object())
            return;
        // Follows sampler to accessor to buffer view to bytes. One time in three it takes the
        // output instead, so that key values are hit as well as times.
        const std::int64_t input = Int(sampler, Below(3) == 0 ? "output" : "input");
        json& accessors = Array("accessors");
        if (input < 0 || static_cast<std::size_t>(input) >= accessors.size() ||
            !accessors[static_cast<std::size_t>(input)].is_object())
            return;
        const json& acc = accessors[static_cast<std::size_t>(input)];
        WriteIntoView(Int(acc, "bufferView"), Int(acc, "byteOffset"));
    }

    void SamplerReference() {
        json* anim = Pick("animations");
        if (!anim)
            return;
        const std::size_t accessors = Array("accessors").size();
        json& samplers = (*anim)["samplers"];
        json& channels = (*anim)["channels"];
        if (!samplers.is_array() || !channels.is_array())
            return;
        switch (Below(4)) {
        case 0:
            // Just the first element is checked. If the one picked is, say, a number, operator[]
            // throws and Mutate falls back to the byte mutator.
            if (!samplers.empty() && samplers[0].is_object())
                samplers[Below(samplers.size())][Below(2) ? "input" : "output"] =
                    Below(accessors + 1);
            break;
        case 1:
            if (!samplers.empty() && samplers[0].is_object())
                samplers[Below(samplers.size())]["interpolation"] =
                    std::vector<std::string>{"LINEAR", "STEP", "CUBICSPLINE", "X"}[Below(4)];
            break;
        case 2:
            if (!channels.empty() && channels[0].is_object())
                channels[Below(channels.size())]["target"] = {
                    {"node", Below(Array("nodes").size() + 1)},
                    {"path", std::vector<std::string>{"translation", "rotation", "scale",
                                                      "weights"}[Below(4)]}};
            break;
        default:
            if (!channels.empty())
                channels.push_back(channels[Below(channels.size())]); // a channel twice
            break;
        }
    }

    void NodeTransform() {
        json* n = Pick("nodes");
        if (!n)
            return;
        // Includes zeros, which make a scale impossible to invert, and 3.5e38 and 1e300, which are
        // finite as doubles but too large for a float.
        static const double kValues[] = {0.0, -0.0, 1.0, -1.0, 1e-30, 1e30, 3.5e38, 1e300, 0.5};
        auto value = [&] { return kValues[Below(9)]; };
        switch (Below(4)) {
        case 0:
            (*n)["scale"] = {value(), value(), value()};
            break;
        case 1:
            (*n)["translation"] = {value(), value(), value()};
            break;
        case 2:
            (*n)["rotation"] = {value(), value(), value(), value()};
            break;
        default: {
            json m = json::array();
            // Every fifth element, 0, 5, 10 and 15, is on the diagonal, so this is the identity
            // with about a third of its elements replaced. It is stored beside any translation,
            // rotation or scale the node already has.
            for (int i = 0; i < 16; ++i)
                m.push_back(Below(3) == 0 ? value() : (i % 5 == 0 ? 1.0 : 0.0));
            (*n)["matrix"] = m;
            break;
        }
        }
    }

    void Primitive() {
        json* mesh = Pick("meshes");
        if (!mesh || !mesh->contains("primitives") || !(*mesh)["primitives"].is_array() ||
            (*mesh)["primitives"].empty())
            return;
        json& prim = (*mesh)["primitives"][Below((*mesh)["primitives"].size())];
        if (!prim.is_object())
            return;
        const std::size_t accessors = Array("accessors").size();
        static const char* kAttributes[] = {"POSITION",  "NORMAL",   "TEXCOORD_0", "JOINTS_0",
                                            "WEIGHTS_0", "JOINTS_1", "WEIGHTS_1",  "COLOR_0"};
        switch (Below(4)) {
        case 0:
            prim["mode"] = Below(8);
            break;
        case 1:
            prim["indices"] = Below(accessors + 1);
            break;
        case 2:
            // Binds the attribute to an accessor regardless of its type or count, creating it if
            // the primitive lacks it.
            prim["attributes"][kAttributes[Below(8)]] = Below(accessors + 1);
            break;
        default:
            // Keys are kept sorted, so the first is the alphabetically lowest: with JOINTS_0 and
            // POSITION present, JOINTS_0 goes.
            if (prim.contains("attributes") && prim["attributes"].is_object() &&
                !prim["attributes"].empty())
                prim["attributes"].erase(prim["attributes"].begin());
            break;
        }
    }

    void BufferBytes() {
        if (!g_.hasBin || g_.bin.empty())
            return;
        const std::size_t old = g_.bin.size();
        // The byte mutator works in place and may lengthen its input, so it needs spare room: 100
        // bytes get a capacity of 216. The second resize cuts the buffer to the size it returned.
        g_.bin.resize(old * 2 + 16);
        g_.bin.resize(LLVMFuzzerMutate(g_.bin.data(), old, g_.bin.size()));
    }

    // Some number anywhere in the JSON.
    void AnyNumber(json& j) {
        // Gathers pointers to all the numbers first, so that each is equally likely however deep
        // it lies. They hold only while the tree keeps its shape; replacing one value does not
        // disturb that.
        std::vector<json*> numbers;
        Collect(j, numbers);
        if (numbers.empty())
            return;
        json& n = *numbers[Below(numbers.size())];
        // A floating-point number counts as 0 here, and what replaces it is an integer.
        n = Interesting(n.is_number_integer() ? n.get<std::int64_t>() : 0);
    }

    static void Collect(json& j, std::vector<json*>& out) {
        if (j.is_number())
            out.push_back(&j);
        else if (j.is_object() || j.is_array())
            for (auto& e : j)
                Collect(e, out);
    }

    Gltf& g_;
    std::mt19937 rng_;
};

// data must have room for maxSize bytes; the result is the new length.
inline std::size_t Mutate(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                          unsigned seed) {
    Gltf g;
    // Testing the seed first saves parsing the input when the byte mutator is to be used anyway.
    if (seed % 4 == 0 || !Parse(data, size, g))
        return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<std::uint8_t> out;
    try {
        Mutator m(g, seed);
        // One to three mutations, chosen from the seed above the part that was tested modulo 4.
        // Seed 23 leaves 3, so the file is parsed; 23 / 4 = 5 and 5 % 3 = 2 give three mutations.
        const int times = 1 + static_cast<int>(seed / 4 % 3);
        for (int i = 0; i < times; ++i)
            m.Once();
        out = Write(g);
    } catch (const json::exception&) {
        // A part of another type than the mutation expected (an array for
        // an object): the bytes' mutator instead.
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    // Base64, padding or a grown buffer can push the file past the limit. It is then dropped
    // whole, since a cut one would no longer parse.
    if (out.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

} // namespace importmutator
