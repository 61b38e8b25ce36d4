/*
 * Turns the JSON of a delete command and of its answer into path lists. DeletedPaths walks the
 * list it is given, such as the one from RequestedPaths, so an answer can pick from that list but
 * not add to it. Parse and conversion exceptions end here as an empty list or a zero.
 */
#include "services/adb/delete_answer.h"

#include <exception>
#include <set>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

namespace {

Poco::JSON::Object::Ptr ParseObject(const std::string& text) {
  try {
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A missing or unconvertible member reads as 0, so an answer without "result" does not count as
// failed and one without "rst_code" does not pass for 1.
long LongOf(const Poco::JSON::Object::Ptr& object, const std::string& key) {
  try {
    return object->has(key) ? object->getValue<long>(key) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The texts of an array member; throws when an element is not convertible.
std::vector<std::string> Texts(const Poco::JSON::Array::Ptr& array) {
  std::vector<std::string> texts;
  for (unsigned i = 0; i < array->size(); ++i) texts.push_back(array->getElement<std::string>(i));
  return texts;
}

}  // namespace

std::vector<std::string> RequestedPaths(const std::string& command) {
  const Poco::JSON::Object::Ptr request = ParseObject(command);
  if (request.isNull()) return {};
  try {
    const Poco::JSON::Array::Ptr array = request->getArray("path");
    return array.isNull() ? std::vector<std::string>() : Texts(array);
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::string> DeletedPaths(const std::string& answer, const std::vector<std::string>& requested) {
  const Poco::JSON::Object::Ptr reply = ParseObject(answer);
  if (reply.isNull() || LongOf(reply, "result") < 0) return {};
  bool all_requested = false;
  std::set<std::string> named;
  try {
    const Poco::JSON::Array::Ptr array = reply->getArray("deleted");
    // Null means "deleted" is missing or not an array; an empty array is not null and yields no
    // paths, whatever "rst_code" says.
    if (array.isNull()) {
      if (LongOf(reply, "rst_code") != 1) return {};
      all_requested = true;
    } else {
      for (std::string& path : Texts(array)) named.insert(std::move(path));
    }
  } catch (const std::exception&) {
    return {};
  }
  // A command may name one path twice: it is one file, counted once.
  std::vector<std::string> deleted;
  std::set<std::string> counted;
  for (const std::string& path : requested) {
    // The insert comes last, so only accepted paths are counted: requested a, b, a with a, c named
    // gives just a.
    if ((all_requested || named.count(path) != 0) && counted.insert(path).second) deleted.push_back(path);
  }
  return deleted;
}
