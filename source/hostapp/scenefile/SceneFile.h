// vgfexp_scenefile: the JSON scene file of the command-line host. A scene
// file describes everything the exporters read from a host scene: the node
// tree with names and ids, transforms at time 0 and as keys over time, object
// offsets, selection and display flags, transform controller classes,
// objects (triangle meshes, convertible and unconvertible geometry, prop
// helpers, objects of any class), modifier stacks with the Physique modifier,
// and the animation range. docs/scene-format.md describes the format for
// users; docs/scene.schema.json is its JSON Schema.
//
// Reading works in three steps, each of which either succeeds completely or
// throws SceneFileError before anything is built:
//   1. ParseSceneText: JSON syntax, then the format's structure (members,
//      types, value ranges) into a SceneDesc;
//   2. CheckScene (called by ParseSceneText): what needs the whole file:
//      unique ids, node references, parent cycles, indices against counts;
//   3. BuildScene: the checked SceneDesc into a scene::Scene. It cannot fail
//      on a checked description (only a prop factory may throw).
//
//     scenefile::SceneDesc desc = scenefile::LoadSceneFile("walk.json");
//     scene::Scene scene;
//     scenefile::BuildScene(desc, scene);
//
// FormatSceneText writes a SceneDesc back as a scene file, for programs that
// generate scenes; CheckWritable tells without writing whether that text
// reads back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "scene/Scene.h"

namespace scenefile {

// A scene file is wrong. what() is one line:
//   "<file>:<line>:<column>: syntax error: <detail>"            (not JSON)
//   "<file>:<line>:<column>: error at <pointer>: <message>"     (format)
//   "<file>: <message>"                                         (unreadable)
// The line and column (both from 1; the column counts characters) are those
// of the value the message is about, or 0 when the text is not known (a
// SceneDesc built by a program). The pointer is a JSON pointer such as
// "/nodes/3/object/mesh/faces/7/2", "" for the whole document.
class SceneFileError : public std::runtime_error {
public:
    SceneFileError(std::string file, int line, int column, std::string pointer, std::string message,
                   bool syntax = false);

    const std::string& File() const { return file_; }
    int Line() const { return line_; }
    int Column() const { return column_; }
    const std::string& Pointer() const { return pointer_; }
    // The message without the location.
    const std::string& Message() const { return message_; }
    bool IsSyntaxError() const { return syntax_; }

private:
    std::string file_;
    int line_;
    int column_;
    std::string pointer_;
    std::string message_;
    bool syntax_;
};

// The version of the format this library reads and writes.
inline constexpr int kFormatVersion = 1;

// The animation range of a file that gives none: 100 frames of 160 host
// time units, the host's default for a new scene.
inline constexpr int kDefaultRangeStart = 0;
inline constexpr int kDefaultRangeEnd = 16000;

// A class id as two unsigned 32-bit parts.
struct ClassIdDesc {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    bool operator==(const ClassIdDesc& o) const { return a == o.a && b == o.b; }
};

// A rotation as written in the file. All three forms follow the right-hand
// rule and turn points the usual way: quat [0, 0, sin 45, cos 45], axis
// (0, 0, 1) with 90 degrees and euler (0, 0, 90) all turn +x towards +y.
struct RotationDesc {
    enum class Form { Quat, AxisAngle, Euler };
    Form form = Form::Quat;
    // Quat: x, y, z, w (normalised when built). AxisAngle: axis x, y, z, then
    // the angle in degrees. Euler: degrees about x, then y, then z, each
    // about the parent's fixed axes (the host's XYZ order); values[3] unused.
    std::array<double, 4> values{{0.0, 0.0, 0.0, 1.0}};

    static RotationDesc Quat(double x, double y, double z, double w) {
        return RotationDesc{Form::Quat, {{x, y, z, w}}};
    }
    static RotationDesc AxisAngle(double x, double y, double z, double degrees) {
        return RotationDesc{Form::AxisAngle, {{x, y, z, degrees}}};
    }
    static RotationDesc Euler(double x, double y, double z) {
        return RotationDesc{Form::Euler, {{x, y, z, 0.0}}};
    }
    // The rotation in the host's quaternion convention (the conjugate of the
    // usual one, see maxsdk/geom.h).
    ::Quat ToHostQuat() const;
};

using Vec3 = std::array<double, 3>;

// A transform: position, rotation and scale (each optional), or a matrix.
struct TransformDesc {
    std::optional<Vec3> position;
    std::optional<RotationDesc> rotation;
    std::optional<Vec3> scale;
    // Four rows of three in the host's row-vector convention (p' = p * M):
    // the images of the x, y and z axes, then the translation.
    std::optional<std::array<Vec3, 4>> matrix;
};

struct KeyDesc {
    int time = 0;
    // Omitted parts are taken from the key before (the first key: from the
    // node's transform, or identity).
    TransformDesc trs;
};

struct MeshDesc {
    std::vector<Vec3> vertices;
    std::vector<std::array<std::uint32_t, 3>> faces;
    // Smoothing groups per face as a bit mask (group n is bit n - 1); empty
    // when the file gives none (every face in no group).
    std::vector<std::uint32_t> smoothing;
    std::vector<Vec3> texVertices;
    std::vector<std::array<std::uint32_t, 3>> texFaces;
};

// A reference to a node: an id, or the name of exactly one node.
struct NodeRef {
    std::string text;
    int index = -1; // the node's position in SceneDesc::nodes, set by CheckScene
};

struct PhysiqueVertexDesc {
    enum class Kind { None, Rigid, Blended };
    Kind kind = Kind::None;
    std::optional<NodeRef> rigid; // Rigid: the node, or none (a rigid vertex on no node)
    std::vector<std::pair<NodeRef, double>> blended; // Blended: node and weight
};

struct ModifierDesc {
    enum class Kind { Physique, Other };
    Kind kind = Kind::Other;
    ClassIdDesc classId;                      // Other
    std::vector<PhysiqueVertexDesc> vertices; // Physique: one per mesh vertex
};

// The seven display parameters of a prop helper, with the helper's defaults.
struct PropParams {
    double size = 20.0;
    bool centermarker = false;
    bool axistripod = false;
    bool cross = true;
    bool box = false;
    bool constantscreensize = false;
    bool drawontop = false;
};

struct ObjectDesc {
    enum class Kind { None, Mesh, Convertible, Unconvertible, Prop, Other };
    Kind kind = Kind::None;
    std::optional<ClassIdDesc> classId; // Convertible, Unconvertible: optional; Other: required
    std::uint32_t superclass = 0;       // Other
    MeshDesc mesh;                      // Mesh, Convertible
    PropParams params;                  // Prop
    // Present (even when empty): the object sits in a derived object with
    // these modifiers, index 0 first (the top of the host's stack).
    std::optional<std::vector<ModifierDesc>> modifiers;
};

struct ControllerDesc {
    enum class Kind { BipedBody, BipedSlave, Footprint, Other };
    Kind kind = Kind::Other;
    ClassIdDesc classId; // Other
    ClassIdDesc Id() const;
};

struct NodeDesc {
    std::string id; // empty: none
    std::string name;
    std::optional<NodeRef> parent; // none: the scene root
    scene::Space space = scene::Space::Local;
    std::optional<TransformDesc> transform;
    std::vector<KeyDesc> keys;
    std::optional<TransformDesc> objectOffset;
    bool selected = false;
    bool frozen = false;
    bool dependent = false;
    bool hidden = false;
    std::optional<std::array<int, 3>> wireColor; // red, green, blue, 0 to 255
    std::optional<ControllerDesc> controller;
    ObjectDesc object;
};

struct SceneDesc {
    int rangeStart = kDefaultRangeStart;
    int rangeEnd = kDefaultRangeEnd;
    std::vector<NodeDesc> nodes;
};

// Reads a scene file: the text, then ParseSceneText. A file that cannot be
// read throws SceneFileError without a place.
SceneDesc LoadSceneFile(const std::string& path);

// Parses and checks a scene file's text; `fileName` names it in errors.
SceneDesc ParseSceneText(const std::string& text, const std::string& fileName);

// The checks that need the whole description: unique ids, references
// (resolved into NodeRef::index), parent cycles, key order, indices and
// counts of meshes and Physique vertices, the animation range. Errors carry
// the JSON pointer of the offending value; `locate`, when given, turns a
// pointer into a line and column.
using Locator = std::function<std::pair<int, int>(const std::string& pointer)>;
void CheckScene(SceneDesc& desc, const std::string& fileName, const Locator& locate = nullptr);

// Makes a prop helper object for the scene (for example the module's own
// helper, created through its class descriptor) with these parameters. The
// scene takes the object over (Scene::Adopt).
using PropFactory = std::function<Object*(const PropParams&)>;

struct BuildOptions {
    // None: prop helpers are the scene's stand-in objects of the helper's
    // class, and their parameters are not kept.
    PropFactory makeProp;
    // When set, receives the built nodes in the description's order (node i
    // of the description is (*nodes)[i]), for a host that must tell which
    // node the module refers to.
    std::vector<scene::Node*>* nodes = nullptr;
};

// Builds a checked description into an empty scene: nodes in file order
// (siblings keep their file order), transforms, flags, controllers, objects
// and modifiers, and the animation range.
void BuildScene(const SceneDesc& desc, scene::Scene& scene, const BuildOptions& options = {});
// The same, releasing each node's mesh and modifiers in the description as
// soon as the node is built, so that a large scene is not held twice; the
// rest of the description (names, hierarchy, transforms, controllers, keys,
// selection, the range) stays as it was.
void BuildScene(SceneDesc&& desc, scene::Scene& scene, const BuildOptions& options = {});

// Whether the description can be written as a scene file that reads back:
// throws the SceneFileError that ParseSceneText would throw for the text of
// FormatSceneText(desc), with the same pointer and message (without a line
// or column), and returns when that text would read. Works on the
// description itself, without writing the text: each value against the
// reader's rules in the text's order (numbers of a 32-bit float's range,
// quaternions and axes of some length, scales without zeros, matrices that
// span space, weights, sizes, colours, members the writer gives that the
// reader does not take), then CheckScene of what the text would hold.
// Resolves references as CheckScene does.
void CheckWritable(SceneDesc& desc, const std::string& fileName);

// The description as a scene file: UTF-8 JSON with two-space indentation,
// short arrays and objects on one line, members in the documented order,
// ending with a newline. Parsing the text gives the same description.
std::string FormatSceneText(const SceneDesc& desc);

} // namespace scenefile
