#pragma once
#include "win/wlanapi.h"
