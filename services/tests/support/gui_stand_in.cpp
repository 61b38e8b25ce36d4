/*
 * Runs a hidden window on its own thread and records each WM_COPYDATA and bare UI code that
 * reaches it, so a test can wait for and inspect what a sender delivered. The constructor blocks
 * until the window exists; from then on WndProc appends to codes_ and messages_ on the window's
 * thread while the test's thread queries them. The two threads share that state under lock_, and
 * changed_ wakes waiters after each arrival, on a release and when the window is ready. ReadSlotAt
 * and HoldAt must be set before the message they concern arrives.
 */
#include "services/tests/support/gui_stand_in.h"

#include <chrono>
#include <vector>

#include "foundation/ipc/shared_device_state.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/usb/usb_manager.h"

namespace {

GuiStandIn* g_stand_in = nullptr;

// The bare codes the services program sends the GUI: plain messages without a payload.
constexpr plat::UINT kFirstBareUiCode = 0x2000;
constexpr plat::UINT kLastBareUiCode = 0x2FFF;

// The slot's text; "?" when its mutex stayed busy.
std::string ReadSlot() {
  std::vector<wchar_t> json(CSharedDeviceState::kSlotUnits, L'\0');
  // 100 attempts with 5 ms between them give a busy slot about half a second.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (GetSharedDeviceState().ReadDeviceJson(json.data(), CSharedDeviceState::kSlotUnits)) {
      return plat::WideToUtf8(json.data());
    }
    plat::Sleep(5);
  }
  return "?";
}

}  // namespace

GuiStandIn::GuiStandIn(int delay_ms) : delay_ms_(delay_ms) {
  g_stand_in = this;
  mutex_ = plat::CreateMutex(nullptr, plat::FALSE, kGuiMutexName);
  thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(lock_);
  // Once this wait ends, thread_id_ is set and the window can be found, so a test may send at once
  // and the destructor has a valid thread to post to.
  changed_.wait(lock, [this] { return window_ready_; });
}

GuiStandIn::~GuiStandIn() {
  // A thread held in WndProc would never fetch WM_QUIT and the join would hang, so the hold is
  // lifted first.
  Release();
  plat::PostThreadMessage(thread_id_, plat::WM_QUIT, 0, 0);
  thread_.join();
  plat::CloseHandle(mutex_);
  g_stand_in = nullptr;
}

void GuiStandIn::Run() {
  thread_id_ = plat::GetCurrentThreadId();
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = &GuiStandIn::WndProc;
  window_class.lpszClassName = kUiWndClass;
  plat::RegisterClass(&window_class);
  plat::HWND hwnd = plat::CreateWindowEx(0, kUiWndClass, kUiWndTitle, 0, 0, 0, 0, 0, nullptr,
                                         nullptr, nullptr, nullptr);
  // The filter is opened before window_ready_ is set, so the constructor returns with the whole
  // range already allowed.
  for (plat::UINT code = kFirstBareUiCode; code <= kLastBareUiCode; ++code) {
    plat::ChangeWindowMessageFilterEx(hwnd, code, plat::MSGFLT_ALLOW);
  }
  {
    std::lock_guard lock(lock_);
    window_ready_ = true;
  }
  changed_.notify_all();
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
  plat::DestroyWindow(hwnd);
  plat::UnregisterClass(kUiWndClass, nullptr);
}


plat::LRESULT GuiStandIn::WndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                                  plat::LPARAM lparam) {
  if (message == plat::WM_COPYDATA && lparam != 0) {
    const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
    std::optional<std::uint32_t> slot_code;
    {
      std::lock_guard lock(g_stand_in->lock_);
      slot_code = g_stand_in->slot_code_;
    }
    // The slot is read without lock_, since ReadSlot may sleep between attempts. An unset
    // slot_code equals no code, so the slot text then stays empty.
    const std::string slot = slot_code == data->dwData ? ReadSlot() : std::string();
    {
      std::lock_guard lock(g_stand_in->lock_);
      g_stand_in->codes_.push_back(static_cast<std::uint32_t>(data->dwData));
      g_stand_in->messages_.push_back(
          {static_cast<std::uint32_t>(data->dwData),
           data->cbData > 0 ? std::string(static_cast<const char*>(data->lpData), data->cbData) : std::string(), slot,
           std::chrono::steady_clock::now()});
    }
    g_stand_in->changed_.notify_all();
    // The sleep runs without lock_, so the test can already see the recorded message while its
    // sender is still waiting. Bare codes skip this delay.
    if (g_stand_in->delay_ms_ > 0) plat::Sleep(static_cast<plat::DWORD>(g_stand_in->delay_ms_));
    std::unique_lock lock(g_stand_in->lock_);
    if (g_stand_in->hold_code_ == data->dwData) {
      // The wait gives up lock_ while it blocks, so queries and Release still work during a hold.
      g_stand_in->changed_.wait(lock, [] { return g_stand_in->released_; });
    }
    return 1;
  }
  // Bare UI codes (the device flow's progress) are plain messages without a payload.
  if (message >= kFirstBareUiCode && message <= kLastBareUiCode) {
    {
      std::lock_guard lock(g_stand_in->lock_);
      g_stand_in->codes_.push_back(message);
      g_stand_in->messages_.push_back({message, std::string(), std::string(), std::chrono::steady_clock::now()});
    }
    g_stand_in->changed_.notify_all();
    std::unique_lock lock(g_stand_in->lock_);
    if (g_stand_in->hold_code_ == message) {
      g_stand_in->changed_.wait(lock, [] { return g_stand_in->released_; });
    }
    return 1;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

bool GuiStandIn::WaitForCodes(size_t count, int timeout_ms) {
  std::unique_lock lock(lock_);
  // Counts arrivals of all codes together, repeats included: 0x2001 received twice satisfies a
  // count of 2.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return codes_.size() >= count; });
}

std::vector<std::uint32_t> GuiStandIn::Codes() {
  std::lock_guard lock(lock_);
  return codes_;
}

std::vector<GuiStandIn::Message> GuiStandIn::Messages() {
  std::lock_guard lock(lock_);
  return messages_;
}

bool GuiStandIn::WaitFor(const std::function<bool(const std::vector<Message>&)>& done, int timeout_ms) {
  std::unique_lock lock(lock_);
  // The predicate runs with lock_ held, so done must not call methods such as Messages or CountOf,
  // which would lock the same non-recursive mutex again.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done(messages_); });
}

bool GuiStandIn::WaitForCode(std::uint32_t code, int timeout_ms, Message* message) {
  return WaitFor(
      [&](const std::vector<Message>& messages) {
        for (const Message& m : messages) {
          if (m.code != code) continue;
          // Copied while lock_ is held; on a timeout the caller's message is left as it was.
          if (message != nullptr) *message = m;
          return true;
        }
        return false;
      },
      timeout_ms);
}

namespace {

// Takes the list as a parameter so that WaitForCount can use it inside WaitFor's predicate, where
// lock_ is already held.
size_t CountIn(const std::vector<GuiStandIn::Message>& messages, std::uint32_t code) {
  size_t count = 0;
  for (const GuiStandIn::Message& message : messages) count += message.code == code ? 1 : 0;
  return count;
}

}  // namespace

size_t GuiStandIn::CountOf(std::uint32_t code) { return CountIn(Messages(), code); }

bool GuiStandIn::WaitForCount(std::uint32_t code, size_t count, int timeout_ms) {
  return WaitFor([&](const std::vector<Message>& messages) { return CountIn(messages, code) >= count; },
                 timeout_ms);
}

std::vector<std::uint32_t> GuiStandIn::CodesWithField(std::uint32_t tag, const std::string& text) {
  std::vector<std::uint32_t> codes;
  for (const Message& message : Messages()) {
    if (TaggedField(message.payload, tag) == text) codes.push_back(message.code);
  }
  return codes;
}

void GuiStandIn::ReadSlotAt(std::uint32_t code) {
  std::lock_guard lock(lock_);
  slot_code_ = code;
}

void GuiStandIn::HoldAt(std::uint32_t code) {
  std::lock_guard lock(lock_);
  hold_code_ = code;
  // Arms the hold again after an earlier Release. Release leaves hold_code_ set, but released_
  // then lets later messages of that code straight through.
  released_ = false;
}

void GuiStandIn::Release() {
  {
    std::lock_guard lock(lock_);
    released_ = true;
  }
  changed_.notify_all();
}

std::string TaggedField(const std::string& message, std::uint32_t tag) {
  CTaggedMsgParser parser(message.data(), static_cast<std::uint32_t>(message.size()));
  parser.Parse();
  // The tag is cut to 16 bits, so 0x10005 would look up tag 5.
  return CTaggedMsgParser::GetFieldString(&parser, static_cast<std::uint16_t>(tag));
}
