/*
 * Measures bones from the tip values in a COLLADA file's Blender sections and moves what hangs
 * from those bones out to their tails. BlenderBoneLengths streams the XML through a table of
 * libxml2 functions and returns lengths keyed by node id. HangFromBoneTails looks them up by the
 * tree's node names, so a node is moved just where its parent's name equals such an id.
 */
#include "import/BoneTails.h"

#include <libxml/xmlreader.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef VGFEXP_LIBXML2_SONAME
#include <dlfcn.h>
#endif

#include "import/Nodes.h"

namespace vgfimport {

namespace {

// The part of libxml2's streaming reader used here. Where the library's
// file name is known (VGFEXP_LIBXML2_SONAME) it is opened when a Blender
// COLLADA file first needs it: linked, it would be loaded with ICU and
// liblzma beneath it at every start of the program, which costs more than
// the whole import of a small file.
struct XmlReaderApi {
    // Each pointer takes its type from libxml2's own declaration, so calls are checked by the
    // compiler whether the library is linked or opened at run time.
    decltype(&xmlReaderForFile) readerForFile = nullptr;
    decltype(&xmlTextReaderRead) read = nullptr;
    decltype(&xmlTextReaderNodeType) nodeType = nullptr;
    decltype(&xmlTextReaderDepth) depth = nullptr;
    decltype(&xmlTextReaderConstLocalName) localName = nullptr;
    decltype(&xmlTextReaderIsEmptyElement) isEmptyElement = nullptr;
    decltype(&xmlTextReaderConstValue) value = nullptr;
    decltype(&xmlTextReaderMoveToAttribute) moveToAttribute = nullptr;
    decltype(&xmlTextReaderMoveToElement) moveToElement = nullptr;
    decltype(&xmlFreeTextReader) freeReader = nullptr;
    std::string error; // why the library could not be used, or empty
};

XmlReaderApi LoadXmlReader() {
    XmlReaderApi api;
#ifdef VGFEXP_LIBXML2_SONAME
    // The handle is not closed, since the pointers taken from it stay in use for the rest of the
    // run. RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
    void* library = dlopen(VGFEXP_LIBXML2_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        api.error = std::string("cannot load ") + VGFEXP_LIBXML2_SONAME +
                    ", which reads the bone lengths Blender writes into COLLADA files: " +
                    (why != nullptr ? why : "unknown error");
        return api;
    }
    bool complete = true;
// Both forms of the macro fill one member of the table; this one also clears `complete` when a
// symbol is missing, so a partly filled table is reported as an error.
#define VGFEXP_XML_FUNCTION(member, symbol)                                                        \
    api.member = reinterpret_cast<decltype(api.member)>(dlsym(library, #symbol));                  \
    complete = complete && api.member != nullptr
#else
    const bool complete = true;
#define VGFEXP_XML_FUNCTION(member, symbol) api.member = &::symbol
#endif
    VGFEXP_XML_FUNCTION(readerForFile, xmlReaderForFile);
    VGFEXP_XML_FUNCTION(read, xmlTextReaderRead);
    VGFEXP_XML_FUNCTION(nodeType, xmlTextReaderNodeType);
    VGFEXP_XML_FUNCTION(depth, xmlTextReaderDepth);
    VGFEXP_XML_FUNCTION(localName, xmlTextReaderConstLocalName);
    VGFEXP_XML_FUNCTION(isEmptyElement, xmlTextReaderIsEmptyElement);
    VGFEXP_XML_FUNCTION(value, xmlTextReaderConstValue);
    VGFEXP_XML_FUNCTION(moveToAttribute, xmlTextReaderMoveToAttribute);
    VGFEXP_XML_FUNCTION(moveToElement, xmlTextReaderMoveToElement);
    VGFEXP_XML_FUNCTION(freeReader, xmlFreeTextReader);
#undef VGFEXP_XML_FUNCTION
    if (!complete)
        api.error = "libxml2 lacks a function of its streaming reader";
    return api;
}

// The static is set up once, on the first call, and a failed load is remembered rather than tried
// again.
const XmlReaderApi& XmlReader() {
    static const XmlReaderApi api = LoadXmlReader();
    return api;
}

// The attribute's value, or empty; the reader stays on the element.
std::string Attribute(const XmlReaderApi& xml, xmlTextReaderPtr reader, const char* name) {
    if (xml.moveToAttribute(reader, reinterpret_cast<const xmlChar*>(name)) != 1)
        return "";
    // The string belongs to the reader, so it is copied before the reader moves. Going back to the
    // element keeps later calls from seeing the attribute as the current node.
    const xmlChar* v = xml.value(reader);
    std::string s = v != nullptr ? reinterpret_cast<const char*>(v) : "";
    xml.moveToElement(reader);
    return s;
}

// One entry per <node> element still open, innermost last, so tip values go to the node that
// directly encloses them.
struct OpenNode {
    std::string id;
    bool joint = false;
    double tip[3] = {0, 0, 0};
    bool hasTip = false;
};

} // namespace

// `error` is set just when the library cannot be used. A file that cannot be opened gives an empty
// map, and one that stops parsing midway gives the nodes closed before that point.
std::map<std::string, double> BlenderBoneLengths(const std::string& path, std::string* error) {
    std::map<std::string, double> lengths;
    const XmlReaderApi& xml = XmlReader();
    if (!xml.error.empty()) {
        if (error != nullptr)
            *error = xml.error;
        return lengths;
    }
    // A streaming read: memory stays small whatever the file's size; no
    // network and no entity expansion.
    xmlTextReaderPtr reader = xml.readerForFile(path.c_str(), nullptr, XML_PARSE_NONET);
    if (reader == nullptr)
        return lengths;
    std::vector<OpenNode> open;
    int blenderDepth = -1; // depth of an open <technique profile="blender">
    int tip = -1;          // the tip_ element being read
    while (xml.read(reader) == 1) {
        const int type = xml.nodeType(reader);
        const int depth = xml.depth(reader);
        const char* name = reinterpret_cast<const char*>(xml.localName(reader));
        if (name == nullptr)
            name = "";
        if (type == XML_READER_TYPE_ELEMENT) {
            // Asked before any attribute is read, while the reader is on the element. An empty
            // element has no end event, so pushing an empty <node> would leave it on the stack and
            // shift later tips to the wrong node.
            const bool empty = xml.isEmptyElement(reader) == 1;
            // The tests run left to right, so name[5] is read only once name[4] is known to be x,
            // y or z and not the terminator.
            const bool isTip = std::strncmp(name, "tip_", 4) == 0 && name[4] >= 'x' &&
                               name[4] <= 'z' && name[5] == '\0';
            const char axis = isTip ? name[4] : 'x';
            if (std::strcmp(name, "node") == 0 && !empty) {
                OpenNode n;
                n.id = Attribute(xml, reader, "id");
                n.joint = Attribute(xml, reader, "type") == "JOINT";
                open.push_back(n);
            } else if (std::strcmp(name, "technique") == 0 && !empty) {
                if (Attribute(xml, reader, "profile") == "blender")
                    blenderDepth = depth;
            } else if (blenderDepth >= 0 && !open.empty() && isTip) {
                // tip_x, tip_y and tip_z become 0, 1 and 2, the index into OpenNode::tip used when
                // the text arrives.
                tip = axis - 'x';
            }
        } else if (type == XML_READER_TYPE_TEXT && tip >= 0 && !open.empty()) {
            const char* text = reinterpret_cast<const char*>(xml.value(reader));
            char* end = nullptr;
            const double v = text != nullptr ? std::strtod(text, &end) : 0.0;
            // When strtod finds no number it leaves `end` at the start of the text; such text and
            // infinite or NaN values leave the component as it was.
            if (text != nullptr && end != text && std::isfinite(v)) {
                open.back().tip[tip] = v;
                open.back().hasTip = true;
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (std::strcmp(name, "node") == 0 && !open.empty()) {
                const OpenNode& n = open.back();
                // The length is taken when the node closes, after its tip has been read; a tip of
                // (0, 3, 4) gives 5. Components not given count as 0, and a repeated id keeps the
                // last length.
                if (n.joint && n.hasTip && !n.id.empty())
                    lengths[n.id] =
                        std::sqrt(n.tip[0] * n.tip[0] + n.tip[1] * n.tip[1] + n.tip[2] * n.tip[2]);
                open.pop_back();
            } else if (std::strcmp(name, "technique") == 0 && depth == blenderDepth) {
                blenderDepth = -1;
            }
            // Any end element ends the tip, so text after it is not taken for a coordinate.
            tip = -1;
        }
    }
    xml.freeReader(reader);
    return lengths;
}

// Returns how many nodes were moved. The offset is added to restLocal itself, so a second call on
// the same tree would move the nodes again.
int HangFromBoneTails(NodeTree& tree, const std::map<std::string, double>& lengths) {
    int moved = 0;
    for (int i = 0; i < tree.size(); ++i) {
        SrcNode& n = tree[i];
        // Measured bones are skipped along with roots and nodes without an `ai`; only other
        // children of a bone are moved.
        if (n.ai == nullptr || n.parent < 0 || lengths.count(n.name) != 0)
            continue;
        const auto bone = lengths.find(tree[n.parent].name);
        if (bone == lengths.end())
            continue;
        // Multiplying from the left shifts the node along the parent bone's own y axis, whatever
        // the node's rotation. With a bone length of 2, a child at (1, 0, 0) goes to (1, 2, 0).
        n.restLocal = Mat4::Translation({0.0, bone->second, 0.0}) * n.restLocal;
        ++moved;
    }
    // Pre-order: a parent's placement is done before its children's.
    for (int i = 0; i < tree.size(); ++i) {
        // Nodes that were not moved are recomputed as well, because a moved node carries its whole
        // subtree with it.
        SrcNode& n = tree[i];
        if (n.ai != nullptr)
            n.restGlobal = n.parent >= 0 ? tree[n.parent].restGlobal * n.restLocal : n.restLocal;
    }
    return moved;
}

} // namespace vgfimport
