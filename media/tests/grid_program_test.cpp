// The video and picture grids against the real QuilmServices: a simulated phone with real media
// files on a simulated USB port, behind Debian's adb; this process stands in for the GUI's IPC
// window and hands the services' answers to a real media manager whose pages live in a headless
// window on the test thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "media/dialogs/delete_dialog.h"
#include "media/manager/media_store.h"
#include "media/picture/picture_page.h"
#include "media/preview/preview_files.h"
#include "media/tests/support/grid_page_window.h"
#include "media/video/video_page.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/media_fixtures.h"
#include "services/tests/support/gui_stand_in.h"
#include "services/tests/support/services_rig.h"
#include "ui/testing/test_driver.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 90000;
constexpr char kSerial[] = "GRID0001";

class GridProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Ready());
    phone_.AddPhone(kSerial);
    phone_.WritePhoneFile(kSerial, "props", "ro.build.version.release=13\nro.product.model=Pixel 7\nsys.boot_completed=1\n");
  }

  void TearDown() override { window_.reset(); }

  // A file of the phone's storage, changed at the given time.
  void PhoneMedia(const std::string& path, const std::string& bytes, plat::INT64 modified_ms,
                  const std::string& serial = kSerial) {
    phone_.WritePhoneFile(serial, "fs" + path, bytes);
    const fs::path host = phone_.state() + "/phones/" + serial + "/fs" + path;
    const auto since_epoch = std::chrono::milliseconds(modified_ms) -
                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch());
    fs::last_write_time(host, fs::file_time_type::clock::now() + since_epoch);
  }

  // The services program with the phone plugged in and connected; the media manager begins.
  void Connect() {
    ASSERT_TRUE(rig_.Start());
    plug_ = rig_.Plug(kSerial);
    ASSERT_TRUE(gui_.WaitForCode(kMsgConnected, kWaitMs));
    window_ = std::make_unique<GridPageWindow>(1000, 700);
    window_->Manager().Begin();
  }

  // Hands the services' media answers that came since the last call to the manager, as the
  // app manager page does, and runs the page's queue; until done holds (bounded).
  template <typename Done>
  bool Serve(Done done, int limit_ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<GuiStandIn::Message> messages = gui_.Messages();
      for (; served_ < messages.size(); ++served_) {
        const GuiStandIn::Message& message = messages[served_];
        if (message.code < kMsgMediaList || message.code > kMsgExportPictures || message.payload.empty()) continue;
        auto* copy = new unsigned char[message.payload.size()];
        std::copy(message.payload.begin(), message.payload.end(), copy);
        window_->Manager().OnMediaAnswer(message.code, message.payload.size(), copy);
      }
      ui::testing::PumpMessages();
      window_->Layout();
      if (done()) return true;
      plat::Sleep(20);
    }
    return done();
  }

  std::vector<std::string> Shape(CTileGridPage* page, const wchar_t* grid) {
    std::vector<std::string> shape;
    auto* list = static_cast<ui::CContainerUI*>(page->Control(grid));
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
      ui::CControlUI* line = list->GetItemAt(i);
      if (line->GetName() == L"grpnameitem") {
        shape.push_back("H");
      } else {
        auto* row = static_cast<ui::CContainerUI*>(window_->Paint().FindSubControlByName(line, L"piclayout"));
        shape.push_back("R" + std::to_string(row->GetCount()));
      }
    }
    return shape;
  }

  ServicesRig rig_;
  PhoneSim& phone_ = rig_.phone();
  GuiStandIn gui_;
  std::unique_ptr<GridPageWindow> window_;
  std::size_t served_ = 0;
  std::string plug_;
};

TEST_F(GridProgramTest, VideosOfTwoMonthsLayOutWithTheirLengthAndAWiderWindowAsksNothing) {
  for (int i = 0; i < 10; ++i) {
    const plat::INT64 when = i < 7 ? DayOf2024(5, 20 - i) : DayOf2024(4, 20 - i);
    PhoneMedia("/sdcard/Movies/clip" + std::to_string(i) + ".mp4", MakeMp4(7000), when);
  }
  ASSERT_NO_FATAL_FAILURE(Connect());
  window_->Select(kMediaVideo);
  window_->Manager().SelectType(kMediaVideo);
  auto* page = window_->PageOf<CVideoUI>(kMediaVideo);
  ASSERT_TRUE(Serve([&] { return page->Shown().size() == 10 && window_->Count(kMediaVideo) == 10; }));
  EXPECT_EQ(Shape(page, L"grid_video"), (std::vector<std::string>{"H", "R5", "R2", "H", "R3"}));
  for (MediaItemInfo* entry : page->Shown()) {
    ui::CControlUI* tile = page->Grid().TileOf(entry->DataPath);
    EXPECT_EQ(window_->Paint().FindSubControlByName(tile, L"imgbar")->GetText(), L"时长：00:00:07");
  }
  // Every tile gets its thumbnail.
  ASSERT_TRUE(Serve([&] {
    for (MediaItemInfo* entry : page->Shown()) {
      ui::CControlUI* tile = page->Grid().TileOf(entry->DataPath);
      if (window_->Paint().FindSubControlByName(tile, L"thumb")->GetBkImage().empty()) return false;
    }
    return true;
  }));

  // Maximised: the grid is laid out again from what the page has.
  const std::size_t lists = gui_.CountOf(kMsgMediaList);
  window_->Window().ResizeClient(1400, 700);
  window_->Layout();
  window_->Manager().SetViewsMode(0);
  window_->Layout();
  EXPECT_EQ(Shape(page, L"grid_video"), (std::vector<std::string>{"H", "R7", "H", "R3"}));
  EXPECT_EQ(gui_.CountOf(kMsgMediaList), lists);

  // Two videos deleted on the phone, one request each as the delete dialog sends them; the
  // page drops what the phone says it deleted.
  const std::list<std::wstring> doomed = {page->Shown()[0]->DataPath, page->Shown()[1]->DataPath};
  for (const std::wstring& path : doomed) {
    const std::string command = CDeleteDialog::BuildDeleteCommand(kDeleteKindVideo, path);
    const std::size_t answers = gui_.CountOf(kMsgDeleteFiles);
    ASSERT_NE(CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(static_cast<plat::DWORD>(command.size()),
                                                                          kMsgDeleteFiles, command.data()),
              0);
    ASSERT_TRUE(gui_.WaitForCount(kMsgDeleteFiles, answers + 1, kWaitMs));
    EXPECT_EQ(TaggedField(gui_.Messages().back().payload, kTagResult).substr(0, 1), "0");
  }
  page->OnDeleteDone(doomed);
  EXPECT_EQ(window_->Count(kMediaVideo), 8);
  EXPECT_EQ(Shape(page, L"grid_video"), (std::vector<std::string>{"H", "R5", "H", "R3"}));
  // The phone's next list agrees.
  window_->Manager().PostReferType(kMediaVideo);
  ASSERT_TRUE(Serve([&] { return gui_.CountOf(kMsgMediaList) == lists + 1 && page->Shown().size() == 8; }));
  EXPECT_EQ(window_->Count(kMediaVideo), 8);
}

TEST_F(GridProgramTest, APhotoTakenTurnedPreviewsUprightAndIsPulledOnce) {
  JpegFixture turned;
  turned.width = 64;
  turned.height = 32;
  turned.date_taken = "2024:05:02 10:00:00";
  turned.orientation = 6;
  turned.seed = 3;
  PhoneMedia("/sdcard/DCIM/Camera/IMG_0002.jpg", MakeJpeg(turned), DayOf2024(5, 2));
  JpegFixture plain;
  plain.date_taken = "2024:05:01 10:00:00";
  plain.seed = 4;
  PhoneMedia("/sdcard/DCIM/Camera/IMG_0001.jpg", MakeJpeg(plain), DayOf2024(5, 1));
  ASSERT_NO_FATAL_FAILURE(Connect());
  window_->Select(kMediaCameraPhotos);
  window_->Manager().SelectType(kMediaCameraPhotos);
  auto* page = window_->PageOf<CCameraUI>(kMediaCameraPhotos);
  ASSERT_TRUE(Serve([&] { return page->Shown().size() == 2; }));
  MediaItemInfo* photo = page->Shown().front();
  ASSERT_EQ(photo->DataPath, L"/sdcard/DCIM/Camera/IMG_0002.jpg");
  EXPECT_EQ(photo->Orientation, 90);
  // Its tile in the grid (the first: the newest) shows the phone's thumbnail turned as well.
  ui::CControlUI* thumb = window_->Paint().FindSubControlByName(page->Control(L"grid_camera"), L"thumb");
  ASSERT_NE(thumb, nullptr);
  ASSERT_TRUE(Serve([&] { return !thumb->GetBkImage().empty(); }));
  plat::Image thumbnail;
  ASSERT_TRUE(thumbnail.LoadFromFile(photo->ThumbPath));
  plat::Image tile;
  ASSERT_TRUE(tile.LoadFromFile(thumb->GetBkImage())) << plat::WideToUtf8(thumb->GetBkImage());
  const unsigned side = thumbnail.GetWidth();
  ASSERT_EQ(thumbnail.GetHeight(), side);
  ASSERT_EQ(tile.GetWidth(), side);
  // A quarter clockwise: the phone's middle row becomes the tile's middle column.
  for (const unsigned x : {side / 8, side / 3, side * 7 / 8}) {
    const plat::Rgba before = thumbnail.GetPixel(x, side / 2);
    const plat::Rgba after = tile.GetPixel(side - 1 - side / 2, x);
    EXPECT_NEAR(before.r, after.r, 24) << x;
    EXPECT_NEAR(before.g, after.g, 24) << x;
    EXPECT_NEAR(before.b, after.b, 24) << x;
  }

  page->PreviewPicture(static_cast<plat::UINT>(photo->OrigId));
  ui::CControlUI* image = window_->Paint().FindSubControlByName(page->Control(L"camera_preview"), L"image_preview_image");
  const std::wstring pulled =
      PreviewFolderOf(PreviewDeviceFolder(plat::Utf8ToWide(kSerial)), photo->OrigId) + L"IMG_0002.jpg";
  ASSERT_TRUE(Serve([&] { return image->GetBkImage() != kPreviewLoadingImage && image->GetBkImage().find(L"upright") != std::wstring::npos; }));
  EXPECT_EQ(gui_.CountOf(kMsgExportPictures), 1u);
  EXPECT_EQ(image->GetFixedWidth(), 217);
  EXPECT_EQ(image->GetFixedHeight(), 435);

  // Upright: the phone's picture turned a quarter clockwise, and the pulled file left as it came.
  plat::Image original;
  ASSERT_TRUE(original.LoadFromFile(pulled));
  EXPECT_EQ(original.GetWidth(), 64u);
  plat::Image shown;
  ASSERT_TRUE(shown.LoadFromFile(image->GetBkImage()));
  ASSERT_EQ(shown.GetWidth(), 32u);
  ASSERT_EQ(shown.GetHeight(), 64u);
  for (const auto& [x, y] : {std::pair{5u, 5u}, std::pair{50u, 10u}, std::pair{20u, 25u}}) {
    const plat::Rgba before = original.GetPixel(x, y);
    const plat::Rgba after = shown.GetPixel(31 - y, x);
    EXPECT_NEAR(before.r, after.r, 24);
    EXPECT_NEAR(before.g, after.g, 24);
    EXPECT_NEAR(before.b, after.b, 24);
  }

  // Opened again: nothing more is pulled.
  page->ClosePreview();
  page->PreviewPicture(static_cast<plat::UINT>(photo->OrigId));
  ASSERT_TRUE(Serve([&] { return image->GetBkImage().find(L"upright") != std::wstring::npos; }));
  EXPECT_EQ(gui_.CountOf(kMsgExportPictures), 1u);
}

TEST_F(GridProgramTest, TwoPhonesWithTheSamePictureIdsPreviewTheirOwnPictures) {
  // The same path on both phones gives the same media id.
  const std::string path = "/sdcard/DCIM/Camera/IMG_0001.jpg";
  JpegFixture first;
  first.width = 48;
  first.seed = 1;
  PhoneMedia(path, MakeJpeg(first), DayOf2024(5, 1));
  gui_.ReadSlotAt(kMsgConnected);
  ASSERT_NO_FATAL_FAILURE(Connect());
  window_->Select(kMediaCameraPhotos);
  window_->Manager().SelectType(kMediaCameraPhotos);
  auto* page = window_->PageOf<CCameraUI>(kMediaCameraPhotos);
  ui::CControlUI* image = window_->Paint().FindSubControlByName(page->Control(L"camera_preview"), L"image_preview_image");
  // The picture the preview shows, once it has come.
  const auto previewed = [&](std::size_t pulls) {
    if (!Serve([&] { return page->Shown().size() == 1; })) return std::string();
    page->PreviewPicture(static_cast<plat::UINT>(page->Shown().front()->OrigId));
    if (!Serve([&] { return gui_.CountOf(kMsgExportPictures) == pulls && image->GetBkImage() != kPreviewLoadingImage &&
                            image->GetBkImage().find(L"/preview/") != std::wstring::npos; })) {
      return std::string();
    }
    std::ifstream in(plat::WideToUtf8(image->GetBkImage()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string shown_first = previewed(1);
  EXPECT_EQ(shown_first, MakeJpeg(first));
  const plat::INT64 id = page->Shown().front()->OrigId;

  // The first phone goes, a second one with another picture under the same path comes.
  window_->Manager().StopAll();
  rig_.Unplug(plug_);
  ASSERT_TRUE(gui_.WaitForCode(kMsgDeviceGone, kWaitMs));
  phone_.RemovePhone(kSerial);
  constexpr char kSecond[] = "GRID0002";
  phone_.AddPhone(kSecond);
  phone_.WritePhoneFile(kSecond, "props", "ro.build.version.release=13\nro.product.model=Pixel 7\nsys.boot_completed=1\n");
  JpegFixture second;
  second.width = 80;
  second.seed = 2;
  PhoneMedia(path, MakeJpeg(second), DayOf2024(5, 1), kSecond);
  rig_.Plug(kSecond);
  ASSERT_TRUE(gui_.WaitForCount(kMsgConnected, 2, kWaitMs));
  // The manager takes the phone from the shared device slot when it hears of the connection:
  // the slot names the second phone by then.
  std::string slot;
  for (const GuiStandIn::Message& message : gui_.Messages()) {
    if (message.code == kMsgConnected) slot = message.slot;
  }
  EXPECT_NE(slot.find("\"GRID0002\""), std::string::npos) << slot;
  window_->Manager().Begin();
  ASSERT_NE(window_->Manager().ThumbFolder().find(L"/GRID0002/"), std::wstring::npos);
  const std::string shown_second = previewed(2);
  EXPECT_EQ(page->Shown().front()->OrigId, id);
  EXPECT_EQ(shown_second, MakeJpeg(second));
  // The first phone's picture is where it was.
  std::ifstream kept(plat::WideToUtf8(PreviewFolderOf(PreviewDeviceFolder(plat::Utf8ToWide(kSerial)), id)) + "IMG_0001.jpg",
                     std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), MakeJpeg(first));
}

}  // namespace
