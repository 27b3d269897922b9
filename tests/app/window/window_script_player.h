#pragma once
// Plays a headless driver's scenario script through the real invoice window, as a person at
// its keyboard and mouse would: keys and typing become Qt key events on the form widget,
// clicks become mouse clicks where the object is drawn, menu commands are the window's menu
// actions, and the answers go to the real message boxes. The script's expects are checked
// against what the window shows, as the driver checks them.
//
// One clerk only: a script must begin with `init`, `demo` (optional) and `as USER`, which the
// player's fresh tables and form stand for. Commands the window has no counterpart for
// (a second user, crash, locks) make the play fail with a message naming them.

#include <string>

namespace windowtest {

// Plays the script at `path`; "" when every command ran and every expect held, else the
// first failure as "<line>: <what>".
std::string playInWindow(const std::string& path);

}  // namespace windowtest
