// sv_filter.cpp: rules over the userinfo that refuse clients. No rules are loaded yet, so
// every userinfo passes.
#include "server/server.h"

const char *SV_RunFilters(const char *) {
	return "";
}
