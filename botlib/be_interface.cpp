// be_interface.cpp: the bot library's entry and its library-level functions.
#include "botlib/be_interface.h"

botlib_import_t botimport;
botlibglobals_t botlibglobals;
int botDeveloper;
