// The checks of a scene description that need more than one value: ids and
// references, parent cycles, key order, indices against counts.
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "scenefile/Rules.h"
#include "scenefile/SceneFile.h"

namespace scenefile {

namespace {

// Checks a scene description as a whole and resolves its node references to indices, throwing a
// SceneFileError at the first fault. A Checker first gathers ids and names, then resolves parents,
// looks for parent cycles, and last goes through each node's keys, mesh and Physique modifiers.
// That order matters, since a reference may name a later node and the cycle check follows resolved
// parents. The same checks serve a description read from a file and one about to be written, where
// parts the writer leaves out are passed over.
std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string NodePointer(std::size_t i) {
    return "/nodes/" + std::to_string(i);
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Node ids to the nodes' positions: open addressing over views of the
// description's ids, which stay where they are while it is checked. A
// reference is looked up here once per Physique influence, so the lookup
// is kept to a short hash and one comparison.
class IdTable {
public:
    // With at least twice as many slots as ids, half or more stay empty, so the probing in Find
    // and Add comes to an end. The count is a power of two so that the mask can replace a
    // remainder: 20 nodes give 64 slots and the mask 63.
    explicit IdTable(std::size_t count) {
        std::size_t slots = 16;
        while (slots < 2 * count)
            slots <<= 1;
        slots_.resize(slots);
        mask_ = slots - 1;
    }

    // The position of the node with the id, or -1.
    int Find(std::string_view id) const {
        for (std::size_t i = Hash(id) & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            // An empty slot holds -1, so one return serves both a hit and a miss.
            if (slot.index < 0 || slot.id == id)
                return slot.index;
        }
    }

    // Adds an id that is not there yet.
    void Add(std::string_view id, int index) {
        std::size_t i = Hash(id) & mask_;
        while (slots_[i].index >= 0)
            i = (i + 1) & mask_;
        slots_[i] = Slot{id, index};
    }

private:
    struct Slot {
        std::string_view id;
        int index = -1;
    };

    static std::size_t Hash(std::string_view s) {
        std::uint64_t h = 14695981039346656037ull;
        for (char c : s) {
            // Without the cast, a byte above 127 would be sign-extended where char is signed and
            // would change the upper bits as well.
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ull;
        }
        // The mask keeps only low bits, so high ones are folded into them.
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// A run that returns has passed its checks, since Fail throws. The description is not const
// because Resolve writes each reference's node index into it, and the build reads those indices.
class Checker {
public:
    // `asWritten`: check only what FormatSceneText writes of the description.
    Checker(SceneDesc& desc, const std::string& file, const Locator& locate, bool asWritten)
        : desc_(desc), file_(file), locate_(locate), asWritten_(asWritten),
          ids_(desc.nodes.size()) {}

    void Run() {
        if (desc_.rangeEnd < desc_.rangeStart)
            Fail("/animRange/end", "the animation range ends at " + std::to_string(desc_.rangeEnd) +
                                       ", before its start " + std::to_string(desc_.rangeStart));
        // Both tables must be full before the first Resolve, or a reference to a later node would
        // not be found.
        CollectNames();
        for (std::size_t i = 0; i < desc_.nodes.size(); ++i) {
            NodeDesc& n = desc_.nodes[i];
            if (n.parent)
                Resolve(*n.parent, [&] { return NodePointer(i) + "/parent"; });
        }
        CheckCycles();
        for (std::size_t i = 0; i < desc_.nodes.size(); ++i) {
            CheckKeys(i);
            CheckObject(i);
        }
    }

private:
    [[noreturn]] void Fail(const std::string& pointer, const std::string& message) const {
        std::pair<int, int> lc{0, 0};
        if (locate_)
            lc = locate_(pointer);
        throw SceneFileError(file_, lc.first, lc.second, pointer, message);
    }

    void CollectNames() {
        names_.reserve(desc_.nodes.size());
        for (std::size_t i = 0; i < desc_.nodes.size(); ++i) {
            const NodeDesc& n = desc_.nodes[i];
            // An empty id means the node has none, so many nodes may lack one. Names may repeat
            // too; that becomes a fault only when a reference uses such a name.
            if (!n.id.empty()) {
                const int found = ids_.Find(n.id);
                if (found >= 0)
                    Fail(NodePointer(i) + "/id", "the id " + Quoted(n.id) +
                                                     " is already the id of node " +
                                                     NodePointer(static_cast<std::size_t>(found)));
                ids_.Add(n.id, static_cast<int>(i));
            }
            names_[n.name].push_back(static_cast<int>(i));
        }
    }

    // An id first; otherwise the name of exactly one node. `at` gives the
    // pointer of the reference, made only for a fault.
    template <class At> void Resolve(NodeRef& ref, const At& at) const {
        // An id wins over a name: if node 0 is named arm and node 4 has the id arm, the reference
        // arm gives 4.
        const int id = ids_.Find(ref.text);
        if (id >= 0) {
            ref.index = id;
            return;
        }
        const auto named = names_.find(ref.text);
        if (named == names_.end())
            Fail(at(), "no node has the id or the name " + Quoted(ref.text));
        if (named->second.size() > 1)
            Fail(at(), "the name " + Quoted(ref.text) + " is ambiguous: nodes " +
                           NodePointer(static_cast<std::size_t>(named->second[0])) + " and " +
                           NodePointer(static_cast<std::size_t>(named->second[1])) +
                           " both have it; give the node an id and refer to it by id");
        ref.index = named->second[0];
    }

    // Walks from each node up through its parents. A walk ends at a root, at a node an earlier
    // walk finished, or at one on its own path, which is a cycle. Each node is entered once, so
    // the work grows with the node count, and a deep chain needs no recursion.
    void CheckCycles() const {
        const std::size_t count = desc_.nodes.size();
        std::vector<int> state(count, 0); // 0 unvisited, 1 on the current path, 2 done
        for (std::size_t start = 0; start < count; ++start) {
            std::vector<int> path;
            int i = static_cast<int>(start);
            while (i >= 0 && state[static_cast<std::size_t>(i)] == 0) {
                state[static_cast<std::size_t>(i)] = 1;
                path.push_back(i);
                const NodeDesc& n = desc_.nodes[static_cast<std::size_t>(i)];
                i = n.parent ? n.parent->index : -1;
            }
            if (i >= 0 && state[static_cast<std::size_t>(i)] == 1) {
                // The first nodes of the cycle and their count: a message
                // stays a line however long the cycle is.
                constexpr std::size_t kNamed = 8;
                std::string chain;
                std::size_t inCycle = 0;
                for (int p : path) {
                    // The path may begin with nodes that only lead into the cycle. If node 0 has
                    // parent 1, 1 has 2 and 2 has 1, the path is 0, 1, 2 and i is 1, so 0 is
                    // skipped and the chain names 1, 2, 1.
                    if (inCycle == 0 && p != i)
                        continue;
                    // Counting goes on past kNamed: a cycle of 10 gives 8 names, then the count,
                    // then the first name again.
                    if (++inCycle <= kNamed)
                        chain += Quoted(desc_.nodes[static_cast<std::size_t>(p)].name) + " -> ";
                }
                if (inCycle > kNamed)
                    chain += "... (" + std::to_string(inCycle) + " nodes in the cycle) -> ";
                chain += Quoted(desc_.nodes[static_cast<std::size_t>(i)].name);
                Fail(NodePointer(static_cast<std::size_t>(i)) + "/parent",
                     "the node is its own ancestor: " + chain);
            }
            // A later walk that reaches one of these nodes stops there and does not take it for a
            // cycle.
            for (int p : path)
                state[static_cast<std::size_t>(p)] = 2;
        }
    }

    void CheckKeys(std::size_t i) const {
        const NodeDesc& n = desc_.nodes[i];
        // Keys build on separate position, rotation and scale, which a matrix does not supply.
        if (!n.keys.empty() && n.transform && n.transform->matrix)
            Fail(NodePointer(i) + "/transform/matrix", detail::kKeysWithMatrix);
        for (std::size_t k = 1; k < n.keys.size(); ++k) {
            // Equal times fail too: 0, 10, 10 is refused at key 2.
            if (n.keys[k].time <= n.keys[k - 1].time)
                Fail(NodePointer(i) + "/keys/" + std::to_string(k) + "/time",
                     "key times must increase: time " + std::to_string(n.keys[k].time) +
                         " follows time " + std::to_string(n.keys[k - 1].time));
        }
    }

    // Serves faces and texture faces alike. The pointer ends in the face and the corner, so a bad
    // last corner of face 5 gives /5/2. With 8 vertices, index 7 passes and 8 fails.
    void CheckTriangles(const std::vector<std::array<std::uint32_t, 3>>& list, std::size_t limit,
                        const std::string& pointer, const char* what, const char* one,
                        const char* many) const {
        for (std::size_t f = 0; f < list.size(); ++f) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (list[f][k] < limit)
                    continue;
                std::string message = std::string(what) + " " + std::to_string(list[f][k]) +
                                      " is out of range: the mesh has " + Plural(limit, one, many);
                // With a limit of 0 no index is valid, and limit - 1 would wrap round to a huge
                // number.
                if (limit > 0)
                    message += " (indices 0 to " + std::to_string(limit - 1) + ")";
                Fail(pointer + "/" + std::to_string(f) + "/" + std::to_string(k), message);
            }
        }
    }

    void CheckMesh(const MeshDesc& m, const std::string& at) const {
        CheckTriangles(m.faces, m.vertices.size(), at + "/faces", "vertex index", "vertex",
                       "vertices");
        // An empty list is allowed; the build then gives the faces group 0.
        if (!m.smoothing.empty() && m.smoothing.size() != m.faces.size())
            Fail(at + "/smoothing",
                 "smoothing groups are given for " + Plural(m.smoothing.size(), "face", "faces") +
                     ", but the mesh has " + Plural(m.faces.size(), "face", "faces"));
        if (m.texVertices.empty()) {
            // The writer leaves texture faces out with the texture vertices.
            if (!m.texFaces.empty() && !asWritten_)
                Fail(at + "/texFaces", "the mesh has texture faces but no texture vertices");
            return;
        }
        if (m.texFaces.size() != m.faces.size())
            Fail(at + "/texFaces", "the mesh has " +
                                       Plural(m.texFaces.size(), "texture face", "texture faces") +
                                       " but " + Plural(m.faces.size(), "face", "faces") +
                                       "; with texture vertices every face needs one texture face");
        CheckTriangles(m.texFaces, m.texVertices.size(), at + "/texFaces", "texture vertex index",
                       "texture vertex", "texture vertices");
    }

    void CheckObject(std::size_t i) {
        ObjectDesc& o = desc_.nodes[i].object;
        // The writer leaves an object of no kind out, modifiers and all.
        if (asWritten_ && o.kind == ObjectDesc::Kind::None)
            return;
        const std::string at = NodePointer(i) + "/object";
        // Only these kinds have their mesh built. For the others the mesh is not checked, and a
        // Physique modifier has no vertex count to match.
        const bool hasMesh =
            o.kind == ObjectDesc::Kind::Mesh || o.kind == ObjectDesc::Kind::Convertible;
        if (hasMesh)
            CheckMesh(o.mesh, at + "/mesh");
        if (!o.modifiers)
            return;
        for (std::size_t m = 0; m < o.modifiers->size(); ++m) {
            ModifierDesc& mod = (*o.modifiers)[m];
            if (mod.kind != ModifierDesc::Kind::Physique)
                continue;
            const std::string mp = at + "/modifiers/" + std::to_string(m) + "/vertices";
            if (hasMesh && mod.vertices.size() != o.mesh.vertices.size())
                Fail(mp, "the Physique modifier has " +
                             Plural(mod.vertices.size(), "vertex", "vertices") +
                             ", but the mesh has " +
                             Plural(o.mesh.vertices.size(), "vertex", "vertices"));
            for (std::size_t v = 0; v < mod.vertices.size(); ++v) {
                PhysiqueVertexDesc& pv = mod.vertices[v];
                const auto vp = [&] { return mp + "/" + std::to_string(v); };
                // The writer gives a vertex's node or its influences, as its
                // kind says, and neither for a vertex of no kind.
                const bool rigid = !asWritten_ || pv.kind == PhysiqueVertexDesc::Kind::Rigid;
                // In a full check both are resolved whatever the kind, so a bad reference is found
                // even where the build would not use it.
                const bool blended = !asWritten_ || pv.kind == PhysiqueVertexDesc::Kind::Blended;
                if (pv.rigid && rigid)
                    Resolve(*pv.rigid, [&] { return vp() + "/rigid"; });
                // The 0 at the end of the pointer picks the node out of the influence, which is a
                // pair of node and weight.
                for (std::size_t b = 0; blended && b < pv.blended.size(); ++b)
                    Resolve(pv.blended[b].first,
                            [&] { return vp() + "/blended/" + std::to_string(b) + "/0"; });
            }
        }
    }

    SceneDesc& desc_;
    const std::string& file_;
    const Locator& locate_;
    bool asWritten_;
    IdTable ids_;
    std::unordered_map<std::string, std::vector<int>> names_;
};

} // namespace

void CheckScene(SceneDesc& desc, const std::string& fileName, const Locator& locate) {
    Checker(desc, fileName, locate, false).Run();
}

// Resolved indices are written into desc here too. The empty locator makes errors carry line and
// column 0, and it is a named local because the Checker keeps a reference to it.
void detail::CheckWrittenScene(SceneDesc& desc, const std::string& fileName) {
    const Locator none;
    Checker(desc, fileName, none, true).Run();
}

} // namespace scenefile
