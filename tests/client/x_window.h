// Another program's window on the test's X display, seen from outside: found by the
// process id its window carries (_NET_WM_PID), read back from the X server, and sent key
// presses and releases as the X server would deliver them to it.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace lftest {

using Rgb = std::array<int, 3>;

class XWindow {
public:
	XWindow();
	~XWindow();
	XWindow(const XWindow &) = delete;
	XWindow &operator=(const XWindow &) = delete;

	// Waits until a mapped window of process pid exists; false after timeoutMs.
	bool Find(int pid, int timeoutMs);
	int width() const { return width_; }
	int height() const { return height_; }
	// The whole window, row after row (empty when it cannot be read).
	std::vector<Rgb> Grab();
	// A key press or release by its X key name ("Escape", "Down", "a", "space"), with
	// Shift held as far as the receiver can tell.
	void Key(const std::string &keysym, bool down, bool shift = false);
	// Press and release.
	void Tap(const std::string &keysym, bool shift = false);
	// Each character typed (letters, digits, space).
	void Type(const std::string &text);

private:
	void *display_ = nullptr;  // Display *, kept out of the header
	unsigned long window_ = 0;
	int width_ = 0, height_ = 0;
	unsigned long time_ = 1000;  // the last event's time
};

// Tests of a picture read back.
bool Near(const Rgb &got, const Rgb &want, int tolerance);
// The pixels of a rectangle within tolerance of a colour, counted.
int CountNear(const std::vector<Rgb> &pixels, int width, int x0, int y0, int x1, int y1, const Rgb &want,
              int tolerance);
std::string Describe(const Rgb &c);

}  // namespace lftest
