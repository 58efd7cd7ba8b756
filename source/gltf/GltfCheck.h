// Checks of a .glb file against the core rules of glTF 2.0 that a writer can
// break with values it was given (the rules the Khronos validator reports as
// errors for such values): the container's lengths; no null where a number
// belongs; every accessor within its buffer view and the view within the
// buffer; POSITION's min and max those of its values; finite floats; indices
// below the vertex count; joints below the skin's joint count with weights
// that are never negative and sum to 1; animation times finite and
// increasing; rotations of unit length; a node tree without cycles or shared
// children; references in range. It reads what BuildGlb writes (one buffer,
// the GLB's binary chunk) and is used by the tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vgfgltf {

// The faults found, one line each ("accessors/3: count 5 passes the end of
// its buffer view"); empty when the file keeps every rule checked.
std::vector<std::string> CheckGlb(const std::vector<std::uint8_t>& glb);

} // namespace vgfgltf
