#pragma once
#include "win/shlwapi.h"
