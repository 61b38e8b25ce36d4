// The services program end to end: the real QuilmServices with folders of its own and a
// simulated USB tree; this test process stands in for the GUI.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/database/local_database.h"
#include "foundation/json/json_utility.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/process/pipe.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "foundation/tests/support/test_env.h"
#include "foundation/tests/support/test_web_server.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "services/tests/support/gui_stand_in.h"
#include "services/tests/support/services_program.h"
#include "services/usb/usb_manager.h"
#include "tools/phonesim/usb_sandbox.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEventTimeoutMs = 15000;
// Sanitizer builds take seconds to start and to end (the leak check), more on a loaded machine.
constexpr plat::DWORD kProcessTimeoutMs = 60000;
constexpr plat::WORD kGoogle = 0x18D1;

size_t CountOccurrences(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

class ServicesProgram : public testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_ / ProgramFolderName();
    fs::create_directories(program_);
    folder_.Set("QUIL_PROGRAM_DIR", program_);
    folder_.Set("QUIL_STAND_IN_LOG", folder_ / "stand_in.log");
    // The device flows (adb, drivers) have tests of their own; here the monitor makes only
    // its first pass, before any phone is plugged, and no arrival starts a flow.
    folder_.Set("QUIL_MONITOR_PASS_MS", "600000");
    folder_.Set("QUIL_MONITOR_PASSES_ONLY", "1");

    const std::string bin = QUIL_TEST_BIN_DIR;
    fs::copy_file(bin + "/kv.db", program_ + "/kv.db");
    fs::copy_file(bin + "/task_stand_in", program_ + "/Quillmate");
    fs::copy_file(bin + "/task_stand_in", program_ + "/QuilmTask");
    WriteEndpoints("http://127.0.0.1:9");
    tree().AddRootHub(1, 4);
  }

  virtual std::string ProgramFolderName() const { return "program"; }

  void WriteEndpoints(const std::string& identify) {
    std::ofstream(program_ + "/endpoints.ini")
        << "[Endpoints]\nIdentify=" << identify << "\nStatistics=http://127.0.0.1:9\n";
  }

  void TearDown() override {
    if (process_ != nullptr) TerminateServicesProgram(process_, 10000);
  }

  phonesim::SysfsTree& tree() { return sandbox_.tree(); }

  plat::HANDLE StartServices() {
    const plat::HANDLE process = StartServicesProgram(QUIL_TEST_BIN_DIR, &pid_);
    EXPECT_NE(process, nullptr);
    return process;
  }

  // Starts the program and waits for its worker window.
  void Start() {
    process_ = StartServices();
    worker_ = WaitForWorkerWindow();
    ASSERT_NE(worker_, nullptr);
  }

  void NotifyDeviceChange() {
    ASSERT_TRUE(plat::PostMessage(worker_, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0));
  }

  std::wstring PublishedDevice() {
    std::vector<wchar_t> slot(CSharedDeviceState::kSlotUnits);
    EXPECT_TRUE(GetSharedDeviceState().ReadDeviceJson(slot.data(), CSharedDeviceState::kSlotUnits));
    return slot.data();
  }

  // WM_CLOSE to the worker window; the program's exit code.
  plat::DWORD Stop() {
    const plat::DWORD code = CloseServicesProgram(worker_, process_, kProcessTimeoutMs);
    process_ = nullptr;
    EXPECT_NE(code, plat::STILL_ACTIVE);
    return code;
  }

  ScopedUserFolders folder_;
  std::string program_;
  phonesim::UsbSandbox sandbox_;
  plat::HANDLE process_ = nullptr;
  plat::DWORD pid_ = 0;
  plat::HWND worker_ = nullptr;
};

TEST_F(ServicesProgram, PlugPublishesThePhoneAndUnplugWithdrawsIt) {
  GuiStandIn gui;
  Start();
  const std::string serial = "SN\"1\\2";
  const std::string phone = tree().Plug("usb1", 2, phonesim::AndroidPhone(kGoogle, 0x4EE7, serial));
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  EXPECT_EQ(gui.Codes()[0], kMsgDevicePresent);

  USBDeviceInfo published;
  ASSERT_EQ(CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(PublishedDevice()), &published), 1)
      << plat::WideToUtf8(PublishedDevice());
  EXPECT_EQ(published.VendorID, kGoogle);
  EXPECT_EQ(published.ProductID, 0x4EE7);
  EXPECT_EQ(plat::WideToUtf8(published.SerialNum), serial);
  EXPECT_EQ(published.UsbPort, 2);
  EXPECT_EQ(published.PDAPlatform, kPlatformAndroid);
  EXPECT_EQ(published.InterfaceClass[1], 0xFF);

  tree().Unplug(phone);
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(2, kEventTimeoutMs));
  EXPECT_EQ(gui.Codes()[1], kMsgDeviceGone);
  EXPECT_EQ(PublishedDevice(), L"NULL");
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(ServicesProgram, BurstOfNotificationsGivesOneEnumeration) {
  GuiStandIn gui;
  Start();
  // The phone comes and goes between the notifications; only the state after the last one
  // counts, so a single arrival is reported and no removal.
  std::string phone;
  for (int i = 0; i < 10; ++i) {
    if (i < 9) {
      if (phone.empty()) {
        phone = tree().Plug("usb1", 1, phonesim::AndroidPhone(kGoogle, 0x4EE7, "BURST"));
      } else {
        tree().Unplug(phone);
        phone.clear();
      }
    }
    NotifyDeviceChange();
    plat::Sleep(50);
  }
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  EXPECT_FALSE(gui.WaitForCodes(2, 1000));
  EXPECT_EQ(gui.Codes(), std::vector<std::uint32_t>{kMsgDevicePresent});
}

// The program folder holds a blank, as "Program Files" does.
class ServicesProgramInFolderWithBlank : public ServicesProgram {
 protected:
  std::string ProgramFolderName() const override { return "program files"; }
};

TEST_F(ServicesProgramInFolderWithBlank, WithoutGuiAPlugStartsItOnceAndItsRescanReportsThePhone) {
  Start();
  tree().Plug("usb1", 3, phonesim::AndroidPhone(kGoogle, 0x4EE7, "NOGUI"));
  NotifyDeviceChange();
  const std::string log = (folder_ / "stand_in.log");
  ASSERT_TRUE(WaitUntil([&] { return ReadFileText(log).find("done") != std::string::npos; })) << ReadFileText(log);
  plat::Sleep(500);
  const std::string started = ReadFileText(log);
  EXPECT_EQ(CountOccurrences(started, program_ + "/Quillmate\n" + plat::WideToUtf8(kGuiStartArgument)), 1u)
      << started;
  EXPECT_EQ(CountOccurrences(started, "done"), 1u);

  GuiStandIn gui;
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, nullptr);
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  EXPECT_EQ(gui.Codes()[0], kMsgDevicePresent);
}

TEST_F(ServicesProgram, OnePhoneIsServedAtATime) {
  GuiStandIn gui;
  Start();
  tree().Plug("usb1", 1, phonesim::AndroidPhone(kGoogle, 0x4EE7, "FIRST"));
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  tree().Plug("usb1", 2, phonesim::AndroidPhone(kGoogle, 0x4EE2, "SECOND"));
  NotifyDeviceChange();
  EXPECT_FALSE(gui.WaitForCodes(2, 1500));
  USBDeviceInfo published;
  ASSERT_EQ(CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(PublishedDevice()), &published), 1);
  EXPECT_EQ(published.SerialNum, L"FIRST");
}

TEST_F(ServicesProgram, PhoneBehindAHubIsReportedWithItsHubAndPort) {
  GuiStandIn gui;
  Start();
  const std::string hub = tree().Plug("usb1", 4, phonesim::Hub(7));
  tree().Plug(hub, 5, phonesim::AndroidPhone(kGoogle, 0x4EE7, "HUBBED"));
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  USBDeviceInfo published;
  ASSERT_EQ(CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(PublishedDevice()), &published), 1);
  EXPECT_EQ(published.UsbPort, 5);
  EXPECT_EQ(published.UsbCtrlName, plat::Utf8ToWide(hub));
}

TEST_F(ServicesProgram, DevicesThatAreNoPhonesAreNotReported) {
  GuiStandIn gui;
  Start();
  tree().Plug("usb1", 1, phonesim::Mouse());
  phonesim::UsbDevice unknown = phonesim::AndroidPhone(0x1234, 0x0001, "UNKNOWN");
  unknown.interfaces.pop_back();  // no adb interface: nothing says it is a phone
  unknown.product = "Gadget";
  tree().Plug("usb1", 2, unknown);
  NotifyDeviceChange();
  // A phone after them is reported, and it is the only report: the scan saw the others and
  // left them out.
  tree().Plug("usb1", 3, phonesim::AndroidPhone(kGoogle, 0x4EE7, "PHONE"));
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  EXPECT_FALSE(gui.WaitForCodes(2, 1000));
  EXPECT_EQ(gui.Codes(), std::vector<std::uint32_t>{kMsgDevicePresent});
  USBDeviceInfo published;
  ASSERT_EQ(CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(PublishedDevice()), &published), 1);
  EXPECT_EQ(published.SerialNum, L"PHONE");
}

TEST_F(ServicesProgram, SecondInstanceExitsAtOnce) {
  Start();
  plat::HANDLE second = StartServices();
  ASSERT_EQ(plat::WaitForSingleObject(second, kProcessTimeoutMs), plat::WAIT_OBJECT_0);
  plat::DWORD code = 0;
  plat::GetExitCodeProcess(second, &code);
  plat::CloseHandle(second);
  EXPECT_EQ(code, 255u);  // -1
  EXPECT_EQ(Stop(), 0u);
}

TEST_F(ServicesProgram, CrashStartsTheTaskHelperWithTheCrashLine) {
  Start();
  ASSERT_EQ(kill(static_cast<pid_t>(pid_), SIGSEGV), 0);
  ASSERT_EQ(plat::WaitForSingleObject(process_, kProcessTimeoutMs), plat::WAIT_OBJECT_0);
  const std::string log = ReadFileText(folder_ / "stand_in.log");
  EXPECT_NE(log.find(program_ + "/QuilmTask\nQuilmServices\n" + std::to_string(pid_) + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("done"), std::string::npos);
}

TEST_F(ServicesProgram, ClosingWhileTheScanWaitsOnTheGuiEndsCleanly) {
  // Each code keeps the GUI busy; the program is closed while the scan still reports.
  GuiStandIn gui(2500);
  Start();
  tree().Plug("usb1", 1, phonesim::AndroidPhone(kGoogle, 0x4EE7, "FIRST"));
  tree().Plug("usb1", 2, phonesim::AndroidPhone(kGoogle, 0x4EE2, "SECOND"));
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  EXPECT_EQ(Stop(), 0u);  // a sanitizer report would end it with another code
}

TEST_F(ServicesProgram, DeviceTooLongForTheSlotIsPublishedShortenedAndItsUnplugReported) {
  GuiStandIn gui;
  Start();
  // Control characters grow sixfold when escaped; 60 interfaces fill the interface list.
  phonesim::UsbDevice phone = phonesim::AndroidPhone(kGoogle, 0x4EE7, "");
  phone.manufacturer = std::string(126, '\x01');
  phone.product = std::string(126, '\x1f');
  const std::string serial = "S" + std::string(125, '\x02');
  phone.serial = serial;
  for (int i = 0; i < 58; ++i) phone.interfaces.push_back({0x0A, 0x00, 0x00, {}, ""});
  const std::string name = tree().Plug("usb1", 1, phone);
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));

  const std::wstring json = PublishedDevice();
  EXPECT_LT(plat::WideToUtf16(json).size(), static_cast<size_t>(CSharedDeviceState::kGuiReadUnits));
  USBDeviceInfo published;
  ASSERT_EQ(CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(json), &published), 1) << plat::WideToUtf8(json);
  EXPECT_EQ(plat::WideToUtf8(published.SerialNum), serial);
  // The list lost its tail; the phone's own interfaces lead it.
  EXPECT_EQ(published.InterfaceClass[0], 0x06);
  EXPECT_EQ(published.InterfaceClass[1], 0xFF);
  EXPECT_EQ(published.InterfaceClass[kInterfaceTableSize - 1], 0x00);

  tree().Unplug(name);
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(2, kEventTimeoutMs));
  EXPECT_EQ(gui.Codes()[1], kMsgDeviceGone);
  EXPECT_EQ(PublishedDevice(), L"NULL");

  // The next phone is served.
  tree().Plug("usb1", 2, phonesim::AndroidPhone(kGoogle, 0x4EE7, "NEXT"));
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(3, kEventTimeoutMs));
  EXPECT_EQ(gui.Codes()[2], kMsgDevicePresent);
}

TEST_F(ServicesProgram, PhoneThatChangesModeAndLeavesDuringASlowReportIsWithdrawn) {
  // The GUI takes its time with each code, so the next changes wait for one scan together.
  GuiStandIn gui(2500);
  Start();
  std::string phone = tree().Plug("usb1", 1, phonesim::AndroidPhone(kGoogle, 0x4EE7, "MODE"));
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  tree().Unplug(phone);
  phone = tree().Plug("usb1", 1, phonesim::AndroidPhone(kGoogle, 0x4EE2, "MODE"));
  NotifyDeviceChange();
  plat::Sleep(600);
  tree().Unplug(phone);
  NotifyDeviceChange();

  // It is withdrawn, whatever the scans before reported; then the next phone is served, since
  // the one that left holds nothing.
  size_t seen = 1;
  while (gui.WaitForCodes(seen + 1, kEventTimeoutMs) && gui.Codes()[seen] != kMsgDeviceGone) ++seen;
  ASSERT_EQ(gui.Codes().size(), seen + 1);
  tree().Plug("usb1", 3, phonesim::AndroidPhone(kGoogle, 0x4EE7, "NEXT"));
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(seen + 2, kEventTimeoutMs));
  EXPECT_EQ(gui.Codes()[seen + 1], kMsgDevicePresent);
  USBDeviceInfo published;
  ASSERT_EQ(CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(PublishedDevice()), &published), 1);
  EXPECT_EQ(published.SerialNum, L"NEXT");
}

TEST_F(ServicesProgram, RescanReportsAPhoneThatLeftWhileTheGuiWasAway) {
  Start();
  std::string phone;
  {
    GuiStandIn gui;
    phone = tree().Plug("usb1", 2, phonesim::AndroidPhone(kGoogle, 0x4EE7, "AWAY"));
    NotifyDeviceChange();
    ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  }
  tree().Unplug(phone);
  NotifyDeviceChange();
  plat::Sleep(600);

  GuiStandIn gui;
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, nullptr);
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  EXPECT_EQ(gui.Codes(), std::vector<std::uint32_t>{kMsgDeviceGone});
  EXPECT_EQ(PublishedDevice(), L"NULL");
}

TEST_F(ServicesProgram, CodesAreRoutedOnTheirWholeValue) {
  GuiStandIn gui;
  Start();
  const std::string phone = tree().Plug("usb1", 1, phonesim::AndroidPhone(kGoogle, 0x4EE7, "WIDE"));
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));

  // A rescan code with a high bit set is no rescan; the real one reports the phone again.
  plat::COPYDATASTRUCT data;
  data.dwData = (plat::ULONG_PTR{1} << 32) | kMsgRescanUsb;
  plat::DWORD_PTR result = 0;
  ASSERT_NE(plat::SendMessageTimeout(worker_, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&data),
                                     plat::SMTO_NORMAL, 3000, &result),
            0);
  EXPECT_FALSE(gui.WaitForCodes(2, 1500));
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, nullptr);
  ASSERT_TRUE(gui.WaitForCodes(2, kEventTimeoutMs));
  tree().Unplug(phone);
  NotifyDeviceChange();
  ASSERT_TRUE(gui.WaitForCodes(3, kEventTimeoutMs));
  EXPECT_EQ(gui.Codes(), (std::vector<std::uint32_t>{kMsgDevicePresent, kMsgDevicePresent, kMsgDeviceGone}));
}

TEST_F(ServicesProgram, WithoutGuiAPhoneIsIdentifiedOnce) {
  // A phone seen before without a known platform goes to the identification service.
  TestWebServer web;
  web.SetReply("/judgePhone.htm", {200, "{\"result\":90}"});
  WriteEndpoints(web.Url(""));
  DeviceRecord seen;
  seen.Info.VendorID = 0x1234;
  seen.Info.ProductID = 0x0001;
  seen.Info.SerialNum = L"SEEN";
  ASSERT_TRUE(CLocalDatabase::GetInstance()->SavePhoneHistory(seen));
  CLocalDatabase::ReleaseInstance();

  Start();
  tree().Plug("usb1", 1, phonesim::AndroidPhone(0x1234, 0x0001, "SEEN"));
  NotifyDeviceChange();
  const std::string log = folder_ / "stand_in.log";
  ASSERT_TRUE(WaitUntil([&] { return CountOccurrences(ReadFileText(log), "done") >= 1; })) << ReadFileText(log);
  // Another device makes another scan, which starts the GUI again for the waiting phone.
  tree().Plug("usb1", 2, phonesim::AndroidPhone(kGoogle, 0x4EE7, "OTHER"));
  NotifyDeviceChange();
  ASSERT_TRUE(WaitUntil([&] { return CountOccurrences(ReadFileText(log), "done") >= 2; })) << ReadFileText(log);
  ASSERT_EQ(CountOccurrences(ReadFileText(log), "done"), 2u) << ReadFileText(log);

  // The GUI's start-up rescan reports the phone, still without asking again.
  GuiStandIn gui;
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, nullptr);
  ASSERT_TRUE(gui.WaitForCodes(1, kEventTimeoutMs));
  USBDeviceInfo published;
  ASSERT_EQ(CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(PublishedDevice()), &published), 1);
  EXPECT_EQ(published.SerialNum, L"SEEN");
  size_t queries = 0;
  for (const TestWebServer::Request& request : web.Requests()) queries += request.uri == "/judgePhone.htm";
  EXPECT_EQ(queries, 1u);
}

TEST_F(ServicesProgram, RefusedRuntimeFolderEndsTheProgramWithAnError) {
  // A runtime folder that is a link is refused: no mutex, no window, no shared block.
  fs::create_directories(folder_ / "elsewhere");
  fs::remove(folder_ / "runtime");
  fs::create_directory_symlink(folder_ / "elsewhere", folder_ / "runtime");
  SetLogSwitch(L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}");

  plat::HANDLE read_end = nullptr;
  plat::HANDLE write_end = nullptr;
  ASSERT_TRUE(plat::CreatePipe(&read_end, &write_end));
  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESTDHANDLES;
  startup.hStdError = write_end;
  plat::PROCESS_INFORMATION info;
  const std::wstring command_line = L"\"" + plat::Utf8ToWide(QUIL_TEST_BIN_DIR) + L"/QuilmServices\"";
  ASSERT_TRUE(plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &info));
  plat::CloseHandle(write_end);
  plat::CloseHandle(info.hThread);
  process_ = info.hProcess;

  std::string errors;
  char buffer[512];
  plat::DWORD read = 0;
  while (plat::ReadFile(read_end, buffer, sizeof buffer, &read) && read > 0) errors.append(buffer, read);
  plat::CloseHandle(read_end);
  ASSERT_EQ(plat::WaitForSingleObject(process_, kProcessTimeoutMs), plat::WAIT_OBJECT_0);
  plat::DWORD code = 0;
  plat::GetExitCodeProcess(process_, &code);
  EXPECT_EQ(code, 1u);
  // The error names what was refused and where.
  EXPECT_NE(errors.find("single-instance mutex was refused"), std::string::npos) << errors;
  EXPECT_NE(errors.find(folder_ / "runtime"), std::string::npos) << errors;
  EXPECT_NE(ReadFileText(folder_ / "appdata/temp/samples.log").find("single-instance mutex was refused"),
            std::string::npos);
}

}  // namespace
