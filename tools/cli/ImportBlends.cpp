/*
 * Warns about skinned vertices whose blend of bone rotations at rest is degenerate or strongly
 * magnified, as judged by CheckVertexBlend. For a blended Physique vertex it repeats the
 * exporter's choice of weights, collects the rest rotations of the kept bones and has that blend
 * checked. A finding goes both into the returned JSON array and to the warning printer, which is
 * given the quiet setting; the array is filled regardless of it.
 */
#include "ImportBlends.h"

#include "WarningPrinter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "import/Import.h"
#include "read/Blends.h"
#include "scene/Scene.h"
#include "vgfexp/core/Influences.h"

namespace vgfexpcli {

namespace {

// The node's rest rotation: its transform at time 0 without scale.
std::array<double, 9> RestRotation(scene::Node* node) {
    Matrix3 tm = node->GetNodeTM(0);
    tm.NoScale();
    std::array<double, 9> r{};
    for (int row = 0; row < 3; ++row) {
        const Point3 p = tm.GetRow(row);
        // Stored row by row: row 1 fills elements 3, 4 and 5. The translation row is left out.
        r[3 * row] = p.x;
        r[3 * row + 1] = p.y;
        r[3 * row + 2] = p.z;
    }
    return r;
}

} // namespace

nlohmann::ordered_json ImportBlendWarnings(const vgfimport::ImportResult& result,
                                           const std::string& input, bool quiet,
                                           std::ostream& err) {
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    // Without a skeleton the caller still gets an array, an empty one, and nothing is printed.
    if (result.skeletonRoot < 0)
        return warnings;
    const auto& nodes = result.desc.nodes;
    // Many vertices share a bone, so its rotation is read once. A std::map keeps its elements in
    // place as others are added, which the pointers in rs rely on.
    std::map<std::size_t, std::array<double, 9>> rotations; // by node index
    WarningPrinter shown(err, input, quiet);
    for (std::size_t n = 0; n < nodes.size() && n < result.nodes.size(); ++n) {
        const auto& object = nodes[n].object;
        if (!object.modifiers)
            continue;
        for (const scenefile::ModifierDesc& m : *object.modifiers) {
            if (m.kind != scenefile::ModifierDesc::Kind::Physique)
                continue;
            for (std::size_t v = 0; v < m.vertices.size(); ++v) {
                const auto& pv = m.vertices[v];
                if (pv.kind != scenefile::PhysiqueVertexDesc::Kind::Blended)
                    continue;
                // The exporter's rule: the weights it keeps, normalised as
                // it normalises them (a node outside the scene is no bone).
                std::vector<float> weights;
                std::vector<bool> isBone;
                for (const auto& [ref, weight] : pv.blended) {
                    weights.push_back(static_cast<float>(weight));
                    isBone.push_back(ref.index >= 0 &&
                                     static_cast<std::size_t>(ref.index) < nodes.size());
                }
                const vgfinfluences::Kept kept = vgfinfluences::KeepInfluences(weights, isBone);
                // A single kept influence is a plain rotation, with nothing to blend.
                if (kept.count < 2)
                    continue;
                std::array<const std::array<double, 9>*, 4> rs{};
                std::array<float, 4> ws{};
                std::vector<std::string> names(static_cast<std::size_t>(kept.count));
                vgfread::BlendIssue issue;
                issue.vertex = v;
                for (int k = 0; k < kept.count; ++k) {
                    // kept.positions leads back from a kept slot to its entry in pv.blended, whose
                    // index is the bone's node.
                    const auto bone =
                        static_cast<std::size_t>(pv.blended[kept.positions[k]].first.index);
                    auto it = rotations.find(bone);
                    if (it == rotations.end() && bone < result.nodes.size())
                        it = rotations.emplace(bone, RestRotation(result.nodes[bone])).first;
                    // A bone without a built node leaves its slot with a null rotation and zero
                    // weight; the JSON list below skips it.
                    if (it == rotations.end())
                        continue;
                    rs[static_cast<std::size_t>(k)] = &it->second;
                    ws[static_cast<std::size_t>(k)] = kept.weights[k];
                    // The issue names bones by slot, not by node index, to match names: kept nodes
                    // 12 and 300 become 0 and 1. A node index such as 300 would not fit in the
                    // uint8_t either.
                    issue.bones[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
                    issue.weights[static_cast<std::size_t>(k)] = kept.weights[k];
                    names[static_cast<std::size_t>(k)] = nodes[bone].name;
                }
                // False means there is nothing to report; otherwise issue now holds the measure
                // and whether the blend is invertible.
                if (!vgfread::CheckVertexBlend(rs, ws, issue))
                    continue;
                const std::string code =
                    issue.invertible ? "blend-magnified" : "blend-not-invertible";
                const std::string message =
                    "node '" + nodes[n].name + "': " + vgfread::BlendIssueText(issue, names);
                nlohmann::ordered_json bones = nlohmann::ordered_json::array();
                for (std::size_t k = 0; k < names.size(); ++k)
                    if (rs[k] != nullptr)
                        bones.push_back(
                            {{"name", names[k]}, {"weight", static_cast<double>(ws[k])}});
                // The key of the measure follows the code: "magnification" for blend-magnified,
                // "thinness" for blend-not-invertible.
                warnings.push_back(
                    {{"code", code},
                     {"message", message},
                     {"node", nodes[n].name},
                     {"vertex", v},
                     {"bones", bones},
                     {issue.invertible ? "magnification" : "thinness", issue.measure}});
                shown.AddBlend(code, message, issue.measure);
            }
        }
    }
    // Called once, after the last vertex of the last node, so that the counts cover the whole
    // import.
    shown.FinishCounts();
    return warnings;
}

} // namespace vgfexpcli
