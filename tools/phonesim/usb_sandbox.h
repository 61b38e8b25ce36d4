// A simulated machine for one test: a fresh temp folder holding a sysfs tree and a dev
// folder, named by $QUIL_SYSFS_ROOT and $QUIL_DEV_ROOT while the sandbox lives.
#pragma once

#include <string>

#include "tools/phonesim/sysfs_tree.h"

namespace phonesim {

class UsbSandbox {
 public:
  explicit UsbSandbox(Layout layout = Layout::kLinks);
  ~UsbSandbox();
  UsbSandbox(const UsbSandbox&) = delete;
  UsbSandbox& operator=(const UsbSandbox&) = delete;

  SysfsTree& tree() { return tree_; }
  // The sandbox folder; free for other files of the test.
  const std::string& folder() const { return folder_; }

 private:
  static std::string MakeFolder();

  std::string folder_;
  SysfsTree tree_;
};

}  // namespace phonesim
