// The adb runner: setting up the phone agent (its APK, its version and its proxy).
#include <ctime>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/Exception.h>
#include <Poco/XML/XMLString.h>

#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_install_reasons.h"
#include "devicelink/adb/adb_socket.h"
#include "devicelink/agent_package_digest.h"
#include "foundation/base/byte_order.h"
#include "foundation/base/string_utils.h"
#include "foundation/base/sync_objects.h"
#include "foundation/base/trace_log.h"
#include "foundation/base/version_compare.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/file/locked_file.h"

namespace {

// Checking, starting and installing the agent never overlap within the process.
CDHCriticalSection g_agent_lock;

void Pingback(const std::wstring& key) { CPingBack::GetInstance()->PostPingback(key, true); }

void AlertGui(plat::DWORD value) {
  unsigned char payload[4];
  // Sent as four bytes, highest first: value 1 goes out as 00 00 00 01.
  WriteUInt32BE(payload, value);
  CWorkerWndChannel::GetInstance()->SendCopyDataToUI(sizeof payload, kMsgAgentInstallRefused, payload);
}

}  // namespace

// Tries the cheapest remedy first: probe the forwarded ports, start the agent once and probe
// again, and only then install. A working agent is replaced only when its version is too old. The
// lock is held to the end, installation included, so a second caller waits and then probes the
// finished state.
plat::HRESULT CAdbExecutor::InitAndroidProxy() {
  CDHAutoLock lock(&g_agent_lock);
  std::wstring version;
  CAdbSocket socket;
  plat::HRESULT result = socket.CheckForwardTCPSocketPort(*this, &version);
  TraceLog("CAdbExecutor::InitAndroidProxy CheckForwardTCPSocketPort end ret:%ld\n", static_cast<long>(result));
  if (plat::FAILED(result)) {
    TraceLog("CAdbExecutor::InitAndroidProxy StartProxy Begin\n");
    result = StartProxy();
    if (plat::FAILED(result)) {
      TraceLog("CAdbExecutor::InitAndroidProxy StartProxy Error\n");
    } else {
      TraceLog("CAdbExecutor::InitAndroidProxy StartProxy Success\n");
      TraceLog("CAdbExecutor::InitAndroidProxy StartProxy CheckForwardTCPSocketPort2\n");
      result = socket.CheckForwardTCPSocketPort(*this, &version);
    }
  }
  // The port check can succeed without delivering a version, so it is asked for over a separate
  // short connection. If version is still empty afterwards, NeedUpdateAgent falls back to the one
  // stored on the phone.
  if (plat::SUCCEEDED(result) && version.empty()) {
    TraceLog("CAdbExecutor::InitAndroidProxy CreateAdbSocket begin\n");
    const plat::SOCKET connection = plat::ConnectTcp(CAdbSocket::GetCurrentPort(), kAgentConnectMs);
    if (connection != plat::INVALID_SOCKET) {
      TraceLog("CAdbExecutor::InitAndroidProxy GetProxyVersion begin\n");
      socket.GetProxyVersion(connection, &version);
      plat::closesocket(connection);
    }
  }

  bool update = false;
  // The version is compared once per executor until SetDeviceSerial clears the flag. The flag is
  // set even when the stored version could not be read, so later calls do not repeat the pull from
  // the phone.
  if (!agent_version_checked_) {
    std::wstring stored;
    const bool read = ReadAgentPrefsVersion(&stored);
    TraceLog("CAdbExecutor::InitAndroidProxy check proxy update begin:%d\n", read ? 1 : 0);
    update = NeedUpdateAgent(version, stored);
    TraceLog("CAdbExecutor::InitAndroidProxy bUpdateProxyApk:[%d]%s\n", update ? 1 : 0,
             plat::WideToUtf8(version).c_str());
    agent_version_checked_ = true;
  }
  // A failed result goes on to the install even without an update; in that case the package is
  // installed without uninstalling first.
  if (plat::SUCCEEDED(result) && !update) return plat::S_OK;

  std::wstring package = options_.agent_package;
  if (package.empty()) CUtilityFuncs::GetModulePath(&package, kAgentPackageFile);
  // The package path and the digest fall back to their defaults separately, so overriding one of
  // them requires that it still matches the other.
  const std::string digest = options_.agent_digest.empty() ? kAgentPackageDigest : options_.agent_digest;
  // The package is checked before the phone's agent is touched: a bad one leaves it alone.
  if (!ValidateFileMd5(package, digest)) {
    TraceLog("CAdbExecutor::InitAndroidProxy, fail to validate md5 of connect service apk.\n");
    return plat::E_FAIL;
  }
  if (update) {
    TraceLog("CAdbExecutor::InitAndroidProxy UninstallApk begin\n");
    Pingback(L"wendalapp.105.12?logtype=2");
    std::wstring out;
    // The result is not looked at: the install is attempted whether or not the old agent could be
    // removed.
    UninstallApp(kAgentPackage, out);
    TraceLog("CAdbExecutor::InitAndroidProxy UninstallApk end\n");
    // The agent that answered may be gone now: only the new one's install and start count.
    result = plat::E_FAIL;
  }
  return InstallAgent(package, result, &version);
}

// result comes in as a failure: InitAndroidProxy has already returned for a working agent and sets
// E_FAIL before an update. The two alert branches below rely on this, because they return it
// unchanged. A new caller must pass a failure code too, or a refused install would look like
// success.
plat::HRESULT CAdbExecutor::InstallAgent(const std::wstring& package_path, plat::HRESULT result,
                                         std::wstring* version) {
  TraceLog("CAdbExecutor::InitAndroidProxy InstallApk begin\n");
  Pingback(L"wendalapp.105.13?logtype=2");
  std::wstring reason;
  if (InstallApp(package_path, reason, kAgentPackage, 0, L"", kAdbInstallMs)) {
    TraceLog("CAdbExecutor::InitAndroidProxy InstallApp Success\n");
    Pingback(L"wendalapp.105.14?logtype=2");
    TraceLog("CAdbExecutor::InitAndroidProxy StartProxy begin\n");
    // An installed agent is not yet running, so success is reported only after it was started and
    // answered on a port.
    result = StartProxy();
    if (plat::SUCCEEDED(result)) {
      TraceLog("CAdbExecutor::InitAndroidProxy StartProxy Success\n");
      CAdbSocket socket;
      result = socket.CheckForwardTCPSocketPort(*this, version);
      TraceLog("CAdbExecutor::InitAndroidProxy CheckForwardTCPSocketPort ret:%ld\n", static_cast<long>(result));
    }
    return result;
  }
  if (reason.find(kReasonInsufficientStorage) != std::wstring::npos) {
    AlertGui(kAgentRefusedNoRoom);
  } else if (reason.find(kReasonUnknownSourcesForbidden) != std::wstring::npos) {
    AlertGui(kAgentRefusedUnknownSources);
  } else {
    // Other reasons show no alert in the GUI, and E_FAIL replaces whatever code the earlier start
    // or port check left.
    result = plat::E_FAIL;
  }
  Pingback(L"wendalapp.105.15?logtype=2&result=" + reason);
  TraceLog("CAdbExecutor::InitAndroidProxy InstallApp error result:[%s]\n", plat::WideToUtf8(reason).c_str());
  return result;
}

// The light counterpart of InitAndroidProxy: one start attempt at most, with no version comparison
// and no install. Both take the same lock, so neither may be called from code that already runs
// under the other unless the lock is known to be re-entrant.
plat::HRESULT CAdbExecutor::InitProxy() {
  CDHAutoLock lock(&g_agent_lock);
  CAdbSocket socket;
  std::wstring version;
  plat::HRESULT result = socket.CheckForwardTCPSocketPort(*this, &version);
  TraceLog("CAdbExecutor::InitProxy CheckForwardTCPSocketPort ret:%ld\n", static_cast<long>(result));
  if (plat::FAILED(result)) {
    result = StartProxy();
    TraceLog("CAdbExecutor::InitProxy StartProxy ret:%ld\n", static_cast<long>(result));
    if (plat::SUCCEEDED(result)) {
      result = socket.CheckForwardTCPSocketPort(*this, &version);
      TraceLog("CAdbExecutor::InitProxy StartProxy Success ret:%ld\n", static_cast<long>(result));
    }
  }
  return result;
}

bool CAdbExecutor::NeedUpdateAgent(const std::wstring& version_reply, const std::wstring& stored) {
  // With no version from either source there is nothing to compare. False avoids an uninstall
  // here; an agent that is absent or not answering reaches the install through the failed result
  // in InitAndroidProxy.
  if (version_reply.empty() && stored.empty()) return false;
  std::wstring expected;
  // Whatever was stored before, expected equals kAgentExpectedVersion after this block, even if
  // writing it back fails. A new agent version is therefore introduced by changing that constant.
  if (!CUtilityFuncs::ReadProductRegValue(kProxyApkVersionValue, &expected) || expected != kAgentExpectedVersion) {
    TraceLog("set ProxyApkVersion\n");
    CUtilityFuncs::WriteProductRegString(kProxyApkVersionValue, kAgentExpectedVersion);
    expected = kAgentExpectedVersion;
  }
  TraceLog("ProxyApkVersion=%s\n", plat::WideToUtf8(expected).c_str());
  // The running agent's report takes precedence; the stored version is used only when there was no
  // report. The report is JSON, so its version name has to be extracted before comparing.
  if (!version_reply.empty()) {
    int code = 0;
    std::wstring name;
    CJsonUtility::ParseVersionResult(version_reply, &code, &name);
    return CompareVersions(expected, name) > 0;
  }
  return CompareVersions(expected, stored) > 0;
}

bool CAdbExecutor::ReadAgentPrefsVersion(std::wstring* version) {
  const std::wstring local =
      CUtilityFuncs::GetAppDataPath() + std::to_wstring(static_cast<long long>(std::time(nullptr))) + L".xml";
  std::string text;
  if (!PullAndReadFile(kAgentPrefsPath, text, local)) return false;
  try {
    Poco::XML::DOMParser parser;
    parser.setFeature(Poco::XML::DOMParser::FEATURE_FILTER_WHITESPACE, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
    // The caller owns both the parsed document and the node list, and AutoPtr releases them on
    // every way out, exceptions included.
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
    Poco::AutoPtr<Poco::XML::NodeList> strings = document->getElementsByTagName("string");
    for (unsigned long i = 0; i < strings->length(); ++i) {
      // The list holds elements only, which makes the cast valid. They belong to the document and
      // must not be released here.
      auto* element = static_cast<Poco::XML::Element*>(strings->item(i));
      // For example, <string name="version_name">1.13</string> yields "1.13"; the first matching
      // entry wins.
      if (element->getAttribute("name") == kAgentPrefsVersionName) {
        if (version) *version = plat::Utf8ToWide(element->innerText());
        return true;
      }
    }
  } catch (const Poco::Exception&) {
  }
  // Reached when no entry matches or the XML cannot be parsed; *version is then left as the caller
  // passed it.
  return false;
}

bool CAdbExecutor::ValidateFileMd5(const std::wstring& path, const std::string& expected) {
  TraceLog("validate file md5:%s\n", plat::WideToUtf8(path).c_str());
  constexpr size_t kCompared = 16;
  // Without this check a short or empty expected digest would reach the comparison below with
  // fewer digits than it needs.
  if (expected.size() < kCompared) return false;
  // Read only: the package is never opened for writing.
  const auto content = plat::ReadWholeFile(plat::WideToUtf8(path));
  if (!content) return false;
  std::string hex;
  Md5Hex(*content, hex);
  // Sixteen hex digits are the first 8 of the digest's 16 bytes; differences after them go
  // unnoticed. The comparison is case-sensitive, so expected must use the same letter case as
  // Md5Hex.
  return hex.size() >= kCompared && hex.compare(0, kCompared, expected, 0, kCompared) == 0;
}
