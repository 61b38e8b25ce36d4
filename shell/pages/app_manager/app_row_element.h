// A row of the app lists: a list element whose class name tells the page that a click came
// from inside a row (its name is the app's package name).
#pragma once

#include "ui/layouts/list.h"

inline constexpr wchar_t kAppRowElementClass[] = L"ListContainerElementUIDerived";

class CAppRowElementUI : public ui::CListContainerElementUI {
 public:
  std::wstring GetClass() const override { return kAppRowElementClass; }
};
