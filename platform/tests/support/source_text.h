// C++ source text as checks over the tree read it.
#pragma once

#include <string>

// The text with comments, string and character literals blanked out (line breaks kept), so a
// check sees only code.
std::string WithoutCommentsAndLiterals(const std::string& source);
