#pragma once
#include "win/devmode.h"
