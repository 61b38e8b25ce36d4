/*
 * Thin helpers over Poco JSON that fetch typed values from an object, plus a lenient integer
 * scanner. Malformed JSON and missing or unsuitable values surface as Poco exceptions, so callers
 * need to catch them or test with Has first.
 */
#include "foundation/json/json_reader.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <charconv>

#include "foundation/utility/utility_funcs.h"

namespace json_reader {

Poco::JSON::Object::Ptr ParseObject(const std::string& text) {
  Poco::JSON::Parser parser;
  const Poco::Dynamic::Var root = parser.parse(text);
  // Valid JSON with another root, such as an array, gives null instead of an exception.
  if (root.type() != typeid(Poco::JSON::Object::Ptr)) return nullptr;
  return root.extract<Poco::JSON::Object::Ptr>();
}

bool Has(const Poco::JSON::Object::Ptr& object, const std::string& key) {
  // A key whose value is JSON null counts as absent.
  return object->has(key) && !object->get(key).isEmpty();
}

std::string Text(const Poco::JSON::Object::Ptr& object, const std::string& key) {
  return object->getValue<std::string>(key);
}

std::wstring WideText(const Poco::JSON::Object::Ptr& object, const std::string& key) {
  return UTF8ToWString(Text(object, key));
}

std::wstring AnsiText(const Poco::JSON::Object::Ptr& object, const std::string& key) {
  return AnsiToWString(Text(object, key));
}

Poco::JSON::Array::Ptr Array(const Poco::JSON::Object::Ptr& object, const std::string& key) {
  Poco::JSON::Array::Ptr array = object->getArray(key);
  // getArray gives null for a missing key or another type, which is turned into an exception here.
  if (array.isNull()) throw Poco::InvalidAccessException("not an array", key);
  return array;
}

bool ScanInt64(const std::string& text, plat::INT64* value) {
  std::size_t pos = text.find_first_not_of(" \t\n\v\f\r");
  if (pos == std::string::npos) return false;
  // from_chars takes no leading plus, so it is skipped by hand; "+-5" must then be refused, or it
  // would read as -5.
  if (text[pos] == '+') {
    ++pos;
    if (pos < text.size() && text[pos] == '-') return false;
  }
  plat::INT64 parsed = 0;
  const auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), parsed);
  // Trailing text is ignored, so " +12abc" gives 12. No digits or an overflow returns false and
  // leaves value unchanged.
  if (error != std::errc() || end == text.data() + pos) return false;
  *value = parsed;
  return true;
}

}  // namespace json_reader
