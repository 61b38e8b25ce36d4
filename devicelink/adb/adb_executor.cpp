/*
 * Runs adb as a child process whose output and error text share one pipe, and judges success from
 * the captured text rather than the exit code. Device commands enter through RunOnDevice, which
 * puts the serial selector in front and hands over to RunAdbCommand. That resolves the program,
 * starts it, reads while watching the process, the stop event and the time limit, then drains what
 * is left in the pipe. The presence probe and the boot-completed value are shared by all executors
 * of the process, hence atomics.
 */
#include "devicelink/adb/adb_executor.h"

#include <algorithm>

#include "devicelink/adb/adb_arguments.h"
#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_output.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/process/search_path.h"
#include "platform/file/file_util.h"
#include "platform/named/named_object.h"
#include "platform/process/pipe.h"
#include "platform/process/pipe_wait.h"
#include "platform/process/process.h"
#include "platform/process/program_names.h"
#include "platform/thread/thread.h"

namespace {

std::atomic<AdbDevicePresenceProbe> g_presence_probe{nullptr};
std::atomic<int> g_boot_completed{0};

bool DevicePresent() {
  // Loaded once, so the null check and the call use the same pointer even if another thread
  // replaces the probe in between.
  const AdbDevicePresenceProbe probe = g_presence_probe.load();
  return probe == nullptr || probe() != 0;
}

// Texts in the output that make a run fail: the classic wording and today's adb's.
constexpr const wchar_t* kFailureTexts[] = {
    L"error: device not found", L"permission denied", kAdbTextTimeout,
    L"no devices/emulators found",
};

// What a run keeps of adb's output: its head, at most kAdbOutputKeptMax bytes, and how many
// bytes after it were read and dropped.
struct OutputHead {
  std::string kept;
  plat::UINT64 dropped = 0;

  void Append(const char* bytes, size_t count) {
    // The inner min keeps the subtraction from wrapping below zero. With 1048570 bytes kept and 10
    // arriving, room is 6: six are kept and four counted as dropped.
    const size_t room = kAdbOutputKeptMax - std::min(kept.size(), kAdbOutputKeptMax);
    kept.append(bytes, std::min(count, room));
    dropped += count - std::min(count, room);
  }
  plat::UINT64 Total() const { return kept.size() + dropped; }
};

// Reads what the pipe holds now, without blocking and at most kAdbReadBurstMax bytes; false
// once every writer is gone.
bool ReadAvailable(plat::HANDLE pipe, OutputHead& head) {
  for (size_t burst = 0; burst < kAdbReadBurstMax;) {
    plat::DWORD available = 0;
    // Peeking first keeps the read from blocking on an empty pipe that still has a writer.
    if (!plat::PeekNamedPipe(pipe, &available)) return false;
    if (available == 0) return true;
    char chunk[kAdbReadChunk];
    plat::DWORD read = 0;
    if (!plat::ReadFile(pipe, chunk, std::min<plat::DWORD>(available, sizeof chunk), &read)) return false;
    head.Append(chunk, read);
    burst += read;
  }
  // True here means the burst was used up, not that the pipe is empty; callers come back for the
  // rest after their own checks.
  return true;
}

bool StopEventSet(plat::HANDLE stop_event) {
  return stop_event && plat::WaitForSingleObject(stop_event, 0) == plat::WAIT_OBJECT_0;
}

}  // namespace

void SetAdbDevicePresenceProbe(AdbDevicePresenceProbe probe) { g_presence_probe = probe; }

void CAdbExecutor::SetBootCompletedValue(int value) { g_boot_completed = value; }
int CAdbExecutor::GetBootCompletedValue() { return g_boot_completed; }

CAdbExecutor::CAdbExecutor() = default;

CAdbExecutor::CAdbExecutor(const std::wstring& serial, AdbExecutorOptions options) : options_(std::move(options)) {
  if (serial.empty()) return;
  serial_refused_ = !IsPlainDeviceSerial(serial);
  if (!serial_refused_) selector_ = L" -s " + serial;
}

void CAdbExecutor::SetDeviceSerial(const std::wstring& serial) {
  // A refused serial leaves the selector empty, which alone would let adb choose a phone. This
  // flag is what makes RunOnDevice fail instead, so the two must be set together.
  serial_refused_ = !serial.empty() && !IsPlainDeviceSerial(serial);
  selector_ = serial.empty() || serial_refused_ ? L"" : L" -s " + serial;
  serial_ = serial;
  // Another phone may carry another agent, so InitAndroidProxy has to compare versions again.
  agent_version_checked_ = false;
}

plat::DWORD CAdbExecutor::Limit(plat::DWORD timeout_ms) const { return std::min(timeout_ms, options_.timeout_cap_ms); }

std::wstring CAdbExecutor::ResolveProgram() const {
  // A configured program that does not exist gives an empty result; there is no fallback to the
  // bundled adb or to PATH.
  if (!options_.program.empty()) return plat::PathFileExists(options_.program) ? options_.program : L"";
  std::wstring beside;
  CUtilityFuncs::GetModulePath(&beside, kAdbFolder + plat::LinuxProgramName(kAdbProgram));
  if (plat::PathFileExists(beside)) return beside;
  std::wstring on_path;
  return plat::SearchPath(kAdbOnPath, &on_path) ? on_path : L"";
}

bool CAdbExecutor::RunOnDevice(const std::wstring& arguments, plat::DWORD timeout_ms, std::wstring& output) {
  if (serial_refused_) {
    output = kAdbTextSerialRefused;
    TraceLog("CAdbExecutor: %s\n", plat::WideToUtf8(output).c_str());
    return false;
  }
  return RunAdbCommand(selector_ + arguments, timeout_ms, output);
}

bool CAdbExecutor::RunAdbCommand(const std::wstring& command, plat::DWORD timeout_ms, std::wstring& output) {
  output.clear();
  timeout_ms = Limit(timeout_ms);
  plat::HANDLE pipe_read = nullptr;
  plat::HANDLE pipe_write = nullptr;
  if (!plat::CreatePipe(&pipe_read, &pipe_write)) {
    output = kAdbTextPipeFailed;
    return false;
  }
  const std::wstring program = ResolveProgram();
  if (program.empty()) {
    plat::CloseHandle(pipe_read);
    plat::CloseHandle(pipe_write);
    output = kAdbTextProgramMissing;
    return false;
  }

  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESHOWWINDOW | plat::STARTF_USESTDHANDLES;
  startup.wShowWindow = plat::SW_HIDE;
  startup.hStdOutput = pipe_write;
  startup.hStdError = pipe_write;
  plat::PROCESS_INFORMATION info;
  // Only the program path is quoted here. command is appended as it stands, so callers must quote
  // their own arguments.
  const std::wstring command_line = QuoteCommandArgument(program) + command;
  const bool started = plat::CreateProcess(nullptr, command_line.c_str(), plat::TRUE, 0, &startup, &info);
  // The parent's copy of the write end must go, or the pipe would never report that its last
  // writer has left and the drain below would run on to one of its limits.
  plat::CloseHandle(pipe_write);
  if (!started) {
    plat::CloseHandle(pipe_read);
    output = kAdbTextStartFailed + command;
    return false;
  }
  plat::CloseHandle(info.hThread);

  const plat::UINT64 start = plat::GetTickCount64();
  // A manual-reset event: looking at it does not consume the signal, so other runs waiting on the
  // same name see it too. If the handle is null, only the time limit can end the run.
  const plat::HANDLE stop_event = plat::CreateEvent(nullptr, plat::TRUE, plat::FALSE, kStopAdbEventName);
  const plat::UINT64 checks_from = start + options_.first_wait_ms;
  OutputHead head;
  bool pipe_open = true;
  bool ended_in_first_wait = false;
  bool stopped = false;

  // Output is read as it comes; the stop event and the time limit are looked at after the
  // first wait, between reads and at least every check slice.
  for (;;) {
    const plat::UINT64 now = plat::GetTickCount64();
    if (plat::WaitForSingleObject(info.hProcess, 0) == plat::WAIT_OBJECT_0) {
      ended_in_first_wait = now < checks_from;
      break;
    }
    // Neither the stop event nor the limit counts during the first wait: with a first wait of 500
    // ms, a 300 ms limit takes effect only from 500 ms on.
    if (now >= checks_from && (StopEventSet(stop_event) || now - start > timeout_ms)) {
      plat::TerminateProcess(info.hProcess, 0);
      // Waits until the process has really ended before its remaining output is read.
      plat::WaitForSingleObject(info.hProcess, plat::INFINITE);
      stopped = true;
      break;
    }
    plat::UINT64 slice = kAdbCheckSliceMs;
    if (now < checks_from) slice = std::min<plat::UINT64>(slice, checks_from - now);
    // The added 1 makes the loop wake just past the limit, which is tested with >. At 7950 of 8000
    // ms the slice is 51, so the next look falls at about 8001.
    if (now - start <= timeout_ms) slice = std::min<plat::UINT64>(slice, timeout_ms - (now - start) + 1);
    const auto wait_ms = static_cast<plat::DWORD>(slice);
    // Once all writers are gone no more output can come, but the process may still be running, so
    // only its end is awaited.
    if (!pipe_open) {
      plat::WaitForSingleObject(info.hProcess, wait_ms);
    } else if (plat::WaitForPipeOrProcess(pipe_read, info.hProcess, wait_ms) == plat::WAIT_OBJECT_0) {
      pipe_open = ReadAvailable(pipe_read, head);
    }
  }

  // What is left in the pipe. Someone else (a child of adb) may still hold its write end: read
  // on while it delivers, but not past the idle limit, a phone that is gone, the stop event or
  // the time limit.
  plat::UINT64 last_data = plat::GetTickCount64();
  while (pipe_open) {
    const plat::UINT64 before = head.Total();
    pipe_open = ReadAvailable(pipe_read, head);
    const plat::UINT64 now = plat::GetTickCount64();
    if (head.Total() != before) last_data = now;
    // After a forced end a single burst is read, so a child that still holds the pipe cannot
    // prolong a stopped run.
    if (!pipe_open || stopped) break;
    if (!DevicePresent()) {
      TraceLog("app_CAdbExecutor::GetAdbExecResult: device disconnected\n");
      break;
    }
    if (now - last_data >= options_.idle_limit_ms) {
      TraceLog("app_CAdbExecutor::GetAdbExecResult: pipe has no data for a long time\n");
      break;
    }
    // Leaving here does not set stopped: adb itself had already ended, so its exit code is
    // reported below and the text read so far decides the result.
    if (StopEventSet(stop_event) || now - start > timeout_ms) break;
    const plat::UINT64 idle_left = options_.idle_limit_ms - (now - last_data);
    plat::WaitForPipe(pipe_read, static_cast<plat::DWORD>(std::min<plat::UINT64>(kAdbCheckSliceMs, idle_left)));
  }

  output = plat::MultiByteToWide(plat::CP_ACP, head.kept);
  if (head.dropped > 0) {
    output += L"\n" + std::wstring(kAdbTextOutputCut) + std::to_wstring(head.dropped) + L" bytes dropped]";
  }
  if (stopped) {
    // The time-out text is also one of kFailureTexts, so appending it is what makes a stopped run
    // return false below. An abort through the stop event gets the same text.
    output += kAdbTextTimeout;
    output += L":{" + command + L"}";
  } else if (!ended_in_first_wait) {
    plat::DWORD exit_code = 0;
    plat::GetExitCodeProcess(info.hProcess, &exit_code);
    // The exit code is added for information only; a nonzero one does not by itself make the run
    // fail.
    output += L" {dwExitcode: " + std::to_wstring(exit_code) + L"}";
  }
  if (stop_event) plat::CloseHandle(stop_event);
  plat::CloseHandle(pipe_read);
  plat::CloseHandle(info.hProcess);

  // The search covers the texts appended above as well as adb's own output, so it has to come
  // after them. Matching is case-sensitive.
  for (const wchar_t* text : kFailureTexts) {
    if (output.find(text) != std::wstring::npos) return false;
  }
  return !NamesMissingDevice(output);
}
