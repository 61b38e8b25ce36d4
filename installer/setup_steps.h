// The setup library's steps, shared by the dialog and the silent install: run the install
// package and wait for it, make sure the services program runs, start the GUI as the desktop
// user, read where the last install went, and send the install's statistics.
#pragma once

#include <string>

#include "platform/base/win_types.h"

// The package gets this long to end; then it is ended and its work folder removed.
constexpr plat::DWORD kInstallTimeoutMs = 300000;
// How long the services program is waited for after its start.
constexpr plat::DWORD kServicesStartWaitMs = 15000;

struct PackageRun {
  bool ended = false;  // ended within the time-out
  plat::DWORD exit_code = plat::STILL_ACTIVE;
  bool succeeded() const { return ended && exit_code == 0; }
};

// Runs the program file_name beside the running program with parameters (one argument each,
// split by the Windows rules) and waits at most timeout_ms (QUIL_INSTALL_TIMEOUT_MS overrides
// it). A package still running then is ended and the work folder it made in install_folder is
// removed.
PackageRun RunInstallPackage(const std::wstring& file_name, const std::wstring& parameters,
                             plat::DWORD timeout_ms, const std::wstring& install_folder);

// Starts the services program once when its mutex is not held, then waits for the mutex
// (bounded). True when the services run; else why says what went wrong (when given). Run as
// root for no named desktop user, nothing is started.
bool EnsureServicesStarted(const std::wstring& program_path, std::string* why = nullptr);
// Starts the program hidden, as the desktop user; empty path does nothing. Its process (the
// caller closes it), or null.
plat::HANDLE StartServicesProcessHidden(const std::wstring& program_path);
// Starts a program as the desktop user (never as root on a user's behalf), detached from this
// program's standard input and output: it runs on after the setup, whoever reads the setup's
// output. True when started.
bool StartAtMediumIntegrity(const std::wstring& program_path);
// HKLM "Software\Dunmerra" InstallPath; true when read and not empty.
bool ReadInstallPath(std::wstring* path);
// Sends one statistics record at once on the calling thread ("&time=" appended).
void SendPingbackNow(const std::wstring& key);
// The install folder the dialog offers: "Program Files".
std::wstring DefaultInstallFolder();

// The silent install: the package into the default folder, the services started, the
// statistics sent. 0 when the package succeeded, the programs are in place and the services
// run (or, run as root for no named desktop user, were not started: standard error says so);
// else 1, and standard error says why (nothing is started or sent when the install failed).
int SilentInstall();
