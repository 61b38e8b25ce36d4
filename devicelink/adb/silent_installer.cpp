/*
 * Turns an APK's own metadata into a tagged install message and passes it to one process-wide
 * function pointer, which has to be set before Install can queue anything.
 */
#include "devicelink/adb/silent_installer.h"

#include <atomic>

#include "devicelink/adb/apk_info.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

std::atomic<CSilentInstaller::RequestSink> g_sink{nullptr};

}  // namespace

void CSilentInstaller::SetRequestSink(RequestSink sink) { g_sink.store(sink); }

bool CSilentInstaller::Install(std::wstring apk_path) {
  ApkInfo info;
  if (!GetApkInfo(apk_path, &info)) return false;
  // Loaded once into a local, so the null check and the call below use the same pointer even if
  // SetRequestSink runs in between.
  const RequestSink sink = g_sink.load();
  if (sink == nullptr) return false;
  CTaggedMsgBuilder message;
  message.Begin(kCmdInstall);
  message.AddText(kTagInstallFlag, "0");
  message.AddText(kTagApkPath, plat::WideToUtf8(apk_path));
  message.AddText(kTagPackageName, plat::WideToUtf8(info.package_name));
  message.AddText(kTagStoreVersionCode, std::to_string(info.version_code));
  message.AddText(kTagAppName, plat::WideToUtf8(info.label));
  sink(static_cast<int>(kMsgInstallStoreApp), message.Data(), static_cast<int>(message.Size()));
  return true;
}
