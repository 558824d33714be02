// cl_keys.cpp: key routing, not built yet. The key catchers are kept here; key and
// character events go nowhere until the routing is built.

#include "client/cl_local.h"
#include "core/keys.h"

static int cl_keyCatchers;

int Key_GetCatcher(void) {
	return cl_keyCatchers;
}

void Key_SetCatcher(int catcher) {
	cl_keyCatchers = catcher;
}

void CL_KeyEvent(int key, bool down, unsigned time) {
}

void CL_CharEvent(int key) {
}

void Key_ClearStates(void) {
	for (qkey_t &k : keys) {
		k.down = 0;
		k.repeats = 0;
	}
}

bool Key_AnyDown(void) {
	for (const qkey_t &k : keys)
		if (k.down)
			return true;
	return false;
}
