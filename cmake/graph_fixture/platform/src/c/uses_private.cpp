#include "a/internal/p.h"
