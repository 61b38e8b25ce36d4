/*
 * Turns a window's class and title into its socket file name; the publish, find and send calls
 * here only report failure or an empty path.
 */
#include "platform/wnd_transport.h"

#include <cstdio>

#include "platform/code_page.h"

namespace plat::detail {

std::string WindowSocketName(const std::wstring& class_name, const std::wstring& title) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // The bytes are unsigned, so those from 0x80 up are not sign-extended into the hash. The
  // separator keeps "ab" + "c" apart from "a" + "bc".
  for (const unsigned char byte : WideToUtf8(class_name) + "\x1f" + WideToUtf8(title)) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  char name[40];
  std::snprintf(name, sizeof name, "wnd-%016llx.sock", static_cast<unsigned long long>(hash));
  return name;
}

bool PublishWindow(HWND, const std::wstring&, const std::wstring&) { return false; }
void UnpublishWindow(HWND) {}
std::string FindPublishedWindow(const std::wstring&, const std::wstring&, std::wstring*,
                                std::wstring*) {
  return {};
}
bool IsPublishedWindowAlive(const std::string&) { return false; }
bool SendToPublishedWindow(const std::string&, UINT, WPARAM, LPARAM, DWORD, LRESULT*) {
  return false;
}
bool PostToPublishedWindow(const std::string&, UINT, WPARAM, LPARAM) { return false; }

}  // namespace plat::detail
