// The task helper's fixed texts: its command words, the crash report's names and keys, and
// its time limits.
#pragma once

#include "foundation/base/task_words.h"
#include "platform/base/win_types.h"

// Crash report files, in the data folder's temp folder.
constexpr wchar_t kTempFolder[] = L"temp/";
constexpr wchar_t kDumpTimeFormat[] = L"%Y-%m-%d %H-%M-%S";
constexpr wchar_t kZipTimeFormat[] = L"%Y-%m-%d[%H-%M-%S]";
constexpr char kDumpEntryName[] = "MonitorCrashReport.dmp";
// How many seconds after the crash a zip's name may be stamped when earlier names are taken.
constexpr int kMaxZipNameSteps = 60;

// The upload: CrashUpload host + path + "filename=" + the zip's file name.
constexpr char kCrashUploadPath[] = "/saveDumpFile.htm?";
constexpr char kCrashUploadNameKey[] = "filename=";

// Statistics keys of a crash of the two main programs.
constexpr wchar_t kKeyGuiCrash[] = L"wendalapp.111.12?logtype=2";
constexpr wchar_t kKeyServicesCrash[] = L"wendalapp.111.14?logtype=2";

// The helper's statistics suffix: no Windows version or bitness applies to it.
constexpr char kTaskSuffixSys[] = "1";
constexpr char kTaskSuffixOs[] = "0";

// Uploads of one run: its own report and the one an earlier run could not send.
constexpr int kMaxCrashUploads = 2;

// Time limits (overridable for tests: QUIL_CORE_DUMP_TIMEOUT_MS, QUIL_CRASH_UPLOAD_TIMEOUT_MS).
// Together (the core, kMaxCrashUploads uploads, the statistics key) they stay well inside the
// crashed program's 120 s wait for the helper.
constexpr plat::DWORD kCoreDumpTimeoutMs = 20000;
constexpr plat::DWORD kCrashUploadTimeoutMs = 30000;
constexpr plat::DWORD kPingbackTimeoutMs = 10000;
// Longest chain of exception records copied out of the crashed process.
constexpr int kMaxExceptionRecords = 16;
