// What script and the program pass each other: values and the ids of the names a page calls.
#pragma once

#include <string>
#include <utility>

#include "platform/base/win_types.h"

namespace ui {

using DISPID = long;
constexpr plat::HRESULT DISP_E_UNKNOWNNAME = static_cast<plat::HRESULT>(0x80020006);

// A value passed to or returned from script.
struct Variant {
  enum Type { Empty, Int, UInt16, String } vt = Empty;
  long lVal = 0;
  std::wstring bstrVal;
  static Variant FromInt(long value) { return Variant{Int, value, {}}; }
  static Variant FromUInt16(unsigned short value) { return Variant{UInt16, value, {}}; }
  static Variant FromString(std::wstring value) { return Variant{String, 0, std::move(value)}; }
};

}  // namespace ui
