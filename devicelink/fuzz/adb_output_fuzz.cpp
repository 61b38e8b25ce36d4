// Feeds arbitrary bytes as the text adb prints (the phone's shell and package manager write
// most of it) to every reading of adb output: package lists, "key=value" answers, install
// verdicts and reasons, the missing-device and wait notices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "devicelink/adb/adb_install_reasons.h"
#include "devicelink/adb/adb_output.h"
#include "platform/base/code_page.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The runner converts the output as a whole from the ANSI code page.
  const std::wstring output = plat::MultiByteToWide(plat::CP_ACP, std::string(reinterpret_cast<const char*>(data), size));

  std::set<std::wstring> packages;
  if (ParsePackageList(output, &packages)) {
    for (const std::wstring& name : packages) Check(Contains(output, L"package:" + name));
  }
  for (const wchar_t* key : {L"nCode=", L"versionName="}) {
    bool found = false;
    const std::wstring value = ValueAfterKey(output, key, &found);
    Check(found || value.empty());
    Check(Contains(output, value));
  }
  for (const std::wstring& line : OutputLines(output)) Check(Contains(output, line));
  const std::wstring trimmed = TrimText(output);
  Check(Contains(output, trimmed));
  Check(Contains(output, WithoutExitNote(output)));
  NamesMissingDevice(output);

  const std::wstring code = InstallFailureCode(output);
  Check(code.empty() || Contains(output, L"Failure [" + code));
  FindInstallFailureReason(output);
  if (HasSuccessLine(output)) Check(Contains(output, L"Success"));
  if (AdbWaitedForDevice(output)) Check(Contains(output, L"- waiting for device -"));
  return 0;
}
