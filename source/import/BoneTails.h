// Objects hung from a bone in a COLLADA file written by Blender. Blender
// hangs a bone-parented object from the bone's tail, and its COLLADA exporter
// writes that object's transform relative to the tail while the joint's own
// frame sits at the bone's head; the bone's length is only in Blender's
// <extra> of the joint (<technique profile="blender"> with tip_x, tip_y and
// tip_z, the tail relative to the head), which Assimp does not read.
//
// Takes: the file's path and the node tree. Gives: each non-joint child of
// such a joint moved along the joint's y axis (Blender's bone axis) by the
// bone's length, in its rest transform and every rest placement below it.
// Rules: only files whose generator is Blender; a joint without tips, or
// a file that does not read as XML, changes nothing.
#pragma once

#include <map>
#include <string>

namespace vgfimport {

struct NodeTree;

// The length of every Blender joint with tips, by node id. When the XML
// reader cannot be loaded, `error` (if given) tells why and nothing is read.
std::map<std::string, double> BlenderBoneLengths(const std::string& path,
                                                 std::string* error = nullptr);

// Moves the children (not themselves joints of `lengths`) of the joints in
// `lengths` to their bone's tail. Returns how many moved.
int HangFromBoneTails(NodeTree& tree, const std::map<std::string, double>& lengths);

} // namespace vgfimport
