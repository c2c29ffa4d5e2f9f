// IUnknown and IClassFactory.
#pragma once

#include "win/com.h"
