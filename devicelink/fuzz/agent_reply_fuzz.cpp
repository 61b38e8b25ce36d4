// Feeds arbitrary bytes as the phone agent's side of a connection to each of the agent's
// commands, and the replies that come through to the parsers that read them. The first byte
// picks the command; the rest is everything the agent sends (frames, broken or not) before it
// closes.
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_socket.h"
#include "foundation/json/json_utility.h"
#include "platform/base/code_page.h"

namespace {

// A reply bigger than this is not worth a run: the frame's limit is what is checked.
constexpr std::size_t kMaxInput = 1 << 16;
// The commands' waits: the agent has said everything before the command starts.
constexpr plat::DWORD kWaitMs = 10;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The command's reply text went through the frame: never longer than what the agent sent.
void CheckText(plat::HRESULT result, const std::string& text, std::size_t sent) {
  if (plat::SUCCEEDED(result)) Check(text.size() <= sent && text.size() <= kAgentReplyMax);
}

void CheckBody(plat::HRESULT result, const std::unique_ptr<char[]>& body, plat::DWORD length, std::size_t sent) {
  if (plat::FAILED(result)) return;
  Check(body != nullptr && length > 0 && length <= sent && length <= kAgentReplyMax);
  Check(body[length] == '\0');
}

void RunCommand(int command, int socket, std::size_t sent) {
  CAdbSocket agent(kWaitMs, kWaitMs);
  std::string text;
  std::unique_ptr<char[]> body;
  plat::DWORD length = 0;
  switch (command) {
    case 0: {
      std::wstring version;
      if (plat::SUCCEEDED(agent.GetProxyVersion(socket, &version))) {
        int code = 0;
        std::wstring name;
        CJsonUtility::ParseVersionResult(version, &code, &name);
      }
      break;
    }
    case 1: {
      // The first fragment answers the request; later ones follow until one fails or is empty.
      MobilePhoneInfo phone;
      bool first = true;
      for (int fragment = 0; fragment < 64; ++fragment) {
        const plat::HRESULT result = agent.GetAppsList(socket, first, &text);
        first = false;
        CheckText(result, text, sent);
        if (plat::FAILED(result) || text.empty()) break;
        int code = 0;
        int total = 0;
        CJsonUtility::ParseInstalledAppList(text, &code, &total, &phone);
      }
      break;
    }
    case 2: {
      const plat::HRESULT result = agent.GetPhoneMemory(socket, &text);
      CheckText(result, text, sent);
      StorageInfo storage;
      if (plat::SUCCEEDED(result)) CJsonUtility::ParseStorageInfo(text, &storage);
      break;
    }
    case 3:
    case 4: {
      const int type = command == 3 ? 0 : 2;
      const plat::HRESULT result = agent.GetMediaById(socket, &text, type);
      CheckText(result, text, sent);
      if (plat::SUCCEEDED(result)) {
        MediaLists lists;
        int end_id = 0;
        int begin_id = 0;
        int code = 0;
        CJsonUtility::ParsePDAProxyMediaLst(&end_id, &lists, type, text, &begin_id, &code);
      }
      break;
    }
    case 5: {
      const plat::HRESULT result = agent.DelPhoneFileByPath("{\"cmd\":\"delfile\"}", &text, socket);
      CheckText(result, text, sent);
      plat::BYTE flag = 0;
      if (plat::SUCCEEDED(result)) CJsonUtility::ParseResultCode(text, &flag);
      break;
    }
    case 6: {
      const plat::HRESULT result = agent.GetTopApps(socket, &text);
      CheckText(result, text, sent);
      if (plat::SUCCEEDED(result)) {
        int code = 0;
        int total = 0;
        std::vector<std::wstring> names;
        CJsonUtility::ParsePackageNameList(text, &code, &total, &names);
      }
      break;
    }
    case 7: {
      const char chunk[] = "abc";
      const plat::HRESULT result = agent.SendFile2Pxy(socket, 3, 0, 0, "a.jpg", chunk, 3, &text);
      CheckText(result, text, sent);
      break;
    }
    case 8: {
      const plat::HRESULT result = agent.PullFile2Pxy("/sdcard/a.jpg", socket, 0, &body, &length);
      CheckBody(result, body, length, sent);
      break;
    }
    default: {
      const plat::HRESULT result = agent.GetThumbBitmap("{\"cmd\":\"getthumb\"}", socket, &body, &length);
      CheckBody(result, body, length, sent);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // App icons from the list land in the data folder: a folder of the fuzzer's own.
  char folder[] = "/tmp/quil-agent-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  setenv("QUIL_APPDATA", folder, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  // The whole reply waits in the socket (it fits its buffer), then the agent closes its side.
  const int buffer = static_cast<int>(2 * kMaxInput);
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  std::size_t written = 0;
  while (written < size - 1) {
    const ssize_t n = send(ends[1], data + 1 + written, size - 1 - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  shutdown(ends[1], SHUT_WR);
  RunCommand(data[0] % 10, ends[0], written);
  close(ends[0]);
  close(ends[1]);
  return 0;
}
