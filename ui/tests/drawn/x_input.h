// Real input through the X server's test extension, at screen coordinates.
#pragma once

#include <string>

// Moves the pointer there and clicks the first button.
void ClickAt(int x, int y);
// Types ASCII text and Enter ('\n') on the keyboard.
void TypeKeys(const std::string& text);
