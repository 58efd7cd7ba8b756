// The first form of the measure of an export's skinning, which the present
// one must equal in every field.
#pragma once

#include "Fidelity.h"

namespace importtest {

vgfexpcli::MotionFidelity ReferenceMeasureMotion(const vgfexpcli::FidelityInput& in);

} // namespace importtest
