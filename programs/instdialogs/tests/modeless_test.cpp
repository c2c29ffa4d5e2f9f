#include "dialogs_host.h"
