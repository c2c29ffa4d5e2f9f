#pragma once
#include "win/shlobj.h"
