// CAdbExecutor: runs the adb program once per command, captures everything it prints, and
// decides from the text whether the command worked; the command operations every part of the
// system calls (server start and stop, device state, installs, package queries, port forwards,
// the phone agent's start).
//
// Commands go to adb as an argv (a Windows-style command line split by the layer), never
// through a shell on the PC. The device serial and package names are refused before anything
// runs when adb or the phone's shell could read them as more than one word.
#pragma once

#include <atomic>
#include <string>

#include "platform/base/win_types.h"

// Timing of the runner and the program it runs; the defaults are the production values. Tests
// run stand-in programs and shorten the waits.
struct AdbExecutorOptions {
  // The program to run; empty: "adb/kvadb" in the program folder, else adb from PATH.
  std::wstring program;
  // The first wait for the process; a process that ends within it gets no exit-code text.
  plat::DWORD first_wait_ms = 500;
  // After the process ended, how long the pipe may stay silent while someone else still holds
  // its write end.
  plat::DWORD idle_limit_ms = 120000;
  // Every command's time limit is at most this.
  plat::DWORD timeout_cap_ms = plat::INFINITE;
  // One of InstallApp's waits for the end of the phone's boot.
  plat::DWORD boot_wait_ms = 3000;
  // The agent package to install, and its expected MD5 (lower-case hex); empty: the package
  // the build put beside the programs, and its digest.
  std::wstring agent_package;
  std::string agent_digest;
};

// What GetDeviceProps reads of a phone.
struct PhoneProperties {
  std::wstring AndroidVersion;
  int SdkLevel = 0;
  std::wstring Model;
  std::wstring Manufacturer;
  int BatteryLevel = 0;
};

// Whether a phone is present, as the device manager's flag says (read under its lock). The
// program that owns the device manager sets it; without one every run counts a phone present.
using AdbDevicePresenceProbe = int (*)();
void SetAdbDevicePresenceProbe(AdbDevicePresenceProbe probe);

class CAdbExecutor {
 public:
  CAdbExecutor();
  // With a non-empty serial every device command selects it (" -s <serial>"); the serial field
  // itself stays empty until SetDeviceSerial.
  explicit CAdbExecutor(const std::wstring& serial, AdbExecutorOptions options = {});
  virtual ~CAdbExecutor() = default;

  void SetDeviceSerial(const std::wstring& serial);
  const std::wstring& GetDeviceSerial() const { return serial_; }

  // Runs the adb program with command (text after the program path, starting with a blank).
  // output is emptied, then holds what adb printed (its head, kAdbOutputKeptMax bytes at most;
  // a line naming the dropped bytes follows a cut output), plus the exit-code or time-out text.
  // False for a time-out or stop, a program that could not run, or output naming a missing
  // device or a refused permission.
  bool RunAdbCommand(const std::wstring& command, plat::DWORD timeout_ms, std::wstring& output);

  // Server start and stop, serialised by the process-wide adb lock and its started flag.
  bool StartServer();
  bool KillServer();

  // The device's state in " devices", read only from the serial's own line (any line for an
  // empty serial): S_OK ("device"), QUIL_E_ADB_NOT_READY ("unauthorized"), QUIL_E_DEVICE_OFFLINE
  // ("offline"), else E_FAIL. raw_out receives the output.
  plat::HRESULT GetADBStatus(std::string& raw_out, const std::wstring& serial, plat::DWORD timeout_ms);
  void RunAdbUsb();
  bool ForwardTcpPort(int port);
  // Starts the phone agent's activity: S_OK, QUIL_E_AGENT_START, QUIL_E_DEVICE_OFFLINE or E_FAIL.
  plat::HRESULT StartProxy();

  // Installs the APK (adb "install -r" of a copy beside it), after waiting for the phone's
  // boot to complete (bounded; the adb stop event ends the wait and the install). readable_out
  // receives the reason of a failure (a fixed text, or "kv_unknown_reason_" + adb's output).
  bool InstallApp(const std::wstring& apk_path, std::wstring& readable_out, const std::wstring& package,
                  int accept_unknown, const std::wstring& expected_version, plat::DWORD timeout_ms);
  // True when adb reported success, or when the package is verified gone afterwards.
  bool UninstallApp(const std::wstring& package, std::wstring& out);
  bool IsPackageInstalled(const std::wstring& package);
  // S_OK with the version code and name from "dumpsys package"; E_FAIL when neither is there.
  plat::HRESULT GetPackageVersion(const std::wstring& package, int& version_code, std::wstring& version_name);
  // Location 0 (auto), 1 (internal) or 2 (external); anything else sets 0.
  bool SetInstallLocation(int location);
  // Pulls the phone's file to local_path, reads it whole into text (at most 1 MiB) and deletes
  // it; a failed or timed-out pull leaves no file there.
  bool PullAndReadFile(const std::wstring& remote_path, std::string& text, const std::wstring& local_path);

  // Ends the process that holds the adb server's port, then any that takes it over (bounded
  // in time). True when a process with a name was ended; name_out gets the last name.
  bool KillPortOwner(std::wstring* name_out);
  // The process listening on the adb server's port, or 0.
  static plat::DWORD FindAdbPortOwnerPid();

  // The phone's "sys.boot_completed" as the device-property query or an install's boot check
  // last read it.
  static void SetBootCompletedValue(int value);
  static int GetBootCompletedValue();
  // Reads "sys.boot_completed" from the phone into the process-wide value; the value read.
  int QueryBootCompleted();

  // The phone agent: installed in the expected version, started and answering on a forwarded
  // port (under the agent set-up lock). Not negative on success.
  plat::HRESULT InitAndroidProxy();
  // Makes sure the agent answers on a forwarded port, starting it when it does not.
  plat::HRESULT InitProxy();
  // The expected agent version is newer than the one the agent reported (or, without a report,
  // than the one it stored).
  bool NeedUpdateAgent(const std::wstring& version_reply, const std::wstring& stored);
  // The agent's stored version from its preferences on the phone.
  bool ReadAgentPrefsVersion(std::wstring* version);
  // The file's MD5 matches expected in its first 16 hex digits.
  static bool ValidateFileMd5(const std::wstring& path, const std::string& expected);

  // The phone's properties (and the process-wide boot-completed value); negative, with an
  // empty Android version, when the version could not be read.
  plat::HRESULT GetDeviceProps(PhoneProperties* props);
  // The Android release; negative when it could not be read.
  plat::HRESULT GetAndroidVersion(std::wstring* version);
  // Starts the phone-side store app: S_OK, E_FAIL, QUIL_E_DEVICE_OFFLINE or QUIL_E_AGENT_START.
  plat::HRESULT StartMarketApp();

 protected:
  // Runs selector + arguments; a refused serial fails here without running anything.
  bool RunOnDevice(const std::wstring& arguments, plat::DWORD timeout_ms, std::wstring& output);
  plat::DWORD Limit(plat::DWORD timeout_ms) const;

 private:
  // One install attempt sequence (copy, attempts, retries, clean-up).
  bool InstallApp_Internal(const std::wstring& apk_path, std::wstring& readable_out, const std::wstring& package,
                           int accept_unknown, const std::wstring& expected_version, plat::DWORD timeout_ms);
  // Output of an attempt judged as installed, or the reason it was not.
  bool JudgeInstallOutput(const std::wstring& output, std::wstring& readable_out, const std::wstring& package,
                          int accept_unknown, const std::wstring& expected_version);
  // The adb program to run, or empty when there is none.
  std::wstring ResolveProgram() const;
  // Waits while the phone's boot is not complete, asking the phone before each of at most
  // kAdbBootWaitTries waits; false when the adb stop event ends the wait.
  bool WaitForBoot();
  // InitAndroidProxy's install of the agent package after its check; the set-up result.
  plat::HRESULT InstallAgent(const std::wstring& package_path, plat::HRESULT result, std::wstring* version);

  AdbExecutorOptions options_;
  std::wstring selector_;
  std::wstring serial_;
  bool serial_refused_ = false;
  bool agent_version_checked_ = false;
};
