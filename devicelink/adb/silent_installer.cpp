#include "devicelink/adb/silent_installer.h"

#include <atomic>

#include "devicelink/adb/apk_info.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

std::atomic<CSilentInstaller::RequestSink> g_sink{nullptr};

void AddText(CTaggedMsgBuilder* message, std::uint32_t tag, const std::string& text) {
  message->AddField(tag, static_cast<std::uint32_t>(text.size()), text.data());
}

}  // namespace

void CSilentInstaller::SetRequestSink(RequestSink sink) { g_sink.store(sink); }

bool CSilentInstaller::Install(std::wstring apk_path) {
  ApkInfo info;
  if (!GetApkInfo(apk_path, &info)) return false;
  const RequestSink sink = g_sink.load();
  if (sink == nullptr) return false;
  CTaggedMsgBuilder message;
  message.Begin(kCmdInstall);
  AddText(&message, kTagInstallFlag, "0");
  AddText(&message, kTagApkPath, plat::WideToUtf8(apk_path));
  AddText(&message, kTagPackageName, plat::WideToUtf8(info.package_name));
  AddText(&message, kTagStoreVersionCode, std::to_string(info.version_code));
  AddText(&message, kTagAppName, plat::WideToUtf8(info.label));
  sink(static_cast<int>(kMsgInstallStoreApp), message.Data(), static_cast<int>(message.Size()));
  return true;
}
