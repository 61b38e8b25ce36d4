/*
 * Writes an ELF core of a process whose threads are held stopped while it is read. WriteCoreDump
 * creates the output file, stops the threads, picks pages within a fixed budget through
 * ChooseMemory, copies them with ReadSegments and lets the process go on before the core is
 * written. BuildNotes then turns the saved registers and what /proc says into notes, and
 * WriteElfCore puts notes and segments into the file. The crashed thread is moved to the front
 * early on, so that its notes lead the core.
 */
#include "platform/crash/core_dump.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/procfs.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/crash/core_memory.h"
#include "platform/crash/elf_core_file.h"
#include "platform/crash/loader_memory.h"
#include "platform/crash/process_mappings.h"
#include "platform/crash/remote_memory.h"
#include "platform/crash/stopped_threads.h"
#include "platform/file/locked_file.h"
#include "platform/file/private_file.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

// A thread's stack from its stack pointer up: the crashed thread's whole (the default size of
// a stack), enough of the others' for their innermost frames.
constexpr std::size_t kCrashedStackBytes = 8u << 20;
constexpr std::size_t kStackBytes = 1u << 20;
constexpr std::size_t kMaxAuxvBytes = 64 * 1024;
constexpr std::size_t kScanPiece = 64 * 1024;

using Clock = std::chrono::steady_clock;

std::string ProcFile(pid_t process_id, const char* name) { return "/proc/" + std::to_string(process_id) + "/" + name; }

// Copies the context before reading it, so the bytes need no particular alignment;
// sizeof(ucontext_t) of them must be readable.
std::uint64_t ContextStackPointer(const void* context) {
  ucontext_t copy;
  std::memcpy(&copy, context, sizeof(copy));
#if defined(__x86_64__)
  return static_cast<std::uint64_t>(copy.uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return copy.uc_mcontext.sp;
#else
#error "ContextStackPointer: unknown processor"
#endif
}

// What /proc/<pid>/stat says of the process that a core's notes repeat.
struct ProcessStatus {
  char state = 'R';
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  long nice = 0;
};

// When the stat file is missing or has no closing bracket, the defaults of ProcessStatus are
// returned, so the notes can still be built.
ProcessStatus ReadProcessStatus(pid_t process_id) {
  ProcessStatus status;
  const auto text = ReadWholeFile(ProcFile(process_id, "stat"), 4096);
  if (!text) return status;
  // The command name in brackets may hold anything, brackets too: the fields follow the last.
  const std::size_t name_end = text->rfind(')');
  if (name_end == std::string::npos) return status;
  // From "7 (a) b) S 1 7 7 ..." the stream gets " S 1 7 7 ...", so the first extraction yields the
  // state, the file's third field.
  std::istringstream fields(text->substr(name_end + 1));
  std::string skipped;
  fields >> status.state >> status.parent >> status.group >> status.session;
  // The session was field 6 and the nice value is field 19, so the twelve fields 7 to 18 are read
  // and dropped; a text that ends early stops the loop.
  for (int field = 7; field < 19 && fields >> skipped; ++field) {
  }
  fields >> status.nice;
  return status;
}

// The first bytes of a file, at most size.
std::string FileHead(const std::string& path, std::size_t size) {
  std::string head(size, '\0');
  std::ifstream file(path, std::ios::binary);
  file.read(head.data(), static_cast<std::streamsize>(size));
  // A file that did not open gives a count of 0 and so an empty string; a shorter file gives just
  // what it holds.
  head.resize(static_cast<std::size_t>(file.gcount()));
  return head;
}

void CopyText(const std::string& text, char* out, std::size_t size) {
  // One byte is kept for the terminator, so a 16-byte field takes 15 characters. size must be at
  // least 1, since size - 1 would wrap at 0.
  const std::size_t count = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), count);
  out[count] = '\0';
}

elf_prpsinfo ProcessInfo(pid_t process_id, const ProcessStatus& status) {
  elf_prpsinfo info{};
  info.pr_sname = status.state;
  info.pr_nice = static_cast<char>(status.nice);
  info.pr_pid = process_id;
  info.pr_ppid = status.parent;
  info.pr_pgrp = status.group;
  info.pr_sid = status.session;
  struct stat owner {};
  if (stat(ProcFile(process_id, "").c_str(), &owner) == 0) {
    info.pr_uid = owner.st_uid;
    info.pr_gid = owner.st_gid;
  }
  std::string name = FileHead(ProcFile(process_id, "comm"), sizeof(info.pr_fname));
  if (!name.empty() && name.back() == '\n') name.pop_back();
  CopyText(name, info.pr_fname, sizeof(info.pr_fname));
  std::string arguments = FileHead(ProcFile(process_id, "cmdline"), sizeof(info.pr_psargs) - 1);
  while (!arguments.empty() && arguments.back() == '\0') arguments.pop_back();
  // Null bytes separate the arguments, so "a\0-b\0" becomes "a -b"; the trailing nulls went first,
  // or they would turn into blanks at the end.
  std::replace(arguments.begin(), arguments.end(), '\0', ' ');
  CopyText(arguments, info.pr_psargs, sizeof(info.pr_psargs));
  return info;
}

// NT_FILE: the files mapped, so a debugger finds the code and the libraries of the process.
std::string FileNote(const std::vector<ProcessMapping>& mappings) {
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::vector<std::uint64_t> numbers;
  std::string names;
  for (const ProcessMapping& mapping : mappings) {
    if (!mapping.IsFile()) continue;
    // The note counts file offsets in pages: offset 8192 with 4096-byte pages is stored as 2.
    numbers.insert(numbers.end(), {mapping.start, mapping.end, mapping.offset / page});
    names.append(mapping.path).push_back('\0');
  }
  // Each file added three numbers, so two mapped files give a count of 2, then six numbers, then
  // two null-terminated names; readers pair them by position.
  const std::uint64_t head[2] = {numbers.size() / 3, page};
  std::string note(reinterpret_cast<const char*>(head), sizeof(head));
  note.append(reinterpret_cast<const char*>(numbers.data()), numbers.size() * sizeof(std::uint64_t));
  return note + names;
}

std::uint32_t SegmentFlags(const ProcessMapping& mapping) {
  return (mapping.readable ? PF_R : 0) | (mapping.writable ? PF_W : 0) | (mapping.executable ? PF_X : 0);
}

// The chosen memory, read; pages that cannot be read are left out.
std::vector<CoreSegment> ReadSegments(const RemoteMemory& memory, const std::vector<CoreMemory::Range>& ranges) {
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::vector<CoreSegment> segments;
  for (const CoreMemory::Range& range : ranges) {
    CoreSegment whole{range.start, SegmentFlags(*range.mapping), {}};
    whole.bytes.resize(range.end - range.start);
    // One read takes the whole range if it can. Only when it fails is the range tried page by
    // page, so one bad page does not cost the rest.
    if (memory.Read(range.start, whole.bytes.data(), whole.bytes.size())) {
      segments.push_back(std::move(whole));
      continue;
    }
    // Tells whether the page before was read, so that this one continues its segment. With the
    // middle one of three pages unreadable, two segments result, each with its own address. It
    // starts false for each range, so a range does not run on into the segment of an earlier one
    // with other flags.
    bool extend = false;
    for (std::uint64_t at = range.start; at < range.end; at += page) {
      std::vector<unsigned char> bytes(page);
      if (!memory.Read(at, bytes.data(), bytes.size())) {
        extend = false;
        continue;
      }
      if (!extend) segments.push_back({at, whole.flags, {}});
      auto& last = segments.back().bytes;
      last.insert(last.end(), bytes.begin(), bytes.end());
      extend = true;
    }
  }
  return segments;
}

// Chooses the memory of the core, most needed first: what finds the libraries, the stacks
// (the crashed thread's first), then what the registers and the stacks' words point to.
CoreMemory ChooseMemory(const RemoteMemory& memory, const std::vector<ProcessMapping>& mappings,
                        const std::string& auxv, const std::vector<StoppedThreads::Thread>& threads,
                        const void* crash_context, DWORD crashed_thread) {
  CoreMemory core(mappings, kCoreDumpMaxMemoryBytes);
  AddLoaderMemory(memory, auxv, &core);
  std::vector<CoreMemory::Range> stacks;
  for (const auto& thread : threads) {
    const bool crashed = static_cast<DWORD>(thread.id) == crashed_thread;
    const std::size_t size = crashed ? kCrashedStackBytes : kStackBytes;
    stacks.push_back(core.AddStack(StackPointer(thread.registers), size));
    // The crash filter runs on the thread's alternate signal stack, so the current registers may
    // point there; the signal's context leads to the stack that was in use at the crash.
    if (crashed && crash_context != nullptr) {
      stacks.push_back(core.AddStack(ContextStackPointer(crash_context), size));
    }
  }
  // The registers of all threads go before any stack words, because the words of one large stack
  // can use up what is left of the total.
  for (const auto& thread : threads) {
    for (const auto value : thread.registers) core.AddPointee(static_cast<std::uint64_t>(value));
  }
  std::vector<std::uint64_t> words(kScanPiece / sizeof(std::uint64_t));
  for (const CoreMemory::Range& stack : stacks) {
    for (std::uint64_t at = stack.start; at < stack.end && !core.full(); at += kScanPiece) {
      const std::size_t size = std::min<std::uint64_t>(kScanPiece, stack.end - at);
      // A piece that cannot be read is skipped for the pointer search alone; its pages stay
      // chosen, and ReadSegments still tries to read them.
      if (!memory.Read(at, words.data(), size)) continue;
      for (std::size_t i = 0; i < size / sizeof(std::uint64_t) && !core.full(); ++i) {
        core.AddPointee(words[i]);
      }
    }
  }
  return core;
}

CoreNotes BuildNotes(pid_t process_id, const std::vector<StoppedThreads::Thread>& threads, int signal,
                     const std::string& auxv, const std::vector<ProcessMapping>& mappings) {
  const ProcessStatus status = ReadProcessStatus(process_id);
  CoreNotes notes;
  for (std::size_t i = 0; i < threads.size(); ++i) {
    const auto& thread = threads[i];
    // Every thread carries the signal, as in the kernel's cores: readers take it from any.
    elf_prstatus prstatus{};
    prstatus.pr_info.si_signo = signal;
    prstatus.pr_cursig = static_cast<short>(signal);
    prstatus.pr_pid = thread.id;
    prstatus.pr_ppid = status.parent;
    prstatus.pr_pgrp = status.group;
    prstatus.pr_sid = status.session;
    std::memcpy(&prstatus.pr_reg, &thread.registers, sizeof(prstatus.pr_reg));
    prstatus.pr_fpvalid = thread.has_fp_registers ? 1 : 0;
    notes.Add(NT_PRSTATUS, &prstatus, sizeof(prstatus));
    // A thread's further notes follow its status: readers tie them to the thread before.
    if (thread.has_fp_registers) {
      notes.Add(NT_FPREGSET, &thread.fp_registers, sizeof(thread.fp_registers));
    }
    // The notes about the whole process go in once, in the first thread's round, so without
    // threads there would be none; WriteCoreDump calls this only with at least one.
    if (i == 0) {
      const elf_prpsinfo info = ProcessInfo(process_id, status);
      notes.Add(NT_PRPSINFO, &info, sizeof(info));
      notes.Add(NT_AUXV, auxv.data(), auxv.size());
      const std::string files = FileNote(mappings);
      notes.Add(NT_FILE, files.data(), files.size());
    }
  }
  return notes;
}

}  // namespace

BOOL WriteCoreDump(DWORD process_id, DWORD thread_id, int signal, const void* crash_context, const std::wstring& path,
                   DWORD timeout_ms) {
  const std::string target = WideToUtf8(path);
  if (process_id == 0 || target.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The core holds the process's memory: only its user may read it.
  if (!CreatePrivateFile(path)) return FALSE;
  // Opened without O_CREAT, because CreatePrivateFile has already made the file; O_NOFOLLOW makes
  // the open fail when the last part of the path is a symbolic link.
  const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto pid = static_cast<pid_t>(process_id);
  StoppedThreads stopped(pid, Clock::now() + std::chrono::milliseconds(timeout_ms));
  std::vector<StoppedThreads::Thread> threads = stopped.threads();
  // The thread that took the signal comes first.
  std::stable_partition(threads.begin(), threads.end(),
                        [thread_id](const auto& thread) { return static_cast<DWORD>(thread.id) == thread_id; });
  // Read while the threads are stopped, so that the mappings still fit the memory copied below.
  const std::vector<ProcessMapping> mappings = ReadProcessMappings(pid);
  const std::string auxv = ReadWholeFile(ProcFile(pid, "auxv"), kMaxAuxvBytes).value_or("");
  const RemoteMemory memory(pid);
  std::vector<CoreSegment> segments;
  // Without mappings or access to the memory, segments stays empty and the core holds notes alone.
  if (!threads.empty() && !mappings.empty() && memory.is_open()) {
    segments = ReadSegments(memory, ChooseMemory(memory, mappings, auxv, threads, crash_context, thread_id).Ranges());
  }
  // The chosen memory is in segments by now, so the process need not wait for the file to be
  // written.
  stopped.Release();

  bool written = false;
  if (threads.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else {
    written = WriteElfCore(fd, BuildNotes(pid, threads, signal, auxv, mappings), segments);
    if (!written) SetLastError(ERROR_INVALID_DATA);
  }
  // A delayed write error can show up first at close, so its failure counts too and the file is
  // removed.
  if (close(fd) != 0) written = false;
  if (!written) unlink(target.c_str());
  return written ? TRUE : FALSE;
}

}  // namespace plat
