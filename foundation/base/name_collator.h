// Names in the order a person's language sorts them (ICU's collation for a locale): keys made
// once per name and compared as bytes, so a list of hundreds sorts within a frame.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class CNameCollator {
 public:
  // The locale's collation ("zh_CN"); empty: the person's, from LC_ALL, LC_COLLATE or LANG.
  explicit CNameCollator(const std::string& locale = {});
  ~CNameCollator();
  CNameCollator(const CNameCollator&) = delete;
  CNameCollator& operator=(const CNameCollator&) = delete;

  // The name's sort key: keys compare (as bytes) as their names collate. Safe from any thread.
  std::string Key(std::wstring_view name) const;

  // The person's collator, made once.
  static const CNameCollator& Person();

 private:
  struct Collation;  // ICU's collator, kept out of this header
  std::unique_ptr<Collation> collation_;
};
