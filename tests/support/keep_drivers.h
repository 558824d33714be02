// keep_drivers.h: SDL, the GL dispatch and the Vulkan loader unload the drivers (and the
// validation layer) again when a window, context or instance goes; what those keep until
// exit would then be reported from an unmapped library that the leak checker cannot name
// (nor match against the suppressions of third-party libraries). Loaded once more and
// never unloaded, they stay mapped. Libraries that are not installed are skipped.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace lftest {

inline void KeepDriversMapped() {
	for (const char *lib : {"libGL.so.1", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
	                        "libvulkan.so.1", "libvulkan_lvp.so", "libdbus-1.so.3", "libVkLayer_khronos_validation.so"})
		dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
}

}  // namespace lftest
