// Real input through the X server's test extension, at screen coordinates.
#pragma once

#include <string>

// Moves the pointer there.
void MoveTo(int x, int y);
// Moves the pointer there and clicks the first button.
void ClickAt(int x, int y);
// Presses the first button at one point, moves to another in steps and releases there.
void DragFromTo(int x0, int y0, int x1, int y1);
// Types printable ASCII text, with Shift where the keyboard needs it, and Enter ('\n').
void TypeKeys(const std::string& text);
// Presses a key with modifiers held and lets go: "Escape", "ctrl+l", "alt+F4" (key names
// as X names them; modifiers "ctrl", "alt", "shift").
void PressKeys(const std::string& combination);
