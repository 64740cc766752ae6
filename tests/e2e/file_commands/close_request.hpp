#pragma once
// Kept apart from the tests: Xlib's macros (None, Bool, Status...) clash with gtest's names.

#include <string>

// Sends the window the close request a window manager sends when its close button is pressed
// (WM_PROTOCOLS with WM_DELETE_WINDOW). False when the display cannot be opened.
bool send_close_request(const std::string& display, unsigned long window);
