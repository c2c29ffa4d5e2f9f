#pragma once
#include "win/wtsapi32.h"
