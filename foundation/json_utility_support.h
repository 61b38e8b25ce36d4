// Hashing and decoding the CJsonUtility parsers use (private).
#pragma once

#include <string>

namespace records_support {

// Lowercase hex MD5 of text.
std::string Md5Hex(const std::string& text);
// Decoded bytes of Base64 text; false when it does not decode.
bool Base64Decode(const std::string& text, std::string* bytes);

}  // namespace records_support
