/*
 * Turns the text of an adb install into a verdict or a message for the user.
 * FindInstallFailureReason tries the special texts, then the code cut out by InstallFailureCode,
 * then a search for the table's codes anywhere in the output; the first hit wins, so the order of
 * tables and rows matters. The other functions recognise a success line and adb's waiting notice
 * by comparing whole trimmed lines. Nothing is kept between calls, and unrecognised output gives
 * an empty string or false.
 */
#include "devicelink/adb/adb_install_reasons.h"

#include "devicelink/adb/adb_output.h"

namespace {

// The text serves both as the exact code and as a substring to search for, so it must be spelled
// just as the package manager prints it.
struct FailureRow {
  const wchar_t* text;
  const wchar_t* reason;
};

// Texts of the runner and of adb itself (the second text of a row, when given, must follow the
// first), checked before the package manager's codes.
struct SpecialRow {
  const wchar_t* text;
  // Null when the first text alone is enough.
  const wchar_t* also;
  const wchar_t* reason;
};

// These rows are tried from the top and before any failure code, so a text added here must be
// specific enough not to occur in an ordinary "Failure [...]" answer.
constexpr SpecialRow kSpecialReasons[] = {
    {L"it's not a file", nullptr, L"错误的安装包"},
    {L"Adb process timeout", nullptr, L"安装超时"},
    {L"adbcmd timeout", nullptr, L"安装超时"},
    {L"Could not access the Package Manager", nullptr, L"程序未启动"},
    {L"can't find", L"to install", L"找不到安装包"},
    {L"ADB server didn't ACK", nullptr, L"ADB服务未启动"},
    {L"Length is zd -- too small", nullptr, L"安装包过小，请检查安装包是否正确"},
    {L"device not found", nullptr, L"找不到手机"},
    // Today's adb: "adb: device 'X' not found", "adb: no devices/emulators found".
    {L"device '", L"' not found", L"找不到手机"},
    {L"no devices/emulators found", nullptr, L"找不到手机"},
};

constexpr wchar_t kFailurePrefix[] = L"Failure [";
constexpr wchar_t kAdbFailedPrefix[] = L"adb: failed to install ";
constexpr wchar_t kWaitingForDevice[] = L"- waiting for device -";

// The row order counts only in the substring search, where the first row found in the output wins,
// wherever in the output its text stands.
constexpr FailureRow kInstallFailures[] = {
    {L"INSTALL_FAILED_ALREADY_EXISTS", L"应用已经存在"},
    {L"INSTALL_FAILED_CONFLICTING_PROVIDER", L"存在同名的内容提供者"},
    {L"INSTALL_FAILED_CONTAINER_ERROR", L"SD卡访问失败"},
    {L"INSTALL_FAILED_CPU_ABI_INCOMPATIBLE", L"应用不兼容"},
    {L"INSTALL_FAILED_DEXOPT", L"应用验证失败"},
    {L"INSTALL_FAILED_DUPLICATE_PACKAGE", L"已存在同名程序"},
    {L"INSTALL_FAILED_INSUFFICIENT_STORAGE", kReasonInsufficientStorage},
    {L"INSTALL_FAILED_INTERNAL_ERROR", L"系统问题导致安装失败"},
    {L"INSTALL_FAILED_INVALID_APK", L"无效的APK"},
    {L"INSTALL_FAILED_INVALID_INSTALL_LOCATION", L"无效的安装路径"},
    {L"INSTALL_FAILED_INVALID_URI", L"无效的链接"},
    {L"INSTALL_FAILED_MEDIA_UNAVAILABLE", L"SD卡不存在"},
    {L"INSTALL_FAILED_MISSING_FEATURE", L"使用了一个无效的特性"},
    {L"INSTALL_FAILED_MISSING_SHARED_LIBRARY", L"需求的共享库已丢失"},
    {L"INSTALL_FAILED_NEWER_SDK", L"系统版本过新"},
    {L"INSTALL_FAILED_NO_SHARED_USER", L"要求的共享用户不存在"},
    {L"INSTALL_FAILED_OLDER_SDK", L"系统版本过旧"},
    {L"INSTALL_FAILED_REPLACE_COULDNT_DELETE", L"需求的共享库无效"},
    {L"INSTALL_FAILED_SHARED_USER_INCOMPATIBLE", L"需求的共享用户签名错误"},
    {L"INSTALL_FAILED_TEST_ONLY", L"调用者不被允许测试的测试程序"},
    {L"INSTALL_FAILED_UPDATE_INCOMPATIBLE", L"版本不能共存"},
    {L"INSTALL_FAILED_UID_CHANGED",
     L"发现卸载存在残留文件\n请打开设置-安全-未知来源（允许安装非安卓市场应用程序）\n"
     L"1.取消选中，2.重新选中，3.重启设备，4.再次尝试安装"},
    {L"INSTALL_FAILED_VERSION_DOWNGRADE", L"手机中该应用版本较高"},
    {L"INSTALL_PARSE_FAILED_BAD_MANIFEST", L"错误的MANIFEST配置文件"},
    {L"INSTALL_PARSE_FAILED_BAD_PACKAGE_NAME", L"错误的包名"},
    {L"INSTALL_PARSE_FAILED_BAD_SHARED_USER_ID", L"错误的共享用户"},
    {L"INSTALL_PARSE_FAILED_CERTIFICATE_ENCODING", L"证书编码无效"},
    {L"INSTALL_PARSE_FAILED_INCONSISTENT_CERTIFICATES", L"证书不一致"},
    {L"INSTALL_PARSE_FAILED_MANIFEST_EMPTY", L"MANIFEST配置文件为空"},
    {L"INSTALL_PARSE_FAILED_MANIFEST_MALFORMED", L"MANIFEST配置文件非法"},
    {L"INSTALL_PARSE_FAILED_NOT_APK", L"不是有效的APK文件"},
    {L"INSTALL_PARSE_FAILED_NO_CERTIFICATES", L"无认证证书"},
    {L"INSTALL_PARSE_FAILED_UNEXPECTED_EXCEPTION", L"安装包解析异常"},
    {L"REPLACE_EXISTING_PACKAGE", L"包名已存在"},
    {L"INSTALL_CANCELED_BY_USER", kReasonUnknownSourcesForbidden},
};

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

bool Matches(const std::wstring& output, const SpecialRow& row) {
  const size_t at = output.find(row.text);
  // In "device 'ab12' not found" the first text is at 0 and the second at 12, so the row matches
  // whatever the serial is. The reverse order does not match, since the second search starts after
  // the beginning of the first text.
  return at != std::wstring::npos && (!row.also || output.find(row.also, at + 1) != std::wstring::npos);
}

// Searching backwards from position 0 can only match at the very start, so the rest of a long text
// is not scanned.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::wstring FindInstallFailureReason(const std::wstring& output) {
  for (const SpecialRow& row : kSpecialReasons) {
    if (Matches(output, row)) return row.reason;
  }
  const std::wstring code = InstallFailureCode(output);
  // The exact code goes first because the output may also hold a path. With an echoed
  // "INSTALL_FAILED_DEXOPT.apk" and the answer "Failure [INSTALL_FAILED_TEST_ONLY]", the substring
  // search alone would pick the DEXOPT row, which stands higher in the table.
  for (const FailureRow& row : kInstallFailures) {
    if (code == row.text) return row.reason;
  }
  for (const FailureRow& row : kInstallFailures) {
    if (Contains(output, row.text)) return row.reason;
  }
  return L"";
}

std::wstring InstallFailureCode(const std::wstring& output) {
  for (const std::wstring& line : OutputLines(output)) {
    const std::wstring trimmed = TrimText(line);
    // The line must open with one of the two prefixes, so "Failure [" in the middle of some other
    // line is not taken for a code.
    if (!StartsWith(trimmed, kFailurePrefix) && !StartsWith(trimmed, kAdbFailedPrefix)) continue;
    const size_t at = trimmed.find(kFailurePrefix);
    // adb's own failure line may carry no code; the search then goes on with the next line.
    if (at == std::wstring::npos) continue;
    const size_t begin = at + std::wstring(kFailurePrefix).size();
    // The code ends at a colon, a bracket or a space. In "Failure [INSTALL_FAILED_DEXOPT]" it
    // begins at 9 and the bracket is at 30, which leaves 21 characters. Without an end mark the
    // rest of the line is taken.
    const size_t end = trimmed.find_first_of(L":] ", begin);
    return trimmed.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
  }
  return L"";
}

bool HasSuccessLine(const std::wstring& output) {
  // The runner's exit note can stand on the same line, as in "Success {dwExitcode: 0}", and would
  // spoil the exact comparison, so it is removed first.
  for (const std::wstring& line : OutputLines(WithoutExitNote(output))) {
    if (TrimText(line) == L"Success") return true;
  }
  return false;
}

bool AdbWaitedForDevice(const std::wstring& output) {
  for (const std::wstring& line : OutputLines(output)) {
    const std::wstring trimmed = TrimText(line);
    // The first line with any text settles the answer; the notice further down does not count.
    if (!trimmed.empty()) return trimmed == kWaitingForDevice;
  }
  return false;
}
