// The Blender add-on's smoothing groups (blender/vgfexp_addon/smoothing.py,
// plain Python) are a second implementation of AssignSmoothingGroups: on the
// meshes of the shared assets, both are given the same faces and corner
// normals, and must choose the same group for every face and report the same
// faces. Runs where python3 is on the path; skipped elsewhere.
#include <gtest/gtest.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Support.h"
#include "import/Smoothing.h"

namespace {

using vgfimport::Vec3d;

// Checks two implementations against each other instead of against stored results. MeshesOf turns
// an asset into indexed triangles with corner normals, held in parallel lists so that entry f of
// both describes one triangle. The test hands each mesh to the Python code through text files in a
// scratch directory, and to AssignSmoothingGroups by a direct call. The script answers with two
// lines, group numbers and shared faces, which are parsed and compared with the C++ result.
struct MeshInput {
    std::string label;
    std::vector<std::array<std::uint32_t, 3>> faces;
    std::vector<std::array<Vec3d, 3>> normals;
    std::size_t vertexCount = 0;
};

// The triangles of each mesh of the file, their corners made one vertex
// where the positions are the same, with their unit corner normals.
std::vector<MeshInput> MeshesOf(const std::string& path) {
    // The importer owns the scene and frees it on return, so everything needed later is copied
    // into MeshInput.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
    std::vector<MeshInput> out;
    // A file Assimp cannot read gives an empty list, and the test then compares nothing for it.
    if (scene == nullptr)
        return out;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (!mesh->HasNormals())
            continue;
        MeshInput in;
        in.label = path + " mesh " + std::to_string(m);
        std::map<std::tuple<float, float, float>, std::uint32_t> vertexAt;
        std::vector<std::uint32_t> vertexOf(mesh->mNumVertices);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D& p = mesh->mVertices[v];
            // The size is read before the insertion, so a new position gets the next free number,
            // while a known one keeps its first: positions A, B, A become 0, 1, 0.
            vertexOf[v] = vertexAt
                              .emplace(std::make_tuple(p.x, p.y, p.z),
                                       static_cast<std::uint32_t>(vertexAt.size()))
                              .first->second;
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // Triangulation leaves points and lines as they are, so faces with fewer than three
            // corners can still arrive here.
            if (face.mNumIndices != 3)
                continue;
            std::array<std::uint32_t, 3> tri{};
            std::array<Vec3d, 3> n{};
            for (int c = 0; c < 3; ++c) {
                const unsigned index = face.mIndices[c];
                tri[static_cast<std::size_t>(c)] = vertexOf[index];
                // The normal is read at the file's own index, not the merged one: corners at one
                // position may have different normals, and merging them would lose the hard edges.
                const aiVector3D& s = mesh->mNormals[index];
                n[static_cast<std::size_t>(c)] = vgfimport::Normalized(Vec3d{s.x, s.y, s.z});
            }
            in.faces.push_back(tri);
            in.normals.push_back(n);
        }
        // This counts distinct positions, so every index in faces is below it; the mesh's own
        // vertex count may be larger.
        in.vertexCount = vertexAt.size();
        if (!in.faces.empty())
            out.push_back(std::move(in));
    }
    return out;
}

bool HavePython() {
    return std::system("python3 -c pass > /dev/null 2>&1") == 0;
}

// A file that cannot be opened reads as an empty string, which later parses as no groups at all.
std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SmoothingAddon, ChoosesTheImportersGroupsOnTheSharedAssets) {
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    const std::string addon = std::string(VGFEXP_SOURCE_DIR) + "/blender/vgfexp_addon/smoothing.py";
    const char* const assets[] = {"gltf/Box.glb",        "gltf/CesiumMan.glb",
                                  "gltf/Fox.glb",        "gltf/RiggedFigure.glb",
                                  "gltf/mannequiny.glb", "gltf/FlightHelmet.gltf",
                                  "blender/a_basic.glb", "blender/d_weights.glb",
                                  "fbx/huesitos.fbx",    "fbx/cubes_with_mirroring_and_pivot.fbx"};
    importtest::ScratchDir dir;
    std::size_t compared = 0;
    for (const char* asset : assets) {
        const std::string path = (importtest::TestData() / asset).string();
        if (!std::filesystem::exists(path))
            continue;
        for (const MeshInput& mesh : MeshesOf(path)) {
            // The same input for both, the numbers exact.
            const std::string input = (dir.Path() / "mesh.txt").string();
            {
                // The inner block closes the stream, so the file is complete on disk before the
                // script opens it.
                std::ofstream out(input);
                char number[32];
                // The script takes exactly this many lines after the first, which leaves out the
                // empty piece behind the last newline.
                out << mesh.faces.size() << "\n";
                for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
                    out << mesh.faces[f][0] << " " << mesh.faces[f][1] << " " << mesh.faces[f][2];
                    for (const Vec3d& n : mesh.normals[f])
                        for (const double x : {n.x, n.y, n.z}) {
                            // Seventeen significant digits bring back the same double in Python;
                            // the stream's default six would give the two sides different normals.
                            // The longest such number takes 25 characters with its space, within
                            // the buffer.
                            std::snprintf(number, sizeof number, " %.17g", x);
                            out << number;
                        }
                    out << "\n";
                }
            }
            const std::string output = (dir.Path() / "groups.txt").string();
            // The module is loaded by its path, so no package around it is imported. Each input
            // line holds twelve fields: three vertex indices, then three normals of three
            // components.
            const std::string script =
                "import importlib.util, sys\n"
                "spec = importlib.util.spec_from_file_location('smoothing', sys.argv[1])\n"
                "s = importlib.util.module_from_spec(spec); spec.loader.exec_module(s)\n"
                "lines = open(sys.argv[2]).read().split('\\n')\n"
                "faces, normals = [], []\n"
                "for line in lines[1:1 + int(lines[0])]:\n"
                "    v = line.split()\n"
                "    faces.append([int(x) for x in v[:3]])\n"
                "    n = [float(x) for x in v[3:]]\n"
                "    normals.append([n[0:3], n[3:6], n[6:9]])\n"
                "groups, shared = s.smoothing_groups(faces, normals)\n"
                "out = open(sys.argv[3], 'w')\n"
                "out.write(' '.join(str(g[0]) for g in groups) + '\\n')\n"
                "out.write(' '.join(str(f) for f in shared) + '\\n')\n";
            const std::string scriptPath = (dir.Path() / "run.py").string();
            // The unnamed stream is destroyed at the end of this statement, which closes the
            // script before it is run.
            std::ofstream(scriptPath) << script;
            const std::string command =
                "python3 '" + scriptPath + "' '" + addon + "' '" + input + "' '" + output + "'";
            // A Python exception gives a nonzero status. Stopping here keeps the test from reading
            // the groups.txt an earlier mesh left in the same directory.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;

            const auto expected =
                vgfimport::AssignSmoothingGroups(mesh.faces, mesh.normals, mesh.vertexCount, 1.0);
            std::istringstream lines(Text(output));
            std::string groupLine, sharedLine;
            std::getline(lines, groupLine);
            std::getline(lines, sharedLine);
            std::istringstream groups(groupLine);
            std::vector<std::uint32_t> masks;
            // The script writes group numbers counted from 1, the importer holds bit masks: group
            // 1 becomes 1, group 3 becomes 4.
            for (int bit; groups >> bit;)
                masks.push_back(std::uint32_t(1) << (bit - 1));
            EXPECT_EQ(masks, expected.groups) << mesh.label;
            std::istringstream shared(sharedLine);
            std::vector<std::uint32_t> faces;
            for (std::uint32_t f; shared >> f;)
                faces.push_back(f);
            // The script's list is compared in the order it was written, so it must be ascending;
            // only the importer's list is sorted first.
            std::vector<std::uint32_t> overflow = expected.overflowFaces;
            std::sort(overflow.begin(), overflow.end());
            EXPECT_EQ(faces, overflow) << mesh.label;
            ++compared;
        }
    }
    // With no mesh compared the test reports a skip, so that a missing asset folder does not look
    // like a pass.
    if (compared == 0)
        GTEST_SKIP() << "no shared asset with normals found in " << importtest::TestData();
}

} // namespace
