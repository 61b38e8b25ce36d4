#include "platform/usb/driver_rules_installer.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/usb/usb_driver_install.h"

extern char** environ;

namespace plat {
namespace {

constexpr const char* kDefaultRulesFolder = "/etc/udev/rules.d";

std::string RulesFolder() {
  const char* path = std::getenv("QUIL_DRIVER_PATH");
  if (path == nullptr || *path == '\0') return kDefaultRulesFolder;
  const std::string list = path;
  return list.substr(0, list.find(';'));
}

// What a package may hold: a few small rules files.
constexpr size_t kMaxRulesFiles = 16;
constexpr size_t kMaxRulesFileBytes = 64 * 1024;

bool EndsWithRules(const std::string& name) {
  constexpr std::string_view kSuffix = ".rules";
  return name.size() > kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The whole file, when it is a regular file (not a link) of at most max_bytes.
bool ReadSmallFile(const std::string& path, size_t max_bytes, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool read_whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= max_bytes;
  char buffer[4096];
  ssize_t count = 0;
  while (read_whole && (count = read(fd, buffer, sizeof buffer)) > 0) {
    text->append(buffer, static_cast<size_t>(count));
    read_whole = text->size() <= max_bytes;
  }
  close(fd);
  return read_whole && count == 0;
}

// The ids the package's rules files name; false (with a message) when the package is refused.
bool ReadPackageIds(const std::string& folder, std::vector<DriverRuleIds>* ids) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    std::fprintf(stderr, "DPInst: the package folder cannot be read\n");
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (EndsWithRules(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (names.size() > kMaxRulesFiles) {
    std::fprintf(stderr, "DPInst: the package holds too many rules files\n");
    return false;
  }
  for (const std::string& name : names) {
    std::string text;
    if (!ReadSmallFile(folder + "/" + name, kMaxRulesFileBytes, &text)) {
      std::fprintf(stderr, "DPInst: %s is not a small regular file; the package is refused\n", name.c_str());
      return false;
    }
    if (!DriverPackageIds(text, ids)) {
      std::fprintf(stderr, "DPInst: %s does more than name USB ids; the package is refused\n", name.c_str());
      return false;
    }
  }
  return true;
}

// Our rule for the device, written to a file without a name in the folder and linked into place only
// where no file of that name exists, so nothing there is ever replaced and an installer ended at
// any moment leaves the whole rule or nothing. Where the file system has no unnamed files, a
// hidden temporary name stands in. A file that holds exactly our rule already is ours and stays.
bool InstallRule(const std::string& folder, WORD vendor_id, WORD product_id) {
  const std::string name = WideToUtf8(DriverRuleFileName(vendor_id, product_id));
  const std::string target = folder + "/" + name;
  const std::string text = DriverRuleText(vendor_id, product_id);
  std::string existing;
  if (ReadSmallFile(target, text.size(), &existing) && existing == text) return true;
  struct stat info {};
  if (lstat(target.c_str(), &info) == 0) {
    std::fprintf(stderr, "DPInst: %s exists and is not ours; it is left as it is\n", target.c_str());
    return false;
  }
  std::string temporary;
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    temporary = folder + "/." + name + ".XXXXXX";
    fd = mkostemp(temporary.data(), O_CLOEXEC);
  }
  if (fd < 0) return false;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  written = fchmod(fd, 0644) == 0 && written;
  written = fsync(fd) == 0 && written;
  // Linking fails when the name exists: no file is replaced, and udev never sees half a rule.
  const std::string source = temporary.empty() ? "/proc/self/fd/" + std::to_string(fd) : temporary;
  written = written && linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
  written = close(fd) == 0 && written;
  if (!temporary.empty()) unlink(temporary.c_str());
  return written;
}

int RunAndWait(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReloadUdev() {
  const char* configured = std::getenv("QUIL_UDEVADM");
  const std::string udevadm = configured != nullptr && *configured != '\0' ? configured : "udevadm";
  return RunAndWait({udevadm, "control", "--reload-rules"}) == 0 &&
         RunAndWait({udevadm, "trigger", "--action=change", "--subsystem-match=usb"}) == 0;
}

// pkexec runs the same program with the same arguments as root.
int RunElevated(int argc, char** argv) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  std::vector<std::string> args = {"pkexec", self};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return RunAndWait(args) == 0 ? 0 : 1;
}

}  // namespace

int RunDriverRulesInstaller(int argc, char** argv) {
  std::string package;
  WORD vendor_id = 0;
  WORD product_id = 0;
  bool vendor_given = false;
  bool product_given = false;
  for (int i = 1; i + 1 < argc; ++i) {
    if (strcasecmp(argv[i], "/PATH") == 0) package = argv[i + 1];
    if (strcasecmp(argv[i], "/VID") == 0) vendor_given = ParseUsbId(argv[i + 1], &vendor_id);
    if (strcasecmp(argv[i], "/PID") == 0) product_given = ParseUsbId(argv[i + 1], &product_id);
  }
  if (package.empty()) {
    std::fprintf(stderr, "DPInst: no package folder (/PATH)\n");
    return 1;
  }
  if (!vendor_given || !product_given) {
    std::fprintf(stderr, "DPInst: no device ids (/VID hhhh /PID hhhh)\n");
    return 1;
  }
  std::vector<DriverRuleIds> ids;
  if (!ReadPackageIds(package, &ids)) return 1;
  // Only the device the package was fetched for, and only when the package names it: a rule
  // for a whole vendor names no device.
  if (std::find(ids.begin(), ids.end(), DriverRuleIds{vendor_id, product_id}) == ids.end()) {
    std::fprintf(stderr, "DPInst: the package does not name the device USB\\VID_%04X&PID_%04X; nothing installed\n",
                 vendor_id, product_id);
    return 1;
  }
  const std::string folder = RulesFolder();
  if (geteuid() != 0 && access(folder.c_str(), W_OK) != 0) return RunElevated(argc, argv);

  bool installed = InstallRule(folder, vendor_id, product_id);
  if (!installed) {
    std::fprintf(stderr, "DPInst: the rule for %04x:%04x could not be installed into %s\n", vendor_id, product_id,
                 folder.c_str());
  }
  if (!ReloadUdev()) {
    std::fprintf(stderr, "DPInst: udev did not reload its rules\n");
    installed = false;
  }
  return installed ? 0 : 1;
}

}  // namespace plat
