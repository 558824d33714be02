// sys_input.h: the window's input as the main loop and the event pump reach it. The client
// program has SDL's (platform/sdl); the dedicated program's do nothing (platform/null).
#pragma once

// Pumps the window's pending events into the engine's event queue.
void HandleEvents(void);
// Once per frame before the engine frame: captures or frees the mouse.
void IN_Frame(void);
