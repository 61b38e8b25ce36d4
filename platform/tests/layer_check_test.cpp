// The layer is the one door to the operating system: production code above platform/ includes
// no OS header and calls no OS function, file-system, environment or process facility
// directly. This test reads the sources and names every line that goes around the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tests/support/source_text.h"
#include "platform/tests/support/text_pattern.h"

namespace {

namespace fs = std::filesystem;

// The folders above the layer (those that exist are checked); their tests/, bench/ and fuzz/
// folders may use the OS freely, as may tools/.
const char* const kCheckedFolders[] = {"foundation", "devicelink", "services", "shell",
                                       "media",      "taskhelper", "installer"};
const char* const kFreeFolders[] = {"tests", "bench", "fuzz"};

// Headers of the operating system, and of the libraries' own doors to it.
const TextPattern kOsInclude(
    R"(^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](unistd\.h|fcntl\.h|dirent\.h|pthread\.h|)"
    R"(signal\.h|csignal|poll\.h|dlfcn\.h|netdb\.h|termios\.h|spawn\.h|sched\.h|semaphore\.h|pwd\.h|)"
    R"(grp\.h|fnmatch\.h|glob\.h|syslog\.h|ifaddrs\.h|mntent\.h|execinfo\.h|ucontext\.h|libudev\.h|)"
    R"((sys|linux|netinet|arpa|net|asm)/[^>"]+|filesystem|fstream|)"
    R"(Poco/(File|FileStream|TemporaryFile|DirectoryIterator|Environment|Process|Pipe|PipeStream|)"
    R"(SharedMemory|NamedMutex|NamedEvent|Glob|Thread)\.h)[>"])");

// Facilities that reach the OS without an OS header of their own.
const TextPattern kOsFacility(
    R"(std::filesystem\b|std::[io]?fstream\b|\bPoco::(File|FileOutputStream|FileInputStream|)"
    R"(TemporaryFile|DirectoryIterator|Environment|Process|Pipe|SharedMemory|NamedMutex|)"
    R"(NamedEvent|Glob)\b|(^|[^[:alnum:]_.>:]|[^[:alnum:]_]::|\bstd::)(fopen|freopen|getenv|)"
    R"(secure_getenv|setenv|unsetenv|putenv|system|popen|tmpfile|tmpnam|rename)[[:space:]]*\()");

// Functions only the OS has: called bare or as ::name (not as a member or another namespace's).
const TextPattern kOsFunction(
    R"((^|[^[:alnum:]_.>:]|[^[:alnum:]_]::)(getpid|getppid|gettid|getuid|geteuid|getgid|)"
    R"(gethostname|uname|fork|vfork|execl|execlp|execle|execv|execve|execvp|posix_spawn|)"
    R"(posix_spawnp|waitpid|wait4|kill|raise|sigaction|signal|pthread_[[:alnum:]_]+|dup|dup2|dup3|)"
    R"(pipe|pipe2|mmap|munmap|mprotect|flock|fcntl|ioctl|opendir|readdir|closedir|unlink|unlinkat|)"
    R"(rmdir|mkdir|mkdtemp|mkstemp|symlink|readlink|realpath|chmod|fchmod|chown|lstat|fstat|)"
    R"(truncate|ftruncate|fsync|usleep|nanosleep|sleep|getcwd|chdir|umask|isatty|setsid|prctl|)"
    R"(inotify_[[:alnum:]_]+|epoll_[[:alnum:]_]+|eventfd|timerfd_[[:alnum:]_]+|futimens|utimensat|)"
    R"(sendfile|getaddrinfo|gethostbyname|setsockopt|getsockopt|getpeername|getsockname|)"
    R"(socketpair)[[:space:]]*\()");

// Names that are also ordinary member or function names: only the global ::name counts.
const TextPattern kGlobalOsFunction(
    R"((^|[^[:alnum:]_])::(open|close|read|write|stat|access|socket|bind|listen|accept|accept4|)"
    R"(connect|send|recv|sendto|recvfrom|sendmsg|recvmsg|shutdown|poll|select|lseek|pread|pwrite|)"
    R"(time)[[:space:]]*\()");

// "line: text" for every line of the source that goes around the layer.
std::vector<std::string> LayerViolations(const std::string& source) {
  std::vector<std::string> found;
  std::istringstream original(source);
  std::istringstream code(WithoutCommentsAndLiterals(source));
  std::string line;
  std::string code_line;
  for (int number = 1; std::getline(original, line) && std::getline(code, code_line); ++number) {
    // An include keeps its header name: take it from the original line.
    const bool os_include = kOsInclude.Search(line) && code_line.find('#') != std::string::npos;
    if (os_include || kOsFacility.Search(code_line) || kOsFunction.Search(code_line) ||
        kGlobalOsFunction.Search(code_line)) {
      found.push_back(std::to_string(number) + ": " + line);
    }
  }
  return found;
}

bool IsSource(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".cpp" || extension == ".h" || extension == ".cc" || extension == ".hpp";
}

bool InFreeFolder(const fs::path& relative) {
  for (const auto& part : relative) {
    if (std::find(std::begin(kFreeFolders), std::end(kFreeFolders), part.string()) !=
        std::end(kFreeFolders)) {
      return true;
    }
  }
  return false;
}

TEST(LayerCheck, FindsEveryWayAroundTheLayer) {
  const struct {
    const char* code;
    bool violation;
  } cases[] = {
      {"#include <unistd.h>", true},
      {"#include <sys/stat.h>", true},
      {"#  include <pthread.h>", true},
      {"#include <filesystem>", true},
      {"#include <fstream>", true},
      {"#include <Poco/File.h>", true},
      {"#include <Poco/Environment.h>", true},
      {"namespace fs = std::filesystem;", true},
      {"std::ofstream out(path);", true},
      {"if (FILE* f = std::fopen(p, \"r\")) {}", true},
      {"const char* v = getenv(\"HOME\");", true},
      {"std::system(command.c_str());", true},
      {"Poco::File(path).remove();", true},
      {"const std::string host = Poco::Environment::nodeName();", true},
      {"const pid_t pid = getpid();", true},
      {"if (::flock(fd, LOCK_EX) != 0) {}", true},
      {"const ssize_t n = ::read(fd, buffer, size);", true},
      {"::close(fd);", true},
      {"std::rename(from, to);", true},
      {"plat::CopyFile(from, to, plat::FALSE);", false},
      {"names.erase(std::remove(names.begin(), names.end(), name), names.end());", false},
      {"usleep(1000);", true},
      // The layer's own calls, members and other namespaces' functions of the same names.
      {"#include \"platform/file_system.h\"", false},
      {"#include <string>", false},
      {"#include <cstdio>", false},
      {"plat::GetEnvironmentVariable(L\"QUIL_CA_FILE\", &value);", false},
      {"db_.close();", false},
      {"session->connect(address);", false},
      {"Base::connect(address);", false},
      {"in.read(buffer, sizeof buffer);", false},
      {"read(device.iManufacturer, u.ManufactureName);", false},
      {"plat::Sleep(100);", false},
      {"std::this_thread::sleep_for(std::chrono::milliseconds(20));", false},
      {"plat::shutdown(socket, plat::SD_BOTH);", false},
      {"const std::wstring text = plat::GetTempPath();", false},
      // Words in comments and text are not calls.
      {"// fopen and getenv are not used here", false},
      {"/* #include <unistd.h> */", false},
      {"TraceLog(\"getpid() failed; std::filesystem\");", false},
      {"const char* pattern = R\"(fopen(x))\";", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!LayerViolations(c.code).empty(), c.violation) << c.code;
  }
  EXPECT_EQ(LayerViolations("int a;\n/* open\n comment */ int b = getpid();\n"),
            std::vector<std::string>{"3:  comment */ int b = getpid();"})
      << "a block comment ends where it ends";
}

TEST(LayerCheck, CodeAboveTheLayerGoesThroughIt) {
  const fs::path root = QUIL_SOURCE_DIR;
  std::vector<std::string> violations;
  int checked = 0;
  for (const char* folder : kCheckedFolders) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path relative = fs::relative(entry.path(), root);
      if (!entry.is_regular_file() || !IsSource(entry.path()) || InFreeFolder(relative)) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      ++checked;
      for (const std::string& line : LayerViolations(text.str())) {
        violations.push_back(relative.string() + ":" + line);
      }
    }
  }
  EXPECT_GT(checked, 0);
  std::string report;
  for (const std::string& violation : violations) report += violation + "\n";
  EXPECT_TRUE(violations.empty()) << "code above platform/ that goes around it:\n" << report;
}

}  // namespace
