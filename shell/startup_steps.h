// Start-up steps of the GUI that do not need its windows: the first-run counter, making sure
// the services program runs, the file association check and the hand-over of a command line
// to the running main frame.
#pragma once

#include <functional>
#include <string>

#include "platform/base/win_types.h"

// The main frame starts hidden and its device events do not raise it.
extern int g_bStartHidden;
// This first instance forwarded its own install request to its main frame.
extern int g_bForwardedAtStart;

// Counts the services program's starts of the GUI in "FR"; the first 5000 start hidden.
void UpdateFirstRunCounter();

// What EnsureServicesRunning does besides testing the services mutex (tests replace them).
struct ServicesStartHooks {
  // Starts the services program: its process (the caller closes it), or null with the reason
  // when there is no program that runs.
  std::function<plat::HANDLE(std::string* why)> start_services;
  std::function<void()> request_rescan;  // 0x83FF to the worker window
};
ServicesStartHooks DefaultServicesStartHooks();

enum class ServicesStart { Running, Started, NotRunnable };
// Running: the services program ran already (it is asked to rescan USB). Started: it was
// started (*process, which the caller closes); it comes up meanwhile (WaitForServices).
// NotRunnable: there is none that runs (*why says what failed).
ServicesStart EnsureServicesRunning(const ServicesStartHooks& hooks, plat::HANDLE* process, std::string* why);
// Waits until the started services program holds its mutex: true when it does within
// limit_ms; false with the reason when its process ended first, the time ran out, or cancel
// was signalled.
bool WaitForServices(plat::HANDLE process, plat::DWORD limit_ms, plat::HANDLE cancel, std::string* why);
// How long a started services program may take to come up: $QUIL_SERVICES_WAIT_MS, else 60 s
// (a loaded machine takes seconds).
plat::DWORD ServicesWaitLimitMs();
// Tells the person that the services program does not run (a message box over owner) and
// logs why.
void ReportServicesNotRunning(plat::HWND owner, const std::string& why);
// Starts the services program from the program folder, without arguments.
plat::HANDLE StartServicesProcess(std::string* why);

// The association routines the check uses (the .apk files and the URL protocol).
class IApkAssociation {
 public:
  virtual ~IApkAssociation() = default;
  // 1 no usable association, 2 ours already, 3 another program's; other values: unknown.
  virtual int IsApkRelated() = 0;
  virtual bool ApkRelatedQuilApk() = 0;
  virtual bool AddToOpenWith() = 0;
  virtual bool IsURLProtocolRelated() = 0;
  virtual bool RelatedURLProtocol() = 0;
};
// Repairs the associations in process, or asks the task helper (run_task_helper with its
// command word) when that fails.
void CheckFileAssociation(IApkAssociation& association,
                          const std::function<void(const std::wstring&)>& run_task_helper);
// The task helper started from the program folder with a command word.
void RunTaskHelper(const std::wstring& word);

// The command line as the forwarding buffer carries it: its UTF-8 text when it fits (at most
// 1299 bytes), else nothing (a cut path or link would name something else).
bool ForwardableText(const std::wstring& command_line, std::string* text);
// Hands an install request to the running main frame by WM_COPYDATA (a blocking send); false
// when there is no frame or the text does not fit.
bool ForwardCommandLine(const std::wstring& command_line, int kind);
