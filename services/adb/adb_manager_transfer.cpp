// CAdbManager: files between the PC and the phone through the agent, with progress and
// cancel.
#include <climits>
#include <memory>

#include "devicelink/adb/adb_constants.h"
#include "foundation/base/byte_order.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/statistics_keys.h"
#include "platform/base/code_page.h"
#include "platform/file/file_reader.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/thread/thread.h"
#include "services/adb/adb_manager.h"
#include "services/adb/adb_reply_fields.h"
#include "services/adb/export_file.h"
#include "services/adb/transfer_progress.h"

namespace {

// A pulled answer: total size and piece length, 8 bytes each, then the piece.
constexpr plat::DWORD kPullHead = 16;
// Answers in a row that bring no bytes before the file is given up.
constexpr int kEmptyPiecesMax = 3;

// The text becomes part of the statistics keys. Any other number, including the -1 of a request
// without a usable type, counts as "default".
std::wstring TypeText(int type) {
  switch (type) {
    case 4: return L"phone";
    case 5: return L"image";
    case 6: return L"audio";
    case 7: return L"video";
    default: return L"default";
  }
}

// The caller must make sure that eight bytes are there. A set top bit gives a negative number,
// which the checks on a pulled answer refuse.
std::int64_t ReadInt64BE(const char* bytes) {
  return static_cast<std::int64_t>(ReadBigEndian64(reinterpret_cast<const plat::BYTE*>(bytes)));
}

// The defaults are also what a request without data gives: type -1 and no paths, on which both
// transfer loops return 0 at once.
struct TransferRequest {
  int type = -1;
  std::string folder;
  std::vector<std::string> paths;
  std::string group;
  bool has_group = false;
};

// The type field has two forms: text for picture previews, four big-endian bytes for the other
// transfers. Bytes of another size leave it at -1. The paths come as one field split at ";", and
// has_group keeps a missing group apart from an empty one.
TransferRequest ParseTransfer(const AdbRequest& request, bool type_as_text) {
  TransferRequest parsed;
  if (request.data == nullptr) return parsed;
  CTaggedMsgParser parser(request.data.get(), static_cast<std::uint32_t>(request.length));
  parser.Parse();
  const std::string type = GetFieldBytes(parser, kTagNumber);
  if (type_as_text) {
    parsed.type = type.empty() ? -1 : CTaggedMsgParser::GetFieldInt(&parser, kTagNumber);
  } else if (type.size() == 4) {
    parsed.type = static_cast<int>(ReadUInt32BE(reinterpret_cast<const unsigned char*>(type.data())));
  }
  parsed.folder = GetFieldBytes(parser, kTagLocalPath);
  CUtilityFuncs::SplitString(&parsed.paths, GetFieldBytes(parser, kTagPathList), ";");
  parsed.group = GetFieldBytes(parser, kTagGroup, &parsed.has_group);
  return parsed;
}

}  // namespace

int CAdbManager::ExportFiles(AdbRequest* request, CTaggedMsgBuilder* reply) {
  return ExportRequest(request, reply, false);
}

int CAdbManager::ExportPictures(AdbRequest* request, CTaggedMsgBuilder* reply) {
  return ExportRequest(request, reply, true);
}

// Both exports run through here. The preview flag selects how the type is read, marks the
// statistics, turns progress off and sends the request's group back with the reply. The return
// value is 0 whatever happens; the count tells how many files were made.
int CAdbManager::ExportRequest(AdbRequest* request, CTaggedMsgBuilder* reply, bool preview) {
  const TransferRequest parsed = ParseTransfer(*request, preview);
  std::string folder = parsed.folder;
  // An empty folder must stay empty: a slash added to it would turn it into the root, and
  // SendFileProxy2PC could no longer refuse it.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::vector<std::string> produced;
  bool cancelled = false;
  int too_large = 0;
  const int count = SendFileProxy2PC(&produced, TypeText(parsed.type), request, parsed.paths, folder, preview,
                                     &cancelled, &too_large);
  reply->Begin(kCmdExportFiles);
  // Only the first file's path is reported, however many were made.
  if (!produced.empty()) reply->AddText(kTagLocalPath, produced.front());
  AddUInt32Field(reply, kTagCount, static_cast<std::uint32_t>(count));
  if (too_large > 0) AddUInt32Field(reply, kTagTooLarge, static_cast<std::uint32_t>(too_large));
  if (preview && parsed.has_group) reply->AddText(kTagGroup, parsed.group);
  // A cancelled export takes back the files it made, and only those.
  if (cancelled) {
    for (const std::string& path : produced) plat::DeleteFile(AnsiToWString(path));
  }
  return 0;
}

// Each file is pulled piece by piece into an ExportFile and enters the produced list only after
// Keep has given it a path. A file that fails is skipped and the next one is tried, while a stop
// ends the whole loop. The return value is the number of files kept.
int CAdbManager::SendFileProxy2PC(std::vector<std::string>* produced, const std::wstring& type_text,
                                  AdbRequest* request, const std::vector<std::string>& phone_paths,
                                  const std::string& folder, bool preview, bool* cancelled, int* too_large) {
  *cancelled = false;
  *too_large = 0;
  if (phone_paths.empty()) {
    TraceLog("SendFileProxy2PC end  fileLst.size() <= 0 error");
    return 0;
  }
  // Every file has an equal share of the bar, whatever its size: with 4 files a share is 25, and a
  // piece of 1 MB from a 4 MB file adds 0.25 * 25 = 6.25. Skipped files add nothing more, so the
  // sum can end below 100.
  const double share = 100.0 / static_cast<double>(phone_paths.size());
  const std::wstring tail = type_text + (preview ? L"&prview=true" : L"&prview=false");
  TransferProgress progress;
  double percentage = 0.0;
  int count = 0;
  for (const std::string& phone_path : phone_paths) {
    PostAdbStatistics(kStatExportStart + tail);
    // A transfer can be stopped without being cancelled. The two are asked separately because
    // ExportRequest deletes the finished files only after a cancel.
    if (TransferStopped(*request)) {
      *cancelled = TransferCancelled(*request);
      PostAdbStatistics(kStatExportEnd + tail);
      TraceLog("CAdbManager::SendFileProxy2PC WaitForSingleObject Break!");
      break;
    }
    std::string name;
    CUtilityFuncs::GetFileNameAfterSlash(phone_path, &name);
    // The name comes from the phone's path and is joined to the local folder, so a name that is
    // not a plain file name could lead out of that folder.
    if (folder.empty() || !plat::IsPlainFileName(AnsiToWString(name))) {
      TraceLog("ExportFile2Proxy refused file name : %s", phone_path.c_str());
      PostAdbStatistics(kStatExportWriteFailed + tail);
      continue;
    }
    ExportFile file(folder, name);
    if (!file.Open()) {
      TraceLog("ExportFile2Proxy WriteFile Error : %s%s", folder.c_str(), name.c_str());
      PostAdbStatistics(kStatExportWriteFailed + tail);
      continue;
    }

    std::int64_t offset = 0;
    bool complete = false;
    bool stopped = false;
    int empty_pieces = 0;
    for (;;) {
      // Asking before each piece lets a stop take effect in the middle of a long file; the flag
      // then ends the outer loop as well.
      if (TransferStopped(*request)) {
        *cancelled = TransferCancelled(*request);
        TraceLog("CAdbManager::SendFileProxy2PC !mInitPryFinish || mStopOper Break!");
        PostAdbStatistics(kStatExportEnd + tail);
        stopped = true;
        break;
      }
      // The agent takes the offset as an int, so a larger one must not reach the cast below.
      if (offset > INT_MAX) {
        TraceLog("ExportFile2Proxy ParsePullFile Error : %s", phone_path.c_str());
        PostAdbStatistics(kStatExportBadAnswer + tail);
        break;
      }
      // The piece comes into a buffer the file wrote from before, when there is one.
      plat::DWORD capacity = 0;
      std::unique_ptr<char[]> answer = file.TakeBuffer(&capacity);
      plat::DWORD length = 0;
      if (request->agent_client->PullFile2Pxy(AnsiToUTF8String(phone_path), request->agent_socket,
                                              static_cast<int>(offset), &answer, &length, &capacity) < 0) {
        TraceLog("ExportFile2Proxy adbSocket.PullFile2Pxy Error : %s", phone_path.c_str());
        PostAdbStatistics(kStatExportPullFailed + tail);
        break;
      }
      // An answer shorter than the 16-byte head gives total 0 and piece -1, which the next check
      // refuses before it computes the unsigned length - kPullHead, so that cannot wrap. An answer
      // of 116 bytes may announce a piece of at most 100, and at offset 950 of a 1000-byte file at
      // most 50.
      const std::int64_t total = answer != nullptr && length >= kPullHead ? ReadInt64BE(answer.get()) : 0;
      const std::int64_t piece = answer != nullptr && length >= kPullHead ? ReadInt64BE(answer.get() + 8) : -1;
      // The piece must be in the answer and inside the file the answer announces.
      if (total <= 0 || piece < 0 || piece > static_cast<std::int64_t>(length - kPullHead) || piece > total - offset) {
        TraceLog("ParsePullFile length(%lld) error\n", static_cast<long long>(total));
        TraceLog("ExportFile2Proxy ParsePullFile Error : %s", phone_path.c_str());
        PostAdbStatistics(kStatExportBadAnswer + tail);
        break;
      }
      // The agent's offsets are 32-bit: such a file cannot come whole, so none of it is asked for.
      if (total > INT_MAX) {
        TraceLog("ExportFile2Proxy file of %lld bytes too large : %s", static_cast<long long>(total),
                 phone_path.c_str());
        PostAdbStatistics(kStatExportBadAnswer + tail);
        // Counted apart from other failures, so that the reply can say how many files were left
        // out for their size.
        ++*too_large;
        break;
      }
      // The piece is written while the next one comes, from the buffer it came in.
      if (piece > 0 && !file.Write(std::move(answer), capacity, kPullHead, static_cast<plat::DWORD>(piece))) {
        TraceLog("ExportFile2Proxy WriteFile Error : %s", phone_path.c_str());
        PostAdbStatistics(kStatExportWriteFailed + tail);
        break;
      }
      // An empty piece does not move the offset, so an agent that sends nothing else would keep
      // the loop running for ever. Any piece with bytes resets the count: only three empty ones in
      // a row end the file.
      empty_pieces = piece == 0 ? empty_pieces + 1 : 0;
      if (empty_pieces >= kEmptyPiecesMax) {
        PostAdbStatistics(kStatExportBadAnswer + tail);
        break;
      }
      offset += piece;
      if (!preview) {
        percentage += static_cast<double>(piece) / static_cast<double>(total) * share;
        progress.Send(percentage);
      }
      // A piece never reaches past the announced total, so a complete file ends with the offset
      // exactly on it.
      if (offset >= total) {
        complete = true;
        break;
      }
    }
    // A file that did not come whole leaves nothing behind (its temporary file goes with it).
    if (stopped) break;
    if (!complete) continue;
    // The file counts only once Keep returns a path; an empty one means that it could not be kept,
    // even though all its pieces came.
    const std::string local_path = file.Keep();
    if (local_path.empty()) {
      TraceLog("ExportFile2Proxy WriteFile Error : %s%s", folder.c_str(), name.c_str());
      PostAdbStatistics(kStatExportWriteFailed + tail);
      continue;
    }
    produced->push_back(local_path);
    ++count;
    PostAdbStatistics(kStatExportEnd + tail);
  }
  return count;
}

// Failures of single files do not show in the return value, which is 0 in every case; the reply's
// count and its number of too large files tell the outcome.
int CAdbManager::ImportFiles(AdbRequest* request, CTaggedMsgBuilder* reply) {
  const TransferRequest parsed = ParseTransfer(*request, false);
  int too_large = 0;
  const int count = SendFilePC2Proxy(TypeText(parsed.type), parsed.paths, request, &too_large);
  reply->Begin(kCmdImportFiles);
  AddUInt32Field(reply, kTagCount, static_cast<std::uint32_t>(count));
  if (too_large > 0) AddUInt32Field(reply, kTagTooLarge, static_cast<std::uint32_t>(too_large));
  return 0;
}

// The way to the phone works like the export: a bad file is skipped, a stop ends the loop. A piece
// must be sent and its answer accepted before the next is read, so one buffer serves all files,
// and a file counts only when none of its pieces failed.
int CAdbManager::SendFilePC2Proxy(const std::wstring& type_text, const std::vector<std::string>& pc_paths,
                                  AdbRequest* request, int* too_large) {
  *too_large = 0;
  if (pc_paths.empty()) {
    TraceLog("SendFilePC2Proxy end  fileLst.size() <= 0 error");
    return 0;
  }
  const double share = 100.0 / static_cast<double>(pc_paths.size());
  TransferProgress progress;
  double percentage = 0.0;
  int count = 0;
  // The number runs on from file to file; it is not reset when a new file begins.
  int piece_number = 0;
  const auto buffer = std::make_unique<char[]>(kAgentPushChunk);
  for (const std::string& path : pc_paths) {
    PostAdbStatistics(kStatImportStart + type_text);
    if (TransferStopped(*request)) {
      PostAdbStatistics(kStatImportEnd + type_text);
      TraceLog("CAdbManager::SendFilePC2Proxy mInitPryFinish || mStopOper Break!");
      break;
    }
    std::string name;
    CUtilityFuncs::GetFileNameAfterBackslash(path, &name);
    plat::FileReader file(AnsiToWString(path));
    const plat::INT64 file_size = file.Size();
    if (!file.is_open() || file_size < 0) {
      TraceLog("SendFilePC2Proxy hFile == INVALID_HANDLE_VALUE Error : %s%s", path.c_str(),
               plat::WideToUtf8(type_text).c_str());
      PostAdbStatistics(kStatImportUnreadable + type_text);
      continue;
    }
    if (file_size > INT_MAX) {
      // The agent's sizes are 32-bit: such a file cannot arrive whole.
      TraceLog("SendFilePC2Proxy file of %lld bytes too large : %s", static_cast<long long>(file_size), path.c_str());
      PostAdbStatistics(kStatImportUnreadable + type_text);
      ++*too_large;
      continue;
    }
    const auto size = static_cast<plat::UINT64>(file_size);
    // What is left of the size measured at the start. A file of two and a half chunks, read in
    // full chunks, goes as three pieces that report 1.5, 0.5 and 0 chunks left, and the 0 marks
    // the last piece.
    plat::UINT64 unread = size;
    bool failed = false;
    bool stopped = false;
    bool sent = false;
    for (;;) {
      if (TransferStopped(*request)) {
        stopped = true;
        break;
      }
      // For an empty file the first read gives 0 with nothing sent and nothing unread, so one
      // empty piece goes out; the second read then ends the loop. In a file with content, a 0
      // while bytes are still unread means that the file shrank or the read failed.
      const auto read = static_cast<plat::DWORD>(file.Read(buffer.get(), kAgentPushChunk));
      // An empty file goes as one empty piece: the phone makes the file only with a last piece.
      if (read == 0 && (sent || unread != 0)) {
        // The end, or a read that failed before it.
        if (unread != 0) {
          PostAdbStatistics(kStatImportUnreadable + type_text + L"&error=ReadFile");
          failed = true;
        }
        break;
      }
      sent = true;
      if (read > unread) {
        // The file grew while it was sent: what the phone gets would not match its size.
        PostAdbStatistics(kStatImportUnreadable + type_text + L"&error=ReadFile");
        failed = true;
        break;
      }
      // The count is unsigned and would wrap below zero; the check above rules that out. It is
      // lowered before the send, so the agent is told what remains after this piece.
      unread -= read;
      std::string answer;
      const plat::HRESULT hr = request->agent_client->SendFile2Pxy(request->agent_socket, size, unread, piece_number++,
                                                                   name, buffer.get(), read, &answer);
      if (hr < 0) {
        TraceLog("ExportFile2Proxy SendFile2Pxy Error : %s", plat::WideToUtf8(type_text).c_str());
        PostAdbStatistics(kStatImportSendFailed + type_text);
        TraceLog("CAdbManager::SendFilePC2Proxy SendFile2Pxy return error!");
        failed = true;
        break;
      }
      std::wstring reason;
      // A call that went through is not yet an accepted piece: the agent's answer can still refuse
      // it, and its reason goes into the statistics.
      if (CJsonUtility::ParseResInfo(answer, &reason) == 0) {
        TraceLog("SendFilePC2Proxy ParseResInfo Error : %s", path.c_str());
        PostAdbStatistics(kStatImportRefused + type_text + L"&error=" + reason);
        failed = true;
        break;
      }
      // An empty file would divide by zero, so its one piece adds the file's whole share at once.
      percentage += size != 0 ? static_cast<double>(read) / static_cast<double>(size) * share : share;
      progress.Send(percentage);
    }
    if (stopped) {
      PostAdbStatistics(kStatImportEnd + type_text);
      TraceLog("CAdbManager::SendFilePC2Proxy stop!");
      break;
    }
    // Only this file is given up; the progress its pieces already added stays in the sum.
    if (failed) continue;
    ++count;
    PostAdbStatistics(kStatImportEnd + type_text);
  }
  TraceLog("SendFilePC2Proxy end");
  return count;
}
