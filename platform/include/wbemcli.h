#pragma once
#include "win/wbemcli.h"
