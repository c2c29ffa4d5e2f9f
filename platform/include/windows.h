// The stand-in for the Windows headers: everything the suite's code calls of
// the platform, one header per area.
#pragma once

#include "win/base.h"
#include "win/text.h"
#include "win/files.h"
#include "win/modules.h"
#include "win/registry.h"
#include "win/ini.h"
#include "win/sync.h"
#include "win/time.h"
#include "win/memory.h"
#include "win/locale.h"
#include "win/security.h"
#include "win/rpc.h"
#include "win/devmode.h"
#include "win/winspool.h"
#include "win/resources.h"
#include "win/gdi_bitmap.h"
#include "win/sysinfo.h"
#include "win/com.h"
