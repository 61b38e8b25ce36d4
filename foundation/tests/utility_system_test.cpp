// Tests of CUtilityFuncs' system and device helpers.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "foundation/records/device_record.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "foundation/records/usb_device_info.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/registry/registry.h"
#include "platform/system/user_prompt.h"
#include "platform/window/window.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Answers dialogs from a script and records what was asked.
class ScriptedPrompt : public plat::UserPrompt {
 public:
  // Installs this object as the prompt that the dialog calls reach. The destructor takes it out
  // again, so no later dialog is sent to a destroyed object and the headless answers return.
  ScriptedPrompt() { plat::SetUserPrompt(this); }
  ~ScriptedPrompt() override { plat::SetUserPrompt(nullptr); }

  int MessageBox(plat::HWND, const std::wstring&, const std::wstring&, plat::UINT) override {
    return plat::IDYES;
  }
  std::vector<std::wstring> GetOpenFileNames(const plat::FileDialogRequest& request) override {
    requests.push_back(request);
    // One list serves single and multiple selection alike; a test sets it before calling the
    // helper and then inspects the recorded request.
    return files;
  }
  std::wstring GetSaveFileName(const plat::FileDialogRequest& request) override {
    requests.push_back(request);
    return save_answer;
  }
  std::wstring BrowseForFolder(const plat::FolderDialogRequest& request) override {
    folder_requests.push_back(request);
    return L"/chosen";
  }

  std::vector<std::wstring> files;
  std::wstring save_answer;
  std::vector<plat::FileDialogRequest> requests;
  std::vector<plat::FolderDialogRequest> folder_requests;
};

// A USB device with a CD-ROM drive below it, laid out as sysfs does (block/srN is a link).
std::string AddUsbCdRom(const ScopedUserFolders& folders, const std::string& usb, const std::string& serial,
                        const std::string& block) {
  // The vendor and serial files sit at the USB device, while the drive lies four levels further
  // down, so code that starts from the block device has to climb to identify the phone.
  const std::string device = folders.sysfs() + "/devices/pci0000:00/" + usb;
  const std::string drive = device + "/" + usb + ":1.0/host6/target6:0:0/6:0:0:0";
  fs::create_directories(drive + "/block/" + block);
  // The values end in a newline, as sysfs attributes do, so a serial matches only if the reader
  // drops it.
  WriteFileText(device + "/idVendor", "19d2\n");
  WriteFileText(device + "/serial", serial + "\n");
  WriteFileText(drive + "/delete", "");
  // The link target is relative to the folder holding the link: from block/srN, "../.." leads back
  // to the drive folder.
  fs::create_directory_symlink("../..", drive + "/block/" + block + "/device");
  fs::create_directories(folders.sysfs() + "/block");
  fs::create_directory_symlink(drive + "/block/" + block, folders.sysfs() + "/block/" + block);
  // Returns the path of the drive's "delete" file. It starts empty, and an eject shows up as "1"
  // in it, so tests can see which drive was hit.
  return drive + "/delete";
}

}  // namespace

// With no prompt installed, a question gets its declining button: No for yes/no, Cancel for
// OK/cancel. A plain notice has just OK to give. The file and folder helpers act as if the user
// had cancelled.
TEST(UtilityDialogs, HeadlessPromptDeclines) {
  EXPECT_EQ(plat::MessageBox(nullptr, L"删除?", L"提示", plat::MB_YESNO), plat::IDNO);
  EXPECT_EQ(plat::MessageBox(nullptr, L"x", L"y", plat::MB_OKCANCEL | plat::MB_ICONWARNING), plat::IDCANCEL);
  EXPECT_EQ(plat::MessageBox(nullptr, L"资源加载失败，点击推出", L"资源加载失败", plat::MB_OK), plat::IDOK);
  EXPECT_EQ(CUtilityFuncs::ShowOpenApkDialog(nullptr), L"");
  EXPECT_EQ(CUtilityFuncs::BrowseForFolder(nullptr), L"");
  std::wstring path = L"unchanged";
  CUtilityFuncs::ShowSaveFileDialog(nullptr, L"shot", L"/tmp", &path);
  // A cancelled save leaves the caller's path alone, so a caller must not take a non-empty path as
  // proof of a choice.
  EXPECT_EQ(path, L"unchanged");
}

TEST(UtilityDialogs, ScriptedPromptAnswersTheHelpers) {
  ScriptedPrompt prompt;
  prompt.files = {L"/home/u/a.jpg", L"/home/u/b.png"};
  std::vector<std::wstring> files{L"stale"};
  // The s suffix keeps the embedded nulls that part the name from the pattern and end the list; a
  // plain literal would be cut at the first null and lose the pattern. The stale entry must be
  // replaced, not added to.
  CUtilityFuncs::ShowOpenFilesDialog(nullptr, L"图片文件(*.png;*.jpg;*.gif)\0*.png;*.jpg;*.gif\0\0"s, &files);
  EXPECT_EQ(files, prompt.files);
  ASSERT_EQ(prompt.requests.size(), 1u);
  EXPECT_TRUE(prompt.requests[0].multi_select);
  ASSERT_EQ(prompt.requests[0].filters.size(), 1u);
  EXPECT_EQ(prompt.requests[0].filters[0].name, L"图片文件(*.png;*.jpg;*.gif)");
  EXPECT_EQ(prompt.requests[0].filters[0].pattern, L"*.png;*.jpg;*.gif");

  prompt.files = {L"/home/u/x.apk"};
  EXPECT_EQ(CUtilityFuncs::ShowOpenApkDialog(nullptr), L"/home/u/x.apk");
  EXPECT_TRUE(prompt.requests.back().file_must_exist);
  EXPECT_EQ(prompt.requests.back().filters[0].name, L"Android安装包(*.apk)");

  // ".png" is added when the chosen file name has no extension. The dot in the folder "/pics.d"
  // does not count as one, so "/pics.d/shot" becomes "/pics.d/shot.png", while "shot.jpg" stays as
  // chosen.
  const struct {
    std::wstring answer;
    std::wstring path;
  } saves[] = {{L"/pics/shot", L"/pics/shot.png"},
               {L"/pics/shot.jpg", L"/pics/shot.jpg"},
               {L"/pics.d/shot", L"/pics.d/shot.png"}};
  for (const auto& save : saves) {
    prompt.save_answer = save.answer;
    std::wstring path;
    CUtilityFuncs::ShowSaveFileDialog(nullptr, L"shot", L"/pics", &path);
    EXPECT_EQ(path, save.path);
    EXPECT_TRUE(prompt.requests.back().overwrite_prompt);
  }

  EXPECT_EQ(CUtilityFuncs::BrowseForFolder(nullptr, L"/dl/"), L"/chosen");
  EXPECT_EQ(prompt.folder_requests.back().title, L"请选择目录");
  EXPECT_EQ(prompt.folder_requests.back().initial_folder, L"/dl/");
}

// Two drives of the same vendor are present, so the serial alone decides between them. An empty
// serial is refused and a leading part such as "P671A2" does not match, but letter case is
// ignored: the lower-case form ejects the phone's drive and leaves the other untouched.
TEST(UtilityCdRom, EjectsTheDriveOfTheMatchingSerialOnly) {
  ScopedUserFolders folders;
  const std::string other = AddUsbCdRom(folders, "1-1", "OTHER1", "sr0");
  const std::string phone = AddUsbCdRom(folders, "1-2", "P671A2ZTED000000", "sr1");
  EXPECT_FALSE(CUtilityFuncs::EjectPDACDRom(L""));
  EXPECT_FALSE(CUtilityFuncs::EjectPDACDRom(L"P671A2"));
  EXPECT_EQ(ReadFileText(phone), "");
  EXPECT_TRUE(CUtilityFuncs::EjectPDACDRom(L"p671a2zted000000"));
  EXPECT_EQ(ReadFileText(phone), "1");
  EXPECT_EQ(ReadFileText(other), "");

  // Only vendor 0x19D2 is ejected by device record.
  WriteFileText(phone, "");
  DeviceRecord record;
  record.Info.VendorID = 0x18D1;
  record.Info.SerialNum = L"P671A2ZTED000000";
  CUtilityFuncs::EjectPDACDRomOfDevice(record);
  // The serial is right here, so the file staying empty shows that the vendor check alone held the
  // eject back.
  EXPECT_EQ(ReadFileText(phone), "");
  record.Info.VendorID = 0x19D2;
  CUtilityFuncs::EjectPDACDRomOfDevice(record);
  EXPECT_EQ(ReadFileText(phone), "1");

  // A drive that cannot be taken away is a failure.
  fs::remove(phone);
  EXPECT_FALSE(CUtilityFuncs::EjectPDACDRom(L"P671A2ZTED000000"));
}

TEST(UtilityRegistry, ProductValuesRoundTrip) {
  ScopedUserFolders folders;
  std::wstring value = L"unchanged";
  EXPECT_EQ(CUtilityFuncs::RegReadString(plat::HKEY_LOCAL_MACHINE, L"Software\\Dunmerra", L"PCID", &value), 0);
  // A failed read leaves the caller's text as it was, so a default placed there beforehand
  // survives.
  EXPECT_EQ(value, L"unchanged");
  ASSERT_TRUE(CUtilityFuncs::WriteProductRegString(L"SetupChannel", L"渠道-7"));
  // Key and value names are looked up without regard to case: "SOFTWARE\dunmerra" and
  // "setupchannel" find what was written as "SetupChannel".
  EXPECT_EQ(CUtilityFuncs::RegReadString(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\dunmerra", L"setupchannel", &value), 1);
  EXPECT_EQ(value, L"渠道-7");
  // Texts that do not fit 260 characters are not read.
  ASSERT_TRUE(CUtilityFuncs::WriteProductRegString(L"Long", std::wstring(300, L'x')));
  EXPECT_EQ(CUtilityFuncs::RegReadString(plat::HKEY_LOCAL_MACHINE, L"Software\\Dunmerra", L"Long", &value), 0);

  // Without the registry key the version is an empty text.
  EXPECT_EQ(GetIEVersion(), L"");
  plat::HKEY key = nullptr;
  ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", 0,
                                 plat::KEY_WRITE, &key, nullptr),
            plat::ERROR_SUCCESS);
  const std::wstring version = L"9.11.19041.0";
  // The size is in bytes and includes the terminating null: the 12 characters of "9.11.19041.0"
  // plus one make 13 times sizeof(wchar_t).
  plat::RegSetValueEx(key, L"Version", plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(version.c_str()),
                      static_cast<plat::DWORD>((version.size() + 1) * sizeof(wchar_t)));
  plat::RegCloseKey(key);
  EXPECT_EQ(GetIEVersion(), version);
}

// Each finder must return null before its window exists and the exact handle afterwards. The
// classes have to be registered first, since a window cannot be created from an unknown class.
TEST(UtilityWindows, FindersLocateTheGuiWindows) {
  ScopedUserFolders folders;
  EXPECT_EQ(CUtilityFuncs::FindMainFrameWindow(), nullptr);
  EXPECT_EQ(CUtilityFuncs::FindAppManagerWindow(), nullptr);

  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = plat::DefWindowProc;
  const wchar_t* classes[] = {L"QuilMAMainFrameWnd", L"QuilAppManagerWnd", L"QuilMAConnectWizardWnd",
                              L"QuilHomepageWnd", L"QuilFileMgrDialogWnd"};
  for (const wchar_t* name : classes) {
    window_class.lpszClassName = name;
    ASSERT_NE(plat::RegisterClass(&window_class), 0);
  }
  // A window with a parent becomes a child window and one without becomes top-level. The manager,
  // wizard and home page are created below the main frame, so their finders must look among its
  // children; the file manager stands alone.
  auto create = [](const wchar_t* class_name, const wchar_t* title, plat::HWND parent) {
    return plat::CreateWindowEx(0, class_name, title, parent ? plat::WS_CHILD : 0, 0, 0, 1, 1, parent,
                                nullptr, nullptr, nullptr);
  };
  plat::HWND main_frame = create(L"QuilMAMainFrameWnd", L"Dunmerra", nullptr);
  plat::HWND manager = create(L"QuilAppManagerWnd", L"QuilAppManagerUI", main_frame);
  plat::HWND wizard = create(L"QuilMAConnectWizardWnd", L"QuilWizardUI", main_frame);
  plat::HWND home = create(L"QuilHomepageWnd", L"QuilHomePageUI", main_frame);
  plat::HWND file_manager = create(L"QuilFileMgrDialogWnd", L"QuilFileMgrDialogUI", nullptr);

  EXPECT_EQ(CUtilityFuncs::FindMainFrameWindow(), main_frame);
  EXPECT_EQ(CUtilityFuncs::FindAppManagerWindow(), manager);
  EXPECT_EQ(CUtilityFuncs::FindConnectWizardWindow(), wizard);
  EXPECT_EQ(CUtilityFuncs::GetConnectWizardWindow(), wizard);
  EXPECT_EQ(CUtilityFuncs::FindHomePageWindow(), home);
  EXPECT_EQ(CUtilityFuncs::FindFileMgrDialogWindow(), file_manager);

  plat::DestroyWindow(main_frame);
  // Destroying a window destroys its children too, so the home page is gone along with the main
  // frame. The top-level file manager outlives it and needs its own DestroyWindow.
  EXPECT_EQ(CUtilityFuncs::FindMainFrameWindow(), nullptr);
  EXPECT_EQ(CUtilityFuncs::FindHomePageWindow(), nullptr);
  plat::DestroyWindow(file_manager);
}

// The key joins the controller name and the port with an underscore, so port 3 of "\\.\1-1" gives
// "\\.\1-1_3".
TEST(UtilityFormats, DeviceKey) {
  USBDeviceInfo info;
  info.UsbCtrlName = L"\\\\.\\1-1";
  info.UsbPort = 3;
  EXPECT_EQ(CUtilityFuncs::FormatDeviceKey(info), L"\\\\.\\1-1_3");
}
