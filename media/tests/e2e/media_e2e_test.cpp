// The music tab and the media counts end to end on a desktop (see media_desktop.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/tests/e2e/media_desktop.h"
#include "platform/base/code_page.h"
#include "platform/tests/support/media_fixtures.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/window/window.h"
#include "ui/testing/scripted_prompt.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSongTitle[] = "春天里";
constexpr char kSongArtist[] = "The \"Quoted\" Band";

class MediaEndToEnd : public MediaDesktop {
 protected:
  // 3 camera photos, 2 other pictures, 2 songs and 10 videos.
  void Library() {
    for (int i = 1; i <= 3; ++i) {
      PhoneMedia("/sdcard/DCIM/Camera/IMG_" + std::to_string(i) + ".jpg",
                 MakeJpeg({64, 48, "2024:05:0" + std::to_string(i) + " 10:00:00", 0, static_cast<unsigned>(i)}));
    }
    PhoneMedia("/sdcard/Pictures/a.png", MakePng(300, 1));
    PhoneMedia("/sdcard/Pictures/b.png", MakePng(400, 2));
    PhoneMedia("/sdcard/Music/spring.mp3", MakeMp3({kSongTitle, kSongArtist, "专辑", 205000}), 10);
    PhoneMedia("/sdcard/Music/other.mp3", MakeMp3({"Other", "Someone", "Album", 61000}), 100);
    for (int i = 0; i < 10; ++i) PhoneMedia("/sdcard/Movies/v" + std::to_string(i) + ".mp4", MakeMp4(1000 + i));
  }
  std::string GuiLog() { return session_.GuiLog(); }
  std::string ServicesLog() { return session_.ServicesLog(); }
  std::string prompts() { return session_.PromptFolder(); }
  std::string folder() { return phone().folder().path(); }
};

TEST_F(MediaEndToEnd, CountsMusicRowsExportImportDeleteAndReplug) {
  Phone();
  Library();
  StartAndPlug();
  ASSERT_TRUE(CountsRead(L"相机照片  3", L"手机图片  2", L"音乐  2", L"视频  10")) << ServicesLog();

  // The music tab: the newest song first, with its tags.
  ASSERT_TRUE(OpenMediaTab(L"opt_audio", L"chkb_allitem")) << Screenshot("music_tab") << GuiLog();
  ASSERT_TRUE(WaitFor([&] { return PageText(L"lbl_name") == plat::Utf8ToWide(kSongTitle); })) << GuiLog();
  EXPECT_EQ(PageText(L"lbl_artist"), plat::Utf8ToWide(kSongArtist));
  EXPECT_EQ(PageText(L"lbl_duration"), L"00:03:25");

  // Export of both songs into a folder the person chooses.
  const std::string out = folder() + "/export";
  fs::create_directories(out);
  Click(kPage, L"chkb_allitem");
  Click(kPage, L"btn_export_audio");
  const auto folder_question = ui::testing::AnswerNextPrompt(prompts(), {out}, std::chrono::milliseconds(kGuiWaitMs));
  EXPECT_EQ(folder_question.at("kind"), "folder");
  ASSERT_TRUE(WaitFor([&] {
    return DialogControl(kTransferDialog, L"lbl_dotip").text == L"导出结束：成功导出2首音乐";
  })) << GuiLog();
  EXPECT_EQ(ReadFileText(out + "/spring.mp3"), ReadFileText(PhoneHost("/sdcard/Music/spring.mp3")));
  EXPECT_EQ(ReadFileText(out + "/other.mp3"), ReadFileText(PhoneHost("/sdcard/Music/other.mp3")));
  Click(kTransferDialog, L"btn_ok");
  ASSERT_TRUE(WaitFor([] { return plat::FindWindow(kFileMgrDialogClass, kFileMgrDialogTitle) == nullptr; }));

  // Import of two songs from the PC: the list is asked for again and shows four.
  const std::string pc = folder() + "/pc";
  fs::create_directories(pc);
  std::ofstream(pc + "/new1.mp3", std::ios::binary) << MakeMp3({"New One", "PC", "Imported", 3000});
  std::ofstream(pc + "/new2.mp3", std::ios::binary) << MakeMp3({"New Two", "PC", "Imported", 4000});
  Click(kPage, L"btn_add_audio");
  const auto files_question =
      ui::testing::AnswerNextPrompt(prompts(), {pc + "/new1.mp3", pc + "/new2.mp3"}, std::chrono::milliseconds(kGuiWaitMs));
  EXPECT_EQ(files_question.at("kind"), "open");
  ASSERT_TRUE(WaitFor([&] {
    return DialogControl(kTransferDialog, L"lbl_dotip").text == L"导入结束：成功导入2首音乐";
  })) << GuiLog();
  Click(kTransferDialog, L"btn_ok");
  ASSERT_TRUE(WaitFor([&] { return PageText(L"opt_audio") == L"音乐  4"; })) << GuiLog();

  // A delete the phone refuses: the song stays and the dialog names it.
  phone().WritePhoneFile(kSerial, "delete_refused", "spring.mp3\nother.mp3\nnew1.mp3\nnew2.mp3\n");
  ASSERT_TRUE(WaitFor([&] { return PageControl(L"chkb_item").visible; }));
  Click(kPage, L"chkb_item");
  Click(kPage, L"btn_del_audio");
  Click(kDeleteDialog, L"btn_confirm");
  ASSERT_TRUE(WaitFor([&] {
    return DialogControl(kDeleteDialog, L"label_refused").text.find(L".mp3") !=
           std::wstring::npos;
  })) << GuiLog();
  Click(kDeleteDialog, L"btn_done");
  ASSERT_TRUE(WaitFor([] { return plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle) == nullptr; }));
  EXPECT_EQ(PageText(L"opt_audio"), L"音乐  4");
  EXPECT_TRUE(fs::exists(PhoneHost("/sdcard/Music/spring.mp3")));

  // Unplugged and plugged in again within a second: the second connection's counts stand.
  Unplug();
  ASSERT_TRUE(WaitFor([&] { return PageText(L"opt_audio") == L"音乐"; })) << GuiLog();
  Plug();
  ASSERT_TRUE(CountsRead(L"相机照片  3", L"手机图片  2", L"音乐  4", L"视频  10")) << GuiLog();
}

TEST_F(MediaEndToEnd, ADisconnectDuringAnExportSaysItFailedAndLeavesNoFile) {
  Phone();
  PhoneMedia("/sdcard/Music/spring.mp3", MakeMp3({kSongTitle, kSongArtist, "专辑", 205000}), 10);
  PhoneMedia("/sdcard/Music/other.mp3", MakeMp3({"Other", "Someone", "Album", 61000}), 100);
  // Every piece of a pulled file comes slowly: the phone goes while the export runs.
  phone().WritePhoneFile(kSerial, "agent_pull_piece", "4096");
  phone().WritePhoneFile(kSerial, "media_fault", "pullfile slow 1000\n");
  StartAndPlug();
  ASSERT_TRUE(CountsRead(L"相机照片  0", L"手机图片  0", L"音乐  2", L"视频  0")) << ServicesLog();
  ASSERT_TRUE(OpenMediaTab(L"opt_audio", L"chkb_allitem")) << Screenshot("music_tab") << GuiLog();
  Click(kPage, L"chkb_allitem");
  const std::string out = folder() + "/export";
  fs::create_directories(out);
  Click(kPage, L"btn_export_audio");
  ui::testing::AnswerNextPrompt(prompts(), {out}, std::chrono::milliseconds(kGuiWaitMs));
  ASSERT_TRUE(WaitFor([&] {
    return DialogControl(kTransferDialog, L"lbl_dotip").text == L"音乐导出中";
  })) << GuiLog();
  // The first file is being written when the phone goes.
  ASSERT_TRUE(WaitFor([&] { return !fs::is_empty(out); })) << GuiLog();
  Unplug();
  ASSERT_TRUE(WaitFor([&] {
    return DialogControl(kTransferDialog, L"lbl_dotip").text == L"导出失败";
  })) << GuiLog();
  // The services stop at the next piece: nothing of the export is left in the folder.
  EXPECT_TRUE(WaitFor([&] { return fs::is_empty(out); }));
  // Closed as the desktop closes a window.
  Screenshot("export_failed");
  session_.desktop().Close(session_.DesktopWindow(kTransferDialog));
  EXPECT_TRUE(WaitFor([] { return plat::FindWindow(kFileMgrDialogClass, kFileMgrDialogTitle) == nullptr; }));
}

TEST_F(MediaEndToEnd, AnImportClosedByTheDesktopIsCancelledBeforeTheDialogGoes) {
  Phone();
  PhoneMedia("/sdcard/Music/spring.mp3", MakeMp3({kSongTitle, kSongArtist, "专辑", 205000}), 10);
  // Every pushed piece is answered slowly: the import runs while the person closes it.
  phone().WritePhoneFile(kSerial, "media_fault", "pushfile slow 3000\n");
  StartAndPlug();
  ASSERT_TRUE(CountsRead(L"相机照片  0", L"手机图片  0", L"音乐  1", L"视频  0")) << ServicesLog();
  ASSERT_TRUE(OpenMediaTab(L"opt_audio", L"chkb_allitem")) << Screenshot("music_tab") << GuiLog();
  const std::string pc = folder() + "/pc";
  fs::create_directories(pc);
  std::vector<std::string> songs;
  for (int i = 1; i <= 4; ++i) {
    songs.push_back(pc + "/new" + std::to_string(i) + ".mp3");
    std::ofstream(songs.back(), std::ios::binary) << MakeMp3({"New", "PC", "Imported", 3000 + i});
  }
  Click(kPage, L"btn_add_audio");
  ui::testing::AnswerNextPrompt(prompts(), songs, std::chrono::milliseconds(kGuiWaitMs));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(PhoneHost("/sdcard/Download/new1.mp3")); })) << GuiLog();
  // Closed as the desktop closes a window (Alt+F4, the title bar's close).
  session_.desktop().Close(session_.DesktopWindow(kTransferDialog));
  ASSERT_TRUE(WaitFor([] { return plat::FindWindow(kFileMgrDialogClass, kFileMgrDialogTitle) == nullptr; }));
  // The dialog went only once the services had stopped the import: nothing arrives after it.
  EXPECT_NE(ServicesLog().find("SendFilePC2Proxy stop!"), std::string::npos) << ServicesLog();
  EXPECT_FALSE(fs::exists(PhoneHost("/sdcard/Download/new4.mp3")));
}

TEST_F(MediaEndToEnd, SixHundredPhotosAreAllCounted) {
  Phone();
  for (int i = 0; i < 600; ++i) {
    PhoneMedia("/sdcard/DCIM/Camera/P" + std::to_string(i) + ".jpg", MakeJpeg({16, 16, "", 0, static_cast<unsigned>(i)}));
  }
  StartAndPlug();
  ASSERT_TRUE(CountsRead(L"相机照片  600", L"手机图片  0", L"音乐  0", L"视频  0")) << GuiLog();
}

}  // namespace
