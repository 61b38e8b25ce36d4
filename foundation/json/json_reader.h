// Reading helpers shared by the CJsonUtility parsers (private to the foundation). A key is
// present when the object holds it with a value other than null.
// Reads of absent keys and failed conversions throw, for the parser's catch.
#pragma once

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <string>

#include "platform/base/win_types.h"

namespace json_reader {

// The root object of text; null when the root is something else. Malformed text throws.
Poco::JSON::Object::Ptr ParseObject(const std::string& text);

bool Has(const Poco::JSON::Object::Ptr& object, const std::string& key);

// The value converted to narrow text, or to a number of type T (range-checked).
std::string Text(const Poco::JSON::Object::Ptr& object, const std::string& key);
template <typename T>
T Number(const Poco::JSON::Object::Ptr& object, const std::string& key) {
  return object->getValue<T>(key);
}

// Text converted from UTF-8, or from the ANSI code page.
std::wstring WideText(const Poco::JSON::Object::Ptr& object, const std::string& key);
std::wstring AnsiText(const Poco::JSON::Object::Ptr& object, const std::string& key);

// The array under key; throws when it is absent or not an array.
Poco::JSON::Array::Ptr Array(const Poco::JSON::Object::Ptr& object, const std::string& key);

// Reads a signed decimal number the way "%I64d" does (leading blanks, a sign, digits up to
// the first other character); false, value unchanged, when there is none or it overflows.
bool ScanInt64(const std::string& text, plat::INT64* value);

}  // namespace json_reader
