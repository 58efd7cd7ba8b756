#include "import/BoneTails.h"

#include <libxml/xmlreader.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "import/Nodes.h"

namespace vgfimport {

namespace {

std::string Attribute(xmlTextReaderPtr reader, const char* name) {
    xmlChar* v = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    if (v == nullptr)
        return "";
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

struct OpenNode {
    std::string id;
    bool joint = false;
    double tip[3] = {0, 0, 0};
    bool hasTip = false;
};

} // namespace

std::map<std::string, double> BlenderBoneLengths(const std::string& path) {
    std::map<std::string, double> lengths;
    // A streaming read: memory stays small whatever the file's size; no
    // network and no entity expansion.
    xmlTextReaderPtr reader = xmlReaderForFile(path.c_str(), nullptr, XML_PARSE_NONET);
    if (reader == nullptr)
        return lengths;
    std::vector<OpenNode> open;
    int blenderDepth = -1; // depth of an open <technique profile="blender">
    int tip = -1;          // the tip_ element being read
    while (xmlTextReaderRead(reader) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader));
        if (type == XML_READER_TYPE_ELEMENT) {
            const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
            if (std::strcmp(name, "node") == 0 && !empty) {
                OpenNode n;
                n.id = Attribute(reader, "id");
                n.joint = Attribute(reader, "type") == "JOINT";
                open.push_back(n);
            } else if (std::strcmp(name, "technique") == 0 && !empty &&
                       Attribute(reader, "profile") == "blender") {
                blenderDepth = depth;
            } else if (blenderDepth >= 0 && !open.empty() && std::strncmp(name, "tip_", 4) == 0 &&
                       name[4] >= 'x' && name[4] <= 'z' && name[5] == '\0') {
                tip = name[4] - 'x';
            }
        } else if (type == XML_READER_TYPE_TEXT && tip >= 0 && !open.empty()) {
            const char* text = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
            char* end = nullptr;
            const double v = std::strtod(text, &end);
            if (end != text && std::isfinite(v)) {
                open.back().tip[tip] = v;
                open.back().hasTip = true;
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (std::strcmp(name, "node") == 0 && !open.empty()) {
                const OpenNode& n = open.back();
                if (n.joint && n.hasTip && !n.id.empty())
                    lengths[n.id] =
                        std::sqrt(n.tip[0] * n.tip[0] + n.tip[1] * n.tip[1] + n.tip[2] * n.tip[2]);
                open.pop_back();
            } else if (std::strcmp(name, "technique") == 0 && depth == blenderDepth) {
                blenderDepth = -1;
            }
            tip = -1;
        }
    }
    xmlFreeTextReader(reader);
    return lengths;
}

int HangFromBoneTails(NodeTree& tree, const std::map<std::string, double>& lengths) {
    int moved = 0;
    for (int i = 0; i < tree.size(); ++i) {
        SrcNode& n = tree[i];
        if (n.ai == nullptr || n.parent < 0 || lengths.count(n.name) != 0)
            continue;
        const auto bone = lengths.find(tree[n.parent].name);
        if (bone == lengths.end())
            continue;
        n.restLocal = Mat4::Translation({0.0, bone->second, 0.0}) * n.restLocal;
        ++moved;
    }
    // Pre-order: a parent's placement is done before its children's.
    for (int i = 0; i < tree.size(); ++i) {
        SrcNode& n = tree[i];
        if (n.ai != nullptr)
            n.restGlobal = n.parent >= 0 ? tree[n.parent].restGlobal * n.restLocal : n.restLocal;
    }
    return moved;
}

} // namespace vgfimport
