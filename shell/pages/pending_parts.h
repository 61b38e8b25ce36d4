// Stand-in for the update dialog until its own code is here: it declines.
#pragma once

#include "shell/update_check.h"

class CPendingUpdateDialog : public IUpdateDialog {
 public:
  bool Run(const std::wstring&, const std::wstring&, long long) override { return false; }
};
