// The commands that show what the game will see of exported files:
// `preview` (pictures of the skinned model, its skeleton and prop points, at
// rest or along an animation) and `to-gltf` (the same as a glTF 2.0 binary
// for any viewer). Both read the files only, never the scene they came from.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}
namespace vgfread {
struct Model;
struct Animation;
} // namespace vgfread

namespace vgfexpcli {

struct ViewCommandOptions {
    // preview
    std::string model;
    std::string anim;
    std::string output;
    std::string view = "front";
    std::string frames;
    int every = 0;
    bool animate = false;
    int size = 320;
    std::string background;
    std::string fit = "skeleton";
    bool fitAll = false;
    // to-gltf
    std::string gltfModel;
    std::vector<std::string> gltfAnims;
    std::string gltfOutput;
    std::string gltfForm = "editable";

    CLI::App* preview = nullptr;
    CLI::App* toGltf = nullptr;
};

// Loads a model with the reader; false after saying why on err ("not a
// usable .vgf model file" and the first fault with its offset).
bool LoadModelFile(const std::string& path, vgfread::Model& model, std::ostream& err);
// Loads an animation for the model; false after saying why (the reader's
// first fault, another bone count than the model's, no frames).
bool LoadAnimationFile(const std::string& path, const vgfread::Model& model,
                       const std::string& modelPath, vgfread::Animation& anim, std::ostream& err);

// Adds the preview and to-gltf subcommands.
void AddViewCommands(CLI::App& app, ViewCommandOptions& options);

// Runs whichever of the two was parsed and returns its exit status, or -1
// when neither was.
int RunViewCommands(ViewCommandOptions& options, std::ostream& out, std::ostream& err);

} // namespace vgfexpcli
