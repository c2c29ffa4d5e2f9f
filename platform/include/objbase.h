// COM basics.
#pragma once

#include "win/com.h"
