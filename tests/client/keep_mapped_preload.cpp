// keep_mapped_preload.cpp: preloaded (LD_PRELOAD) into the client program by the window
// tests. SDL, the GL dispatch and the Vulkan loader unload the drivers again when a window
// or instance goes; what those keep until exit would then be reported by the leak checker
// from libraries it can no longer name nor match against the suppressions of third-party
// libraries. Loaded once more and never unloaded, they stay mapped (as renderhost keeps
// them itself).
#include "keep_drivers.h"

namespace {

__attribute__((constructor)) void KeepMapped() {
	lftest::KeepDriversMapped();
}

}  // namespace
