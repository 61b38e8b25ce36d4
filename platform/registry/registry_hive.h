// One registry root in memory and its text form. Private to the registry.
//
// Text form, one entry a line, strings quoted with C escapes (\\ \" \n \r \t \xHH):
//   key "SOFTWARE\\Dunmerra"
//   value "LogOutKey" sz "{...}"
//   value "Count" dword 1
//   value "QuilAPK" none ""          (other types: the type number; data as hex bytes)
// Every key has its own line, so empty keys persist; values belong to the key line before.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text_case.h"
#include "platform/base/win_types.h"

namespace plat::registry {


struct Value {
  std::wstring name;
  DWORD type = 0;
  std::wstring text;       // REG_SZ, without the terminator
  std::vector<BYTE> data;  // every other type
};

struct Key {
  std::wstring name;
  std::vector<Value> values;                           // creation order
  std::map<std::wstring, std::unique_ptr<Key>> keys;   // by FoldCase(name)

  Key* Child(std::wstring_view name) const;
  Key& ChildOrNew(std::wstring_view name, bool* created);
  Value* FindValue(std::wstring_view name);
};

using Path = std::vector<std::wstring>;

// Splits "A\B\C" into its levels; empty levels are dropped.
Path SplitPath(std::wstring_view path);

Key* Find(Key& root, const Path& path);

std::string Serialize(const Key& root);
std::unique_ptr<Key> Parse(const std::string& text);

}  // namespace plat::registry
