// The picture and video grids and the picture preview end to end on a desktop (see
// media_desktop.h): the grids as the probe reads them and the screen shows them, the window
// maximised by its own button, the preview and the delete and transfer dialogs as a person uses
// them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "media/tests/e2e/media_desktop.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/media_fixtures.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/window/window.h"
#include "ui/testing/scripted_prompt.h"
#include "ui/tests/drawn/x_screen.h"

namespace fs = std::filesystem;

namespace {

using ui::testing::ControlNode;

constexpr plat::Rgba kRed{0xFF, 0x00, 0x00, 0xFF};
constexpr plat::Rgba kBlue{0x00, 0x00, 0xFF, 0xFF};
constexpr plat::Rgba kGreen{0x00, 0xFF, 0x00, 0xFF};
// The frame's top bar.
constexpr plat::Rgba kTopBar{0x2D, 0x8C, 0xF0, 0xFF};
// A tile's check mark (a hovered tile shows its box white).
constexpr plat::Rgba kCheckMark{0x2D, 0x8C, 0xF0, 0xFF};
// The preview's veil over white.
constexpr plat::Rgba kPreviewShade{0x3B, 0x3B, 0x3B, 0xFF};
// The simulated phone's video thumbnail.
constexpr plat::Rgba kThumbGrey{96, 96, 96, 0xFF};

bool Near(plat::Rgba a, plat::Rgba b) {
  return std::abs(a.r - b.r) < 48 && std::abs(a.g - b.g) < 48 && std::abs(a.b - b.b) < 48;
}

// A JPEG of two halves, left and right, as a camera stores it, with the EXIF block of a
// picture taken turned (orientation 6: shown turned a quarter clockwise, the left half on top).
std::string TurnedPhoto(unsigned width, unsigned height, plat::Rgba left, plat::Rgba right, int orientation) {
  plat::Image image(width, height);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) image.SetPixel(x, y, x < width / 2 ? left : right);
  }
  std::vector<plat::BYTE> encoded;
  if (!image.Encode(plat::ImageFormat::Jpeg, &encoded, 95)) return "";
  std::string jpeg(encoded.begin(), encoded.end());
  if (orientation == 0) return jpeg;
  // MakeJpeg writes its EXIF block first after the start marker: it moves into this picture.
  const std::string tagged = MakeJpeg({width, height, "2024:05:02 10:00:00", orientation, 0});
  const std::size_t length = (static_cast<unsigned char>(tagged[4]) << 8) | static_cast<unsigned char>(tagged[5]);
  jpeg.insert(2, tagged.substr(2, 2 + length));
  return jpeg;
}

// A month grid as the probe reads it: "H" for a month's header, "R<n>" for a row of n tiles;
// the months' texts and the tiles (their "thumblayout", "thumb" and "imgbar").
struct Grid {
  std::vector<std::string> shape;
  std::vector<std::wstring> months;
  std::vector<ControlNode> tiles;
  std::vector<ControlNode> thumbs;
  std::vector<ControlNode> bars;
  std::vector<ControlNode> boxes;
};

Grid ReadGrid(const std::vector<ControlNode>& nodes) {
  Grid grid;
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    const ControlNode& node = nodes[i];
    if (node.depth == 1) grid.shape.push_back(node.name == L"grpnameitem" ? "H" : "R0");
    if (node.name == L"lab_grpname") grid.months.push_back(node.text);
    if (node.name == L"thumblayout" && !grid.shape.empty()) {
      grid.tiles.push_back(node);
      grid.shape.back() = "R" + std::to_string(std::stoi(grid.shape.back().substr(1)) + 1);
    }
    if (node.name == L"thumb") grid.thumbs.push_back(node);
    if (node.name == L"imgbar") grid.bars.push_back(node);
    if (node.name == L"chkb_img") grid.boxes.push_back(node);
  }
  return grid;
}

const ControlNode* Find(const std::vector<ControlNode>& nodes, const std::wstring& name) {
  for (const ControlNode& node : nodes) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

class GridEndToEnd : public MediaDesktop {
 protected:
  // The grid once laid out (read twice alike, every tile placed); empty while it is not.
  Grid PageGrid(const wchar_t* name) {
    const Grid first = ReadGrid(session_.ProbeTree(kPage, name));
    Grid again = ReadGrid(session_.ProbeTree(kPage, name));
    const auto place = [](const ControlNode& node) { return std::tuple(node.left, node.top, node.right, node.bottom); };
    if (first.shape != again.shape || first.tiles.size() != again.tiles.size()) return {};
    for (std::size_t i = 0; i < again.tiles.size(); ++i) {
      const ControlNode& tile = again.tiles[i];
      if (place(tile) != place(first.tiles[i]) || tile.right <= tile.left || tile.bottom <= tile.top) return {};
    }
    return again;
  }
  // The screen point of a point of the page.
  bool OnScreen(int* x, int* y) { return session_.ToScreen(kPage, x, y); }
  // The screen's colour at a point of the page.
  plat::Rgba PagePixel(int x, int y) {
    plat::Image screen;
    if (!OnScreen(&x, &y) || !CaptureScreen(&screen) || x < 0 || y < 0 ||
        static_cast<plat::UINT>(x) >= screen.GetWidth() || static_cast<plat::UINT>(y) >= screen.GetHeight()) {
      return {};
    }
    return screen.GetPixel(static_cast<plat::UINT>(x), static_cast<plat::UINT>(y));
  }
  // The screen shows the check mark in the grid's nth tile.
  bool ShowsChecked(const wchar_t* grid, std::size_t tile) {
    const Grid now = PageGrid(grid);
    if (tile >= now.boxes.size() || !now.boxes[tile].visible) return false;
    const ControlNode& box = now.boxes[tile];
    return Near(PagePixel(box.left + 4, box.top + 6), kCheckMark);
  }
  void ClickNode(const ControlNode& node, int clicks = 1) {
    int x = (node.left + node.right) / 2;
    int y = (node.top + node.bottom) / 2;
    ASSERT_TRUE(OnScreen(&x, &y));
    GuiSession::ClickScreen(x, y, clicks);
  }
  // Agent requests of the phone's log that hold every one of the texts.
  std::size_t PhoneRequests(const std::vector<std::string>& texts) {
    const std::string log = phone().Log();
    std::size_t count = 0;
    for (std::size_t start = 0, end; start < log.size(); start = end + 1) {
      end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(start, end - start);
      bool all = line.find("agent:") != std::string::npos;
      for (const std::string& text : texts) all = all && line.find(text) != std::string::npos;
      count += all ? 1 : 0;
    }
    return count;
  }
  // The preview's picture as the screen shows it: the colours a quarter from its top and a
  // quarter from its bottom, in its middle.
  bool PreviewShows(plat::Rgba top, plat::Rgba bottom) {
    const auto preview = session_.ProbeTree(kPage, L"camera_preview");
    const ControlNode* image = Find(preview, L"image_preview_image");
    if (preview.empty() || !preview.front().visible || image == nullptr || image->bottom - image->top < 100)
      return false;
    const int x = (image->left + image->right) / 2;
    const int height = image->bottom - image->top;
    return Near(PagePixel(x, image->top + height / 4), top) && Near(PagePixel(x, image->bottom - height / 4), bottom);
  }
  bool PreviewButtonShown(const wchar_t* name) {
    const auto preview = session_.ProbeTree(kPage, L"camera_preview");
    const ControlNode* button = Find(preview, name);
    return button != nullptr && button->visible;
  }
  void ClickPreview(const wchar_t* name) {
    const auto preview = session_.ProbeTree(kPage, L"camera_preview");
    const ControlNode* button = Find(preview, name);
    ASSERT_NE(button, nullptr) << plat::WideToUtf8(name);
    ClickNode(*button);
  }
};

TEST_F(GridEndToEnd, VideosOfTwoMonthsLayOutAgainWhenMaximisedAndLoseTwoToTheDeleteDialog) {
  Phone();
  for (int i = 0; i < 10; ++i) {
    PhoneMediaOn("/sdcard/Movies/clip" + std::to_string(i) + ".mp4", MakeMp4(7000), i < 7 ? 5 : 4, 20 - i);
  }
  StartAndPlug();
  ASSERT_TRUE(CountsRead(L"相机照片  0", L"手机图片  0", L"音乐  0", L"视频  10")) << session_.Logs();
  ASSERT_TRUE(OpenMediaTab(L"opt_video", L"title_video")) << Screenshot("video_tab") << session_.GuiLog();

  // Newest month first; every tile has the phone's thumbnail and the length on its bar.
  const std::vector<std::string> normal{"H", "R5", "R2", "H", "R3"};
  Grid grid;
  ASSERT_TRUE(WaitFor([&] {
    grid = PageGrid(L"grid_video");
    if (grid.shape != normal || grid.thumbs.size() != 10) return false;
    for (const ControlNode& thumb : grid.thumbs) {
      if (thumb.bk_image.empty()) return false;
    }
    return true;
  })) << testing::PrintToString(grid.shape)
      << Screenshot("video_grid") << session_.Logs();
  EXPECT_EQ(grid.months, (std::vector<std::wstring>{L"2024-05", L"2024-04"}));
  ASSERT_EQ(grid.bars.size(), 10u);
  for (const ControlNode& bar : grid.bars) {
    EXPECT_EQ(bar.text, L"时长：00:00:07");
    EXPECT_TRUE(bar.visible);
  }
  for (const ControlNode& thumb : grid.thumbs) EXPECT_TRUE(fs::exists(plat::WideToUtf8(thumb.bk_image)));
  // The first row as the screen shows it: the thumbnails drawn in the tiles.
  EXPECT_TRUE(WaitFor([&] {
    for (int i = 0; i < 5; ++i) {
      const ControlNode& thumb = grid.thumbs[static_cast<std::size_t>(i)];
      if (!Near(PagePixel((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2), kThumbGrey)) return false;
    }
    return true;
  })) << Screenshot("video_thumbs");

  // Maximised by its button and the window manager: more tiles fit in a row; the grid is laid
  // out again from what the page has, without asking the phone.
  const std::size_t lists = PhoneRequests({"getmedia"});
  Click(kFrame, L"maxbtn");
  ASSERT_TRUE(WaitFor([&] {
    grid = PageGrid(L"grid_video");
    return grid.shape.size() == 4 && grid.shape[0] == "H" && std::stoi(grid.shape[1].substr(1)) > 5 &&
           grid.shape[2] == "H" && grid.shape[3] == "R3";
  })) << testing::PrintToString(grid.shape)
      << Screenshot("video_maximised");
  // Clicks go where the window manager has put the window by then.
  XDesktop& desktop = session_.desktop();
  const XWindow frame = desktop.WaitForTitle("Dunmerra");
  ASSERT_TRUE(WaitFor([&] { return desktop.Geometry(frame).Width() == desktop.ScreenRect().Width(); }));
  // and has drawn there: the frame's top bar reaches the screen's right edge.
  ASSERT_TRUE(WaitFor([&] {
    const plat::RECT at = desktop.Geometry(frame);
    plat::Image screen;
    return CaptureScreen(&screen) && at.right > 3 &&
           Near(screen.GetPixel(static_cast<plat::UINT>(at.right - 3), static_cast<plat::UINT>(at.top + 50)), kTopBar);
  })) << Screenshot("video_maximised_drawn");
  Click(kFrame, L"restorebtn");
  ASSERT_TRUE(WaitFor([&] { return (grid = PageGrid(L"grid_video")).shape == normal; }))
      << testing::PrintToString(grid.shape) << Screenshot("video_restored");
  ASSERT_TRUE(WaitFor([&] { return desktop.Geometry(frame).Width() < desktop.ScreenRect().Width(); }));
  EXPECT_EQ(PhoneRequests({"getmedia"}), lists);

  // The two newest checked and deleted through the dialog, each check seen on the screen
  // before the next click (a click sent before the last one took can be lost).
  for (const std::size_t tile : {0u, 1u}) {
    ClickNode(grid.tiles[tile]);
    ASSERT_TRUE(WaitFor([&] { return ShowsChecked(L"grid_video", tile); }))
        << tile << Screenshot("video_check") << session_.GuiLog();
  }
  // A checked tile keeps its box when the pointer goes on to the next one.
  EXPECT_TRUE(WaitFor([&] {
    const Grid now = PageGrid(L"grid_video");
    return now.boxes.size() == 10 && now.boxes[0].visible;
  }));
  Click(kPage, L"btn_del_video");
  ASSERT_TRUE(session_.WaitForText(kDeleteDialog, L"label_num", L"2"))
      << Screenshot("video_delete") << session_.GuiLog();
  Click(kDeleteDialog, L"btn_confirm");
  ASSERT_TRUE(WaitFor([&] { return PageText(L"opt_video") == L"视频  8"; })) << session_.Logs();
  EXPECT_TRUE(WaitFor([] { return plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle) == nullptr; }));
  EXPECT_TRUE(WaitFor([&] {
    return (grid = PageGrid(L"grid_video")).shape == std::vector<std::string>{"H", "R5", "H", "R3"};
  })) << testing::PrintToString(grid.shape);
  EXPECT_FALSE(fs::exists(PhoneHost("/sdcard/Movies/clip0.mp4")));
  EXPECT_FALSE(fs::exists(PhoneHost("/sdcard/Movies/clip1.mp4")));
  EXPECT_TRUE(fs::exists(PhoneHost("/sdcard/Movies/clip2.mp4")));
}

TEST_F(GridEndToEnd, ATurnedPhotoPreviewsUprightOncePulledAndDeletingTheLastOpensTheOneBefore) {
  Phone();
  // The newer photo was taken turned: red on the left as stored, red on top as shown.
  PhoneMediaOn("/sdcard/DCIM/Camera/IMG_0002.jpg", TurnedPhoto(128, 64, kRed, kBlue, 6), 5, 2);
  PhoneMediaOn("/sdcard/DCIM/Camera/IMG_0001.jpg", TurnedPhoto(128, 64, kGreen, kGreen, 0), 5, 1);
  StartAndPlug();
  ASSERT_TRUE(CountsRead(L"相机照片  2", L"手机图片  0", L"音乐  0", L"视频  0")) << session_.Logs();
  ASSERT_TRUE(OpenMediaTab(L"opt_camera", L"title_camera")) << Screenshot("camera_tab") << session_.GuiLog();
  Grid grid;
  ASSERT_TRUE(WaitFor([&] {
    return (grid = PageGrid(L"grid_camera")).shape == std::vector<std::string>{"H", "R2"};
  })) << testing::PrintToString(grid.shape)
      << session_.Logs();

  // A double click on the newer photo's tile opens it upright.
  const std::vector<std::string> turned_pulls{"pullfile", "IMG_0002.jpg"};
  ClickNode(grid.tiles[0], 2);
  ASSERT_TRUE(WaitFor([&] { return PreviewShows(kRed, kBlue); })) << Screenshot("preview_turned") << session_.Logs();
  EXPECT_GE(PhoneRequests(turned_pulls), 1u);
  const std::size_t pulls = PhoneRequests(turned_pulls);
  EXPECT_FALSE(PreviewButtonShown(L"image_preview_previous"));
  EXPECT_TRUE(PreviewButtonShown(L"image_preview_next"));

  // Closed and opened again: shown from what was pulled.
  ClickPreview(L"image_preview_close");
  ASSERT_TRUE(WaitFor([&] { return !PageControl(L"camera_preview").visible; }));
  ClickNode(grid.tiles[0], 2);
  ASSERT_TRUE(WaitFor([&] { return PreviewShows(kRed, kBlue); })) << Screenshot("preview_again");
  EXPECT_EQ(PhoneRequests(turned_pulls), pulls);

  // The preview covers the whole page: nothing of the page shows beside it, and a click where
  // the page's refresh button lies stays in the preview (a refresh would close it).
  const auto page = PageControl(L"vlayout_camera");
  const auto cover = PageControl(L"camera_preview");
  EXPECT_EQ(std::tuple(cover.left, cover.top, cover.right, cover.bottom),
            std::tuple(page.left, page.top, page.right, page.bottom));
  EXPECT_TRUE(Near(PagePixel(page.right - 10, (page.top + page.bottom) / 2), kPreviewShade))
      << Screenshot("preview_cover");
  Click(kPage, L"btn_refre_camera");

  // On to the last photo, deleted from the preview: the one before it shows.
  ClickPreview(L"image_preview_next");
  ASSERT_TRUE(WaitFor([&] { return PreviewShows(kGreen, kGreen); })) << Screenshot("preview_last") << session_.Logs();
  // Escape closes it, as the close button does.
  GuiSession::TypeKeys("\x1b");
  ASSERT_TRUE(WaitFor([&] { return !PageControl(L"camera_preview").visible; })) << Screenshot("preview_escape");
  ClickNode(grid.tiles[1], 2);
  ASSERT_TRUE(WaitFor([&] { return PreviewShows(kGreen, kGreen); })) << Screenshot("preview_last_again");
  ClickPreview(L"image_preview_delete");
  ASSERT_TRUE(session_.WaitForText(kDeleteDialog, L"label_num", L"1"))
      << Screenshot("preview_delete") << session_.GuiLog();
  Click(kDeleteDialog, L"btn_confirm");
  ASSERT_TRUE(WaitFor([&] { return PageText(L"opt_camera") == L"相机照片  1"; })) << session_.Logs();
  EXPECT_TRUE(WaitFor([&] { return PreviewShows(kRed, kBlue); })) << Screenshot("preview_after_delete");
  EXPECT_FALSE(PreviewButtonShown(L"image_preview_previous"));
  EXPECT_FALSE(PreviewButtonShown(L"image_preview_next"));
  EXPECT_FALSE(fs::exists(PhoneHost("/sdcard/DCIM/Camera/IMG_0001.jpg")));
  EXPECT_EQ(PageGrid(L"grid_camera").shape, (std::vector<std::string>{"H", "R1"}));
}

TEST_F(GridEndToEnd, ASmallPictureImportedWarnsOnceAndThenCounts) {
  Phone();
  PhoneMedia("/sdcard/Pictures/a.png", MakePng(20000, 1), 20);
  PhoneMedia("/sdcard/Pictures/b.png", MakePng(30000, 2), 10);
  const std::string pc = phone().folder().path() + "/pc";
  fs::create_directories(pc);
  const std::string small = MakePng(5 * 1024, 3);
  std::ofstream(pc + "/small.png", std::ios::binary) << small;
  StartAndPlug();
  ASSERT_TRUE(CountsRead(L"相机照片  0", L"手机图片  2", L"音乐  0", L"视频  0")) << session_.Logs();
  ASSERT_TRUE(OpenMediaTab(L"opt_exceptcamera", L"title_exceptcamera")) << Screenshot("pictures_tab");

  // The press reached the button (it took the focus) before the test looks for the question.
  Click(kPage, L"btn_add_exceptcamera");
  ui::testing::ControlState import;
  ASSERT_TRUE(WaitFor([&] { return (import = PageControl(L"btn_add_exceptcamera")).focused; }))
      << Screenshot("import_click") << " the page's focus: " << plat::WideToUtf8(import.window_focus) << " at "
      << import.left << "," << import.top << "\n" << session_.GuiLog();
  const auto chosen = ui::testing::AnswerNextPrompt(session_.PromptFolder(), {pc + "/small.png"},
                                                    std::chrono::milliseconds(kGuiWaitMs));
  ASSERT_EQ(chosen.count("kind"), 1u) << session_.GuiLog();
  EXPECT_EQ(chosen.at("kind"), "open");
  const auto warning = ui::testing::AnswerNextPrompt(session_.PromptFolder(), {std::to_string(plat::IDOK)},
                                                     std::chrono::milliseconds(kGuiWaitMs));
  ASSERT_EQ(warning.count("kind"), 1u) << session_.GuiLog();
  EXPECT_EQ(warning.at("kind"), "message");
  EXPECT_NE(warning.at("text").find("小于10K"), std::string::npos) << warning.at("text");

  ASSERT_TRUE(session_.WaitForText(kTransferDialog, L"lbl_dotip", L"导入结束：成功导入1张图片")) << session_.Logs();
  Click(kTransferDialog, L"btn_ok");
  ASSERT_TRUE(WaitFor([&] { return PageText(L"opt_exceptcamera") == L"手机图片  3"; })) << session_.Logs();
  EXPECT_EQ(ReadFileText(PhoneHost("/sdcard/Download/small.png")), small);
  Grid grid;
  EXPECT_TRUE(WaitFor([&] {
    grid = PageGrid(L"grid_exceptcamera");
    return grid.tiles.size() == 3;
  })) << testing::PrintToString(grid.shape);
}

}  // namespace
