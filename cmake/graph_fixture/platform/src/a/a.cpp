#include "internal/p.h"
