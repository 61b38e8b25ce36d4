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
  std::function<bool()> start_services;            // StartServicesProcess
  std::function<void(plat::DWORD)> sleep;          // between tries
  std::function<void()> request_rescan;            // 0x83FF to the worker window
};
ServicesStartHooks DefaultServicesStartHooks();
// Up to 6 tests of the services mutex, starting the program between them; true when the last
// test found it. A program that already ran is asked to rescan USB.
bool EnsureServicesRunning(const ServicesStartHooks& hooks);
bool EnsureServicesRunning();
// Starts the services program from the program folder, without arguments.
bool StartServicesProcess();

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
