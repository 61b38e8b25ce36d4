#include "media/manager/media_manager.h"

#include "media/pages/grid_pages.h"
#include "media/pages/music_page.h"

CMediaManager::CMediaManager(MediaManagerTimings timings) : timings_(timings) {
  pages_[kMediaCameraPhotos] = MakePicturePage(kMediaCameraPhotos);
  pages_[kMediaPictures] = MakePicturePage(kMediaPictures);
  pages_[kMediaMusic] = std::make_unique<CAudioUI>();
  pages_[kMediaVideo] = MakeVideoPage();
}

CMediaManager::~CMediaManager() { Shutdown(); }

void CMediaManager::Init(IMediaPage* page, ui::CPaintManagerUI* manager) {
  owner_ = page;
  paint_manager_ = manager;
  for (int type = 0; type < kMediaTypeCount; ++type) pages_[type]->Init(this, &stores_[type]);
}

void CMediaManager::Begin() {}
void CMediaManager::StopAll() {}
void CMediaManager::Shutdown() {}
void CMediaManager::SelectType(int type) { current_type_ = type; }
void CMediaManager::SetViewsMode(int) {}
void CMediaManager::OnMediaAnswer(plat::UINT, plat::WPARAM, unsigned char* buffer) { delete[] buffer; }
void CMediaManager::OnClick(int, ui::CControlUI*) {}
ui::CControlUI* CMediaManager::CreateControl(const wchar_t*) { return nullptr; }
void CMediaManager::PostReferType(int) {}
void CMediaManager::PostGetThumb() {}
void CMediaManager::UpdateMediaCount(int, int) {}
plat::HWND CMediaManager::ParentWindow() const { return nullptr; }
ui::RECT CMediaManager::EmptyPanelPadding(int) const { return {}; }
std::wstring CMediaManager::ThumbFolder() const { return {}; }
void CMediaManager::RunOnPageThread(std::function<void()>) {}
std::size_t CMediaManager::QueuedFillItems() const { return 0; }
