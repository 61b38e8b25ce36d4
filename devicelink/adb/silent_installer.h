// CSilentInstaller: turns an APK on the PC into an install request of the ADB manager's
// install queue (code 0x740E), without a dialog. The program that owns the ADB manager gives
// the installer the manager's queue (SetRequestSink); without one nothing is queued.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/base/singleton.h"

class CSilentInstaller : public CDHSingleton<CSilentInstaller> {
 public:
  // Receives a request: the code, the tagged message and its length.
  using RequestSink = void (*)(int code, const void* bytes, int length);
  static void SetRequestSink(RequestSink sink);

  // Reads the APK's metadata and queues its install; false (nothing queued) when the metadata
  // cannot be read or no queue is set.
  bool Install(std::wstring apk_path);

 private:
  friend class CDHSingleton<CSilentInstaller>;
  CSilentInstaller() = default;
  virtual ~CSilentInstaller() = default;

  std::int32_t reserved_ = 0;
};
