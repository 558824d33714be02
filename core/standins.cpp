// standins.cpp: the least of the core services that later work replaces: the console
// history. It keeps the interface its callers use, so replacing it means deleting it here.

#include "core/common.h"

