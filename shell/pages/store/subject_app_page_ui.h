// The e-book page ("/go/act/other/ebooks.php" on the marketplace site); "btn_refresh"
// reloads it. 3 s after creation it fetches the store's e-book setting on a worker thread and
// hands the result to the frame's e-book tab, and stores it as "EBookVisible".
#pragma once

#include <functional>
#include <thread>

#include "shell/pages/store/game_app_page_ui.h"

constexpr plat::UINT_PTR kEBookTimerId = 201466;
constexpr plat::UINT kEBookDelayMs = 3000;

class CSubjectAppPageUI : public CGameAppPageUI {
 public:
  // show_book_tab: shows or hides the frame's e-book tab; called from the worker thread.
  explicit CSubjectAppPageUI(std::function<void(bool)> show_book_tab);
  ~CSubjectAppPageUI() override;

  // The fetch as the timer runs it: on a worker thread; a fetch still running is waited for.
  void FetchEBookSettings();
  // Waits for the worker (the page's end does too).
  void StopFetch();

 protected:
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  void OnPageCreated() override;

 private:
  static void RunFetch(const std::function<void(bool)>& show_book_tab);
  std::function<void(bool)> show_book_tab_;
  std::thread fetch_;
};
