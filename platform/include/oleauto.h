#pragma once
#include "win/oleauto.h"
