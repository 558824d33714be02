// gl_entries.h: what the tests' stand-ins for the OpenGL library's entry points share (the
// recording OpenGL of gl_fake.h and the counting layer of gl_host.h): each entry of the
// library's six tables gets a stand-in template instance named by the constant below, and
// records its arguments as numbers.
#pragma once

#include <type_traits>

#include "renderer/opengl/tr_gl.h"

namespace glentries {

#define GLENTRIES_NAME(type, name) inline constexpr char kName_##name[] = #name;
YGL_CORE(GLENTRIES_NAME)
YGL_EXT(GLENTRIES_NAME)
YGL_ARB(GLENTRIES_NAME)
YGL_VBO(GLENTRIES_NAME)
YGL_FBO(GLENTRIES_NAME)
YGL_FBO_OPT(GLENTRIES_NAME)
#undef GLENTRIES_NAME

// An argument as a number; a pointer as 0.
template <typename T>
double ToDouble(T v) {
	if constexpr (std::is_arithmetic_v<T>)
		return (double)v;
	else
		return 0.0;
}

}  // namespace glentries
