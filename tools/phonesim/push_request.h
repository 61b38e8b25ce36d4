// The agent's push request carries a megabyte of file as Base64 text in its "buf" member. That
// text is taken out of the request before the rest is parsed as a tree, and decoded apart: a
// tree parser reads such a string a character at a time and the phone would cost more than
// the PC it serves.
#pragma once

#include <string>
#include <string_view>

namespace phonesim {

// Moves the text of the string member key of the top-level object of json into *value and
// leaves "" in its place. False, and json unchanged, when there is no such member, when its
// value is not a string without escapes, or when json is not an object.
bool CutStringMember(std::string* json, std::string_view key, std::string* value);

// Replaces *out with the bytes of the Base64 text (padded, no line breaks); false when the
// text is not Base64.
bool DecodeBase64(std::string_view text, std::string* out);

}  // namespace phonesim
