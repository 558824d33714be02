// tr_arb.cpp: the OpenGL back end of its renderer library. Nothing is drawn yet.
const char gl_backendName[] = "opengl";
