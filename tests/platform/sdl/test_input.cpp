// Input: SDL events pushed into SDL's own queue come out of the event pump as the engine
// events the translation table, the UTF-8 decoder, the console-key list, the mouse
// mapping and the window states give; plus the console-key list itself and the mouse
// capture.
#include <cstring>

#include "client/cl_ref.h"
#include "core/keys.h"
#include "platform/sys.h"
#include "sdl_fixture.h"

using sdltest::Event;
using sdltest::Force;

namespace {

std::vector<std::string> g_names;
bool HasCommand(const char *name) {
	g_names.clear();
	Cmd_CommandCompletion([](const char *s) { g_names.push_back(s); });
	for (const std::string &n : g_names)
		if (n == name)
			return true;
	return false;
}

int g_vidRestarts;
void CountVidRestart() {
	g_vidRestarts++;
}

class InputTest : public sdltest::GLWindowTest {
protected:
	void SetUp() override {
		GLWindowTest::SetUp();
		Cmd_AddCommand("vid_restart", CountVidRestart);
		g_vidRestarts = 0;
		Flush();
	}
	void TearDown() override {
		keys[K_ALT].down = keys[K_CTRL].down = 0;
		Cmd_RemoveCommand("vid_restart");
		GLWindowTest::TearDown();
	}
	// Whatever the display itself sent at the start (exposure, focus) is not a test's.
	static void Flush() {
		HandleEvents();
		sdltest::DrainEvents();
	}
	Uint32 Id() const {
		return SDL_GetWindowID(GLimp_Window());
	}
	void Key(bool down, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = 0, bool repeat = false) {
		SDL_Event e = {};
		e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.windowID = Id();
		e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
		e.key.repeat = repeat;
		e.key.keysym.scancode = sc;
		e.key.keysym.sym = sym;
		e.key.keysym.mod = mod;
		ASSERT_EQ(SDL_PushEvent(&e), 1);
	}
	void Text(const char *utf8) {
		SDL_Event e = {};
		e.type = SDL_TEXTINPUT;
		e.text.windowID = Id();
		ASSERT_LT(strlen(utf8), sizeof(e.text.text));
		strcpy(e.text.text, utf8);
		ASSERT_EQ(SDL_PushEvent(&e), 1);
	}
	void Button(bool down, int button) {
		SDL_Event e = {};
		e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
		e.button.windowID = Id();
		e.button.button = (Uint8)button;
		e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
		ASSERT_EQ(SDL_PushEvent(&e), 1);
	}
	void Wheel(int x, int y) {
		SDL_Event e = {};
		e.type = SDL_MOUSEWHEEL;
		e.wheel.windowID = Id();
		e.wheel.x = x;
		e.wheel.y = y;
		ASSERT_EQ(SDL_PushEvent(&e), 1);
	}
	void Window(SDL_WindowEventID id, int data1 = 0, int data2 = 0) {
		SDL_Event e = {};
		e.type = SDL_WINDOWEVENT;
		e.window.windowID = Id();
		e.window.event = id;
		e.window.data1 = data1;
		e.window.data2 = data2;
		ASSERT_EQ(SDL_PushEvent(&e), 1);
	}
	// Pumps once and returns what was queued, without the display's own window chatter.
	static std::vector<Event> Pump() {
		// A stamp of 0 means "now" to the event queue, so the pump's one stamp only holds
		// once the clock has left its first millisecond.
		while (Sys_Milliseconds() == 0) {
		}
		HandleEvents();
		return sdltest::DrainEvents();
	}
};

Event K(int key, bool down) {
	return {SE_KEY, key, down ? 1 : 0, 0};
}
Event C(int character) {
	return {SE_CHAR, character, 0, 0};
}

}  // namespace

TEST_F(InputTest, KeysByScancodeKeycodeAndTable) {
	// The number row by position: an AZERTY '1' key sends '&' as its keycode.
	Key(true, SDL_SCANCODE_1, SDLK_AMPERSAND);
	Key(false, SDL_SCANCODE_1, SDLK_AMPERSAND);
	Key(true, SDL_SCANCODE_0, SDLK_0);
	Key(true, SDL_SCANCODE_Q, SDLK_q);
	Key(true, SDL_SCANCODE_F5, SDLK_F5);
	Key(true, SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY);
	Key(true, SDL_SCANCODE_KP_7, SDLK_KP_7);
	Key(true, SDL_SCANCODE_KP_EQUALS, SDLK_KP_EQUALS);  // no engine key
	Key(true, SDL_SCANCODE_RALT, SDLK_RALT);
	Key(true, SDL_SCANCODE_APPLICATION, SDLK_APPLICATION);
	Key(true, SDL_SCANCODE_UP, SDLK_UP);
	Key(true, SDL_SCANCODE_DELETE, SDLK_DELETE);
	Key(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
	Text("q");
	const std::vector<Event> expected = {
	    K('1', true),  K('1', false),       K('0', true),         K('q', true),   K(K_F1 + 4, true),
	    K('*', true),  K(K_KP_HOME, true),  K(K_ALT, true),       K(K_MENU, true), K(K_UPARROW, true),
	    K(K_DEL, true), K(K_BACKSPACE, true), C('\b'),             C('q'),
	};
	const std::vector<Event> got = Pump();
	EXPECT_EQ(got, expected) << sdltest::Describe(got);
	// Every event of one pump carries the pump's time.
	for (const Event &e : got)
		EXPECT_EQ(e.time, got[0].time);
}

TEST_F(InputTest, ControlLettersWheelAndButtons) {
	keys[K_CTRL].down = 1;
	Key(true, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
	Key(true, SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL);  // not a letter: no control character
	std::vector<Event> got = Pump();
	EXPECT_EQ(got, (std::vector<Event>{K('c', true), C(3), K('1', true)})) << sdltest::Describe(got);
	keys[K_CTRL].down = 0;
	Wheel(0, 3);
	Wheel(0, -1);
	Wheel(2, 0);  // sideways only: nothing
	Button(true, SDL_BUTTON_LEFT);
	Button(false, SDL_BUTTON_LEFT);
	Button(true, SDL_BUTTON_MIDDLE);
	Button(true, SDL_BUTTON_RIGHT);
	Button(true, 8);
	Button(false, 8);
	Button(true, 20);
	const std::vector<Event> expected = {
	    K(K_MWHEELUP, true),    K(K_MWHEELUP, false),    K(K_MWHEELDOWN, true), K(K_MWHEELDOWN, false),
	    K(K_MOUSE1, true),      K(K_MOUSE1, false),      K(K_MOUSE1 + 2, true), K(K_MOUSE1 + 1, true),
	    K(K_AUX1 + 4, true),    K(K_AUX1 + 4, false),    K(K_AUX1, true),
	};
	got = Pump();
	EXPECT_EQ(got, expected) << sdltest::Describe(got);
	EXPECT_EQ(K_AUX1 + 4, 221);
}

TEST_F(InputTest, Utf8TextDecodingAndBrokenSequences) {
	struct Case {
		const char *text;
		std::vector<int> characters;
		int messages;  // "Unrecognised UTF-8 lead byte" lines
	} cases[] = {
	    {"hi", {'h', 'i'}, 0},
	    {"\xC3\xA9", {0xE9}, 0},                      // two bytes: é
	    {"\xE2\x82\xAC", {0x20AC}, 0},                // three: the euro sign
	    {"\xF0\x9F\x98\x80!", {0x1F600, '!'}, 0},     // four: an emoji, then more
	    {"\xE2\x82", {}, 2},                          // cut short at the end: lead, then a stray
	    {"\xC3" "A", {'A'}, 1},                       // a lead byte followed by no continuation
	    {"\x80x", {'x'}, 1},                          // a lone continuation byte
	    {"\xF8\xFF", {}, 2},                          // no lead byte at all
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
		lftest::PrintCapture capture;
		Text(c.text);
		std::vector<Event> expected;
		for (int ch : c.characters)
			expected.push_back(C(ch));
		const std::vector<Event> got = Pump();
		EXPECT_EQ(got, expected) << sdltest::Describe(got);
		const std::string &text = capture.text();
		int messages = 0;
		for (size_t at = 0; (at = text.find("Unrecognised UTF-8 lead byte: 0x", at)) != std::string::npos; at++)
			messages++;
		EXPECT_EQ(messages, c.messages) << text;
	}
	lftest::PrintCapture capture;
	Text("\xE2\x82");
	Pump();
	EXPECT_NE(capture.text().find("Unrecognised UTF-8 lead byte: 0xe2\n"), std::string::npos);
}

TEST_F(InputTest, ConsoleKeyByKeyAndByCharacter) {
	// The grave key opens the console: its own character is not typed.
	Key(true, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE);
	Text("`");
	Key(false, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE);
	// A layout whose key sends a tilde only as text still reaches the console.
	Key(true, SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS);
	Text("~");
	const std::vector<Event> expected = {
	    K(K_CONSOLE, true), K(K_CONSOLE, false), K('<', true), K(K_CONSOLE, true), K(K_CONSOLE, false),
	};
	const std::vector<Event> got = Pump();
	EXPECT_EQ(got, expected) << sdltest::Describe(got);

	// The list follows con_keys: hex entries are characters, names are keys.
	Force("con_keys", "F12 0x41 nosuchkey");
	EXPECT_TRUE(IN_IsConsoleKey(K_F1 + 11, 0));
	EXPECT_TRUE(IN_IsConsoleKey(0, 'A'));
	EXPECT_FALSE(IN_IsConsoleKey('`', 0));
	EXPECT_FALSE(IN_IsConsoleKey(0, '~'));
	EXPECT_FALSE(IN_IsConsoleKey('A', 0));  // a character entry is no key entry
	// A key given as its own character counts as no key.
	EXPECT_FALSE(IN_IsConsoleKey(K_F1 + 11, K_F1 + 11));
	Force("con_keys", "~ ` 0x7e 0x60");
	EXPECT_TRUE(IN_IsConsoleKey('`', 0));
}

TEST_F(InputTest, AltEnterTogglesFullscreenInsteadOfAKey) {
	keys[K_ALT].down = 1;
	Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
	const std::vector<Event> got = Pump();
	keys[K_ALT].down = 0;
	EXPECT_TRUE(got.empty()) << sdltest::Describe(got);
	const cvar_t *fs = Cvar_FindVar("r_fullscreen");
	EXPECT_STREQ(fs->latchedString ? fs->latchedString : fs->string, "1");
	Cbuf_Execute();
	EXPECT_EQ(g_vidRestarts, 1);

	// Without Alt, Enter is a key.
	Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN);
	EXPECT_EQ(Pump(), (std::vector<Event>{K(K_ENTER, true)}));
}

TEST_F(InputTest, RepeatsOnlyWhileTextIsTyped) {
	Key(true, SDL_SCANCODE_W, SDLK_w);
	Key(true, SDL_SCANCODE_W, SDLK_w, 0, true);
	Key(true, SDL_SCANCODE_W, SDLK_w, 0, true);
	Key(false, SDL_SCANCODE_W, SDLK_w);
	EXPECT_EQ(Pump(), (std::vector<Event>{K('w', true), K('w', false)}));
}

TEST_F(InputTest, WindowStates) {
	gw_active = true;
	Window(SDL_WINDOWEVENT_MOVED, 40, 50);
	Pump();
	EXPECT_EQ(Cvar_VariableIntegerValue("r_window_xPos"), 40);
	EXPECT_EQ(Cvar_VariableIntegerValue("r_window_yPos"), 50);

	Window(SDL_WINDOWEVENT_FOCUS_LOST);
	Pump();
	EXPECT_FALSE(gw_active);
	// An inactive window's moves are not remembered.
	Window(SDL_WINDOWEVENT_MOVED, 70, 80);
	Pump();
	EXPECT_EQ(Cvar_VariableIntegerValue("r_window_xPos"), 40);

	Window(SDL_WINDOWEVENT_MINIMIZED);
	Pump();
	EXPECT_TRUE(gw_minimized);
	Window(SDL_WINDOWEVENT_RESTORED);
	Pump();
	EXPECT_TRUE(gw_active);
	EXPECT_FALSE(gw_minimized);
}

TEST_F(InputTest, CommandsComeAndGoWithInput) {
	EXPECT_TRUE(HasCommand("in_restart"));
	Cmd_ExecuteString("in_restart");
	EXPECT_TRUE(HasCommand("minimize"));
	IN_Shutdown();
	EXPECT_FALSE(HasCommand("in_restart"));
	EXPECT_FALSE(HasCommand("minimize"));
	IN_Init();
}

TEST_F(InputTest, MouseCaptureFollowsFocusConsoleAndConnection) {
	// Without a window manager the window gets the focus only when it asks for it.
	SDL_SetWindowInputFocus(GLimp_Window());
	const Uint32 deadline = SDL_GetTicks() + 30000;
	while (!(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_INPUT_FOCUS) && SDL_GetTicks() < deadline)
		SDL_WaitEventTimeout(nullptr, 100);
	ASSERT_TRUE(SDL_GetWindowFlags(GLimp_Window()) & SDL_WINDOW_INPUT_FOCUS);
	Flush();

	struct Step {
		const char *what;
		int catcher;
		connstate_t state;
		const char *noGrab;
		bool active, relative, grabbed;
	} steps[] = {
	    {"in the menus", 0, CA_DISCONNECTED, "0", true, true, true},
	    {"console open", KEYCATCH_CONSOLE, CA_DISCONNECTED, "0", false, false, false},
	    {"in a game", 0, CA_ACTIVE, "0", true, true, true},
	    {"connecting", 0, CA_CONNECTING, "0", false, false, false},
	    {"in_noGrab", 0, CA_ACTIVE, "1", true, false, false},
	    {"in_noGrab cleared", 0, CA_ACTIVE, "0", true, true, true},
	};
	for (const Step &step : steps) {
		SCOPED_TRACE(step.what);
		Key_SetCatcher(step.catcher);
		cls.state = step.state;
		Force("in_noGrab", step.noGrab);
		IN_Frame();
		EXPECT_EQ(IN_MouseActive(), step.active);
		EXPECT_EQ(SDL_GetRelativeMouseMode() == SDL_TRUE, step.relative);
		EXPECT_EQ(SDL_GetWindowGrab(GLimp_Window()) == SDL_TRUE, step.grabbed);
	}
	Key_SetCatcher(0);
	cls.state = CA_DISCONNECTED;

	// Only a held mouse reports its motion.
	SDL_Event motion = {};
	motion.type = SDL_MOUSEMOTION;
	motion.motion.windowID = Id();
	motion.motion.xrel = 5;
	motion.motion.yrel = -3;
	ASSERT_EQ(SDL_PushEvent(&motion), 1);
	std::vector<Event> got = Pump();
	EXPECT_EQ(got, (std::vector<Event>{{SE_MOUSE, 5, -3, 0}})) << sdltest::Describe(got);
	IN_DeactivateMouse(false);
	EXPECT_FALSE(IN_MouseActive());
	EXPECT_FALSE(SDL_GetRelativeMouseMode());
	ASSERT_EQ(SDL_PushEvent(&motion), 1);
	got = Pump();
	EXPECT_TRUE(got.empty()) << sdltest::Describe(got);
}

TEST_F(InputTest, HeldKeysRepeatWhileTheConsoleIsOpen) {
	Key_SetCatcher(KEYCATCH_CONSOLE);
	Key(true, SDL_SCANCODE_W, SDLK_w);
	Key(true, SDL_SCANCODE_W, SDLK_w, 0, true);
	const std::vector<Event> got = Pump();
	// The console also keeps a windowed game from holding the mouse.
	IN_Frame();
	const bool active = IN_MouseActive();
	Key_SetCatcher(0);
	EXPECT_EQ(got, (std::vector<Event>{K('w', true), K('w', true)}));
	EXPECT_FALSE(active);
}

TEST_F(InputTest, KeyboardDebugLine) {
	Force("in_keyboardDebug", "1");
	lftest::PrintCapture capture;
	Key(true, SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT | KMOD_NUM);
	Key(false, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE);
	Pump();
	Force("in_keyboardDebug", "0");
	const std::string text = lftest::Plain(capture.text());
	EXPECT_NE(text.find("+ Scancode: 0x14(Q) Sym: 0x71(Q) KMOD_LSHIFT KMOD_NUM 0x71(q)\n"), std::string::npos) << text;
	// The number printed is the key's own, before it becomes the console key.
	EXPECT_NE(text.find("  Scancode: 0x35(`) Sym: 0x60(`) 0x60(`)\n"), std::string::npos) << text;
}
