// A test program run as a peer: started through the layer with its output on a pipe, read a
// line at a time, and killed when the test is done with it.
#pragma once

#include <string>

#include "platform/base/win_types.h"

class PeerProcess {
 public:
  // command_line: the program (a file in the test bin folder) and its arguments.
  explicit PeerProcess(const std::wstring& command_line);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return process_ != nullptr; }

  // The next line without its line feed; "<timeout>" or "<end>" when none comes.
  std::string ReadLine(plat::DWORD timeout_ms = 10000);

  // Kills the peer and waits until it has ended.
  void Kill();

  // Waits for the peer to end by itself; its exit code, or STILL_ACTIVE.
  plat::DWORD Wait(plat::DWORD timeout_ms = 10000);

 private:
  plat::HANDLE process_ = nullptr;
  plat::HANDLE output_ = nullptr;
  std::string buffered_;
};
