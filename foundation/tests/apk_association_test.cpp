// Tests of the ".apk" file type and URL protocol association.
#include "foundation/association/apk_association.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/system/shell_notify.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/wait_until.h"
#include "platform/base/code_page.h"
#include "platform/registry/registry.h"

namespace {

// Reads one value as text; a null name reads the key's default value. The markers "<no key>" and
// "<no value>" keep a missing key, a missing value and an empty string apart, which the removal
// tests depend on.
std::wstring ReadValue(plat::HKEY root, const std::wstring& key, const wchar_t* name) {
  plat::HKEY opened = nullptr;
  if (plat::RegOpenKeyEx(root, key.c_str(), 0, plat::KEY_READ, &opened) != plat::ERROR_SUCCESS) return L"<no key>";
  // The zero fill ends the text even where shorter stored data has no terminator of its own.
  wchar_t buffer[512] = {};
  plat::DWORD size = sizeof buffer;
  plat::DWORD type = 0;
  const auto result = plat::RegQueryValueEx(opened, name, &type, reinterpret_cast<plat::BYTE*>(buffer), &size);
  plat::RegCloseKey(opened);
  if (result != plat::ERROR_SUCCESS) return L"<no value>";
  if (type == plat::REG_DWORD) {
    plat::DWORD value = 0;
    // The bytes are copied out because a wchar_t array may not be read through a DWORD pointer.
    std::memcpy(&value, buffer, sizeof value);
    return std::to_wstring(value);
  }
  return buffer;
}

// Returns void because ASSERT_EQ needs it. A failed assertion leaves only this helper; the calling
// test goes on.
void WriteValue(plat::HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  plat::HKEY opened = nullptr;
  ASSERT_EQ(plat::RegCreateKeyEx(root, key.c_str(), 0, plat::KEY_ALL_ACCESS, &opened, nullptr), plat::ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: "1" is two characters, so 8 bytes where
  // wchar_t has 4.
  plat::RegSetValueEx(opened, name, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value.c_str()),
                      static_cast<plat::DWORD>((value.size() + 1) * sizeof(wchar_t)));
  plat::RegCloseKey(opened);
}

// Runs a shell command and returns its standard output without the trailing newlines, so that it
// can be compared directly. Error output is not captured unless the command redirects it with
// 2>&1, and a pipe that cannot be opened gives an empty string.
std::string Output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) text += buffer;
  if (pipe) pclose(pipe);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class ApkAssociationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(ProgramFolder());
    // xdg-mime takes a default only when its program can run; it notes what it was given.
    WriteFileText(Program(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (folders_ / "args") + "'\n");
    // A freshly written script has no execute permission, and without it the program could not
    // run.
    std::filesystem::permissions(Program(), std::filesystem::perms::owner_all);
    // Must be the folder of Program(): the tests expect the registered command and icon path to
    // lie there.
    folders_.Set("QUIL_PROGRAM_DIR", ProgramFolder());
    folders_.Set("XDG_DATA_HOME", folders_ / "xdg-data");
    folders_.Set("XDG_CONFIG_HOME", folders_ / "xdg-config");
    // The fixture never creates xdg-none, so no system-wide entry or default can stand in for one
    // the test expects to be missing.
    folders_.Set("XDG_DATA_DIRS", folders_ / "xdg-none");
    folders_.Set("XDG_CONFIG_DIRS", folders_ / "xdg-none");
    // A desktop name would bring in that desktop's own mimeapps.list variant ahead of the plain
    // file the tests use.
    folders_.Set("XDG_CURRENT_DESKTOP", std::nullopt);
  }
  // The desktop's default application for a MIME type, as xdg-mime finds it.
  static std::string DefaultFor(const std::string& mime) {
    // Messages are dropped so that a type without a default compares equal to an empty string.
    return Output("xdg-mime query default " + mime + " 2>/dev/null");
  }
  // A folder with a blank and characters the desktop entry must quote.
  std::string ProgramFolder() const { return folders_ / "my programs $HOME"; }
  std::string Program() const { return ProgramFolder() + "/Quillmate"; }
  // The Exec line the desktop entry must hold for the program.
  // Quoted, '$' escaped inside the quotes, and that backslash escaped as the entry's strings are.
  std::string ExecLine(const char* field_code) const {
    std::string quoted;
    // The literal is two backslashes and a dollar sign, so "my programs $HOME" stands in the entry
    // as "my programs \\$HOME".
    for (char c : Program()) quoted += c == '$' ? std::string("\\\\$") : std::string(1, c);
    // The field code stays outside the quotes, since the desktop entry format does not allow one
    // inside a quoted argument.
    return "Exec=\"" + quoted + "\" " + field_code;
  }

  ScopedUserFolders folders_;
};

// The rows cover an empty list, a free letter after used ones, the program already listed in other
// case (no second entry), a letter in use that MRUList does not name, and a full list. In the
// fourth row "a" holds x.exe while MRUList is empty, so "a" joins the list and the program takes
// "b".
TEST_F(ApkAssociationTest, OpenWithListTakesTheFirstFreeLetterOnce) {
  struct Case {
    std::map<std::wstring, std::wstring> values;  // MRUList and letters before
    bool result;
    std::wstring mru;
    std::wstring letter;  // holding the program afterwards
  } cases[] = {
      {{}, true, L"a", L"a"},
      {{{L"MRUList", L"ab"}, {L"a", L"x.exe"}, {L"b", L"y.exe"}}, true, L"abc", L"c"},
      {{{L"MRUList", L"ab"}, {L"a", L"x.exe"}, {L"b", L"quillmate.EXE"}}, true, L"ab", L"b"},
      {{{L"MRUList", L""}, {L"a", L"x.exe"}}, true, L"ab", L"b"},
      {{{L"MRUList", kMruLetters}}, false, kMruLetters, L""},
  };
  CApkAssociation association;
  for (const auto& c : cases) {
    // Letters left over from the previous row would count as taken and shift the expected one.
    plat::RegDeleteTree(plat::HKEY_CURRENT_USER, kOpenWithListKey);
    ASSERT_TRUE(association.EnsureFileExtsKeys());
    for (const auto& [name, value] : c.values) WriteValue(plat::HKEY_CURRENT_USER, kOpenWithListKey, name.c_str(), value);
    EXPECT_EQ(association.AddToOpenWithList(), c.result) << plat::WideToUtf8(c.mru);
    EXPECT_EQ(ReadValue(plat::HKEY_CURRENT_USER, kOpenWithListKey, L"MRUList"), c.mru);
    if (!c.letter.empty()) {
      std::wstring program = ReadValue(plat::HKEY_CURRENT_USER, kOpenWithListKey, c.letter.c_str());
      // Case is levelled because the third row keeps its "quillmate.EXE", while a new entry is
      // written as "Quillmate.exe".
      for (auto& ch : program) ch = static_cast<wchar_t>(std::towlower(ch));
      EXPECT_EQ(program, L"quillmate.exe");
    }
  }
}

TEST_F(ApkAssociationTest, IsApkRelatedTellsWhoHasTheType) {
  CApkAssociation association;
  EXPECT_EQ(association.IsApkRelated(), kApkRelationNone);  // the key is made
  // "<no value>" instead of "<no key>" shows that the call above created the key and left its
  // default value unset.
  EXPECT_EQ(ReadValue(plat::HKEY_CLASSES_ROOT, L".apk", nullptr), L"<no value>");
  // Another program's tie counts only when its class exists. OtherApk is written here and reported
  // as the other program's, while Ghost has no class and is reported as no relation. QuilAPK
  // counts as ours in either case, even with no class written.
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\OtherApk", nullptr, L"other");
  struct Case {
    const wchar_t* tie;
    int related;
  } cases[] = {{L"QuilAPK", kApkRelationOurs}, {L"quilapk", kApkRelationOurs},
               {L"OtherApk", kApkRelationOther}, {L"Ghost", kApkRelationNone}, {L"", kApkRelationNone}};
  for (const auto& c : cases) {
    WriteValue(plat::HKEY_CLASSES_ROOT, L".apk", nullptr, c.tie);
    EXPECT_EQ(association.IsApkRelated(), c.related) << plat::WideToUtf8(c.tie);
  }
}

TEST_F(ApkAssociationTest, FullRegistrationReachesTheDesktopAndRemovalTakesItBack) {
  // A default and an entry of another program are set up first, so the test can show that neither
  // registration nor removal disturbs them.
  std::filesystem::create_directories(folders_ / "xdg-config");
  WriteFileText(folders_ / "xdg-config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop;\n");
  std::filesystem::create_directories(folders_ / "xdg-data/applications");
  // The entry needs an Exec that can run, or xdg-mime would not name it as the default; /bin/true
  // does nothing and succeeds.
  WriteFileText(folders_ / "xdg-data/applications/editor.desktop", "[Desktop Entry]\nType=Application\nName=E\nExec=/bin/true %f\n");
  CApkAssociation association;
  ASSERT_TRUE(association.ApkRelatedQuilApk());
  EXPECT_EQ(ReadValue(plat::HKEY_CLASSES_ROOT, L".apk", nullptr), L"QuilAPK");
  // Both the program and "%1" are quoted, because the program folder holds blanks and an APK path
  // may too.
  EXPECT_EQ(ReadValue(plat::HKEY_LOCAL_MACHINE, kApkProgIdCommandKey, nullptr),
            plat::Utf8ToWide("\"" + Program() + "\" \"%1\""));
  EXPECT_EQ(ReadValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\QuilAPK\\DefaultIcon", nullptr),
            plat::Utf8ToWide(ProgramFolder() + "/daskappsetup.ico"));
  EXPECT_EQ(ReadValue(plat::HKEY_CURRENT_USER, kUserChoiceKey, L"Progid"), L"QuilAPK");
  EXPECT_EQ(ReadValue(plat::HKEY_CURRENT_USER, kCompatibilityKey, plat::Utf8ToWide(Program()).c_str()), L"1");
  EXPECT_TRUE(association.IsOpenCommandCurrent());
  EXPECT_EQ(association.IsApkRelated(), kApkRelationOurs);

  EXPECT_EQ(DefaultFor("application/vnd.android.package-archive"), "quil-quilapk.desktop");
  EXPECT_EQ(DefaultFor("text/plain"), "editor.desktop");
  const std::string entry_path = folders_ / "xdg-data/applications/quil-quilapk.desktop";
  const std::string entry = ReadFileText(entry_path);
  EXPECT_NE(entry.find(ExecLine("%f") + "\n"), std::string::npos) << entry;
  // The desktop reads the entry as one program and one file.
  EXPECT_EQ(Output("desktop-file-validate '" + entry_path + "' 2>&1"), "");
  // The blank in the name is the point: the script prints one line per argument, so a path split
  // in two would leave two lines in "args".
  const std::string apk = folders_ / "a b.apk";
  EXPECT_EQ(Output("gio launch '" + entry_path + "' '" + apk + "' 2>&1"), "");
  // The launched script runs on its own, so its output may appear only after gio has returned.
  EXPECT_TRUE(WaitUntil([&] { return ReadFileText(folders_ / "args") == apk + "\n"; })) << ReadFileText(folders_ / "args");
  EXPECT_NE(entry.find("MimeType=application/vnd.android.package-archive;"), std::string::npos) << entry;

  // Removal empties the .apk tie and the user's choice but deletes the QuilAPK command key, hence
  // the different results expected below.
  ASSERT_TRUE(association.DeleteQuilApkForQuilApkKey());
  EXPECT_EQ(ReadValue(plat::HKEY_CLASSES_ROOT, L".apk", nullptr), L"");
  EXPECT_EQ(ReadValue(plat::HKEY_CURRENT_USER, kUserChoiceKey, L"Progid"), L"");
  EXPECT_EQ(ReadValue(plat::HKEY_LOCAL_MACHINE, kApkProgIdCommandKey, nullptr), L"<no key>");
  // Here the whole open-with key is gone; after the soft registration the same removal leaves it
  // in place with an empty MRUList.
  EXPECT_EQ(ReadValue(plat::HKEY_CURRENT_USER, kOpenWithListKey, L"MRUList"), L"<no key>");
  EXPECT_EQ(DefaultFor("application/vnd.android.package-archive"), "");
  EXPECT_EQ(DefaultFor("text/plain"), "editor.desktop");
  EXPECT_FALSE(std::filesystem::exists(folders_ / "xdg-data/applications/quil-quilapk.desktop"));
}

TEST_F(ApkAssociationTest, SoftRegistrationLeavesTheTypeAlone) {
  // The class has to exist for the tie on the next line to count as another program's.
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\OtherApk", nullptr, L"other");
  WriteValue(plat::HKEY_CLASSES_ROOT, L".apk", nullptr, L"OtherApk");
  CApkAssociation association;
  ASSERT_TRUE(association.AddToOpenWith());
  EXPECT_EQ(association.IsApkRelated(), kApkRelationOther);
  EXPECT_EQ(ReadValue(plat::HKEY_CURRENT_USER, kOpenWithListKey, L"a"), L"Quillmate.exe");
  // The value's name carries the ProgID; its data is empty, so "" here means present and "<no
  // value>" would mean missing.
  EXPECT_EQ(ReadValue(plat::HKEY_CURRENT_USER, kOpenWithProgidsKey, L"QuilAPK"), L"");
  // Removal walks the open-with list and leaves another program's tie in place.
  ASSERT_TRUE(association.DeleteQuilApkForQuilApkKey());
  // Both halves of the entry must go, the letter in MRUList and the value it names; a letter left
  // in the list would point at nothing.
  EXPECT_EQ(ReadValue(plat::HKEY_CURRENT_USER, kOpenWithListKey, L"MRUList"), L"");
  EXPECT_EQ(ReadValue(plat::HKEY_CURRENT_USER, kOpenWithListKey, L"a"), L"<no value>");
  EXPECT_EQ(ReadValue(plat::HKEY_CLASSES_ROOT, L".apk", nullptr), L"OtherApk");
}

TEST_F(ApkAssociationTest, TheUrlProtocolOpensLinksWithTheGivenCommand) {
  EXPECT_FALSE(IsURLProtocolRelated());
  const std::wstring command = L"\"" + plat::Utf8ToWide(Program()) + L"\" %1";
  ASSERT_TRUE(RelatedURLProtocol(command));
  EXPECT_EQ(ReadValue(plat::HKEY_CLASSES_ROOT, L"DaskAppSetup", nullptr), L"URL:DaskAppSetup Protocol");
  EXPECT_EQ(ReadValue(plat::HKEY_CLASSES_ROOT, L"DaskAppSetup", L"URL Protocol"), L"");
  EXPECT_EQ(ReadValue(plat::HKEY_CLASSES_ROOT, L"DaskAppSetup\\Shell\\Open", nullptr), kOpenCaption);
  // Related only when the command names this installation.
  EXPECT_FALSE(IsURLProtocolRelated());
  // The command stays the same through all three checks. Only InstallPath changes, from missing to
  // the program's folder and then to another one, so it alone turns the answer to true and back.
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"Software\\Dunmerra", L"InstallPath", plat::Utf8ToWide(ProgramFolder()));
  EXPECT_TRUE(IsURLProtocolRelated());
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"Software\\Dunmerra", L"InstallPath", L"/opt/elsewhere");
  EXPECT_FALSE(IsURLProtocolRelated());

  // Desktops look up a link's handler as the MIME type "x-scheme-handler/" plus the scheme,
  // written here in lower case.
  EXPECT_EQ(DefaultFor("x-scheme-handler/daskappsetup"), "quil-daskappsetup.desktop");
  const std::string entry = ReadFileText(folders_ / "xdg-data/applications/quil-daskappsetup.desktop");
  // The link entry takes %u, a URL, where the APK entry takes %f, a file.
  EXPECT_NE(entry.find(ExecLine("%u") + "\n"), std::string::npos) << entry;
}

// Registry text another program wrote: names that leave the applications folder or are not
// plain are skipped, and a caption never adds lines to an entry.
TEST_F(ApkAssociationTest, RegistryTextIsCheckedBeforeItReachesTheDesktopFiles) {
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\.apk", nullptr, L"../../escaped");
  // The bad names get a complete command as well, so that the name is the only reason left for
  // skipping them.
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\../../escaped\\Shell\\Open\\Command", nullptr, L"/bin/x %1");
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\bad scheme", L"URL Protocol", L"");
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\bad scheme\\Shell\\Open\\Command", nullptr, L"/bin/x %1");
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\good", L"URL Protocol", L"");
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\good\\Shell\\Open", nullptr, L"Open\nExec=/bin/evil");
  WriteValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\good\\Shell\\Open\\Command", nullptr,
             L"/bin/echo \"a\\b\" %1");
  // The values above were written straight to the registry; this notice is what carries them to
  // the desktop files, so it must follow the last write.
  plat::SHChangeNotify(plat::SHCNE_ASSOCCHANGED, 0, nullptr, nullptr);
  std::vector<std::string> names;
  // The walk covers the whole test folder and not only the applications folder, because
  // "../../escaped" climbs from xdg-data/applications up to that root.
  for (const auto& file : std::filesystem::recursive_directory_iterator(folders_.path())) {
    if (file.path().extension() == ".desktop") names.push_back(file.path().lexically_relative(folders_.path()).string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"xdg-data/applications/quil-good.desktop"});
  const std::string entry_path = folders_ / "xdg-data/applications/quil-good.desktop";
  const std::string entry = ReadFileText(entry_path);
  // The caption's line break becomes a backslash and an "n", so the text after it stays part of
  // Name and does not become a second Exec line.
  EXPECT_NE(entry.find("Name=Open\\nExec=/bin/evil\n"), std::string::npos) << entry;
  // The single backslash in "a\b" is doubled for the quoted argument and doubled again for the
  // entry's string, giving four in the file; the literal here needs eight. %1 has turned into %u.
  EXPECT_NE(entry.find("\nExec=/bin/echo \"a\\\\\\\\b\" %u\n"), std::string::npos) << entry;
  EXPECT_EQ(Output("desktop-file-validate '" + entry_path + "' 2>&1"), "");
}

TEST(MruLetterTest, FirstFreeLetter) {
  EXPECT_EQ(FirstFreeMruLetter(L""), L"a");
  // A gap is filled before the list grows: "abd" gives "c", not "e". A list with no free letter
  // gives an empty string.
  EXPECT_EQ(FirstFreeMruLetter(L"abd"), L"c");
  EXPECT_EQ(FirstFreeMruLetter(kMruLetters), L"");
}

}  // namespace
