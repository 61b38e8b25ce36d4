// The adb runner: the phone's properties and Android version, and the store app's start.
#include <cwctype>

#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_output.h"
#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"

namespace {

constexpr wchar_t kExitZero[] = L" {dwExitcode: 0}";

// A property command's answer: false when the run failed; the runner's note of a normal exit
// is not part of the phone's answer.
bool RunProperty(CAdbExecutor& executor, const std::wstring& command, std::wstring* output) {
  const bool ran = executor.RunAdbCommand(command, kAdbPropertyMs, *output);
  const std::wstring note = kExitZero;
  if (output->size() >= note.size() && output->compare(output->size() - note.size(), note.size(), note) == 0) {
    output->resize(output->size() - note.size());
  }
  return ran && output->find(L" {dwExitcode: ") == std::wstring::npos;
}

int LeadingNumber(const std::wstring& text) {
  int value = 0;
  for (size_t i = 0; i < text.size() && i < 9 && std::iswdigit(text[i]); ++i) value = value * 10 + (text[i] - L'0');
  return value;
}

// SDK level and boot completed: at most two characters of number.
int ShortNumber(bool ran, const std::wstring& output) {
  const std::wstring trimmed = TrimText(output);
  return !ran || trimmed.size() > 2 ? 0 : LeadingNumber(trimmed);
}

// Model and manufacturer: one line of text.
std::wstring OneLine(bool ran, const std::wstring& output) {
  const std::wstring trimmed = TrimText(output);
  return !ran || trimmed.find_first_of(L"\r\n") != std::wstring::npos ? L"" : trimmed;
}

std::wstring AndroidVersionText(const std::wstring& output) {
  std::wstring lower = output;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  if (lower.find(L"error") != std::wstring::npos || output.find(L"daemon started successfully") != std::wstring::npos) {
    return L"Android";
  }
  return TrimText(output);
}

}  // namespace

plat::HRESULT CAdbExecutor::GetDeviceProps(PhoneProperties* props) {
  if (serial_refused_) {
    SetBootCompletedValue(0);
    props->AndroidVersion.clear();
    return plat::E_FAIL;
  }
  std::wstring output;
  bool ran = RunProperty(*this, selector_ + L" shell getprop ro.build.version.release", &output);
  // A failed run shows no version: its output is the runner's own text.
  props->AndroidVersion = ran ? AndroidVersionText(output) : L"";
  const plat::HRESULT result = props->AndroidVersion.empty() ? plat::E_FAIL : plat::S_OK;
  ran = RunProperty(*this, selector_ + L" shell getprop ro.build.version.sdk", &output);
  props->SdkLevel = ShortNumber(ran, output);
  TraceLog("get model begin:\n");
  ran = RunProperty(*this, selector_ + L" shell getprop ro.product.model", &output);
  TraceLog("get model end:%s\n", plat::WideToUtf8(output).c_str());
  props->Model = OneLine(ran, output);
  ran = RunProperty(*this, selector_ + L" shell getprop ro.product.manufacturer", &output);
  props->Manufacturer = OneLine(ran, output);
  ran = RunProperty(*this, selector_ + L" shell cat /sys/class/power_supply/battery/capacity", &output);
  const std::wstring battery = TrimText(output);
  const int level = !ran || battery.empty() || battery.find_first_of(L"\r\n") != std::wstring::npos
                        ? 0
                        : LeadingNumber(battery);
  if (level >= 1 && level <= 100) props->BatteryLevel = level;
  QueryBootCompleted();
  return result;
}

int CAdbExecutor::QueryBootCompleted() {
  std::wstring output;
  const bool ran = !serial_refused_ && RunProperty(*this, selector_ + L" shell getprop sys.boot_completed", &output);
  const int value = ShortNumber(ran, output);
  SetBootCompletedValue(value);
  return value;
}

plat::HRESULT CAdbExecutor::GetAndroidVersion(std::wstring* version) {
  std::wstring output;
  const bool ran = !serial_refused_ && RunProperty(*this, selector_ + L" shell getprop ro.build.version.release", &output);
  const std::wstring text = AndroidVersionText(output);
  // A failed run or an adb error is no version (the runner's own texts never become one).
  if (!ran || text == L"Android" || text.empty()) {
    if (version) version->clear();
    return plat::E_FAIL;
  }
  if (version) *version = text;
  return plat::S_OK;
}

plat::HRESULT CAdbExecutor::StartMarketApp() {
  std::wstring output;
  const bool ran = RunOnDevice(std::wstring(L" shell am start -n ") + kMarketAppComponent + L" ", kAdbMarketStartMs,
                               output);
  TraceLog("run wendalMA cmd:%s\n", plat::WideToUtf8(output).c_str());
  if (!ran) return plat::E_FAIL;
  // am writes "Error", adb itself "error:" (a phone that is offline or gone).
  if (output.find(L"Error") != std::wstring::npos || output.find(L"error:") != std::wstring::npos) {
    return output.find(L"offline") != std::wstring::npos ? kAdbDeviceOffline : kAdbAgentStartError;
  }
  return plat::S_OK;
}
