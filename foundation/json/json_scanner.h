// A forward reader of JSON text, for replies too long to build as a tree (a phone's media list
// of 20,000 entries): values are read in the order they stand, strings decoded only when asked
// for. Text that is not JSON (RFC 8259: no comments, no trailing commas, no control characters
// in strings) throws JsonScanError where the fault is met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class JsonScanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonScanner {
 public:
  enum class Kind { Object, Array, String, Number, True, False, Null };

  explicit JsonScanner(std::string_view text) : text_(text) {}

  // The kind of the value that comes next.
  Kind Peek();

  // An object: BeginObject, then NextKey until it is false; each key's value is read or skipped
  // before the next NextKey. key stays valid until the next call.
  void BeginObject();
  bool NextKey(std::string_view* key);
  // An array: BeginArray, then NextElement until it is false, each element read or skipped.
  void BeginArray();
  bool NextElement();

  // The next value, a string, as decoded UTF-8 text: its span of the text when it has no
  // escapes, else its decoding in buffer.
  std::string_view Text(std::string* buffer);
  std::string String();
  // The next value, a number, as its text.
  std::string_view NumberText();
  // The next value when it is a number written as an integer of at most 18 digits (none of them
  // overflows), into value; false, the reader left where it stands, for any other value.
  bool ShortInteger(std::int64_t* value);
  // true or false.
  bool Bool();
  void Null();
  // Steps over the next value, whatever it holds.
  void Skip();
  // Only blanks are left.
  void End();

  // Where the reader stands; a fresh reader (no container open) Seeks there to read on from it.
  std::size_t Position() const { return pos_; }
  void Seek(std::size_t position) { pos_ = position; }

 private:
  // Nesting deeper than this is refused: the reader's own stack stays bounded.
  static constexpr std::size_t kMaxDepth = 256;
  static constexpr std::size_t kShortDigits = 18;

  [[noreturn]] void Fail(const char* what) const;
  // Values of an agent's reply stand without blanks between them: the usual case costs a test.
  void SkipBlanks() {
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') return;
    SkipMoreBlanks();
  }
  void SkipMoreBlanks();
  void Expect(char c);
  void ExpectWord(std::string_view word);
  void Open(char closer);
  // Before the next member or element: false at the container's end (which is consumed).
  bool Next(char closer);
  // The string at the reader's position: its span of the text when it has no escapes, else an
  // empty view (no data) and its decoding in out.
  std::string_view ScanString(std::string* out);
  void AppendEscape(std::string* out);
  unsigned ReadHex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  // For each open container: whether its first member is still to come.
  std::vector<char> first_;
  std::string key_;
};

// A value read as the phone's agent gives integers: a number (a fraction cut off), decimal text,
// true or false. nullopt for a value of another kind (stepped over) or one outside 64 bits.
std::optional<std::int64_t> ScanInteger(JsonScanner& json);
