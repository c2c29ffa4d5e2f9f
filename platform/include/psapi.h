#pragma once
#include "win/psapi.h"
