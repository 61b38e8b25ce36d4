/*
 * Converts a tree of registry keys to line-based text and back, and provides the lookups on that
 * tree. Serialize writes a header, then the root's values, then for each key a "key" line with its
 * full path followed by its "value" lines. Parse reads line by line and remembers the current key,
 * so a value belongs to the nearest "key" line above it, or to the root when there is none. Names
 * are compared through FoldCase throughout, while the spelling is kept beside them.
 */
#include "platform/registry/registry_hive.h"

#include <cstdio>
#include <optional>

#include "platform/base/code_page.h"

namespace plat::registry {
namespace {

// These equal REG_SZ, REG_DWORD and REG_NONE in registry.h and must stay so, because the registry
// calls store those numbers in the same type field.
constexpr DWORD kSz = 1;
constexpr DWORD kDword = 4;
constexpr DWORD kNone = 0;

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the test for
    // control characters below. As unsigned bytes they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Line breaks and other control characters are escaped so that a string can't split its
        // line; byte 0x07 becomes \x07.
        if (byte < 0x20 || byte == 0x7F) {
          // Room for the backslash, the x, two digits and the terminator.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string Hex(const std::vector<BYTE>& data) {
  std::string out;
  for (BYTE b : data) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    out += hex;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty text gives an empty vector, which is valid data; nullopt means an odd length or a
// character that is no hex digit.
std::optional<std::vector<BYTE>> Unhex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::vector<BYTE> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<BYTE>(high * 16 + low));
  }
  return out;
}

// Reads the tokens of one line: bare words and quoted strings.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : line_(line) {}

  std::optional<std::string> Word() {
    SkipBlanks();
    const size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ') ++pos_;
    if (start == pos_) return std::nullopt;
    return std::string(line_.substr(start, pos_ - start));
  }

  // Undoes Quote. On success pos_ is just past the closing quote; nullopt means there was no
  // opening quote, a broken escape or no closing quote.
  std::optional<std::string> Quoted() {
    SkipBlanks();
    if (pos_ >= line_.size() || line_[pos_] != '"') return std::nullopt;
    std::string out;
    for (++pos_; pos_ < line_.size(); ++pos_) {
      char c = line_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        if (++pos_ >= line_.size()) return std::nullopt;
        // Characters other than n, r, t and x stand for themselves, which covers the escaped
        // backslash and quote.
        c = line_[pos_];
        if (c == 'n') {
          c = '\n';
        } else if (c == 'r') {
          c = '\r';
        } else if (c == 't') {
          c = '\t';
        } else if (c == 'x') {
          if (pos_ + 2 >= line_.size()) return std::nullopt;
          const int high = HexDigit(line_[pos_ + 1]);
          const int low = HexDigit(line_[pos_ + 2]);
          if (high < 0 || low < 0) return std::nullopt;
          c = static_cast<char>(high * 16 + low);
          // Moves to the second digit; the loop's own step then goes past it.
          pos_ += 2;
        }
      }
      out += c;
    }
    return std::nullopt;
  }

  bool AtEnd() {
    SkipBlanks();
    return pos_ == line_.size();
  }

 private:
  void SkipBlanks() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
  }

  std::string_view line_;
  size_t pos_ = 0;
};

// Types without a word are written as their decimal number, so 7 becomes "7" and ParseType can
// read it back.
std::string TypeWord(DWORD type) {
  if (type == kSz) return "sz";
  if (type == kDword) return "dword";
  if (type == kNone) return "none";
  return std::to_string(type);
}

std::optional<DWORD> ParseType(const std::string& word) {
  if (word == "sz") return kSz;
  if (word == "dword") return kDword;
  if (word == "none") return kNone;
  // Nine digits at most keep the number below 2^32, so neither stoul nor the cast can overflow.
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 9) {
    return std::nullopt;
  }
  return static_cast<DWORD>(std::stoul(word));
}

// Writes key and then its sub-keys recursively. A key without values still gets its line, or it
// would be lost on the next load. The root has an empty path and no line, so its values must come
// before the first "key" line.
void SerializeKey(const Key& key, const std::wstring& path, std::string& out) {
  if (!path.empty()) out += "key " + Quote(WideToUtf8(path)) + "\n";
  for (const auto& value : key.values) {
    out += "value " + Quote(WideToUtf8(value.name)) + " " + TypeWord(value.type) + " ";
    if (value.type == kSz) {
      out += Quote(WideToUtf8(value.text));
    } else if (value.type == kDword && value.data.size() == 4) {
      DWORD number = 0;
      // The bytes are little-endian, so the loop starts at the highest: 2A 01 00 00 becomes
      // 0x012A, written as 298.
      for (int i = 3; i >= 0; --i) number = (number << 8) | value.data[static_cast<size_t>(i)];
      out += std::to_string(number);
    } else {
      out += Quote(Hex(value.data));
    }
    out += "\n";
  }
  for (const auto& [folded, child] : key.keys) {
    SerializeKey(*child, path.empty() ? child->name : path + L"\\" + child->name, out);
  }
}

// One "value" line into key; false when the line does not parse.
bool ParseValue(Tokens& tokens, Key& key) {
  const auto name = tokens.Quoted();
  const auto type_word = tokens.Word();
  if (!name || !type_word) return false;
  const auto type = ParseType(*type_word);
  if (!type) return false;
  Value value{Utf8ToWide(*name), *type};
  if (*type == kSz) {
    const auto text = tokens.Quoted();
    if (!text) return false;
    value.text = Utf8ToWide(*text);
  } else if (*type == kDword) {
    const auto number = tokens.Word();
    // Ten digits fit easily in 64 bits, so stoull can't overflow; the range test then refuses
    // values such as 4294967296.
    if (!number || number->size() > 10 || number->find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    const unsigned long long parsed = std::stoull(*number);
    if (parsed > 0xFFFFFFFFull) return false;
    // Lowest byte first, the reverse of SerializeKey: 298 gives 2A 01 00 00.
    for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<BYTE>(parsed >> (8 * i)));
  } else {
    const auto hex = tokens.Quoted();
    if (!hex) return false;
    const auto bytes = Unhex(*hex);
    if (!bytes) return false;
    value.data = *bytes;
  }
  if (!tokens.AtEnd()) return false;
  // If a name occurs twice under one key, the later line wins but keeps the earlier one's place.
  if (Value* existing = key.FindValue(value.name)) {
    *existing = std::move(value);
  } else {
    key.values.push_back(std::move(value));
  }
  return true;
}

}  // namespace

Key* Key::Child(std::wstring_view name) const {
  const auto found = keys.find(FoldCase(name));
  return found == keys.end() ? nullptr : found->second.get();
}

Key& Key::ChildOrNew(std::wstring_view name, bool* created) {
  // Indexing adds an empty slot for an unknown name, which is filled at once below. The name is
  // set only then, so later calls with other letter case don't change the spelling.
  auto& slot = keys[FoldCase(name)];
  if (created) *created = !slot;
  if (!slot) {
    slot = std::make_unique<Key>();
    slot->name = name;
  }
  return *slot;
}

// A linear search, as values are kept in creation order. The pointer leads into values, and adding
// or erasing entries can invalidate it.
Value* Key::FindValue(std::wstring_view name) {
  const std::wstring folded = FoldCase(name);
  for (auto& value : values) {
    if (FoldCase(value.name) == folded) return &value;
  }
  return nullptr;
}

Path SplitPath(std::wstring_view path) {
  Path levels;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (end > start) levels.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

// An empty path returns the root itself.
Key* Find(Key& root, const Path& path) {
  Key* key = &root;
  for (const auto& level : path) {
    key = key->Child(level);
    if (!key) return nullptr;
  }
  return key;
}

std::string Serialize(const Key& root) {
  std::string out = "# registry 1\n";
  SerializeKey(root, L"", out);
  return out;
}

std::unique_ptr<Key> Parse(const std::string& text) {
  auto root = std::make_unique<Key>();
  Key* current = root.get();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its line break.
    if (end == std::string::npos) end = text.size();
    Tokens tokens(std::string_view(text).substr(start, end - start));
    start = end + 1;
    const auto word = tokens.Word();
    if (!word || (*word)[0] == '#') continue;
    if (*word == "key") {
      const auto path = tokens.Quoted();
      if (!path || !tokens.AtEnd()) {
        current = nullptr;  // a damaged key line: its values are dropped with it
        continue;
      }
      current = root.get();
      // Missing parents are created on the way, so a key line doesn't depend on its parents having
      // lines of their own.
      for (const auto& level : SplitPath(Utf8ToWide(*path))) current = &current->ChildOrNew(level, nullptr);
    } else if (*word == "value" && current) {
      // The result is ignored on purpose: a value line that doesn't parse is skipped and the rest
      // of the file is still read.
      ParseValue(tokens, *current);
    }
  }
  return root;
}

}  // namespace plat::registry
