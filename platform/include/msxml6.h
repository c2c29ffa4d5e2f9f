#pragma once
#include "win/msxml6.h"
