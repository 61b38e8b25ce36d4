// Tests of the picture pages and their pulls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "media/manager/media_store.h"
#include "media/picture/picture_page.h"
#include "media/tests/support/grid_page_window.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/window_stand_in.h"
#include "ui/core/button.h"
#include "ui/testing/test_driver.h"

namespace {

namespace fs = std::filesystem;

// One picture pull as the services program got it.
struct Pull {
  // Deliver appends the file name straight to this folder, so it has to end in a slash.
  std::string folder;
  // The phone paths to pull, each ended by a semicolon, the last one too.
  std::string paths;
  std::string group;
  // Kept as the text the message carries: the test below compares it with "4", not with a number.
  std::string type;
};

// The length comes from the parser, so zero bytes inside a field are kept. An absent field and an
// empty one both come back as an empty string.
std::string Field(CTaggedMsgParser& parser, std::uint32_t tag) {
  std::uint32_t length = 0;
  const unsigned char* bytes = parser.GetField(tag, &length);
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PicturePageTest : public ::testing::Test {
 protected:
  // Fills the store first and then takes the page through Reset, Fill and OnLoadDone, so each test
  // starts from a loaded grid. The ids 1, 2 and 3 stand at the places 0, 1 and 2, newest date
  // first.
  void SetUp() override {
    // 40 x 20 on the phone: red on the left half, blue on the right.
    plat::Image picture(40, 20);
    for (plat::UINT y = 0; y < 20; ++y) {
      for (plat::UINT x = 0; x < 40; ++x) {
        picture.SetPixel(x, y, x < 20 ? plat::Rgba{255, 0, 0, 255} : plat::Rgba{0, 0, 255, 255});
      }
    }
    // The JPEG is made once and serves both as the content a pull delivers and as the size the
    // entries claim.
    std::vector<plat::BYTE> encoded;
    ASSERT_TRUE(picture.Encode(plat::ImageFormat::Jpeg, &encoded));
    photo_.assign(encoded.begin(), encoded.end());

    window_.Select(kMediaCameraPhotos);
    page_ = window_.PageOf<CCameraUI>(kMediaCameraPhotos);
    std::list<MediaItemInfo> entries = DatedEntries({{5, 9}, {5, 8}, {5, 7}}, L".jpg");
    for (MediaItemInfo& entry : entries) {
      // DatedEntries claims 2 MB for each entry. The real size is set instead, so that a delivered
      // file is as long as its entry says and can count as complete.
      entry.Size = entry.PreviewSize = static_cast<plat::INT64>(photo_.size());
      // A quarter turn for each picture: the 40 x 20 file has to be shown as 20 x 40.
      entry.Orientation = entry.PendingRotation = 90;
    }
    window_.Manager().Store(kMediaCameraPhotos).Replace(entries, 3);
    page_->Reset(true);
    page_->Fill();
    page_->OnLoadDone();
    // Takes the place of the real delete and only notes the paths. Nothing is removed until a test
    // calls OnDeleteDone itself, which lets it choose the phone's answer.
    page_->SetDeleteRunner([this](std::list<std::wstring> files, const wchar_t*) { asked_to_delete_ = files; });
    window_.Layout();
  }

  // What the services program does with a pull: the file in the folder it was given.
  void Deliver(const Pull& pull) {
    // Works for a pull of one path. In "/sdcard/DCIM/2.jpg;" the last slash is at 12 and the size
    // is 19, so 19 - 12 - 2 = 5 characters are taken from 13 on: "2.jpg", without the semicolon.
    const std::string name = pull.paths.substr(pull.paths.rfind('/') + 1, pull.paths.size() - pull.paths.rfind('/') - 2);
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // the test reports the reply. The stream does not create folders: the one named in the pull
    // has to exist already.
    std::ofstream(pull.folder + name, std::ios::binary) << photo_;
  }

  std::vector<Pull> Pulls() {
    std::lock_guard lock(mutex_);
    return pulls_;
  }

  // Searches below camera_preview only, so a control of the same name elsewhere in the window is
  // not picked up.
  ui::CControlUI* Preview(const wchar_t* name) {
    return window_.Paint().FindSubControlByName(page_->Control(L"camera_preview"), name);
  }

  std::string photo_;
  ScopedUserFolders folder_;
  std::mutex mutex_;
  std::vector<Pull> pulls_;
  // The window is found by the worker's class and title, so sends meant for the services program
  // land here. Each message is answered with 1, but only picture pulls are recorded. Parse has to
  // run before the fields are read, and Field copies them out, so nothing kept points into the
  // message.
  WindowStandIn services_{kWorkerWndClass, kWorkerWndTitle, [this](plat::DWORD code, const std::string& bytes) {
                            if (code == kMsgExportPictures) {
                              CTaggedMsgParser parser(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                              parser.Parse();
                              std::lock_guard lock(mutex_);
                              pulls_.push_back(Pull{Field(parser, kTagLocalPath), Field(parser, kTagPathList),
                                                    Field(parser, kTagGroup), Field(parser, kTagNumber)});
                            }
                            return plat::LRESULT{1};
                          }};
  GridPageWindow window_{1000, 700};
  // Owned by the media manager inside window_; valid as long as that window is.
  CCameraUI* page_ = nullptr;
  std::list<std::wstring> asked_to_delete_;
};

// Follows one picture from opening to a second opening: placeholder, pull, reply, turned copy, and
// then the same copy again without a pull.
TEST_F(PicturePageTest, APreviewPullsThePictureOnceAndShowsItUpright) {
  // The argument is the picture's id, while PreviewIndex counts places from zero: id 2 is at 1,
  // with a neighbour on each side.
  page_->PreviewPicture(2);
  ASSERT_TRUE(page_->IsPreviewOpen());
  EXPECT_EQ(page_->PreviewIndex(), 1);
  EXPECT_TRUE(Preview(L"image_preview_previous")->IsOwnVisible());
  EXPECT_TRUE(Preview(L"image_preview_next")->IsOwnVisible());
  // While it comes: the placeholder in a square.
  ui::CControlUI* image = Preview(L"image_preview_image");
  EXPECT_EQ(image->GetBkImage(), kPreviewLoadingImage);
  EXPECT_EQ(image->GetFixedWidth(), 435);
  EXPECT_EQ(image->GetPadding().left, 74);
  EXPECT_TRUE(Preview(L"gif_image_preview_loading")->IsOwnVisible());

  // An assertion that stops the test, since front() on an empty list would be undefined.
  ASSERT_EQ(Pulls().size(), 1u);
  const Pull pull = Pulls().front();
  // The last part of the folder is the picture's id, so equal file names from different phone
  // folders do not meet.
  EXPECT_EQ(pull.folder, folder_.appdata() + "preview/_/2/");
  EXPECT_EQ(pull.paths, "/sdcard/DCIM/2.jpg;");
  EXPECT_EQ(pull.group, "camera");
  EXPECT_EQ(pull.type, "4");

  Deliver(pull);
  // The reply carries no data; what counts is whether the file is in the folder by now. The same
  // call without a delivered file makes the page ask again, as the next test shows.
  page_->OnPullPictures(nullptr, 0);
  EXPECT_EQ(Pulls().size(), 1u);
  EXPECT_FALSE(Preview(L"gif_image_preview_loading")->IsOwnVisible());
  // Turned a quarter: 20 x 40, fitted to the box's height.
  EXPECT_EQ(image->GetFixedWidth(), 217);
  EXPECT_EQ(image->GetFixedHeight(), 435);
  // The width is 435 * 20 / 40 = 217.5, cut to 217. In the box 582 wide that leaves 365, and half
  // of it, cut, is 182.
  EXPECT_EQ(image->GetPadding().left, 182);
  // The path is kept to see below that the second opening shows this very file.
  const std::wstring shown = image->GetBkImage();
  plat::Image upright;
  ASSERT_TRUE(upright.LoadFromFile(shown));
  EXPECT_EQ(upright.GetWidth(), 20u);
  // Rows 3 and 36 lie far from the border between the colours at row 20, where JPEG blurs them.
  // The limit of 200 instead of 255 allows for the loss of the encoding.
  EXPECT_GT(upright.GetPixel(10, 3).r, 200);
  EXPECT_GT(upright.GetPixel(10, 36).b, 200);
  // The pulled file is the phone's, byte for byte.
  EXPECT_EQ(Bytes(pull.folder + "2.jpg"), photo_);

  // Opened again: nothing is pulled.
  page_->ClosePreview();
  EXPECT_FALSE(Preview(L"image_preview_image")->IsVisible());
  page_->PreviewPicture(2);
  // The count stays at one because the file of the first opening is still in its folder at full
  // size.
  EXPECT_EQ(Pulls().size(), 1u);
  EXPECT_EQ(image->GetBkImage(), shown);
}

// No file is ever delivered here, so each reply finds nothing. The opening sends pull 1, the first
// two replies send pulls 2 and 3, and the third reply gives up and hides the loading picture.
TEST_F(PicturePageTest, APictureThatDoesNotComeIsAskedForAtMostThreeTimesAnOpening) {
  page_->PreviewPicture(1);
  for (int reply = 0; reply < 3; ++reply) {
    // Checked before the reply is given: at reply 0 the one pull is that of the opening itself.
    EXPECT_EQ(Pulls().size(), static_cast<std::size_t>(reply + 1));
    page_->OnPullPictures(nullptr, 0);
  }
  EXPECT_EQ(Pulls().size(), 3u);
  EXPECT_FALSE(Preview(L"gif_image_preview_loading")->IsOwnVisible());
  // A reply nobody waits for changes nothing; a new opening asks again.
  page_->OnPullPictures(nullptr, 0);
  EXPECT_EQ(Pulls().size(), 3u);
  page_->ClosePreview();
  page_->OnPullPictures(nullptr, 0);
  EXPECT_EQ(Pulls().size(), 3u);
  page_->PreviewPicture(1);
  // The limit is counted for each opening, so the new one starts afresh: 3 + 1 = 4.
  EXPECT_EQ(Pulls().size(), 4u);
  // Picture 1 is at place 0 and has nothing before it.
  EXPECT_FALSE(Preview(L"image_preview_previous")->IsOwnVisible());
}

// Deleting takes two steps: the click only hands the path to the delete runner, and the tile, the
// store entry and the shown list change when OnDeleteDone names the path as deleted.
TEST_F(PicturePageTest, DeletingThePreviewedPictureRemovesItsTileAndOpensTheOneBefore) {
  page_->PreviewPicture(3);
  ASSERT_EQ(page_->PreviewIndex(), 2);
  EXPECT_FALSE(Preview(L"image_preview_next")->IsOwnVisible());
  // The click is built by hand and given to the page directly; the type and the sender are what
  // these tests set.
  ui::TNotifyUI click;
  click.sType = ui::kNotifyClick;
  click.pSender = Preview(L"image_preview_delete");
  ASSERT_TRUE(page_->Notify(click));
  EXPECT_EQ(asked_to_delete_, std::list<std::wstring>{L"/sdcard/DCIM/3.jpg"});

  page_->OnDeleteDone({L"/sdcard/DCIM/3.jpg"});
  EXPECT_EQ(page_->Grid().TileOf(L"/sdcard/DCIM/3.jpg"), nullptr);
  EXPECT_EQ(window_.Manager().Store(kMediaCameraPhotos).Size(), 2u);
  EXPECT_EQ(page_->Shown().size(), 2u);
  ASSERT_TRUE(page_->IsPreviewOpen());
  // The deleted picture was the last, at place 2, so no picture follows it and the preview steps
  // back to place 1.
  EXPECT_EQ(page_->PreviewIndex(), 1);
  EXPECT_EQ(page_->Shown()[1]->OrigId, 2);

  // A delete the phone refused keeps the picture in the preview.
  ASSERT_TRUE(page_->Notify(click));
  // The list names what was really deleted; an empty one means that nothing was, so neither place
  // nor list changes.
  page_->OnDeleteDone({});
  EXPECT_EQ(page_->PreviewIndex(), 1);
  EXPECT_EQ(page_->Shown().size(), 2u);
}

// With no neighbour to step to, the deletion has to close the preview and bring up the page's
// empty state.
TEST_F(PicturePageTest, DeletingTheOnlyPictureClosesThePreview) {
  window_.Manager().Store(kMediaCameraPhotos).Replace(DatedEntries({{5, 9}}, L".jpg"), 1);
  // The store was changed behind the page's back, so the page is filled again before a preview is
  // opened from it.
  page_->Fill();
  page_->PreviewPicture(1);
  EXPECT_FALSE(Preview(L"image_preview_previous")->IsOwnVisible());
  EXPECT_FALSE(Preview(L"image_preview_next")->IsOwnVisible());
  ui::TNotifyUI click;
  click.sType = ui::kNotifyClick;
  click.pSender = Preview(L"image_preview_delete");
  page_->Notify(click);
  page_->OnDeleteDone({L"/sdcard/DCIM/1.jpg"});
  EXPECT_FALSE(page_->IsPreviewOpen());
  EXPECT_FALSE(page_->Control(L"camera_preview")->IsOwnVisible());
  EXPECT_TRUE(page_->Control(L"vlayout_nullcamera")->IsOwnVisible());
}

// As a person's pointer does it: onto the tile, a double click, and on over the preview that
// now covers the tile, which shows nothing of its hover state.
TEST_F(PicturePageTest, ADoubleClickOnATileOpensItsPreview) {
  ui::CControlUI* tile = page_->Grid().TileOf(L"/sdcard/DCIM/2.jpg");
  window_.Layout();
  // Read after the layout, since the position is what the pointer messages below are aimed at.
  const ui::RECT pos = tile->GetPos();
  const plat::HWND hwnd = window_.Window().GetHWND();
  const int x = (pos.left + pos.right) / 2;
  const int y = (pos.top + pos.bottom) / 2;
  // The pointer has to be over the tile first: that shows its check box, whose hiding is checked
  // at the end.
  plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, plat::MAKELPARAM(x, y));
  ui::CControlUI* box = window_.Paint().FindSubControlByName(tile, L"chkb_img");
  EXPECT_TRUE(box->IsVisible());
  // The order Windows uses for a double click: the second press comes as WM_LBUTTONDBLCLK in place
  // of a second WM_LBUTTONDOWN, and each press has its own release.
  for (const plat::UINT message : {plat::WM_LBUTTONDOWN, plat::WM_LBUTTONUP, plat::WM_LBUTTONDBLCLK, plat::WM_LBUTTONUP}) {
    plat::SendMessage(hwnd, message, 0, plat::MAKELPARAM(x, y));
  }
  // Lets whatever the clicks posted run before the result is looked at.
  ui::testing::PumpMessages();
  EXPECT_TRUE(page_->IsPreviewOpen());
  EXPECT_EQ(page_->PreviewIndex(), 1);
  // Both points are still inside the tile's rectangle, so its hover state has to end because the
  // preview covers it and not because the pointer left.
  for (const int dx : {1, 2}) plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, plat::MAKELPARAM(x + dx, y));
  ui::testing::PumpMessages();
  EXPECT_FALSE(box->IsVisible());
  EXPECT_FALSE(window_.Paint().FindSubControlByName(tile, L"hotimage")->IsVisible());
}

// Three thousand photos as the agent lists them: the grid holds the lines near its view only,
// and the preview, the checks and the counts reach every photo all the same.
TEST_F(PicturePageTest, ThousandsOfPhotosArePreviewedCheckedAndCountedBeyondTheView) {
  // 12 months of 250 photos make 3000. Days run from 28 down to 4, ten photos to a day, so the
  // list is newest first and each day exists in each month, February included.
  std::vector<std::pair<int, int>> dates;
  for (int month = 12; month >= 1; --month) {
    for (int i = 0; i < 250; ++i) dates.emplace_back(month, 28 - i / 10);
  }
  window_.Manager().Store(kMediaCameraPhotos).Replace(IndexedEntries(dates, L".jpg"), 3000);
  page_->Reset(true);
  page_->Fill();
  page_->OnLoadDone();
  window_.Layout();
  auto* grid = static_cast<ui::CContainerUI*>(page_->Control(L"grid_camera"));
  // Counts the grid's direct children. A grid that built everything would need far more than 30
  // for 3000 photos.
  EXPECT_LT(grid->GetCount(), 30);
  ASSERT_EQ(page_->Shown().size(), 3000u);
  // No tile is not the same as no photo: this one is in Shown but out of view, so code that needs
  // its data must not go through its tile.
  EXPECT_EQ(page_->Grid().TileOf(L"/sdcard/DCIM/3000.jpg"), nullptr);

  // The last photo: nothing after it, its neighbour before it.
  page_->PreviewPicture(3000);
  ASSERT_TRUE(page_->IsPreviewOpen());
  // The preview works on the list of shown photos and not on tiles, so a photo without a tile
  // opens too: id 3000 at place 2999.
  EXPECT_EQ(page_->PreviewIndex(), 2999);
  EXPECT_FALSE(Preview(L"image_preview_next")->IsOwnVisible());
  EXPECT_TRUE(Preview(L"image_preview_previous")->IsOwnVisible());
  ui::TNotifyUI click;
  click.sType = ui::kNotifyClick;
  click.pSender = Preview(L"image_preview_previous");
  ASSERT_TRUE(page_->Notify(click));
  // One step back from place 2999 is place 2998, which holds id 2999.
  EXPECT_EQ(page_->Shown()[page_->PreviewIndex()]->OrigId, 2999);
  page_->ClosePreview();

  // Everything checked, two photos out of view deleted: the others stay checked and counted.
  auto* all = static_cast<ui::CCheckBoxUI*>(page_->Control(L"chk_all_camera"));
  // SetCheck changes the box alone; the click given to the page below is what carries the new
  // state to the photos.
  all->SetCheck(true);
  click.pSender = all;
  ASSERT_TRUE(page_->Notify(click));
  EXPECT_EQ(page_->Selection().size(), 3000u);
  // Neither photo has a tile now, so the removal has to work by path. 3000 - 2 = 2998 must then
  // show in the store, the count label, the shown list and the selection alike.
  page_->OnDeleteDone({L"/sdcard/DCIM/1500.jpg", L"/sdcard/DCIM/2999.jpg"});
  EXPECT_EQ(window_.Manager().Store(kMediaCameraPhotos).Size(), 2998u);
  EXPECT_EQ(window_.Count(kMediaCameraPhotos), 2998);
  EXPECT_EQ(page_->Shown().size(), 2998u);
  EXPECT_EQ(page_->Selection().size(), 2998u);
  EXPECT_FALSE(page_->IsSelected(L"/sdcard/DCIM/1500.jpg"));
  window_.Layout();
  EXPECT_LT(grid->GetCount(), 30);
  ui::CControlUI* first = page_->Grid().TileOf(L"/sdcard/DCIM/1.jpg");
  // Photo 1 is in view at the top, so it must have a tile; the next line goes through the pointer.
  ASSERT_NE(first, nullptr);
  // The selection is kept by path, and a tile in view has to agree with it after the deletion.
  EXPECT_TRUE(static_cast<ui::CCheckBoxUI*>(window_.Paint().FindSubControlByName(first, L"chkb_img"))->GetCheck());
}

// The selection must outlive the tiles: changing the mode builds them anew, and the "all" box has
// to follow the selection and not the old tiles.
TEST_F(PicturePageTest, SelectAllShowsTheSelectionAfterTheGridIsBuiltAgain) {
  auto* all = static_cast<ui::CCheckBoxUI*>(page_->Control(L"chk_all_camera"));
  ui::TNotifyUI click;
  click.sType = ui::kNotifyClick;
  click.pSender = all;
  // A failed assertion in here leaves the lambda only; the test goes on and the checks after the
  // call show the result.
  const auto click_all = [&] {
    all->SetCheck(!all->GetCheck());  // the box's own toggle, as a click makes it
    ASSERT_TRUE(page_->Notify(click));
  };
  click_all();
  ASSERT_EQ(page_->Selection().size(), 3u);
  // Maximised and restored: every tile rebuilt, still checked, and the box says so.
  for (int mode : {0, 1}) {
    page_->SetMode(mode);
    window_.Layout();
    EXPECT_TRUE(all->GetCheck()) << mode;
    EXPECT_EQ(page_->Selection().size(), 3u) << mode;
  }
  // One click clears them all.
  click_all();
  EXPECT_FALSE(all->GetCheck());
  EXPECT_TRUE(page_->Selection().empty());
  // Everything checked and deleted: nothing left to be selected.
  click_all();
  // The box has to clear itself here: with no pictures left, "all selected" must not stay on from
  // before.
  page_->OnDeleteDone({L"/sdcard/DCIM/1.jpg", L"/sdcard/DCIM/2.jpg", L"/sdcard/DCIM/3.jpg"});
  EXPECT_FALSE(all->GetCheck());
}

TEST(HasSmallPicture, WarnsForTheFirstSmallFileAmongThoseThatAreThere) {
  ScopedUserFolders folder;
  // Writes a file of exactly size bytes and returns its wide path. The content plays no part, as
  // only sizes are tested.
  const auto file = [&](const std::string& name, std::size_t size) {
    std::ofstream(folder / name, std::ios::binary) << std::string(size, 'x');
    return plat::Utf8ToWide(folder / name);
  };
  const std::wstring small = file("small.png", 5 * 1024);
  // The limit itself: 10240 bytes still count as small, 10241 do not.
  const std::wstring edge = file("edge.png", 10240);
  const std::wstring big = file("big.png", 10241);
  const std::wstring missing = plat::Utf8ToWide(folder / "missing.png");
  const std::wstring directory = plat::Utf8ToWide(folder.path());
  EXPECT_TRUE(HasSmallPicture({big, small}));
  // A missing file and a folder are passed over and do not end the search, so the small file after
  // them is still found.
  EXPECT_TRUE(HasSmallPicture({missing, directory, edge}));
  EXPECT_FALSE(HasSmallPicture({big}));
  EXPECT_FALSE(HasSmallPicture({missing, directory}));
  // A file the user may only read is measured all the same.
  ASSERT_EQ(chmod((folder / "small.png").c_str(), 0444), 0);
  // Measuring must not need write access, which mode 0444 takes from everyone.
  EXPECT_TRUE(HasSmallPicture({small}));
}

}  // namespace
