#pragma once
#include "win/commdlg.h"
