#pragma once
#include "win/wininet.h"
