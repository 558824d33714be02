// in_null.cpp: the dedicated server program has no window and so no window input.

#include "platform/sys_input.h"

void HandleEvents(void) {
}

void IN_Frame(void) {
}
