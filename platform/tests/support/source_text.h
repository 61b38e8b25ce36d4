// C++ source text as checks over the tree read it.
#pragma once

#include <string>
#include <vector>

// The text with comments, string and character literals blanked out (line breaks kept), so a
// check sees only code.
std::string WithoutCommentsAndLiterals(const std::string& source);

// The headers a source includes by quoted name ("folder/name.h", as written), in code only, in
// the order written.
std::vector<std::string> QuotedIncludes(const std::string& source);
