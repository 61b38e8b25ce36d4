/*
 * Starts programs with posix_spawn and keeps each process behind a ProcessObject that handles
 * refer to. A start goes through three steps: ResolveCommand turns the Windows-style input into a
 * path and argv, SpawnProgram launches it, and ChildProcessHandle wraps the pid. The object learns
 * of an exit only by looking when asked, with waitpid for a child and through kill and /proc for a
 * process opened by id, and it keeps the first end it finds. Starting for a desktop user puts
 * setpriv and env in front of the same steps.
 */
#include "platform/process/process.h"

#include <dirent.h>
#include <pwd.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/process/child_reaper.h"
#include "platform/base/code_page.h"
#include "platform/base/command_line.h"
#include "platform/base/kernel_object.h"
#include "platform/base/runtime_dir.h"
#include "platform/file/known_folders.h"
#include "platform/file/locked_file.h"
#include "platform/process/pipe.h"
#include "platform/process/process_memory.h"
#include "platform/process/process_spawn.h"
#include "platform/process/program_names.h"
#include "platform/base/text_case.h"
#include "platform/thread/thread.h"

extern char** environ;

namespace plat {
namespace {

constexpr DWORD kPollMs = 10;

// The program name of a process id: base name of /proc/<pid>/exe, else its comm.
std::optional<std::string> ProgramName(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  char target[4096];
  const ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    // readlink writes no terminating zero, so the length it returned bounds the string.
    std::string path(target, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    // The kernel adds this suffix to the link once the file is unlinked: "/opt/x/kvadb (deleted)"
    // still gives "kvadb".
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path.substr(path.rfind('/') + 1);
  }
  // The exe link cannot be read for kernel threads or, without the rights, for other users'
  // processes. The kernel cuts comm to 15 characters, so a long name comes back shortened here.
  auto comm = ReadWholeFile(proc + "/comm");
  if (!comm) return std::nullopt;
  while (!comm->empty() && comm->back() == '\n') comm->pop_back();
  return comm;
}

// True when a process that is not our child is gone or a zombie.
bool ForeignProcessEnded(pid_t pid) {
  // Signal 0 sends nothing and only tests the pid. EPERM means the process exists under another
  // user, so ESRCH alone counts as gone.
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const auto stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  // The name stands in parentheses and may itself hold spaces or ')', so the search runs from the
  // end. In "12 (a) b) Z 1" the state letter is two characters after the last ')'.
  const size_t paren = stat->rfind(')');
  return paren != std::string::npos && paren + 2 < stat->size() && (*stat)[paren + 2] == 'Z';
}

// The state of one process, shared by the threads that use its handles; mutex_ guards ended_,
// exit_code_ and terminate_code_. The child flag decides how the end is detected and whether the
// object must see to it that the process gets reaped.
class ProcessObject : public KernelObject {
 public:
  ProcessObject(pid_t pid, bool child) : pid_(pid), child_(child) {}

  ~ProcessObject() override {
    // A child that has already ended was reaped by the Ended() call itself, so only one still
    // running goes to the reaper.
    if (child_ && !Ended()) ReapWhenEnded(pid_);  // nobody waits for it any more
  }

  bool TryAcquire() override { return Ended(); }
  DWORD PollInterval() const override { return kPollMs; }

  pid_t pid() const { return pid_; }

  DWORD ExitCode() {
    std::lock_guard lock(mutex_);
    Update();
    return exit_code_;
  }

  bool Ended() {
    std::lock_guard lock(mutex_);
    Update();
    return ended_;
  }

  BOOL Terminate(UINT code) {
    std::lock_guard lock(mutex_);
    Update();
    if (ended_) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A child is not reaped before ended_ is set, so its pid cannot have been reused here.
    if (kill(pid_, SIGKILL) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Recorded under the same lock that Update needs, so no other thread can see the process end
    // before its code is known. A failed kill leaves the code unset.
    terminate_code_ = code;
    return TRUE;
  }

 private:
  // Called with mutex_ held.
  void Update() {
    // The first end found is final. Once a child is reaped its pid may go to a new process, and
    // asking again could report on that one.
    if (ended_) return;
    if (child_) {
      int status = 0;
      const pid_t reaped = waitpid(pid_, &status, WNOHANG);
      if (reaped == pid_) {
        ended_ = true;
        // The requested code takes precedence over the status, which would otherwise read 128 + 9
        // = 137 for a SIGKILL.
        if (terminate_code_) {
          exit_code_ = *terminate_code_;
        } else if (WIFEXITED(status)) {
          exit_code_ = static_cast<DWORD>(WEXITSTATUS(status));
        } else {
          exit_code_ = 128 + static_cast<DWORD>(WTERMSIG(status));
        }
      } else if (reaped < 0 && errno == ECHILD) {
        // ECHILD means the child was reaped elsewhere and its status is lost, so 0 is reported
        // unless Terminate set a code.
        ended_ = true;
        exit_code_ = terminate_code_.value_or(0);
      }
    } else if (ForeignProcessEnded(pid_)) {
      ended_ = true;
      exit_code_ = terminate_code_.value_or(0);
    }
  }

  const pid_t pid_;
  const bool child_;
  std::mutex mutex_;
  bool ended_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
  std::optional<UINT> terminate_code_;
};

bool IsCurrentProcess(HANDLE process) { return process == GetCurrentProcess(); }

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // Directories usually carry execute permission too, so the regular-file test is what keeps them
  // out.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// A program with a folder keeps it, and only its last part is mapped; whether the file exists is
// not checked here. Without a folder the result either has the program folder in front or is a
// bare name, and SpawnProgram takes the missing slash as its cue to search PATH. The program
// folder is joined as it stands, so it must end in a slash.
std::string ProgramPath(const std::wstring& program) {
  const size_t slash = program.rfind(L'/');
  const std::wstring folder = slash == std::wstring::npos ? L"" : program.substr(0, slash + 1);
  const std::wstring name = LinuxProgramName(slash == std::wstring::npos ? program : program.substr(slash + 1));
  if (!folder.empty()) return WideToUtf8(folder + name);
  const std::string beside = WideToUtf8(GetProgramFolder() + name);
  return IsExecutableFile(beside) ? beside : WideToUtf8(name);
}

namespace {

// Gives the child default signal handling and an empty signal mask. Ignored signals and blocked
// masks survive exec, so without this a program would inherit whatever this process or the calling
// thread had set.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t defaults;
    sigfillset(&defaults);
    // The handling of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set to
    // reset.
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setsigmask(&attr_, &none);
    // Without these flags posix_spawn ignores both sets stored above.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

  // Makes target the given pipe end, or /dev/null for a null handle.
  bool Redirect(HANDLE end, int target) {
    if (!end) {
      return posix_spawn_file_actions_addopen(&actions_, target, "/dev/null",
                                              target == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    }
    const int fd = PipeDescriptor(end);
    // The duplicate made in the child does not carry close-on-exec, so the standard descriptor
    // survives exec while the original pipe end is closed.
    return fd >= 0 && posix_spawn_file_actions_adddup2(&actions_, fd, target) == 0;
  }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const STARTUPINFO* startup, const std::string& directory) {
  FileActions actions;
  if (startup && (startup->dwFlags & STARTF_USESTDHANDLES)) {
    if (!actions.Redirect(startup->hStdInput, 0) || !actions.Redirect(startup->hStdOutput, 1) ||
        !actions.Redirect(startup->hStdError, 2)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return -1;
    }
  }
  // The change of directory happens in the child before exec, so a relative program path
  // containing a slash is resolved from the new directory.
  if (!directory.empty() && posix_spawn_file_actions_addchdir_np(actions.get(), directory.c_str()) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which must stay unchanged until the spawn call
  // returns. The cast only satisfies the C signature.
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  SpawnAttributes attributes;
  pid_t pid = -1;
  const bool search = program.find('/') == std::string::npos;
  const int error = search ? posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ)
                           : posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (error != 0) {
    // Each failure other than EACCES is reported as ERROR_FILE_NOT_FOUND, whatever its cause.
    SetLastError(error == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return -1;
  }
  return pid;
}

// Call this once per child: with two objects for one pid, the first to reap it leaves the other
// with ECHILD and a lost exit status.
HANDLE ChildProcessHandle(pid_t pid) {
  return RegisterKernelObject(std::make_shared<ProcessObject>(pid, true));
}

namespace {

// The program file and argv of a CreateProcess call; false when nothing names a program.
bool ResolveCommand(const wchar_t* application, const wchar_t* command_line, std::string* path,
                    std::vector<std::string>* argv) {
  const std::vector<std::wstring> args = CommandLineToArgv(command_line ? command_line : L"");
  const bool named = application && *application;
  // An application name wins over the command line. Given "kvadb.exe" and the line "db -x", the
  // file run is kvadb and argv is "db", "-x"; given the line "kvadb.exe -x" alone, argv[0] becomes
  // the resolved path.
  const std::wstring program = named ? std::wstring(application) : args.empty() ? L"" : args[0];
  if (program.empty()) return false;
  *path = ProgramPath(program);
  argv->clear();
  for (const auto& arg : args) argv->push_back(WideToUtf8(arg));
  // argv[0] is the file run, unless the caller's command line gave its own beside application.
  if (argv->empty()) {
    argv->push_back(*path);
  } else if (!named) {
    (*argv)[0] = *path;
  }
  return true;
}

BOOL Start(const std::string& path, const std::vector<std::string>& argv, const STARTUPINFO* startup,
           PROCESS_INFORMATION* info) {
  const pid_t pid = SpawnProgram(path, argv, startup, "");
  if (pid < 0) return FALSE;
  const HANDLE process = ChildProcessHandle(pid);
  if (info) {
    info->hProcess = process;
    DuplicateHandle(process, &info->hThread);
    info->dwProcessId = static_cast<DWORD>(pid);
    // On Linux the main thread's id equals the process id.
    info->dwThreadId = static_cast<DWORD>(pid);
  } else {
    // Nobody wants the handle, so closing it drops the object, whose destructor passes a running
    // child to the reaper.
    CloseHandle(process);
  }
  return TRUE;
}

// The user a root process acts for (pkexec, then sudo); nullopt when there is none.
std::optional<passwd> DesktopUser(std::vector<char>* buffer) {
  if (geteuid() != 0) return std::nullopt;
  for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    char* end = nullptr;
    const unsigned long uid = std::strtoul(value, &end, 10);
    // Text after the digits and uid 0 are both rejected, and the loop goes on to the next
    // variable: "1000x" or "0" in PKEXEC_UID still leaves SUDO_UID to be tried.
    if (*end != '\0' || uid == 0) continue;
    passwd entry{};
    passwd* found = nullptr;
    // The name and home folder in the returned entry point into this buffer, so the caller must
    // keep it alive and unchanged while using them.
    buffer->resize(16384);
    if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer->data(), buffer->size(), &found) == 0 && found) {
      return entry;
    }
  }
  return std::nullopt;
}

}  // namespace

DWORD GetDesktopUserId() {
  std::vector<char> buffer;
  const auto user = DesktopUser(&buffer);
  return user ? static_cast<DWORD>(user->pw_uid) : 0;
}

BOOL CreateProcess(const wchar_t* application, const wchar_t* command_line, BOOL /*inherit_handles*/,
                   DWORD /*creation_flags*/, const STARTUPINFO* startup, PROCESS_INFORMATION* info) {
  std::string path;
  std::vector<std::string> argv;
  if (!ResolveCommand(application, command_line, &path, &argv)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Start(path, argv, startup, info);
}

BOOL CreateProcessAsDesktopUser(const wchar_t* command_line, const STARTUPINFO* startup,
                                PROCESS_INFORMATION* info) {
  std::string path;
  std::vector<std::string> argv;
  if (!ResolveCommand(nullptr, command_line, &path, &argv)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<char> buffer;
  const auto user = DesktopUser(&buffer);
  if (!user) return Start(path, argv, startup, info);
  // The spawn below reports only whether setpriv started, so a missing program has to be caught
  // here to give an error. A bare name is not checked; if env cannot find it, that shows only in
  // the exit code.
  if (path.find('/') != std::string::npos && !IsExecutableFile(path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // setpriv and env replace themselves with the program, so the handle follows the program.
  // The runtime folder is the user's own: root's is not theirs to use.
  std::vector<std::string> wrapped = {
      "setpriv", "--reuid=" + std::to_string(user->pw_uid), "--regid=" + std::to_string(user->pw_gid),
      "--init-groups", "--", "env", "-u", "QUIL_RUNTIME_DIR", "-u", "XDG_RUNTIME_DIR",
      std::string("HOME=") + user->pw_dir, std::string("USER=") + user->pw_name,
      std::string("LOGNAME=") + user->pw_name};
  const std::string runtime = XdgRuntimeDirOfUser(user->pw_uid);
  if (!runtime.empty()) wrapped.push_back("XDG_RUNTIME_DIR=" + runtime);
  // argv[0] is the resolved path here, because ResolveCommand was given no application. env takes
  // the first argument after its assignments as the program and passes the rest on.
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return Start("setpriv", wrapped, startup, info);
}

HANDLE OpenProcess(DWORD /*access*/, BOOL /*inherit_handle*/, DWORD process_id) {
  const auto pid = static_cast<pid_t>(process_id);
  // An id of 0 or below would make kill address process groups, and a DWORD above 0x7FFFFFFF turns
  // negative in the cast. EPERM passes this test, so another user's process is refused below with
  // ERROR_ACCESS_DENIED.
  if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsProcessOfCurrentUser(process_id)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Opened as a foreign process even if it is a child of this one: this object never reaps it and
  // counts it as ended once it is a zombie or gone.
  return RegisterKernelObject(std::make_shared<ProcessObject>(pid, false));
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code) {
  if (!exit_code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (IsCurrentProcess(process)) {
    *exit_code = STILL_ACTIVE;
    return TRUE;
  }
  const auto object = GetKernelObjectAs<ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exit_code = object->ExitCode();
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  if (IsCurrentProcess(process)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto object = GetKernelObjectAs<ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // OpenProcess accepts this process's own id and returns an ordinary handle, which the check
  // above does not recognise; comparing pids catches it.
  if (object->pid() <= 0 || object->pid() == getpid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return object->Terminate(exit_code);
}

DWORD GetProcessId(HANDLE process) {
  if (IsCurrentProcess(process)) return GetCurrentProcessId();
  const auto object = GetKernelObjectAs<ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(object->pid());
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

BOOL GetModuleBaseName(HANDLE process, std::wstring* name) {
  const DWORD pid = GetProcessId(process);
  const auto found = pid ? ProgramName(static_cast<pid_t>(pid)) : std::nullopt;
  if (!found || !name) {
    // A failed lookup is reported as a bad handle, even when name is null as well.
    SetLastError(found ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *name = Utf8ToWide(*found);
  return TRUE;
}

BOOL ListProcesses(std::vector<ProcessEntry>* entries) {
  if (!entries) return FALSE;
  entries->clear();
  DIR* proc = opendir("/proc");
  if (!proc) return FALSE;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Entries such as "self" or "meminfo" are not wholly numeric and are skipped.
    if (*end != '\0' || pid <= 0) continue;
    // A process that ends between readdir and this read has no name any more and is left out.
    if (const auto name = ProgramName(static_cast<pid_t>(pid))) {
      entries->push_back({static_cast<DWORD>(pid), Utf8ToWide(*name)});
    }
  }
  closedir(proc);
  return TRUE;
}

std::vector<DWORD> FindProcessesByName(std::wstring_view windows_name, bool ignore_case) {
  // Only the wanted name is mapped, since the listed ones are already Linux names: "kvadb.exe" is
  // compared as "kvadb". If /proc cannot be read, the list stays empty and so does the result.
  const std::wstring wanted = LinuxProgramName(windows_name);
  const auto same = [&](const std::wstring& name) {
    return ignore_case ? EqualsIgnoringCase(name, wanted) : name == wanted;
  };
  std::vector<ProcessEntry> entries;
  std::vector<DWORD> ids;
  ListProcesses(&entries);
  for (const auto& entry : entries) {
    if (same(entry.exe_name)) ids.push_back(entry.process_id);
  }
  return ids;
}

}  // namespace plat
