#include "platform/tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/base/code_page.h"

TempFolder::TempFolder() {
  // The build's private folder unless TMPDIR names another (ctest names the same one).
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : QUIL_TEST_TMPDIR) + "/quil-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::wstring TempFolder::wide(const std::string& name) const {
  return plat::Utf8ToWide(*this / name);
}
