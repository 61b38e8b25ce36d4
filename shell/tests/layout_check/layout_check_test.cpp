// Every page and dialog as a person sees it, at every size the program meets: the frame at
// 980x620 on a 1280x800 screen, maximised there and restored, maximised on 1920x1080, and at
// GDK_SCALE=2. Each test has an X server of that size with openbox, the real QuilmServices with
// the simulated phone (apps, photos, music, video) behind Debian's adb and storesim; the
// services start Quillmate when the phone is plugged in. At each step the test build's probe
// checks the layout as drawn (controls outside their window, texts over each other, texts cut
// without an ellipsis, windows outside the screen) and the screen is saved to the build
// folder's screens/<page>_<size>.png for people to look at.
//
// kPages is the one table of pages: a new page or dialog is added there; kScreens the table
// of screens and the frame's sizes on each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "shell/shell_defs.h"
#include "shell/tests/e2e/gui_session.h"
#include "shell/tests/layout_check/x_server.h"
#include "ui/testing/control_probe.h"
#include "ui/tests/drawn/x_screen.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSerial[] = "LAYOUT01";
// A layout settles after the content arrives: the check is repeated until it passes or this
// long has gone by.
constexpr int kSettleMs = 15000;

const GuiWindow kFrame{L"", L"", kMainFrameClass, kMainFrameTitle};
const GuiWindow kHome{kMainFrameClass, kMainFrameTitle, kHomePageClass, kHomePageTitle};
const GuiWindow kAppManager{kMainFrameClass, kMainFrameTitle, kAppManagerClass, kAppManagerTitle};
const GuiWindow kSettings{L"", L"", L"SettingDialog", L""};
const GuiWindow kFeedback{L"", L"", L"FeedbackDialog", L""};
const GuiWindow kDownloadTasks{L"", L"", L"QuilAppDownloadMgrWnd", L""};
const GuiWindow kRecommendApps{L"", L"", L"RecommendAppDialog", L""};
const GuiWindow kDeleteDialog{L"", L"", kDeleteDialogClass, kDeleteDialogTitle};

class LayoutCheck;

// A page or dialog: how a person brings it up and when it shows its content.
struct Page {
  const char* name;  // of its screenshots
  bool with_phone;   // shown with the phone plugged in, else after it was taken away
  bool on_connect;   // shows by itself once a phone connected: checked in the first walk only
  GuiWindow window;
  std::function<bool(LayoutCheck&)> open;   // false when it did not show
  std::function<void(LayoutCheck&)> close;  // a dialog's or the preview's; a page gives way to the next
};

extern const std::vector<Page> kPages;

// How the frame stands on the screen for a walk of the pages.
enum class FrameState { kAsMade, kMaximised, kRestored };

struct Walk {
  const char* size;  // of the screenshots' names
  FrameState frame;
};

// A screen and the walks on it: with the phone, in order, then one after the phone was taken
// away (in the frame as the last walk left it).
struct Screen {
  const char* name;
  int width;
  int height;
  int scale;
  std::vector<Walk> with_phone;
  const char* without_phone;
};

const std::vector<Screen> kScreens = {
    {"On1280x800",
     1280,
     800,
     1,
     {{"980x620", FrameState::kAsMade},
      {"max1280x800", FrameState::kMaximised},
      {"restored1280x800", FrameState::kRestored}},
     "980x620"},
    {"On1920x1080", 1920, 1080, 1, {{"max1920x1080", FrameState::kMaximised}}, "max1920x1080"},
    {"DoubleScaleOn1280x800", 1280, 800, 2, {{"scale2_1280x800", FrameState::kAsMade}}, "scale2_1280x800"},
};

// A screen by its name in the tests' names.
void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

class LayoutCheck : public testing::TestWithParam<Screen> {
 protected:
  // The services start Quillmate with this process's environment: GDK_SCALE reaches it.
  LayoutCheck() : screen_(GetParam().width, GetParam().height), session_({}, GuiStart::kByServices) {
    if (GetParam().scale > 1) setenv("GDK_SCALE", std::to_string(GetParam().scale).c_str(), 1);
  }
  ~LayoutCheck() override { unsetenv("GDK_SCALE"); }

  void SetUp() override {
    ASSERT_TRUE(screen_.Running());
    ASSERT_TRUE(session_.desktop().Running()) << session_.desktop().Why();
    ASSERT_TRUE(session_.Ready());
    Phone();
    ASSERT_TRUE(session_.StartServices()) << session_.ServicesLog();
    session_.Plug(kSerial);
    ASSERT_TRUE(WaitFor([&] { return Probe(kFrame, L"lab_Model").text == L"已连接 Pixel 7"; })) << session_.Logs();
  }

  // Walks every page of kPages for the phone's state, checking each at this size; first: the
  // first walk since the phone connected.
  void CheckPages(const std::string& size, bool with_phone, bool first = false) {
    for (const Page& page : kPages) {
      if (page.with_phone != with_phone || (page.on_connect && !first)) continue;
      SCOPED_TRACE(std::string(page.name) + " at " + size);
      if (!page.open(*this)) {
        Screenshot(std::string(page.name) + "_" + size);
        ADD_FAILURE() << page.name << " did not show\n" << session_.GuiLog();
        continue;
      }
      ExpectSound(page.window, page.name);
      // The frame around a page is checked with it; a dialog stands on its own.
      if (!page.window.parent_class.empty()) ExpectSound(kFrame, "the frame");
      Screenshot(std::string(page.name) + "_" + size, &page.window);
      if (page.close) page.close(*this);
    }
  }

  // The frame's maximise (or restore) button, as a person clicks it.
  void Maximise(bool maximised) {
    ASSERT_TRUE(session_.Click(kFrame, maximised ? L"maxbtn" : L"restorebtn"));
    ASSERT_TRUE(WaitFor([&] { return Probe(kFrame, maximised ? L"restorebtn" : L"maxbtn").visible; }));
  }

  void Unplug() {
    session_.Unplug();
    ASSERT_TRUE(WaitFor([&] { return Probe(kFrame, L"lab_Model").text == L"未连接手机"; })) << session_.Logs();
  }

 public:
  ui::testing::ControlState Probe(const GuiWindow& window, const std::wstring& control) {
    return session_.Probe(window, control);
  }
  // Clicks a tab until what it shows is there (a click before the window was laid out goes
  // nowhere).
  bool ClickUntil(const GuiWindow& window, const wchar_t* control, const std::function<bool()>& shown) {
    return WaitFor([&] { return shown() || (session_.Click(window, control) && WaitFor(shown, 5000)); });
  }
  // The control shows: it, its parents and its window are visible.
  bool Shown(const GuiWindow& window, const wchar_t* control) {
    const auto state = Probe(window, control);
    return state.window_visible && state.visible;
  }
  bool ShowsText(const GuiWindow& window, const wchar_t* control, const std::wstring& part) {
    const auto state = Probe(window, control);
    return state.window_visible && state.visible && state.text.find(part) != std::wstring::npos;
  }
  // The app manager's tab, then what it shows.
  bool AppManagerTab(const wchar_t* tab, const std::function<bool()>& shown) {
    return ClickUntil(kFrame, L"opt_appmanagerui", [&] { return Probe(kAppManager, L"opt_audio").window_visible; }) &&
           ClickUntil(kAppManager, tab, shown);
  }
  // The camera photos' preview of the second photo (with a photo before and after it), opened
  // by a double click on its tile, once the photo is shown in full.
  bool OpenPreview() {
    if (!AppManagerTab(L"opt_camera", [&] { return Shown(kAppManager, L"vlayout_camera"); })) return false;
    const auto shown = [&] {
      const auto preview = session_.ProbeTree(kAppManager, L"camera_preview");
      const ui::testing::ControlNode* loading = Find(preview, L"gif_image_preview_loading");
      return !preview.empty() && preview.front().visible && loading && !loading->visible;
    };
    return WaitFor([&] {
      const auto grid = session_.ProbeTree(kAppManager, L"grid_camera");
      const ui::testing::ControlNode* tile = Find(grid, L"thumblayout", 1);
      return shown() || (tile && ClickNode(*tile, 2) && WaitFor(shown, 5000));
    });
  }
  // A button of the camera photos' preview, clicked as a person does.
  bool ClickPreview(const wchar_t* button) {
    const auto preview = session_.ProbeTree(kAppManager, L"camera_preview");
    const ui::testing::ControlNode* node = Find(preview, button);
    return node && node->visible && ClickNode(*node);
  }
  void ClosePreview() {
    EXPECT_TRUE(ClickPreview(L"image_preview_close"));
    EXPECT_TRUE(WaitFor([&] { return !Shown(kAppManager, L"camera_preview"); }));
  }
  bool Click(const GuiWindow& window, const wchar_t* control) { return session_.Click(window, control); }
  void CloseWindow(const GuiWindow& window) {
    if (const plat::HWND hwnd = plat::FindWindow(window.window_class.c_str(), nullptr)) {
      plat::PostMessage(hwnd, plat::WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(WaitFor([&] { return !Probe(window, L"").window_visible; }));
  }

 private:
  // The phone: its properties, storage and screen, apps, and a few of each kind of media.
  void Phone() {
    PhoneSim& phone = session_.phone();
    phone.AddPhone(kSerial, "device");
    phone.WritePhoneFile(kSerial, "props",
                         "ro.product.model=Pixel 7\nro.product.manufacturer=Google\nro.build.version.release=13\n"
                         "ro.build.version.sdk=33\n");
    phone.WritePhoneFile(kSerial, "storage",
                         "internal_total=8589934592\ninternal_free=3435973837\nexternal_total=34359738368\n"
                         "external_free=21474836480\n");
    phone.SetPackage(kSerial, "com.quilstore.notes", "1", "0.1");
    phone.SetPackage(kSerial, "com.quilstore.weather", "1", "0.1");
    phone.WritePhoneFile(kSerial, "top_apps", "com.quilstore.weather\n");
    const std::string folder = phone.state() + "/phones/" + kSerial;
    // A phone screen of 1080x2400 (aspect 0.45), at a third of its size.
    Picture(folder + "/screen.png", 360, 800, plat::Rgba{0x30, 0x60, 0xC0, 0xFF}, plat::ImageFormat::Png);
    fs::create_directories(folder + "/fs/sdcard/DCIM/Camera");
    fs::create_directories(folder + "/fs/sdcard/Pictures");
    for (int i = 0; i < 3; ++i) {
      const auto shade = static_cast<plat::BYTE>(60 * i);
      Picture(folder + "/fs/sdcard/DCIM/Camera/IMG_" + std::to_string(i) + ".jpg", 120, 90,
              plat::Rgba{0xC0, shade, 0x40, 0xFF}, plat::ImageFormat::Jpeg);
      Picture(folder + "/fs/sdcard/Pictures/shot_" + std::to_string(i) + ".png", 90, 160,
              plat::Rgba{shade, 0xA0, 0x60, 0xFF}, plat::ImageFormat::Png);
    }
    phone.WritePhoneFile(kSerial, "fs/sdcard/Music/一首很长很长很长的歌曲名字的歌.mp3", std::string(4096, 'm'));
    phone.WritePhoneFile(kSerial, "fs/sdcard/Music/song.mp3", std::string(2048, 'm'));
    phone.WritePhoneFile(kSerial, "fs/sdcard/Movies/clip.mp4", std::string(8192, 'v'));
  }

  // The control of the name after skip others of it.
  static const ui::testing::ControlNode* Find(const std::vector<ui::testing::ControlNode>& nodes, const wchar_t* name,
                                              int skip = 0) {
    for (const auto& node : nodes) {
      if (node.name == name && skip-- == 0) return &node;
    }
    return nullptr;
  }

  bool ClickNode(const ui::testing::ControlNode& node, int clicks = 1) {
    int x = (node.left + node.right) / 2;
    int y = (node.top + node.bottom) / 2;
    if (node.right <= node.left || !session_.ToScreen(kAppManager, &x, &y)) return false;
    GuiSession::ClickScreen(x, y, clicks);
    return true;
  }

  static void Picture(const std::string& path, int width, int height, plat::Rgba colour, plat::ImageFormat format) {
    plat::Image picture(static_cast<plat::UINT>(width), static_cast<plat::UINT>(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) picture.SetPixel(static_cast<plat::UINT>(x), static_cast<plat::UINT>(y), colour);
    }
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(picture.Save(plat::Utf8ToWide(path), format)) << path;
  }

  // The window's layout passes the check once it settled; its faults otherwise.
  void ExpectSound(const GuiWindow& window, const char* name) {
    std::vector<std::string> faults;
    bool found = false;
    WaitFor(
        [&] {
          faults = ui::testing::ProbeLayout(window.parent_class, window.parent_title, window.window_class, window.title,
                                            session_.phone().folder() / "probe", &found);
          return found && faults.empty();
        },
        kSettleMs);
    std::string all;
    for (const std::string& fault : faults) all += "  " + fault + "\n";
    EXPECT_TRUE(found) << name << ": the probe did not answer";
    EXPECT_TRUE(faults.empty()) << name << ":\n" << all;
  }

  // The screen once the desktop shows the frame and the frame and the page (or dialog) drew
  // what they hold now: never what an earlier page left there.
  void Screenshot(const std::string& name, const GuiWindow* page = nullptr) {
    XDesktop& desktop = session_.desktop();
    desktop.WaitForTitle("Dunmerra");
    for (const XWindow window : desktop.Clients()) desktop.Ping(window);
    EXPECT_TRUE(WaitFor([&] { return session_.Drawn(kFrame) && (!page || session_.Drawn(*page)); }, kSettleMs))
        << name << " was not drawn";
    plat::Image image;
    fs::create_directories(QUIL_SCREENS_DIR);
    if (CaptureScreen(&image)) {
      image.Save(plat::Utf8ToWide(std::string(QUIL_SCREENS_DIR) + "/" + name + ".png"), plat::ImageFormat::Png);
    }
  }

  XServer screen_;
  GuiSession session_;
};

const std::vector<Page> kPages = {
    // Shown by itself once the phone connected, over the frame.
    {"recommended_apps", true, true, kRecommendApps,
     [](LayoutCheck& t) { return WaitFor([&] { return t.Probe(kRecommendApps, L"").window_visible; }); },
     [](LayoutCheck& t) { t.CloseWindow(kRecommendApps); }},
    {"home", true, false, kHome,
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"opt_homepage", [&] { return t.ShowsText(kHome, L"phoneinfostorage", L"可用"); });
     },
     nullptr},
    {"installed_apps", true, false, kAppManager,
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_installedapp", [&] { return t.Shown(kAppManager, L"btn_refreshapp_all"); });
     },
     nullptr},
    {"app_updates", true, false, kAppManager,
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_updateapp", [&] { return t.Shown(kAppManager, L"btn_refreshapp_update"); });
     },
     nullptr},
    {"system_apps", true, false, kAppManager,
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_systemapp", [&] { return t.Shown(kAppManager, L"btn_refreshapp_system"); });
     },
     nullptr},
    {"camera_photos", true, false, kAppManager,
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_camera", [&] {
         return t.ShowsText(kAppManager, L"opt_camera", L"3") && t.Shown(kAppManager, L"vlayout_camera");
       });
     },
     nullptr},
    // Over the camera photos, whose texts its veil hides; closed by its own close button.
    {"picture_preview", true, false, kAppManager, [](LayoutCheck& t) { return t.OpenPreview(); },
     [](LayoutCheck& t) { t.ClosePreview(); }},
    // The preview's delete: "确定要删除选中的 1 张照片" and its buttons; closed by its close button.
    {"delete_dialog", true, false, kDeleteDialog,
     [](LayoutCheck& t) {
       const auto shown = [&] { return t.ShowsText(kDeleteDialog, L"label_num", L"1"); };
       return t.OpenPreview() &&
              WaitFor([&] { return shown() || (t.ClickPreview(L"image_preview_delete") && WaitFor(shown, 5000)); });
     },
     [](LayoutCheck& t) {
       EXPECT_TRUE(t.Click(kDeleteDialog, L"btn_close"));
       EXPECT_TRUE(WaitFor([&] { return !t.Probe(kDeleteDialog, L"").window_visible; }));
       t.ClosePreview();
     }},
    {"phone_pictures", true, false, kAppManager,
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_exceptcamera", [&] {
         return t.ShowsText(kAppManager, L"opt_exceptcamera", L"3") && t.Shown(kAppManager, L"vlayout_exceptcamera");
       });
     },
     nullptr},
    {"music", true, false, kAppManager,
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_audio", [&] {
         return t.ShowsText(kAppManager, L"opt_audio", L"2") && t.Shown(kAppManager, L"vlayout_audio");
       });
     },
     nullptr},
    {"video", true, false, kAppManager,
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_video", [&] {
         return t.ShowsText(kAppManager, L"opt_video", L"1") && t.Shown(kAppManager, L"vlayout_video");
       });
     },
     nullptr},
    {"settings", true, false, kSettings,
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"btn_setting", [&] { return t.ShowsText(kSettings, L"edt_downloadfolder", L"/"); });
     },
     [](LayoutCheck& t) { t.CloseWindow(kSettings); }},
    {"feedback", true, false, kFeedback,
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"btn_feedback", [&] { return t.Probe(kFeedback, L"").window_visible; });
     },
     [](LayoutCheck& t) { t.CloseWindow(kFeedback); }},
    {"download_tasks", true, false, kDownloadTasks,
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"btn_apptasknum", [&] { return t.Probe(kDownloadTasks, L"").window_visible; });
     },
     [](LayoutCheck& t) { t.CloseWindow(kDownloadTasks); }},
    // After the phone was taken away.
    {"connect", false, false, kHome,
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"opt_homepage", [&] { return t.ShowsText(kHome, L"lab_title", L"USB"); });
     },
     nullptr},
    {"app_manager_no_phone", false, false, kAppManager,
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"opt_appmanagerui", [&] { return t.Probe(kAppManager, L"").window_visible; });
     },
     nullptr},
};

// Every page and dialog on the screen, in each of the screen's frame sizes.
TEST_P(LayoutCheck, EveryPageIsSoundAtEachSize) {
  FrameState frame = FrameState::kAsMade;
  bool first = true;
  for (const Walk& walk : GetParam().with_phone) {
    if (walk.frame != frame && walk.frame != FrameState::kAsMade) Maximise(walk.frame == FrameState::kMaximised);
    frame = walk.frame;
    CheckPages(walk.size, true, first);
    first = false;
  }
  Unplug();
  CheckPages(GetParam().without_phone, false);
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutCheck, testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
