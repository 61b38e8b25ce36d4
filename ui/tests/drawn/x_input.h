// Real input through the X server's test extension, at screen coordinates.
#pragma once

#include <string>

// Moves the pointer there and clicks the first button.
void ClickAt(int x, int y);
// Presses the first button at one point, moves to another in steps and releases there.
void DragFromTo(int x0, int y0, int x1, int y1);
// Types ASCII text and Enter ('\n') on the keyboard.
void TypeKeys(const std::string& text);
