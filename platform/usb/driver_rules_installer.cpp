#include "platform/usb/driver_rules_installer.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// A rules file name the package may install: letters, digits, '-', '_', '.', not starting
// with '.', ending in ".rules".
bool PlainRulesName(const std::string& name) {
  constexpr std::string_view kSuffix = ".rules";
  if (name.size() <= kSuffix.size() || name[0] == '.' || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

std::vector<std::string> PackageRules(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (!PlainRulesName(name) || lstat((folder + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool ReadFile(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<size_t>(count));
  close(fd);
  return count == 0;
}

// Written beside the target and renamed over it, so udev never reads half a rule.
bool InstallRule(const std::string& source, const std::string& target) {
  std::string text;
  if (!ReadFile(source, &text)) return false;
  const std::string temporary = target + ".part";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  written = (fchmod(fd, 0644) == 0) && written;
  written = (close(fd) == 0) && written;
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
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
  for (int i = 1; i + 1 < argc; ++i) {
    if (strcasecmp(argv[i], "/PATH") == 0) package = argv[i + 1];
  }
  if (package.empty()) {
    std::fprintf(stderr, "DPInst: no package folder (/PATH)\n");
    return 1;
  }
  const std::vector<std::string> rules = PackageRules(package);
  if (rules.empty()) {
    std::fprintf(stderr, "DPInst: the package holds no rules\n");
    return 1;
  }
  const std::string folder = RulesFolder();
  if (geteuid() != 0 && access(folder.c_str(), W_OK) != 0) return RunElevated(argc, argv);

  bool installed = true;
  for (const std::string& name : rules) {
    if (!InstallRule(package + "/" + name, folder + "/" + name)) {
      std::fprintf(stderr, "DPInst: %s could not be installed into %s\n", name.c_str(), folder.c_str());
      installed = false;
    }
  }
  if (!ReloadUdev()) {
    std::fprintf(stderr, "DPInst: udev did not reload its rules\n");
    installed = false;
  }
  return installed ? 0 : 1;
}

}  // namespace plat
