// The crash report: a bounded core of the crashed program that waits in its crash handler,
// zipped, uploaded (kept for a later run when the upload failed, else removed), and a
// statistics key that names it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

// A crash command line: "<helper> <program> <process id> <thread id> <address>".
struct CrashRequest {
  std::wstring program;  // file name of the crashed program, no folder
  plat::DWORD process_id = 0;
  plat::DWORD thread_id = 0;
  // Address of the crash record in the crashed process; 64-bit, as pointers are here.
  std::int64_t pointers_address = 0;
};

// Reads the request from the helper's arguments (program path first). False for fewer than
// four arguments after the path, or a program name that is not a plain file name (empty,
// "." or "..", a separator or a control character in it).
bool ParseCrashCommandLine(const std::vector<std::wstring>& args, CrashRequest* request);

// Writes the core of the requested process into the temp folder as
// "<program>[%Y-%m-%d %H-%M-%S].dmp". Only the parent of this helper, of this user, is read.
// True with the dump's path.
bool WriteCrashDump(const CrashRequest& request, std::wstring* dump_path);

// Packs the dump, read piece by piece, into the zip "<date>[<time>][<Version>][<PCID>]" in the
// temp folder as the one entry "MonitorCrashReport.dmp". True with the zip's path.
bool ZipCrashDump(const std::wstring& dump_path, std::wstring* zip_path);

// POSTs the zip to the CrashUpload service; true when the service took it (a 2xx answer),
// false when the zip could not be read or the service did not take it.
bool UploadCrashReport(const std::wstring& zip_path);

// Uploads the new report's zip (empty: it could not be made), then the newest one an earlier
// run left (at most kMaxCrashUploads in all); each one the service took is removed. One report
// at most stays for a later run: the newest the service did not take.
void SendCrashReports(const std::wstring& zip_path);

// POST of a file's bytes (application/octet-stream) to the URL, streamed, with the whole URL as
// the request target, within timeout_ms in total. True for a 2xx answer.
bool HttpPostData(const std::string& url, const std::wstring& body_path, plat::DWORD timeout_ms);

// Local time of time in format (wcsftime), at most 63 characters; false when it cannot be
// formatted.
bool FormatLocalTime(std::time_t time, wchar_t (&out)[64], const wchar_t* format);

// The whole report for a request: dump, zip (the dump then removed), uploads, then the
// statistics key of a main program.
void RunCrashReport(const CrashRequest& request);
