// The other process of the named-object tests. Prints what it finds, one line each, and
// stays (holding its objects) until it is killed, except where it ends by itself.
//   mutex NAME           "new"/"exists", then a 0 ms wait: "owned"/"busy"
//   event-set NAME       "new"/"exists", sets the event, "set"
//   event-wait NAME MS   "missing", or after waiting: "signalled"/"timeout"; ends
//   shm NAME             "new"/"exists", the text at offset 0, writes "peer" there, "written"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/thread/thread.h"

using namespace plat;

namespace {

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

void Stay() {
  for (;;) Sleep(1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string op = argv[1];
  const std::wstring name = Utf8ToWide(argv[2]);
  if (op == "mutex") {
    const HANDLE mutex = CreateMutex(nullptr, FALSE, name.c_str());
    Say(GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "new");
    Say(WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0 ? "owned" : "busy");
    Stay();
  }
  if (op == "event-set") {
    const HANDLE event = CreateEvent(nullptr, TRUE, FALSE, name.c_str());
    Say(GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "new");
    SetEvent(event);
    Say("set");
    Stay();
  }
  if (op == "event-wait" && argc > 3) {
    const HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, name.c_str());
    if (!event) {
      Say("missing");
      return 0;
    }
    Say(WaitForSingleObject(event, static_cast<DWORD>(std::atoi(argv[3]))) == WAIT_OBJECT_0 ? "signalled" : "timeout");
    return 0;
  }
  if (op == "shm") {
    const HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x100000, name.c_str());
    Say(GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "new");
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) return 1;
    Say(std::string(view, strnlen(view, 64)).c_str());
    std::strcpy(view, "peer");
    Say("written");
    Stay();
  }
  return 2;
}
