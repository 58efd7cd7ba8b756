// Everything the module sees of the host.
#pragma once

#include "geom.h"
#include "hostassert.h"
#include "inode.h"
#include "maxtypes.h"
#include "mesh.h"
#include "object.h"
#include "phyexp.h"
#include "win32.h"
