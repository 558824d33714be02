// no_entry.cpp: a library that a renderer name can load but that has no GetRefAPI
// (Lumenforge_noentry_x86_64.so, cl_renderer noentry), for the client's refusal of it.
extern "C" __attribute__((visibility("default"))) int NotARenderer(void) {
	return 0;
}
