// Every page and dialog as a person sees it, at every size the program meets: the frame at
// 980x620 on a 1280x800 screen, maximised there and restored, maximised on 1920x1080, and at a
// real GDK_SCALE=2 on 2560x1600. Each test has an X server of that size with openbox, the real
// QuilmServices with the simulated phone (apps, photos, music, video) behind Debian's adb and
// storesim; the services start Quillmate when the phone is plugged in. At each step the test
// build's probe checks the layout as drawn (controls outside their window, controls under a
// native widget, native widgets beyond their box, texts over each other, cut without an
// ellipsis or drawn in the colour behind them, windows outside the screen) and the screen,
// once the page's web views finished loading and drew their content, is saved to the build
// folder's screens/<page>_<size>.png for people to look at. What only the program opens is
// opened by the frame's own message, as the program posts it.
//
// The page tables (kPhonePages, kPagesAfterThePhoneLeft, kPromptsOfAPhoneNotReady,
// kStorePagesOutOfReach, kUpdatePages) are the one list of what a person can reach: a new page
// or dialog is added there; kScreens is the table of screens and the frame's sizes on each.
// Each table is a test of its own on each screen, so they run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/records/app_task_info.h"
#include "foundation/tests/support/sqlcipher_tool.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/temp_folder.h"
#include "shell/dialogs/small_dialogs.h"
#include "shell/pages/recommend/recommend_app_host.h"
#include "shell/shell_defs.h"
#include "shell/tests/e2e/gui_session.h"
#include "shell/tests/layout_check/x_server.h"
#include "ui/backend/display_gtk.h"
#include "ui/base/skin.h"
#include "ui/display/display.h"
#include "ui/display/window_frame.h"
#include "ui/testing/control_probe.h"
#include "ui/testing/layout_check.h"
#include "ui/testing/test_driver.h"
#include "ui/tests/drawn/x_screen.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSerial[] = "LAYOUT01";
// The download an earlier run left paused.
constexpr char kEarlierDownload[] = "/files/apk/com.quilstore.chess.apk";
// A layout settles after the content arrives: the check is repeated until it passes or this
// long has gone by.
constexpr int kSettleMs = 15000;
// The frame's size as it is made.
constexpr int kFrameWidth = 980;
constexpr int kFrameHeight = 620;

const GuiWindow kFrame{L"", L"", kMainFrameClass, kMainFrameTitle};
const GuiWindow kHome{kMainFrameClass, kMainFrameTitle, kHomePageClass, kHomePageTitle};
const GuiWindow kWizard{kMainFrameClass, kMainFrameTitle, kWizardClass, kWizardTitle};
const GuiWindow kAppManager{kMainFrameClass, kMainFrameTitle, kAppManagerClass, kAppManagerTitle};
const GuiWindow kSoftwareStore{kMainFrameClass, kMainFrameTitle, L"CQuilAppWnd", L"QuilMainAppPageUI"};
const GuiWindow kGameStore{kMainFrameClass, kMainFrameTitle, L"CQuilAppWnd", L"QuilGameAppPageUI"};
const GuiWindow kEBookStore{kMainFrameClass, kMainFrameTitle, L"CQuilAppWnd", L"QuilSubjectAppPageUI"};
const GuiWindow kSettings{L"", L"", L"SettingDialog", L""};
const GuiWindow kFeedback{L"", L"", L"FeedbackDialog", L""};
const GuiWindow kDownloadTasks{L"", L"", L"QuilAppDownloadMgrWnd", L""};
const GuiWindow kRecommendApps{L"", L"", L"RecommendAppDialog", L""};
const GuiWindow kHistoryPrompt{L"", L"", L"TaskPromptDlg", L""};
const GuiWindow kDeleteDialog{L"", L"", kDeleteDialogClass, kDeleteDialogTitle};
const GuiWindow kUnAuthorized{L"", L"", kUnAuthorizeDialogClass, kMainFrameTitle};
const GuiWindow kOfflineNotice{L"", L"", kMalwareDialogClass, kMainFrameTitle};
// The same notice, as the frame shows it for what the phone refused or a download it cannot make.
const GuiWindow kFrameNotice = kOfflineNotice;
const GuiWindow kAppNotice{L"", L"", L"BasicDialog", kMainFrameTitle};
const GuiWindow kUpdate{L"", L"", L"QuilAppUpdateDlg", L"QuilAppUpdateDlg"};

class LayoutCheck;

// A web view of a page and what shows that it drew its page's content.
struct WebView {
  const wchar_t* control;
  std::uint32_t content_colour = 0;  // 0xRRGGBB the content draws (0: anything drawn)
};

// A page or dialog: how a person brings it up and what it shows.
struct Page {
  const char* name;  // of its screenshots
  GuiWindow window;
  std::vector<WebView> web;                 // the shot waits until they drew their page's content
  std::function<bool(LayoutCheck&)> open;   // false when it did not show
  std::function<void(LayoutCheck&)> close;  // a dialog's or the preview's; a page gives way to the next
  bool by_itself = false;                   // shows by itself once (on connect): checked first, as made
};

extern const std::vector<Page> kPhonePages;
extern const std::vector<Page> kPagesAfterThePhoneLeft;
extern const std::vector<Page> kPromptsOfAPhoneNotReady;
extern const std::vector<Page> kStorePagesOutOfReach;
extern const std::vector<Page> kUpdatePages;

// How the frame stands on the screen for a walk of the pages.
enum class FrameState { kAsMade, kMaximised, kRestored };

struct Walk {
  const char* size;  // of the screenshots' names
  FrameState frame;
};

// A screen, its scale and the walks on it, in order.
struct Screen {
  const char* name;
  int width;
  int height;
  int scale;
  std::vector<Walk> walks;
};

const std::vector<Screen> kScreens = {
    {"On1280x800",
     1280,
     800,
     1,
     {{"980x620", FrameState::kAsMade},
      {"max1280x800", FrameState::kMaximised},
      {"restored1280x800", FrameState::kRestored}}},
    {"On1920x1080", 1920, 1080, 1, {{"max1920x1080", FrameState::kMaximised}}},
    {"DoubleScaleOn2560x1600",
     2560,
     1600,
     2,
     {{"scale2_980x620", FrameState::kAsMade}, {"scale2_max2560x1600", FrameState::kMaximised}}},
};

// A screen by its name in the tests' names.
void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

// Whether a rectangle of a picture shows content: a pixel of the content's colour, or with
// none given, more than one colour.
bool ShowsContent(const plat::Image& image, const plat::RECT& area, std::uint32_t content_colour) {
  const auto width = static_cast<int>(image.GetWidth());
  const auto height = static_cast<int>(image.GetHeight());
  const int left = std::max(0, static_cast<int>(area.left));
  const int top = std::max(0, static_cast<int>(area.top));
  const int right = std::min(width, static_cast<int>(area.right));
  const int bottom = std::min(height, static_cast<int>(area.bottom));
  if (right <= left || bottom <= top) return false;
  const plat::Rgba first = image.GetPixel(static_cast<plat::UINT>(left), static_cast<plat::UINT>(top));
  const plat::Rgba content{static_cast<plat::BYTE>(content_colour >> 16), static_cast<plat::BYTE>(content_colour >> 8),
                           static_cast<plat::BYTE>(content_colour), 0xFF};
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const plat::Rgba pixel = image.GetPixel(static_cast<plat::UINT>(x), static_cast<plat::UINT>(y));
      if (content_colour ? pixel == content : !(pixel == first)) return true;
    }
  }
  return false;
}

class LayoutCheck : public testing::TestWithParam<Screen> {
 protected:
  // The services start Quillmate with this process's environment: GDK_SCALE reaches it.
  LayoutCheck() : screen_(GetParam().width, GetParam().height) {
    if (GetParam().scale > 1) setenv("GDK_SCALE", std::to_string(GetParam().scale).c_str(), 1);
  }
  ~LayoutCheck() override {
    session_.reset();
    unsetenv("GDK_SCALE");
  }

  // The session on this test's screen; false (with the reason reported) when it did not start.
  bool Begin(const storesim::StoreSimProcess::Options& store, GuiStart start) {
    EXPECT_TRUE(screen_.Running());
    if (!screen_.Running()) return false;
    session_ = std::make_unique<GuiSession>(store, start);
    EXPECT_TRUE(session_->desktop().Running()) << session_->desktop().Why();
    EXPECT_TRUE(session_->Ready());
    return session_->desktop().Running() && session_->Ready();
  }

  // What an earlier run left: nothing, a download task paused (the history prompt offers it on
  // connect), or the recommended apps declined for good (nothing offers them on connect).
  enum class EarlierRun { kNothing, kPausedTask, kRecommendationsDeclined };

  // The services with the phone of the given state plugged in (they start Quillmate).
  bool BeginWithPhone(const char* state, EarlierRun earlier = EarlierRun::kNothing) {
    if (!Begin({}, GuiStart::kByServices)) return false;
    Phone(state);
    if (earlier == EarlierRun::kPausedTask) EarlierRunsTask();
    if (earlier == EarlierRun::kRecommendationsDeclined) CUtilityFuncs::WriteConfigString(kConfigRecommendApp, L"0");
    EXPECT_TRUE(session_->StartServices()) << session_->ServicesLog();
    session_->Plug(kSerial);
    return !HasFailure();
  }

  bool WaitConnected() {
    const bool connected = WaitFor([&] { return Probe(kFrame, L"lab_Model").text == L"已连接 Pixel 7"; });
    EXPECT_TRUE(connected) << session_->Logs();
    return connected;
  }

  // Walks every page of the table at each of the screen's frame sizes. What shows by itself is
  // checked first, in the frame as it was made (named after the screen).
  void WalkPages(const std::vector<Page>& pages) {
    CheckPages(pages, GetParam().name, true);
    FrameState frame = FrameState::kAsMade;
    for (const Walk& walk : GetParam().walks) {
      if (walk.frame != frame && walk.frame != FrameState::kAsMade) Maximise(walk.frame == FrameState::kMaximised);
      frame = walk.frame;
      ExpectRealScale(walk.size);
      CheckPages(pages, walk.size, false);
    }
  }

  // The pages of the table that show by themselves, or those a person opens, at this size.
  void CheckPages(const std::vector<Page>& pages, const std::string& size, bool by_itself) {
    for (const Page& page : pages) {
      if (page.by_itself != by_itself) continue;
      SCOPED_TRACE(std::string(page.name) + " at " + size);
      if (!page.open(*this)) {
        Screenshot(std::string(page.name) + "_" + size, page);
        ADD_FAILURE() << page.name << " did not show\n" << session_->GuiLog();
        continue;
      }
      ExpectSound(page.window, page.name);
      // The frame around a page is checked with it; a dialog stands on its own.
      if (!page.window.parent_class.empty()) ExpectSound(kFrame, "the frame");
      Screenshot(std::string(page.name) + "_" + size, page);
      if (page.close) page.close(*this);
    }
  }

  // The frame's maximise (or restore) button, as a person clicks it.
  void Maximise(bool maximised) {
    ASSERT_TRUE(session_->Click(kFrame, maximised ? L"maxbtn" : L"restorebtn"));
    ASSERT_TRUE(WaitFor([&] { return Probe(kFrame, maximised ? L"restorebtn" : L"maxbtn").visible; }));
  }

  void Unplug() {
    session_->Unplug();
    ASSERT_TRUE(WaitFor([&] { return Probe(kFrame, L"lab_Model").text == L"未连接手机"; })) << session_->Logs();
  }

  // The frame is drawn at the screen's scale: its window on the screen is that many times the
  // size of its layout (a display that lowered the scale draws it at its layout's size).
  void ExpectRealScale(const std::string& size) {
    const XWindow frame = session_->DesktopWindow(kFrame);
    ui::testing::ControlState root;
    plat::RECT shown{};
    const bool scaled = WaitFor([&] {
      root = Probe(kFrame, L"ctr_mainfrm");
      shown = session_->desktop().Geometry(frame);
      return root.right > root.left && shown.Width() == (root.right - root.left) * GetParam().scale;
    }, kSettleMs);
    EXPECT_TRUE(scaled) << size << ": the frame of " << root.right - root.left << " pixels takes " << shown.Width()
                        << " on the screen, not at scale " << GetParam().scale;
  }

 public:
  GuiSession& session() { return *session_; }
  ui::testing::ControlState Probe(const GuiWindow& window, const std::wstring& control) {
    return session_->Probe(window, control);
  }
  // Clicks a tab until what it shows is there (a click before the window was laid out goes
  // nowhere).
  bool ClickUntil(const GuiWindow& window, const wchar_t* control, const std::function<bool()>& shown) {
    return WaitFor([&] { return shown() || (session_->Click(window, control) && WaitFor(shown, 5000)); });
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
  bool WindowShown(const GuiWindow& window) { return Probe(window, L"").window_visible; }
  // The app manager's tab, then what it shows.
  bool AppManagerTab(const wchar_t* tab, const std::function<bool()>& shown) {
    return ClickUntil(kFrame, L"opt_appmanagerui", [&] { return Probe(kAppManager, L"opt_audio").window_visible; }) &&
           ClickUntil(kAppManager, tab, shown);
  }
  // A store page by its tab, once its page (the store's, or with the store out of reach, the
  // page that says so) finished loading.
  bool StorePage(const wchar_t* tab, const GuiWindow& page, bool store_reached = true) {
    return ClickUntil(kFrame, tab, [&] {
      const auto browser = Probe(page, L"ie_mainapppage");
      const bool offline = browser.url.find(L"nonetworkconnect") != std::wstring::npos;
      return browser.window_visible && browser.visible && browser.loaded && offline != store_reached;
    });
  }
  // The camera photos' preview of the second photo (with a photo before and after it), opened
  // by a double click on its tile, once the photo is shown in full.
  bool OpenPreview() {
    if (!AppManagerTab(L"opt_camera", [&] { return Shown(kAppManager, L"vlayout_camera"); })) return false;
    const auto shown = [&] {
      const auto preview = session_->ProbeTree(kAppManager, L"camera_preview");
      const ui::testing::ControlNode* loading = Find(preview, L"gif_image_preview_loading");
      return !preview.empty() && preview.front().visible && loading && !loading->visible;
    };
    return WaitFor([&] {
      const auto grid = session_->ProbeTree(kAppManager, L"grid_camera");
      const ui::testing::ControlNode* tile = Find(grid, L"thumblayout", 1);
      return shown() || (tile && ClickNode(*tile, 2) && WaitFor(shown, 5000));
    });
  }
  // A button of the camera photos' preview, clicked as a person does.
  bool ClickPreview(const wchar_t* button) {
    const auto preview = session_->ProbeTree(kAppManager, L"camera_preview");
    const ui::testing::ControlNode* node = Find(preview, button);
    return node && node->visible && ClickNode(*node);
  }
  void ClosePreview() {
    EXPECT_TRUE(ClickPreview(L"image_preview_close"));
    EXPECT_TRUE(WaitFor([&] { return !Shown(kAppManager, L"camera_preview"); }));
  }
  bool Click(const GuiWindow& window, const wchar_t* control) { return session_->Click(window, control); }
  // Has the frame handle a message of its own, as the program's threads post it.
  bool PostToFrame(plat::UINT message, plat::LPARAM lparam = 0) {
    return ui::testing::ProbePost(kMainFrameClass, kMainFrameTitle, message, 0, session_->phone().folder() / "probe",
                                  lparam);
  }
  // Clicks a dialog's button until the dialog is gone.
  void CloseBy(const GuiWindow& window, const wchar_t* button) {
    EXPECT_TRUE(WaitFor([&] { return !WindowShown(window) || (Click(window, button) && WaitFor([&] {
                                                                  return !WindowShown(window);
                                                                }, 5000)); }));
  }
  void CloseWindow(const GuiWindow& window) {
    if (const plat::HWND hwnd = plat::FindWindow(window.window_class.c_str(), nullptr)) {
      plat::PostMessage(hwnd, plat::WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(WaitFor([&] { return !WindowShown(window); }));
  }

 protected:
  // The phone: its properties, storage and screen, apps, and a few of each kind of media.
  void Phone(const char* state) {
    PhoneSim& phone = session_->phone();
    phone.AddPhone(kSerial, state);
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

 private:
  // The data folder's kv.db holds a paused download of an earlier run.
  void EarlierRunsTask() {
    const std::string database = session_->AppData() + "/kv.db";
    fs::copy_file(session_->ProgramFolder() + "/kv.db", database, fs::copy_options::overwrite_existing);
    const std::string out = RunSqlcipher(
        database, std::string(kSqlcipherKeyPragma) +
                      " INSERT INTO AppDownloadHistory (DeviceID, AppID, PackageName, AppName, Version, AppURL,"
                      " TotalSize, DownloadSize, DownloadRate, SavePath, IconPath, Status, InstallChannel, AddTime,"
                      " EndTime, flags) VALUES ('', 1003, 'com.quilstore.chess', '象棋', '0.7', '" +
                      session_->store().HttpBase() + kEarlierDownload + "', 0, 0, 0, '', '', " +
                      std::to_string(kTaskPaused) + ", 1, 0, 0, 0); SELECT count(*) FROM AppDownloadHistory;");
    ASSERT_NE(out.find('1'), std::string::npos) << out;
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
    if (node.right <= node.left || !session_->ToScreen(kAppManager, &x, &y)) return false;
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
                                            session_->phone().folder() / "probe", &found);
          return found && faults.empty();
        },
        kSettleMs);
    std::string all;
    for (const std::string& fault : faults) all += "  " + fault + "\n";
    EXPECT_TRUE(found) << name << ": the probe did not answer";
    EXPECT_TRUE(faults.empty()) << name << ":\n" << all;
  }

  // Where a control of a window is on the screen, in the screen's pixels.
  bool OnScreen(const GuiWindow& window, const wchar_t* control, plat::RECT* rect) {
    const auto state = Probe(window, control);
    if (!state.visible || state.right <= state.left) return false;
    int left = state.left;
    int top = state.top;
    int right = state.right;
    int bottom = state.bottom;
    if (!session_->ToScreen(window, &left, &top) || !session_->ToScreen(window, &right, &bottom)) return false;
    *rect = plat::RECT{left, top, right, bottom};
    return true;
  }

  // The screen once the desktop shows the frame and the frame and the page (or dialog) drew
  // what they hold now, and its web views drew their pages: never what an earlier page left
  // there, nor an empty web view.
  void Screenshot(const std::string& name, const Page& page) {
    XDesktop& desktop = session_->desktop();
    if (plat::FindWindow(kMainFrameClass, kMainFrameTitle)) desktop.WaitForTitle("Dunmerra");
    for (const XWindow window : desktop.Clients()) desktop.Ping(window);
    const bool framed = plat::FindWindow(kMainFrameClass, kMainFrameTitle) != nullptr;
    EXPECT_TRUE(WaitFor([&] { return (!framed || session_->Drawn(kFrame)) && session_->Drawn(page.window); }, kSettleMs))
        << name << " was not drawn";
    // A web view shown draws its page once the page finished loading: the load's end first,
    // then the content it drew.
    for (const WebView& web : page.web) {
      EXPECT_TRUE(WaitFor([&] {
        const auto browser = Probe(page.window, web.control);
        return !browser.visible || browser.loaded;
      })) << name << ": the page of a web view did not finish loading";
    }
    plat::Image image;
    const auto web_drawn = [&] {
      if (!CaptureScreen(&image)) return false;
      for (const WebView& web : page.web) {
        plat::RECT area;
        if (OnScreen(page.window, web.control, &area) && !ShowsContent(image, area, web.content_colour)) return false;
      }
      return true;
    };
    // The content comes from the web and the phone after the page loaded.
    EXPECT_TRUE(WaitFor(web_drawn)) << name << ": a web view of the page did not draw its content";
    fs::create_directories(QUIL_SCREENS_DIR);
    image.Save(plat::Utf8ToWide(std::string(QUIL_SCREENS_DIR) + "/" + name + ".png"), plat::ImageFormat::Png);
  }

  std::unique_ptr<GuiSession> session_;

 protected:
  XServer screen_;
};

// The home page's phone panel, once the storage figures and the web page's list arrived.
bool HomeWithPhone(LayoutCheck& t) {
  return t.ClickUntil(kFrame, L"opt_homepage", [&] {
    const auto web = t.Probe(kHome, L"ie_homepage");
    return t.ShowsText(kHome, L"phoneinfostorage", L"可用") && web.visible && web.loaded;
  });
}

// The store pages, as each tab shows them.
const Page kSoftwareStorePage{"software_store", kSoftwareStore, {{L"ie_mainapppage"}},
                              [](LayoutCheck& t) { return t.StorePage(L"opt_mainapppage", kSoftwareStore); }};
const Page kGameStorePage{"game_store", kGameStore, {{L"ie_mainapppage"}},
                          [](LayoutCheck& t) { return t.StorePage(L"opt_gamepage", kGameStore); }};
const Page kEBookStorePage{"ebook_store", kEBookStore, {{L"ie_mainapppage"}},
                           [](LayoutCheck& t) { return t.StorePage(L"opt_bookpage", kEBookStore); }};

const std::vector<Page> kPhonePages = {
    // Shown by themselves once the phone connected, over the frame; the history prompt's
    // close declines the earlier run's task.
    {"recommended_apps", kRecommendApps, {},
     [](LayoutCheck& t) { return WaitFor([&] { return t.WindowShown(kRecommendApps); }); },
     [](LayoutCheck& t) { t.CloseWindow(kRecommendApps); }, true},
    {"history_prompt", kHistoryPrompt, {},
     [](LayoutCheck& t) { return WaitFor([&] { return t.WindowShown(kHistoryPrompt); }); },
     [](LayoutCheck& t) { t.CloseWindow(kHistoryPrompt); }, true},
    // Its web page's app list (boxes with this border) from the store and the phone.
    {"home", kHome, {{L"ie_homepage", 0xE0E8F0}}, HomeWithPhone, nullptr},
    kSoftwareStorePage,
    kGameStorePage,
    kEBookStorePage,
    {"installed_apps", kAppManager, {},
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_installedapp", [&] { return t.Shown(kAppManager, L"btn_refreshapp_all"); });
     },
     nullptr},
    {"app_updates", kAppManager, {},
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_updateapp", [&] { return t.Shown(kAppManager, L"btn_refreshapp_update"); });
     },
     nullptr},
    {"system_apps", kAppManager, {},
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_systemapp", [&] { return t.Shown(kAppManager, L"btn_refreshapp_system"); });
     },
     nullptr},
    {"camera_photos", kAppManager, {},
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_camera", [&] {
         return t.ShowsText(kAppManager, L"opt_camera", L"3") && t.Shown(kAppManager, L"vlayout_camera");
       });
     },
     nullptr},
    // Over the camera photos, whose texts its veil hides; closed by its own close button.
    {"picture_preview", kAppManager, {}, [](LayoutCheck& t) { return t.OpenPreview(); },
     [](LayoutCheck& t) { t.ClosePreview(); }},
    // The preview's delete: "确定要删除选中的 1 张照片" and its buttons; closed by its close button.
    {"delete_dialog", kDeleteDialog, {},
     [](LayoutCheck& t) {
       const auto shown = [&] { return t.ShowsText(kDeleteDialog, L"label_num", L"1"); };
       return t.OpenPreview() &&
              WaitFor([&] { return shown() || (t.ClickPreview(L"image_preview_delete") && WaitFor(shown, 5000)); });
     },
     [](LayoutCheck& t) {
       t.CloseBy(kDeleteDialog, L"btn_close");
       t.ClosePreview();
     }},
    {"phone_pictures", kAppManager, {},
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_exceptcamera", [&] {
         return t.ShowsText(kAppManager, L"opt_exceptcamera", L"3") && t.Shown(kAppManager, L"vlayout_exceptcamera");
       });
     },
     nullptr},
    {"music", kAppManager, {},
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_audio", [&] {
         return t.ShowsText(kAppManager, L"opt_audio", L"2") && t.Shown(kAppManager, L"vlayout_audio");
       });
     },
     nullptr},
    {"video", kAppManager, {},
     [](LayoutCheck& t) {
       return t.AppManagerTab(L"opt_video", [&] {
         return t.ShowsText(kAppManager, L"opt_video", L"1") && t.Shown(kAppManager, L"vlayout_video");
       });
     },
     nullptr},
    {"settings", kSettings, {},
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"btn_setting", [&] { return t.ShowsText(kSettings, L"edt_downloadfolder", L"/"); });
     },
     [](LayoutCheck& t) { t.CloseWindow(kSettings); }},
    {"feedback", kFeedback, {},
     [](LayoutCheck& t) { return t.ClickUntil(kFrame, L"btn_feedback", [&] { return t.WindowShown(kFeedback); }); },
     [](LayoutCheck& t) { t.CloseWindow(kFeedback); }},
    {"download_tasks", kDownloadTasks, {},
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"btn_apptasknum", [&] { return t.WindowShown(kDownloadTasks); });
     },
     [](LayoutCheck& t) { t.CloseWindow(kDownloadTasks); }},
    // The notices the program opens over the frame: a task still running, a download it cannot
    // make (a store page's or a link's install it refused).
    {"app_notice", kAppNotice, {},
     [](LayoutCheck& t) {
       return t.PostToFrame(kMsgTaskNeedsPhone) && WaitFor([&] { return t.Shown(kAppNotice, L"text_notice"); });
     },
     [](LayoutCheck& t) { t.CloseBy(kAppNotice, L"closebtn"); }},
    {"cannot_download_notice", kFrameNotice, {},
     [](LayoutCheck& t) {
       return t.PostToFrame(kMsgAgentRefusedNotice, kNoticeCannotDownload) &&
              WaitFor([&] { return t.ShowsText(kFrameNotice, L"text_1", L"无法下载"); });
     },
     [](LayoutCheck& t) { t.CloseBy(kFrameNotice, L"btn_commit"); }},
};

// The connection wizard's help for one Android version.
Page WizardVersion(const char* name, const wchar_t* option, const wchar_t* help) {
  return {name, kWizard, {},
          [option, help](LayoutCheck& t) { return t.ClickUntil(kWizard, option, [&] { return t.Shown(kWizard, help); }); },
          nullptr};
}

const std::vector<Page> kPagesAfterThePhoneLeft = {
    {"connect", kHome, {{L"ie_homepage"}},
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"opt_homepage", [&] { return t.Shown(kHome, L"btn_opendebug"); });
     },
     nullptr},
    {"app_manager_no_phone", kAppManager, {},
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"opt_appmanagerui", [&] { return t.WindowShown(kAppManager); });
     },
     nullptr},
    kSoftwareStorePage,
    // The wizard's USB-debugging help, from the connection page's button.
    {"wizard_debug_help", kWizard, {},
     [](LayoutCheck& t) {
       return t.ClickUntil(kFrame, L"opt_homepage", [&] { return t.Shown(kHome, L"btn_opendebug"); }) &&
              t.ClickUntil(kHome, L"btn_opendebug", [&] { return t.Shown(kWizard, L"opt_2_3"); }) &&
              t.ClickUntil(kWizard, L"opt_2_3", [&] { return t.Shown(kWizard, L"hor_2_3"); });
     },
     nullptr},
    WizardVersion("wizard_android_4_0", L"opt_4_0", L"hor_4_0"),
    WizardVersion("wizard_android_4_2", L"opt_4_2", L"hor_4_2"),
    // Its connection errors; 返回 goes back to the connection page.
    {"wizard_errors", kWizard, {},
     [](LayoutCheck& t) { return t.ClickUntil(kWizard, L"opt_errconn", [&] { return t.Shown(kWizard, L"btn_errorok"); }); },
     [](LayoutCheck& t) {
       EXPECT_TRUE(t.ClickUntil(kWizard, L"btn_returnconn", [&] { return t.Shown(kHome, L"lab_title"); }));
     }},
};

// A phone that has not allowed USB debugging: its prompt over the frame. The phone then goes
// offline and the prompt's 重试 finds it so: the offline notice. Back online, it has no room for
// the agent: the frame's notice of that; tried again, it forbids apps of unknown sources: the
// notice of that, whose second line is the longest.
const std::vector<Page> kPromptsOfAPhoneNotReady = {
    {"unauthorized_prompt", kUnAuthorized, {},
     [](LayoutCheck& t) { return WaitFor([&] { return t.WindowShown(kUnAuthorized); }); },
     [](LayoutCheck& t) {
       t.session().phone().AddPhone(kSerial, "offline");
       t.CloseBy(kUnAuthorized, L"btn_retry");
     },
     true},
    {"offline_notice", kOfflineNotice, {},
     [](LayoutCheck& t) { return WaitFor([&] { return t.ShowsText(kOfflineNotice, L"text_1", L"掉线"); }); },
     [](LayoutCheck& t) {
       t.CloseBy(kOfflineNotice, L"btn_commit");
       t.session().phone().WritePhoneFile(kSerial, "install_failure", "INSTALL_FAILED_INSUFFICIENT_STORAGE");
       t.session().phone().AddPhone(kSerial, "device");
       CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRetryFirstDevice, nullptr);
     },
     true},
    {"no_room_notice", kFrameNotice, {},
     [](LayoutCheck& t) { return WaitFor([&] { return t.ShowsText(kFrameNotice, L"text_1", L"存储空间"); }); },
     [](LayoutCheck& t) {
       t.CloseBy(kFrameNotice, L"btn_commit");
       t.session().phone().WritePhoneFile(kSerial, "install_failure", "INSTALL_CANCELED_BY_USER");
       CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRetryFirstDevice, nullptr);
     },
     true},
    {"unknown_sources_notice", kFrameNotice, {},
     [](LayoutCheck& t) { return WaitFor([&] { return t.ShowsText(kFrameNotice, L"text_2", L"未知来源"); }); },
     [](LayoutCheck& t) { t.CloseBy(kFrameNotice, L"btn_commit"); }, true},
};

// The store pages with the store out of reach: each tab shows the page that says so, under
// its refresh bar. The e-book tab shows only once the store said so: it is not there.
const std::vector<Page> kStorePagesOutOfReach = {
    {"software_store_out_of_reach", kSoftwareStore, {{L"ie_mainapppage"}},
     [](LayoutCheck& t) { return t.StorePage(L"opt_mainapppage", kSoftwareStore, false); }},
    {"game_store_out_of_reach", kGameStore, {{L"ie_mainapppage"}},
     [](LayoutCheck& t) { return t.StorePage(L"opt_gamepage", kGameStore, false); }},
};

const std::vector<Page> kUpdatePages = {
    {"update", kUpdate, {},
     [](LayoutCheck& t) { return WaitFor([&] { return t.ShowsText(kUpdate, L"Label_loadstatus", L"%"); }); },
     [](LayoutCheck& t) {
       t.CloseBy(kUpdate, L"btn_cancel");
       t.session().store().Release("");
     }},
};

// The phone's pages and dialogs on the screen, in each of the screen's frame sizes.
TEST_P(LayoutCheck, EveryPageWithThePhoneIsSound) {
  ASSERT_TRUE(BeginWithPhone("device", EarlierRun::kPausedTask));
  ASSERT_TRUE(WaitConnected());
  WalkPages(kPhonePages);
}

// What a person meets after taking the phone away: the connection page, the wizard, the
// pages that need no phone.
TEST_P(LayoutCheck, EveryPageAfterThePhoneLeftIsSound) {
  ASSERT_TRUE(BeginWithPhone("device"));
  ASSERT_TRUE(WaitConnected());
  ASSERT_TRUE(WaitFor([&] { return WindowShown(kRecommendApps); }));
  CloseWindow(kRecommendApps);
  Unplug();
  WalkPages(kPagesAfterThePhoneLeft);
}

// The recommended apps, which the phone's connection would offer over the notices, were
// declined in an earlier run.
TEST_P(LayoutCheck, ThePromptsOfAPhoneNotReadyAreSound) {
  ASSERT_TRUE(BeginWithPhone("unauthorized", EarlierRun::kRecommendationsDeclined));
  WalkPages(kPromptsOfAPhoneNotReady);
}

// The store stops answering once the frame is up: each store tab then finds it out of reach.
TEST_P(LayoutCheck, TheStorePagesOutOfReachAreSound) {
  ASSERT_TRUE(Begin({}, GuiStart::kByServices));
  ASSERT_TRUE(session().StartServices()) << session().ServicesLog();
  ASSERT_TRUE(session().StartGui());
  ASSERT_TRUE(WaitFor([&] { return WindowShown(kFrame); })) << session().Logs();
  session().store().Stop();
  WalkPages(kStorePagesOutOfReach);
}

// The update comes before the frame: a newer program whose download is held.
TEST_P(LayoutCheck, TheUpdateDialogIsSound) {
  TempFolder catalogue;
  fs::create_directories(catalogue / "program");
  std::ofstream(catalogue / "program/QuilUpdate.sh") << "#!/bin/sh\nexit 0\n#" << std::string(65536, 'x') << "\n";
  std::ofstream(catalogue / "catalogue.json")
      << R"({"program": {"version": "9.0.1", "updateFlag": 1, "file": "program/QuilUpdate.sh"}})";
  storesim::StoreSimProcess::Options options;
  options.catalogue = catalogue.path();
  options.modes.push_back("/files/=hold");
  ASSERT_TRUE(Begin(options, GuiStart::kByTest));
  const std::string install = session().phone().folder() / "install";
  fs::create_directories(install);
  CUtilityFuncs::WriteProductRegString(L"Version", L"2.1.40");
  CUtilityFuncs::WriteProductRegString(L"InstallPath", plat::Utf8ToWide(install));
  ASSERT_TRUE(session().StartGui());
  CheckPages(kUpdatePages, GetParam().name, false);
}

// The dialog no person reaches here and no message of the frame opens: the about box (no menu of
// the frame opens it). Made in this process, on this screen and at its scale, as the frame would.
TEST_P(LayoutCheck, TheAboutBoxIsSound) {
  ASSERT_TRUE(screen_.Running());
  ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
  ASSERT_TRUE(ui::Display().IsDrawn());
  screen_.KeepUntilExit();
  auto* about = new CAboutDialog;
  const ui::HWND hwnd = about->Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(ui::testing::PumpUntil([&] { return ui::WaitForWindowDrawn(hwnd, 100); }));
  ui::RECT client;
  ASSERT_TRUE(ui::GetClientRect(hwnd, &client));
  const std::vector<ui::NativeWidgetPlace> natives = ui::ShownNativeWidgets(hwnd);
  std::string all;
  for (const std::string& fault :
       ui::testing::LayoutFaults(&about->PaintManager(), ui::SIZE{client.Width(), client.Height()}, &natives)) {
    all += "  " + fault + "\n";
  }
  EXPECT_TRUE(all.empty()) << all;
  plat::Image image;
  fs::create_directories(QUIL_SCREENS_DIR);
  if (CaptureScreen(&image)) {
    image.Save(plat::Utf8ToWide(std::string(QUIL_SCREENS_DIR) + "/about_" + GetParam().name + ".png"),
               plat::ImageFormat::Png);
  }
  plat::DestroyWindow(hwnd);
  ui::testing::PumpMessages();
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutCheck, testing::ValuesIn(kScreens),
                         [](const testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
