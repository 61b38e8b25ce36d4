#include "foundation/base/trace_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/PatternFormatter.h>

#include "foundation/base/product_key.h"
#include "platform/base/code_page.h"
#include "platform/system/debug_output.h"
#include "platform/base/environment.h"
#include "platform/file/file_util.h"
#include "platform/file/known_folders.h"
#include "platform/process/program_names.h"
#include "platform/registry/registry.h"
#include "platform/base/text_case.h"

namespace {

constexpr wchar_t kSwitchValue[] = L"LogOutKey";
constexpr wchar_t kSwitchOn[] = L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}";
constexpr char kLoggerName[] = "FileLogger";
constexpr int kLoggerLevel = Poco::Message::PRIO_WARNING;

// Once switched on, the trace stays on for the life of the process.
std::atomic<int> g_logging_on{0};

// The log file's logger and channel. A tracing thread holds a reference while it writes, so
// the end of logging on another thread never frees them under it: the last holder does.
struct LogSink {
  Poco::AutoPtr<Poco::FormattingChannel> channel;
  Poco::AutoPtr<Poco::Logger> logger;
  ~LogSink() { channel->close(); }
};
std::mutex g_init_mutex;
std::atomic<std::shared_ptr<LogSink>> g_sink;

bool SwitchIsOn() {
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, kProductRegKey, 0,
                         plat::KEY_READ | plat::KEY_WOW64_64KEY, &key) != plat::ERROR_SUCCESS) {
    return false;
  }
  plat::DWORD type = 0;
  plat::DWORD size = 0;
  std::wstring text;
  if (plat::RegQueryValueEx(key, kSwitchValue, &type, nullptr, &size) == plat::ERROR_SUCCESS &&
      type == plat::REG_SZ && size >= sizeof(wchar_t)) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (plat::RegQueryValueEx(key, kSwitchValue, &type, reinterpret_cast<plat::BYTE*>(data.data()),
                              &size) == plat::ERROR_SUCCESS) {
      text = data.data();
    }
  }
  plat::RegCloseKey(key);
  return !text.empty() && plat::EqualsIgnoringCase(text, kSwitchOn);
}

// "<data folder>temp/", created when missing.
std::wstring LogFolder() {
  const std::wstring data_folder = plat::GetAppDataFolder();
  plat::CreateDirectory(data_folder);
  const std::wstring folder = data_folder + L"temp/";
  plat::CreateDirectory(folder);
  return folder;
}

// Each program writes its own file, chosen by its own file name (the folders above it do not
// count).
std::wstring LogFileName() {
  const std::wstring module = plat::GetModuleFileName();
  const std::wstring name = module.substr(module.rfind(L'/') + 1);
  if (name == plat::LinuxProgramName(L"QuilmServices.exe")) return L"samples.log";
  if (name == plat::LinuxProgramName(L"Test.exe")) return L"samplet.log";
  return L"sample.log";
}

// The line "%Y-%m-%d %H:%M:%S:%i %N[%P]:%s:%q:%t". Poco reads "[...]" right after a
// specifier as a width, so the host name goes into the pattern as text.
std::string LinePattern() {
  std::wstring name;
  plat::GetComputerName(&name);
  std::string host = plat::WideToUtf8(name);
  std::replace(host.begin(), host.end(), '%', '_');
  return "%Y-%m-%d %H:%M:%S:%i " + host + "[%P]:%s:%q:%t";
}

}  // namespace

void InitTraceLog() {
  if (SwitchIsOn()) g_logging_on.store(1);
  if (g_logging_on.load() == 0) return;

  std::lock_guard<std::mutex> lock(g_init_mutex);
  if (g_sink.load() != nullptr) return;
  try {
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter(LinePattern()));
    Poco::AutoPtr<Poco::FormattingChannel> channel(new Poco::FormattingChannel(formatter));
    const std::wstring path = LogFolder() + LogFileName();
    Poco::AutoPtr<Poco::FileChannel> file(new Poco::FileChannel(plat::WideToUtf8(path)));
    channel->setChannel(file);
    channel->open();
    auto sink = std::make_shared<LogSink>();
    sink->channel = channel;
    // The sink's own reference keeps the logger alive once the registry lets it go.
    sink->logger = Poco::AutoPtr<Poco::Logger>(
        &Poco::Logger::create(kLoggerName, channel, kLoggerLevel), true);
    g_sink.store(std::move(sink));
  } catch (...) {
    // Without a log file the trace still reaches the debug output.
  }
}

void TraceLog(const char* format, ...) {
  if (g_logging_on.load() == 0) return;
  try {
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) return;

    std::string text(static_cast<size_t>(length), '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    plat::OutputDebugStringA(text.c_str());
    // The text goes to the logger as it stands; it is never taken as a format again.
    if (const std::shared_ptr<LogSink> sink = g_sink.load()) sink->logger->error(text);
  } catch (const std::bad_alloc&) {
    plat::OutputDebugStringA("Out of memory !");
  } catch (...) {
    // Tracing never fails its caller.
  }
}

void UninitTraceLog() {
  std::lock_guard<std::mutex> lock(g_init_mutex);
  if (g_sink.exchange(nullptr) != nullptr) Poco::Logger::destroy(kLoggerName);
}
