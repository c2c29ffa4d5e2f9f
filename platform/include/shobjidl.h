#pragma once
#include "win/shobjidl.h"
