// The music tab: rows from the list answers, answers that replace the rows, the empty panel,
// the check boxes and the buttons they enable, and what a delete leaves.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <mutex>

#include "foundation/ipc/message_codes.h"
#include "media/pages/music_page.h"
#include "media/tests/support/media_fixture.h"
#include "services/adb/adb_reply_fields.h"
#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/shell_defs.h"
#include "ui/core/button.h"
#include "ui/core/paint_manager.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/layouts.h"
#include "ui/layouts/list.h"

namespace {

// The fields are id, phone path, date, title, artist, album, duration in milliseconds and size in
// bytes. The quoted band name and the Chinese tags check that both survive the JSON. Tests pick
// songs by index, so their order here matters.
const std::vector<FakeMedia> kSongs = {
    {11, "/sdcard/Music/spring.mp3", 3000, "春天里", "The \"Quoted\" Band", "专辑一", 205000, 4404019},
    {12, "/sdcard/Music/b.mp3", 2000, "Second", "Artist B", "Album B", 61000, 1024},
    {13, "/sdcard/Music/c.mp3", 1000, "Third", "Artist C", "Album C", 1000, 10},
};

// Each test starts connected, with the music tab open and no list answered yet. A test then posts
// a list with Answer and waits with Shown before it looks at rows.
class MusicPageTest : public MediaPageTest {
 protected:
  void SetUp() override {
    MediaPageTest::SetUp();
    // Answers have to carry the stamp of the current connection, or the manager drops them, so it
    // is kept for Answer. A test that connects again must store the new stamp.
    stamp_ = Connect();
    ASSERT_TRUE(Activate(L"opt_audio"));
  }
  CAudioUI* Music() { return static_cast<CAudioUI*>(media_->Page(kMediaMusic)); }
  ui::CListUI* List() { return static_cast<ui::CListUI*>(Find(L"list_audio")); }
  // The row of a phone path (found by its check box's user data), or null.
  ui::CContainerUI* Row(const std::string& path) {
    // Widens byte by byte, which is right only for ASCII paths. A song with other characters in
    // its path would never be found.
    const std::wstring wide(path.begin(), path.end());
    for (int i = 0; i < List()->GetCount(); ++i) {
      auto* row = static_cast<ui::CContainerUI*>(List()->GetItemAt(i)->GetInterface(L"Container"));
      // An item without a chkb_item box, or one that is no container, is passed over rather than
      // matched.
      ui::CControlUI* box = row ? row->FindSubControl(L"chkb_item") : nullptr;
      if (box && box->GetUserData() == wide) return row;
    }
    return nullptr;
  }
  ui::CCheckBoxUI* Box(const std::string& path) {
    // Looked up afresh on each call, so a test need not hold a box across an answer that replaces
    // the rows. The result is null when the path has no row.
    ui::CContainerUI* row = Row(path);
    return row ? static_cast<ui::CCheckBoxUI*>(row->FindSubControl(L"chkb_item")) : nullptr;
  }
  void Answer(const std::vector<FakeMedia>& songs) {
    Post(kMsgMediaList, ListAnswer(kMediaMusic, stamp_, kResultOk, MediaListJson(songs)));
  }
  bool Shown(const std::vector<FakeMedia>& songs) {
    return WaitFor([&] {
      // Compares only the number of rows, not which songs they are. Two lists of equal length in a
      // row could pass on the old rows, so the tests here change the count with each answer.
      return Music()->RowCount() == static_cast<int>(songs.size()) && Find(L"btn_refre_audio")->IsEnabled();
    });
  }

  // The colour the page draws just inside the control's corner, painted as a 980 x 540 page.
  std::uint32_t DrawnColour(const wchar_t* name) {
    ui::CControlUI* control = Find(name);
    // The window gets the size of the surface, so the control's position can be used directly as
    // pixel coordinates.
    ui::MoveWindow(page_->GetHWND(), 0, 0, 980, 540, plat::TRUE);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 980, 540);
    cairo_t* cr = cairo_create(surface);
    ui::RECT box{};
    {
      // One lock covers both painting and reading the position, so the box belongs to the layout
      // that was drawn.
      std::lock_guard lock(page_->PaintManager().TreeMutex());
      page_->PaintManager().Paint(cr, ui::RECT{0, 0, 980, 540});
      box = control->GetPos();
    }
    // Cairo may still hold back drawing, so the surface is flushed before its memory is read
    // directly.
    cairo_surface_flush(surface);
    // The stride is the length of a row in bytes and may exceed width times four. A box at left
    // 100, top 50 is sampled at pixel (103, 53).
    const unsigned char* row = cairo_image_surface_get_data(surface) + (box.top + 3) * cairo_image_surface_get_stride(surface);
    // The pixel is copied out before the surface that owns the memory is destroyed. ARGB32 puts
    // alpha in the top byte, so opaque colours start with 0xFF.
    const std::uint32_t colour = reinterpret_cast<const std::uint32_t*>(row)[box.left + 3];
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return colour;
  }

  std::string stamp_;
};

TEST_F(MusicPageTest, RowsShowTheTagsOfEachSong) {
  Answer(kSongs);
  ASSERT_TRUE(Shown(kSongs));
  EXPECT_EQ(Text(L"opt_audio"), L"音乐  3");
  ui::CContainerUI* row = Row("/sdcard/Music/spring.mp3");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->FindSubControl(L"lbl_name")->GetText(), L"春天里");
  EXPECT_EQ(row->FindSubControl(L"lbl_artist")->GetText(), L"The \"Quoted\" Band");
  EXPECT_EQ(row->FindSubControl(L"lbl_album")->GetText(), L"专辑一");
  // 205000 ms is 205 seconds, or 3 minutes and 25 seconds.
  EXPECT_EQ(row->FindSubControl(L"lbl_duration")->GetText(), L"00:03:25");
  // 4404019 bytes divided by 1048576 gives about 4.2.
  EXPECT_EQ(row->FindSubControl(L"lbl_size")->GetText(), L"4.2MB");
  EXPECT_FALSE(Find(L"gif_refreshing_audio")->IsOwnVisible());
  // The list's top item is there once.
  EXPECT_EQ(List()->GetCount(), 4);
}

TEST_F(MusicPageTest, ANewAnswerReplacesTheRows) {
  Answer(kSongs);
  ASSERT_TRUE(Shown(kSongs));
  ASSERT_TRUE(Activate(L"btn_refre_audio"));
  // Connecting sent one list request for each of the four media types, so the refresh is the
  // fifth.
  ASSERT_TRUE(WaitSent(kMsgMediaList, 5));
  Answer({kSongs[1]});
  ASSERT_TRUE(Shown({kSongs[1]}));
  EXPECT_EQ(Text(L"opt_audio"), L"音乐  1");
  // An answer without a refresh (the reload after an import) replaces them too.
  Answer(kSongs);
  ASSERT_TRUE(Shown(kSongs));
}

TEST_F(MusicPageTest, APhoneWithoutMusicShowsTheEmptyPanel) {
  Post(kMsgMediaList, ListAnswer(kMediaMusic, stamp_, kResultOk, R"({"result":0,"total":0,"data":[]})"));
  ASSERT_TRUE(WaitFor([&] { return Find(L"vlayout_nullaudio")->IsOwnVisible(); }));
  EXPECT_TRUE(Find(L"btn_refre_audio")->IsEnabled());
  // An empty list still has a count, unlike the bare label of a tab without a phone.
  EXPECT_EQ(Text(L"opt_audio"), L"音乐  0");
}

TEST_F(MusicPageTest, CheckBoxesDriveTheSelectionAndTheButtons) {
  Answer(kSongs);
  ASSERT_TRUE(Shown(kSongs));
  EXPECT_FALSE(Find(L"btn_del_audio")->IsEnabled());
  EXPECT_FALSE(Find(L"btn_export_audio")->IsEnabled());
  // Export looks as off as it is until a song is checked: grey, then the blue of a button on.
  constexpr std::uint32_t kOffGrey = 0xFFDDDDDD;
  constexpr std::uint32_t kOnBlue = 0xFF2D8CF0;
  EXPECT_EQ(DrawnColour(L"btn_export_audio"), kOffGrey);
  ASSERT_TRUE(Box(kSongs[1].path)->Activate());
  EXPECT_TRUE(Find(L"btn_del_audio")->IsEnabled());
  EXPECT_TRUE(Find(L"btn_export_audio")->IsEnabled());
  EXPECT_EQ(DrawnColour(L"btn_export_audio"), kOnBlue);
  // This song is already checked, so selecting it again must not add its path a second time.
  Music()->SetSelected(L"/sdcard/Music/b.mp3", true);
  EXPECT_EQ(Music()->Selection().size(), 1u);
  // Activating a box toggles it, so the second time clears the only selection and turns the
  // buttons off again.
  ASSERT_TRUE(Box(kSongs[1].path)->Activate());
  EXPECT_FALSE(Music()->HasSelection());
  EXPECT_FALSE(Find(L"btn_del_audio")->IsEnabled());

  ASSERT_TRUE(Activate(L"chkb_allitem"));
  EXPECT_EQ(Music()->Selection().size(), 3u);
  EXPECT_TRUE(Box(kSongs[2].path)->GetCheck());
  ASSERT_TRUE(Activate(L"chkb_allitem"));
  EXPECT_FALSE(Music()->HasSelection());
  EXPECT_FALSE(Find(L"btn_export_audio")->IsEnabled());
}

TEST_F(MusicPageTest, ADeleteDropsOnlyTheDeletedRowsAndKeepsTheOthersChecked) {
  Answer(kSongs);
  ASSERT_TRUE(Shown(kSongs));
  ASSERT_TRUE(Activate(L"chkb_allitem"));
  // The phone deleted two; a path differing in letter case matches nothing.
  Music()->OnDeleteDone({L"/sdcard/Music/spring.mp3", L"/sdcard/Music/b.mp3", L"/SDCARD/Music/c.mp3"});
  // Two of the three paths match, leaving 3 - 2 = 1 row. Shown checks only that number; the lines
  // below check that it is the right song.
  ASSERT_TRUE(Shown({kSongs[2]}));
  EXPECT_EQ(Text(L"opt_audio"), L"音乐  1");
  ASSERT_NE(Box(kSongs[2].path), nullptr);
  EXPECT_TRUE(Box(kSongs[2].path)->GetCheck());
  EXPECT_EQ(Music()->Selection(), std::list<std::wstring>{L"/sdcard/Music/c.mp3"});
  EXPECT_TRUE(Find(L"btn_del_audio")->IsEnabled());
  // The box for all is off after the delete, although the one remaining row is still checked.
  EXPECT_FALSE(static_cast<ui::CCheckBoxUI*>(Find(L"chkb_allitem"))->GetCheck());
}

TEST_F(MusicPageTest, ThePhoneGoingAwayEmptiesTheTab) {
  Answer(kSongs);
  ASSERT_TRUE(Shown(kSongs));
  ASSERT_TRUE(Activate(L"chkb_allitem"));
  ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), kMsgPagesNoDevice, 0, 0));
  // The message is posted, not sent, so the test waits until the rows are gone and the list is
  // hidden before checking the selection, the store and the label.
  ASSERT_TRUE(WaitFor([&] { return Music()->RowCount() == 0 && !Find(L"list_audio")->IsOwnVisible(); }));
  EXPECT_FALSE(Music()->HasSelection());
  EXPECT_EQ(media_->Store(kMediaMusic).Size(), 0u);
  EXPECT_EQ(Text(L"opt_audio"), L"音乐");
}

}  // namespace
