#pragma once
#include "win/tlhelp32.h"
