#pragma once
#include "win/shellapi.h"
