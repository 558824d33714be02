// The X side of a window test: a connection of the test's own to the display, the other
// program's top-level window found by its _NET_WM_PID property (waiting on the root's map
// notifications, not on a clock), its pixels read back with XGetImage, and keys sent as
// synthetic KeyPress/KeyRelease events, which the window's toolkit handles like typed ones.
#include "x_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>

namespace lftest {

namespace {

Display *D(void *p) {
	return (Display *)p;
}

int g_xError;
int NoteXError(Display *, XErrorEvent *event) {
	g_xError = event->error_code;
	return 0;
}

long WindowPid(Display *d, Window w) {
	const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char *data = nullptr;
	long pid = -1;
	if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
	        Success &&
	    data && count == 1 && format == 32)
		pid = *(long *)data;
	if (data)
		XFree(data);
	return pid;
}

int Channel(unsigned long pixel, unsigned long mask) {
	int shift = 0;
	while (mask && !((mask >> shift) & 1))
		shift++;
	return mask ? (int)(((pixel & mask) >> shift) * 255 / (mask >> shift)) : 0;
}

}  // namespace

XWindow::XWindow() {
	display_ = XOpenDisplay(nullptr);
	if (display_)
		XSetErrorHandler(NoteXError);  // a window that went away is an answer, not an exit
}

XWindow::~XWindow() {
	if (display_)
		XCloseDisplay(D(display_));
}

bool XWindow::Find(int pid, int timeoutMs) {
	if (!display_)
		return false;
	Display *d = D(display_);
	const Window root = DefaultRootWindow(d);
	XSelectInput(d, root, SubstructureNotifyMask);
	XSync(d, False);
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	for (;;) {
		Window rootReturn, parent, *children = nullptr;
		unsigned count = 0;
		if (XQueryTree(d, root, &rootReturn, &parent, &children, &count)) {
			for (unsigned i = 0; i < count && !window_; i++) {
				XWindowAttributes a;
				g_xError = 0;
				if (XGetWindowAttributes(d, children[i], &a) && !g_xError && a.map_state == IsViewable &&
				    WindowPid(d, children[i]) == pid) {
					window_ = children[i];
					width_ = a.width;
					height_ = a.height;
				}
			}
			if (children)
				XFree(children);
		}
		if (window_)
			return true;
		// Until the next change below the root (a window made, mapped, resized) or the end.
		while (!XPending(d)) {
			const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
			if (left.count() <= 0)
				return false;
			pollfd p = {ConnectionNumber(d), POLLIN, 0};
			poll(&p, 1, (int)left.count());
		}
		while (XPending(d)) {
			XEvent e;
			XNextEvent(d, &e);
		}
	}
}

std::vector<Rgb> XWindow::Grab() {
	std::vector<Rgb> pixels;
	if (!window_)
		return pixels;
	Display *d = D(display_);
	g_xError = 0;
	XImage *image = XGetImage(d, window_, 0, 0, (unsigned)width_, (unsigned)height_, AllPlanes, ZPixmap);
	XSync(d, False);
	if (!image || g_xError) {
		if (image)
			XDestroyImage(image);
		return pixels;
	}
	pixels.reserve((size_t)width_ * (size_t)height_);
	for (int y = 0; y < height_; y++) {
		for (int x = 0; x < width_; x++) {
			const unsigned long p = XGetPixel(image, x, y);
			pixels.push_back({Channel(p, image->red_mask), Channel(p, image->green_mask), Channel(p, image->blue_mask)});
		}
	}
	XDestroyImage(image);
	return pixels;
}

void XWindow::Key(const std::string &keysym, bool down, bool shift) {
	if (!window_)
		return;
	Display *d = D(display_);
	XEvent e = {};
	e.xkey.type = down ? KeyPress : KeyRelease;
	e.xkey.display = d;
	e.xkey.window = window_;
	e.xkey.root = DefaultRootWindow(d);
	e.xkey.subwindow = None;
	// Apart by more than the toolkit's auto-repeat test (a release and a press of one key
	// within 2 ms of each other are one held key).
	time_ += 10;
	e.xkey.time = time_;
	e.xkey.x = e.xkey.y = 1;
	e.xkey.state = shift ? ShiftMask : 0;
	e.xkey.keycode = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
	e.xkey.same_screen = True;
	XSendEvent(d, window_, True, down ? KeyPressMask : KeyReleaseMask, &e);
	XFlush(d);
}

void XWindow::Tap(const std::string &keysym, bool shift) {
	if (shift)
		Key("Shift_L", true);
	Key(keysym, true, shift);
	Key(keysym, false, shift);
	if (shift)
		Key("Shift_L", false, true);
}

void XWindow::Type(const std::string &text) {
	for (const char c : text)
		Tap(c == ' ' ? "space" : std::string(1, c));
}

bool Near(const Rgb &got, const Rgb &want, int tolerance) {
	for (int c = 0; c < 3; c++)
		if (std::abs(got[c] - want[c]) > tolerance)
			return false;
	return true;
}

int CountNear(const std::vector<Rgb> &pixels, int width, int x0, int y0, int x1, int y1, const Rgb &want,
              int tolerance) {
	int n = 0;
	for (int y = y0; y < y1; y++)
		for (int x = x0; x < x1; x++)
			if ((size_t)(y * width + x) < pixels.size() && Near(pixels[(size_t)(y * width + x)], want, tolerance))
				n++;
	return n;
}

std::string Describe(const Rgb &c) {
	return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
}

}  // namespace lftest
