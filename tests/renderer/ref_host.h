// ref_host.h: what a renderer library's host needs besides the window: the import table
// filled from the engine's own services (printing by level, the clock, hunk and zone
// memory under the renderer's tag, cvars, commands, files, the collision model's
// visibility), small stand-ins for the client's services that do not exist here
// (cinematics, video and JPEG answer as absent), and the library loaded by name. Shared by
// renderhost, the renderer tests and the command-list fuzz target.
#pragma once

#include "renderer/common/tr_public.h"

namespace rhost {

// What the host's client-side slots answer and saw.
struct hostState_t {
	bool minimized;        // slot 41
	float scalingFactor;   // slot 42's last call
	int scalingWidth;
	int scalingHeight;
	int scalingCalls;
};
extern hostState_t host;

// Fills every slot except Error (1) and the platform's (43, 44, 46 to 55), which the
// caller sets: the window slots from the SDL layer (Sys_FillRendererImports) or fakes.
void FillImports(refimport_t *ri);

// Loads "Lumenforge_<name>_x86_64.so" from a folder and finds its GetRefAPI (and sets
// *handle); null with the reason in error when it cannot.
GetRefAPI_t LoadRenderer(const char *folder, const char *name, void **handle, char *error, int errorSize);

}  // namespace rhost
