// Stand-ins for what the start-up uses before its own code is here: the association routines
// report that nothing could be registered in process (the task helper is asked), and the update
// dialog declines.
#pragma once

#include "shell/startup_steps.h"
#include "shell/update_check.h"

class CPendingApkAssociation : public IApkAssociation {
 public:
  int IsApkRelated() override { return 1; }
  bool ApkRelatedQuilApk() override { return false; }
  bool AddToOpenWith() override { return false; }
  bool IsURLProtocolRelated() override { return false; }
  bool RelatedURLProtocol() override { return false; }
};

class CPendingUpdateDialog : public IUpdateDialog {
 public:
  bool Run(const std::wstring&, const std::wstring&, long long) override { return false; }
};
