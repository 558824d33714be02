// tr_arb.cpp: the ARB vertex and fragment programs.

#include "renderer/opengl/tr_gl.h"

unsigned programs[NUM_PROGRAMS];
bool programCompiled;

void GL_ProgramDisable(void) {}
void GL_ProgramEnable(int) {}
bool GL_ProgramAvailable(int) { return programCompiled; }
void ARB_LightingPass(void) {}
