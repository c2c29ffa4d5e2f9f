// The stand-in for the Windows headers: everything the suite's code calls of
// the platform, one header per area.
#pragma once

#include "win/base.h"
