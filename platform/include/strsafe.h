#pragma once
#include "win/strsafe.h"
