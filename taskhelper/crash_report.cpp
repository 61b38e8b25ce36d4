/*
 * Turns a crash request into a core dump, zips the dump and posts the zip to the crash service.
 * RunCrashReport drives the whole path: WriteCrashDump, ZipCrashDump, removal of the dump,
 * SendCrashReports, then a pingback for two known programs. The temp folder is the state shared
 * between runs: a zip that was not taken stays there and is found again by its name, so the name
 * that ZipCrashDump builds and the shape that IsCrashReportName checks must change together.
 */
#include "taskhelper/crash_report.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/crash/core_dump.h"
#include "platform/crash/crash_hook.h"
#include "platform/base/environment.h"
#include "platform/file/file_reader.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/base/local_time.h"
#include "platform/process/process.h"
#include "platform/process/process_memory.h"
#include "platform/file/private_file.h"
#include "platform/process/program_names.h"
#include "platform/thread/thread.h"
#include "taskhelper/task_constants.h"
#include "taskhelper/task_pingback.h"

namespace {

// The buffer size for moving the core into the zip, 1 MiB, which keeps memory use the same however
// large the core is.
constexpr std::size_t kCopyStep = 1 << 20;

// _wtoi: an optional sign and the leading digits; 0 when there are none.
std::int64_t LeadingInteger(const std::wstring& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  const bool negative = i < text.size() && text[i] == L'-';
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) ++i;
  // Digits add up in an unsigned value, where overflow wraps instead of being undefined. For
  // "-12x" the loop stops at x with 12, and 0 - 12 wraps to the bit pattern of -12.
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - L'0');
  }
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

// A registry text made safe inside a file name.
std::wstring FileNamePiece(std::wstring text) {
  // Slashes would move the file to another folder. An empty text stays empty and gives "[]" in the
  // name.
  std::replace_if(
      text.begin(), text.end(), [](wchar_t c) { return c == L'/' || c == L'\\' || c < 0x20; },
      L'_');
  return text;
}

std::wstring TempFolder() { return CUtilityFuncs::GetAppDataPath(kTempFolder); }

std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The crash record of the crashed process, copied: its exception records (relinked among the
// copies) and its context.
struct CopiedException {
  // The pointers member points into these two vectors. Growing them after it is set, or copying
  // the struct, would leave it pointing at the old storage.
  std::vector<plat::EXCEPTION_RECORD> records;
  std::vector<unsigned char> context;
  plat::EXCEPTION_POINTERS pointers;
};

template <typename T>
bool ReadExactly(plat::HANDLE process, const void* address, T* out) {
  // A short read counts as a failure, so a partly filled struct is never used.
  std::size_t read = 0;
  return plat::ReadProcessMemory(process, address, out, sizeof(T), &read) && read == sizeof(T);
}

// The addresses in remote belong to the crashed process and mean nothing here, so each one is read
// through ReadExactly or ReadProcessMemory and replaced by a local one at the end. On false the
// copy may be partly filled and must not be used.
bool CopyException(plat::HANDLE process, std::int64_t address, CopiedException* copy) {
  plat::EXCEPTION_POINTERS remote;
  if (!ReadExactly(process, reinterpret_cast<const void*>(address), &remote)) return false;
  copy->context.resize(plat::CrashContextSize());
  std::size_t read = 0;
  if (!plat::ReadProcessMemory(process, remote.ContextRecord, copy->context.data(),
                               copy->context.size(), &read) ||
      read != copy->context.size()) {
    return false;
  }
  plat::EXCEPTION_RECORD record;
  if (!ReadExactly(process, remote.ExceptionRecord, &record)) return false;
  copy->records.push_back(record);
  // A chain is followed as far as it reads in full, and never further than a bound.
  while (copy->records.back().ExceptionRecord != nullptr &&
         static_cast<int>(copy->records.size()) < kMaxExceptionRecords &&
         ReadExactly(process, copy->records.back().ExceptionRecord, &record)) {
    copy->records.push_back(record);
  }
  // Relinking waits until the last push_back, for two reasons: the loop above still needs the
  // remote addresses to find the next record, and growth of the vector would move the records.
  // With three records, 0 points to 1, 1 to 2, and 2 gets null, which also cuts off a chain
  // stopped by the bound.
  for (std::size_t i = 0; i < copy->records.size(); ++i) {
    copy->records[i].ExceptionRecord =
        i + 1 < copy->records.size() ? &copy->records[i + 1] : nullptr;
  }
  copy->pointers.ExceptionRecord = copy->records.data();
  copy->pointers.ContextRecord = copy->context.data();
  return true;
}

std::wstring ReadProductValue(const wchar_t* name) {
  std::wstring value;
  CUtilityFuncs::ReadProductRegValue(name, &value);
  return value;
}

// A zip this helper wrote: "<date>[<time>][<Version>][<PCID>]", the time as kZipTimeFormat
// gives it.
bool IsCrashReportName(const std::wstring& name) {
  // In the shape a 0 stands for any digit, and other characters must match exactly. The shape has
  // 21 characters, and the 3 more are the "][]" left when version and PCID are both empty, so
  // "2001-02-03[04-05-06][][]" is the shortest name accepted.
  constexpr std::wstring_view kShape = L"0000-00-00[00-00-00][";
  if (name.size() < kShape.size() + 3 || name.back() != L']' ||
      name.find(L"][", kShape.size()) == std::wstring::npos) {
    return false;
  }
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = name[i] >= L'0' && name[i] <= L'9';
    if (kShape[i] == L'0' ? !digit : name[i] != kShape[i]) return false;
  }
  return true;
}

// The reports in the temp folder other than the named one, newest first (their names begin
// with their time).
std::vector<std::wstring> EarlierCrashReports(const std::wstring& except) {
  std::vector<std::wstring> reports;
  plat::WIN32_FIND_DATA found;
  plat::HFIND find = plat::FindFirstFile(TempFolder() + L"*", &found);
  if (find == plat::INVALID_FIND_HANDLE) return reports;
  do {
    if ((found.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        found.cFileName != except && IsCrashReportName(found.cFileName)) {
      reports.push_back(TempFolder() + found.cFileName);
    }
  } while (plat::FindNextFile(find, &found));
  plat::FindClose(find);
  std::reverse(reports.begin(), reports.end());
  return reports;
}

}  // namespace

bool ParseCrashCommandLine(const std::vector<std::wstring>& args, CrashRequest* request) {
  // The program name becomes part of the dump's path, so it must be a plain file name. On false
  // the request is left as it was.
  if (request == nullptr || args.size() < 5 || !plat::IsPlainFileName(args[1])) return false;
  request->program = args[1];
  // Text without digits gives 0, which WriteCrashDump refuses as a process id.
  request->process_id = static_cast<plat::DWORD>(LeadingInteger(args[2]));
  request->thread_id = static_cast<plat::DWORD>(LeadingInteger(args[3]));
  request->pointers_address = LeadingInteger(args[4]);
  return true;
}

bool FormatLocalTime(std::time_t time, wchar_t (&out)[64], const wchar_t* format) {
  std::tm local{};
  if (format == nullptr || !plat::LocalTime(time, &local)) return false;
  // wcsftime gives 0 when the text and its terminator do not fit in the 64 characters, and the
  // buffer's content is then not to be used.
  return std::wcsftime(out, 64, format, &local) > 0;
}

bool WriteCrashDump(const CrashRequest& request, std::wstring* dump_path) {
  // Only the process that started this helper is read: no request makes a dump of another.
  if (request.process_id == 0 || request.process_id != plat::GetParentProcessId() ||
      !plat::IsProcessOfCurrentUser(request.process_id)) {
    TraceLog("WriteCrashDump: process %u is not the parent", request.process_id);
    return false;
  }
  plat::HANDLE process = plat::OpenProcess(plat::PROCESS_ALL_ACCESS, plat::FALSE, request.process_id);
  if (process == nullptr) return false;
  CopiedException copy;
  // A crash record that cannot be read does not stop the dump: the core is then written with
  // signal 0 and no context.
  const bool have_exception = CopyException(process, request.pointers_address, &copy);
  plat::CloseHandle(process);

  wchar_t stamp[64];
  if (!FormatLocalTime(std::time(nullptr), stamp, kDumpTimeFormat)) return false;
  const std::wstring path = TempFolder() + request.program + L"[" + stamp + L"].dmp";
  const int signal =
      have_exception ? static_cast<int>(copy.pointers.ExceptionRecord->ExceptionCode) : 0;
  if (!plat::WriteCoreDump(request.process_id, request.thread_id, signal,
                           have_exception ? copy.pointers.ContextRecord : nullptr, path,
                           plat::MillisecondsFromEnvironment(L"QUIL_CORE_DUMP_TIMEOUT_MS", kCoreDumpTimeoutMs))) {
    TraceLog("WriteCrashDump: no core (%u)", plat::GetLastError());
    return false;
  }
  *dump_path = path;
  return true;
}

bool ZipCrashDump(const std::wstring& dump_path, std::wstring* zip_path) {
  plat::FileReader dump(dump_path);
  const std::int64_t size = dump.Size();
  // A negative size means there is no dump to read; this returns before any zip file is created.
  if (size < 0) return false;

  const std::time_t now = std::time(nullptr);
  const std::wstring suffix =
      L"[" + FileNamePiece(ReadProductValue(L"Version")) + L"][" + FileNamePiece(ReadProductValue(L"PCID")) + L"]";
  // The zip holds the core: as private as the core itself. A report of the same second still
  // waiting for its upload is never replaced: this one takes the next free second's name,
  // which keeps the names in the order of the crashes.
  std::wstring path;
  // If the name for 10:00:05 is taken, 10:00:06 is tried next, up to kMaxZipNameSteps names.
  // Creating the file is itself the test, so no gap lies between finding a name free and holding
  // it. Any error other than an existing file ends the search.
  for (int step = 0; path.empty(); ++step) {
    wchar_t stamp[64];
    if (step == kMaxZipNameSteps || !FormatLocalTime(now + step, stamp, kZipTimeFormat)) return false;
    const std::wstring candidate = TempFolder() + stamp + suffix;
    if (plat::CreatePrivateFile(candidate, true)) {
      path = candidate;
    } else if (plat::GetLastError() != static_cast<plat::DWORD>(plat::ERROR_FILE_EXISTS)) {
      return false;
    }
  }
  const std::string ansi_path = plat::WideToUtf8(path);
  // The file already exists, empty and private; minizip opens it for writing and so keeps its
  // permissions.
  zipFile zip = zipOpen64(ansi_path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) {
    plat::DeleteFile(path);
    return false;
  }
  zip_fileinfo info{};
  std::tm local{};
  if (plat::LocalTime(now, &local)) {
    // minizip counts months from 0 as std::tm does, but wants the full year: a tm_year of 101
    // becomes 2001.
    info.tmz_date = {static_cast<uInt>(local.tm_sec), static_cast<uInt>(local.tm_min),
                     static_cast<uInt>(local.tm_hour), static_cast<uInt>(local.tm_mday),
                     static_cast<uInt>(local.tm_mon), static_cast<uInt>(local.tm_year + 1900)};
  }
  // An entry of 4 GiB or more needs the zip64 fields, and minizip must know that before the first
  // byte is written.
  bool ok = zipOpenNewFileInZip64(zip, kDumpEntryName, &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                                  size >= 0xFFFFFFFFll ? 1 : 0) == ZIP_OK;
  // The dump goes in piece by piece: a core can be as large as the crashed program.
  std::vector<char> piece(kCopyStep);
  std::int64_t copied = 0;
  while (ok && copied < size) {
    const std::size_t count = dump.Read(piece.data(), piece.size());
    // No bytes before the full size means the dump ended early or could not be read; the
    // comparison after the loop then makes this a failure.
    if (count == 0) break;
    ok = zipWriteInFileInZip(zip, piece.data(), static_cast<unsigned>(count)) == ZIP_OK;
    copied += static_cast<std::int64_t>(count);
  }
  ok = ok && copied == size;
  // The close calls stand before "&& ok" so that they run after a failure too; otherwise the zip
  // handle would leak.
  ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (!ok || !plat::FileReader(path).is_open()) {
    // A broken zip left here would carry a valid report name, and a later run would upload it.
    plat::DeleteFile(path);
    return false;
  }
  *zip_path = path;
  return true;
}

bool HttpPostData(const std::string& url, const std::wstring& body_path, plat::DWORD timeout_ms) {
  plat::FileReader body(body_path);
  const std::int64_t length = body.Size();
  if (length < 0) return false;
  // The body is read in pieces as the request asks for them, so the file is not held in memory.
  // The timeout is widened to 64 bits before it is multiplied: 5,000,000 ms becomes 5,000,000,000,
  // too much for 32 bits.
  return HttpPostPieces(
      url, length, "application/octet-stream",
      [&body](char* buffer, std::size_t size) { return body.Read(buffer, size); },
      std::int64_t{timeout_ms} * 1000, nullptr);
}

bool UploadCrashReport(const std::wstring& zip_path) {
  // A zip that cannot be opened fails here, before a request is built.
  if (!plat::FileReader(zip_path).is_open()) return false;
  const std::string url = EndpointUrl(kEndpointCrashUpload, kCrashUploadPath) + kCrashUploadNameKey +
                          plat::WideToUtf8(FileNameOf(zip_path));
  return HttpPostData(url, zip_path,
                      plat::MillisecondsFromEnvironment(L"QUIL_CRASH_UPLOAD_TIMEOUT_MS", kCrashUploadTimeoutMs));
}

// Uploads go from the new report to the older ones and stop at the first failure. With reports A,
// B and C, if A is taken and B fails, A is deleted, B is kept and C is deleted without a try. If
// the upload limit is reached first, the next report is the one kept. An empty zip_path adds no
// new report and excludes none of the earlier ones.
void SendCrashReports(const std::wstring& zip_path) {
  std::vector<std::wstring> reports;
  if (!zip_path.empty()) reports.push_back(zip_path);
  for (std::wstring& earlier : EarlierCrashReports(FileNameOf(zip_path))) {
    reports.push_back(std::move(earlier));
  }
  bool keeping = false;
  int uploads = 0;
  for (const std::wstring& report : reports) {
    if (!keeping && uploads < kMaxCrashUploads) {
      ++uploads;
      if (UploadCrashReport(report)) {
        plat::DeleteFile(report);
        continue;
      }
    }
    // The newest report the service has not taken waits for a later run; the rest go.
    if (!keeping) {
      keeping = true;
      continue;
    }
    plat::DeleteFile(report);
  }
}

void RunCrashReport(const CrashRequest& request) {
  std::wstring dump_path;
  std::wstring zip_path;
  // A request that made no dump sends nothing, an earlier report neither.
  if (WriteCrashDump(request, &dump_path)) {
    // The zip holds the dump: the zip alone waits for its upload.
    ZipCrashDump(dump_path, &zip_path);
    // The dump goes whether or not the zip succeeded. After a failed zip zip_path is still empty,
    // and SendCrashReports then handles only earlier reports.
    plat::DeleteFile(dump_path);
    SendCrashReports(zip_path);
  }
  std::wstring key;
  if (request.program == plat::LinuxProgramName(L"Quillmate.exe")) key = kKeyGuiCrash;
  if (request.program == plat::LinuxProgramName(L"QuilmServices.exe")) key = kKeyServicesCrash;
  // The pingback does not depend on the dump: without a zip it is still sent, with an empty
  // filename. Other programs have no key and send none.
  if (!key.empty()) {
    RunSendPingback(key + PingbackParam(L"exename", request.program) +
                    PingbackParam(L"filename", zip_path));
  }
}
