/*
 * Looks up a Windows program name in a small table, ignoring letter case, and falls back to
 * cutting the extension off names that have no row.
 */
#include "platform/process/program_names.h"

#include <array>

#include "platform/base/text_case.h"

namespace plat {
namespace {

struct ProgramName {
  std::wstring_view windows;
  std::wstring_view here;
};

// Two Windows names may share one result: DPInst64.exe and DPInst.exe both give DPInst, so the
// mapping can't be reversed.
constexpr std::array<ProgramName, 9> kPrograms{{
    {L"Quillmate.exe", L"Quillmate"},
    {L"QuilmServices.exe", L"QuilmServices"},
    {L"QuilmTask.exe", L"QuilmTask"},
    {L"kvadb.exe", L"kvadb"},
    {L"aapt.exe", L"aapt"},
    {L"DPInst.exe", L"DPInst"},
    {L"DPInst64.exe", L"DPInst"},
    {L"QuilmHelper.exe", L"QuilmHelper"},
    {L"Test.exe", L"Test"},
}};

}  // namespace

std::wstring LinuxProgramName(std::wstring_view windows_name) {
  for (const auto& program : kPrograms) {
    if (EqualsIgnoringCase(program.windows, windows_name)) return std::wstring(program.here);
  }
  constexpr std::wstring_view kExe = L".exe";
  // The name must be longer than the suffix, so a bare ".exe" comes back whole instead of empty.
  if (windows_name.size() > kExe.size() &&
      EqualsIgnoringCase(windows_name.substr(windows_name.size() - kExe.size()), kExe)) {
    windows_name.remove_suffix(kExe.size());
  }
  return std::wstring(windows_name);
}

}  // namespace plat
