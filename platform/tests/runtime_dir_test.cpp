// Tests of the runtime folder.
#include "platform/base/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/named/named_object.h"
#include "platform/tests/support/temp_folder.h"
#include "platform/window/window.h"

using namespace plat;

namespace {

// Points the environment at folders inside a temporary one and checks which path GetRuntimeDir
// picks, which permissions it gets and when it is refused. The environment belongs to the whole
// process, so TearDown removes the override before the next test. The last case follows a refusal
// into the mutex and window calls that need the folder.
class RuntimeDir : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("QUIL_RUNTIME_DIR"); }
  TempFolder folder_;
  // Initialized from folder_, so it must stay declared after it.
  const std::string root_ = folder_.path();
};

mode_t ModeOf(const std::string& path) {
  // Zeroed so that a missing path gives mode 0, which matches no expected mode.
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace

TEST_F(RuntimeDir, ChoosesTheFolderAndMakesItPrivate) {
  ::setenv("QUIL_RUNTIME_DIR", (root_ + "/own/run/").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root_ + "/xdg").c_str(), 1);
  // The override wins over XDG_RUNTIME_DIR, loses its trailing slash, and its missing parent is
  // made too.
  EXPECT_EQ(GetRuntimeDir(), root_ + "/own/run");
  EXPECT_EQ(ModeOf(root_ + "/own/run"), 0700u);

  ::unsetenv("QUIL_RUNTIME_DIR");
  ::mkdir((root_ + "/xdg").c_str(), 0755);
  EXPECT_EQ(GetRuntimeDir(), root_ + "/xdg/quil");
  EXPECT_EQ(ModeOf(root_ + "/xdg/quil"), 0700u);

  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(GetRuntimeDir(), "/tmp/quil-" + std::to_string(::getuid()));
}

// The chmod is needed because the umask may trim the mode given to mkdir.
TEST_F(RuntimeDir, OpenFolderIsClosedAndALinkIsRefused) {
  const std::string open = root_ + "/open";
  ::mkdir(open.c_str(), 0777);
  ::chmod(open.c_str(), 0777);
  ::setenv("QUIL_RUNTIME_DIR", open.c_str(), 1);
  EXPECT_EQ(GetRuntimeDir(), open);
  EXPECT_EQ(ModeOf(open), 0700u);

  const std::string link = root_ + "/link";
  ASSERT_EQ(::symlink(open.c_str(), link.c_str()), 0);
  ::setenv("QUIL_RUNTIME_DIR", link.c_str(), 1);
  // The link leads to the folder just accepted, so only its being a link can cause the refusal,
  // reported as an empty path.
  EXPECT_EQ(GetRuntimeDir(), "");
}

namespace {

plat::LRESULT Proc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

}  // namespace

TEST_F(RuntimeDir, ARefusedFolderFailsWhatNeedsItWithAReason) {
  const std::string elsewhere = root_ + "/elsewhere";
  ::mkdir(elsewhere.c_str(), 0700);
  const std::string link = root_ + "/link";
  ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
  ::setenv("QUIL_RUNTIME_DIR", link.c_str(), 1);

  EXPECT_EQ(CreateMutex(nullptr, FALSE, L"Global\\Single"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetRuntimeRefusal(), "runtime path " + link + " refused: it is a symbolic link");

  // A window other programs could neither find nor reach is not made at all.
  WNDCLASS window_class;
  window_class.lpfnWndProc = Proc;
  window_class.lpszClassName = L"RefusedWnd";
  RegisterClass(&window_class);
  EXPECT_EQ(CreateWindowEx(0, L"RefusedWnd", L"worker", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(FindWindow(L"RefusedWnd", nullptr), nullptr);
}
