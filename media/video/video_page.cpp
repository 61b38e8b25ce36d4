#include "media/pages/grid_pages.h"

namespace {

// Shows nothing until the page is written.
class CEmptyPage : public CFileManagerBase {
 public:
  void Init(CMediaManager* manager, MediaStore* store) override {
    manager_ = manager;
    store_ = store;
  }
  void Reset(bool) override {}
  void Fill() override {}
  void OnLoadDone() override {}
  void Clear() override {}
  void SetMode(int) override {}
  bool Notify(ui::TNotifyUI&) override { return false; }
  int OnTransferDone(int) override { return 0; }
};

}  // namespace

std::unique_ptr<CFileManagerBase> MakeVideoPage() { return std::make_unique<CEmptyPage>(); }
