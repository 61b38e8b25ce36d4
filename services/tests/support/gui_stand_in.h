// Stands in for the GUI in tests of the services program: holds the GUI's single-instance
// mutex and owns the IPC window on a thread of its own, recording the codes that arrive. A slow
// stand-in takes delay_ms to handle each code after recording it (a GUI that is busy).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/win_types.h"

// The bytes of a tag in a tagged message; empty when it is absent.
std::string TaggedField(const std::string& message, std::uint32_t tag);

class GuiStandIn {
 public:
  explicit GuiStandIn(int delay_ms = 0);
  ~GuiStandIn();
  GuiStandIn(const GuiStandIn&) = delete;
  GuiStandIn& operator=(const GuiStandIn&) = delete;

  // Waits up to timeout_ms for the count-th code to arrive (counting from 1); true when it
  // did.
  bool WaitForCodes(size_t count, int timeout_ms);
  std::vector<std::uint32_t> Codes();

  // One WM_COPYDATA as it arrived.
  struct Message {
    std::uint32_t code = 0;
    std::string payload;
    // The shared device slot (UTF-8) as the message found it, for codes given to ReadSlotAt.
    std::string slot;
    // When it arrived.
    std::chrono::steady_clock::time_point at;
  };
  // Messages of this code read the shared device slot as they arrive, while their sender still
  // waits for them (what the GUI reads when it hears the code).
  void ReadSlotAt(std::uint32_t code);
  std::vector<Message> Messages();
  // Waits up to timeout_ms until done holds for the messages so far; true when it did.
  bool WaitFor(const std::function<bool(const std::vector<Message>&)>& done, int timeout_ms);
  // Waits for the first message with this code.
  bool WaitForCode(std::uint32_t code, int timeout_ms, Message* message = nullptr);
  // How many messages with this code arrived so far.
  size_t CountOf(std::uint32_t code);
  // Waits up to timeout_ms until count messages with this code have arrived.
  bool WaitForCount(std::uint32_t code, size_t count, int timeout_ms);
  // The codes, in order, of the messages whose tag holds this text.
  std::vector<std::uint32_t> CodesWithField(std::uint32_t tag, const std::string& text);

  // A GUI that stops answering: the window's thread stays in the messages of this code (after
  // recording them; sent or posted) until Release, so other senders wait or time out meanwhile.
  void HoldAt(std::uint32_t code);
  void Release();

 private:
  static plat::LRESULT WndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                               plat::LPARAM lparam);
  void Run();

  int delay_ms_;
  plat::HANDLE mutex_ = nullptr;
  std::thread thread_;
  plat::DWORD thread_id_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  bool window_ready_ = false;
  std::vector<std::uint32_t> codes_;
  std::vector<Message> messages_;
  std::optional<std::uint32_t> hold_code_;
  std::optional<std::uint32_t> slot_code_;
  bool released_ = false;
};
