// QuilmTask's command words, seen through their effects on a private registry and data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/tests/support/test_env.h"
#include "foundation/association/apk_association.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

// Gives an empty string for a value that was never written, which is what the refused cases below
// look for.
std::wstring ProductValue(const wchar_t* name) {
  std::wstring value;
  CUtilityFuncs::ReadProductRegValue(name, &value);
  return value;
}

// Only the exact word, as the one argument, writes the statistics values; anything else is
// read as a crash request that cannot be read, and leaves no trace.
TEST(TaskWords, SetupStatisticsWordsWriteTheSuffixOnlyWhenExact) {
  const std::string guid = "A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94";
  struct Case {
    std::vector<std::string> args;
    bool writes;
  };
  // Each refused row departs from an accepted word: letter case in the identifier or the word, a
  // trailing space, added braces, or a second argument. The last row has four arguments after the
  // path, as many as a crash request needs, so the parser's count alone does not turn it away.
  const Case cases[] = {
      {{guid + ":SetupPingback"}, true},
      {{guid + ":UninstallPingback"}, true},
      {{"a83f5d21-9c47-4e0b-b6d2-3e18f7c05a94:SetupPingback"}, false},
      {{guid + ":setuppingback"}, false},
      {{guid + ":SetupPingback "}, false},
      {{"{" + guid + "}:SetupPingback"}, false},
      {{guid + ":SetupPingback", "extra"}, false},
      {{"{" + guid + "}:RelatedApk", "extra", "more", "words"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " (" + std::to_string(c.args.size()) + " arguments)");
    // New folders for each case: the helper leaves existing values alone, so values left by an
    // earlier case would hide whether this one wrote anything.
    ScopedUserFolders env;
    // The machine's identity: one network adapter in the test's own sysfs tree.
    std::filesystem::create_directories(env.sysfs() + "/class/net/eth0/device");
    WriteFileText(env.sysfs() + "/class/net/eth0/address", "52:54:00:12:34:56\n");
    const ProgramRun run = RunProgram(TestProgramPath("QuilmTask"), c.args);
    // A refused argument also ends with 0, so the exit code cannot tell the cases apart; the
    // registry values below do.
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    const std::wstring pcid = ProductValue(L"PCID");
    const std::wstring suffix = ProductValue(L"PCIDNSIS");
    if (c.writes) {
      EXPECT_FALSE(pcid.empty());
      // No Version in the registry: the default version; the helper's fixed sys and os.
      EXPECT_EQ(suffix.rfind(L"&pcid=" + pcid + L"&sys=1&os=0&ver=2.1.40&iever=", 0), 0u);
      // The channel is the last part of the suffix, and "&channel=1" is exactly ten characters
      // long. Together with the prefix check this leaves only the iever value in between
      // unchecked.
      EXPECT_EQ(suffix.substr(suffix.size() - 10), L"&channel=1");
    } else {
      EXPECT_TRUE(pcid.empty());
      EXPECT_TRUE(suffix.empty());
      // A dump would be written into this folder, so its absence shows that the arguments did not
      // lead to one.
      EXPECT_FALSE(std::filesystem::exists(env.appdata() + "temp"));
    }
  }
}

// Values already present stay as they are.
TEST(TaskWords, SetupStatisticsKeepsExistingValues) {
  ScopedUserFolders env;
  CUtilityFuncs::WriteProductRegString(L"PCID", L"kept-id");
  CUtilityFuncs::WriteProductRegString(L"PCIDNSIS", L"kept-suffix");
  // The helper still builds a suffix in this run, but each of the two values is written only when
  // it is empty, so neither is replaced.
  RunProgram(TestProgramPath("QuilmTask"), {"A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94:SetupPingback"});
  EXPECT_EQ(ProductValue(L"PCID"), L"kept-id");
  EXPECT_EQ(ProductValue(L"PCIDNSIS"), L"kept-suffix");
}

// The association words carry the identifier in braces; the statistics words above are spelled
// without them.
const std::string kWordGuid = "{A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94}";

// A string value, "<none>" when the key or value is missing.
std::wstring Value(plat::HKEY root, const std::wstring& key, const std::wstring& name = L"") {
  std::wstring value;
  return CUtilityFuncs::RegReadString(root, key, name, &value) ? value : L"<none>";
}

// Sets the default value of the key, creating the key when needed. A failed ASSERT_EQ leaves only
// this function, so the calling test goes on with the failure recorded.
void SetValue(plat::HKEY root, const std::wstring& key, const std::wstring& value) {
  plat::HKEY opened = nullptr;
  ASSERT_EQ(plat::RegCreateKeyEx(root, key.c_str(), 0, plat::KEY_ALL_ACCESS, &opened, nullptr),
            plat::ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: L"QuilAPK" has 7 characters, so 8 *
  // sizeof(wchar_t) is passed.
  plat::RegSetValueEx(opened, nullptr, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value.c_str()),
                      static_cast<plat::DWORD>((value.size() + 1) * sizeof(wchar_t)));
  plat::RegCloseKey(opened);
}

// An installation (the GUI in a program folder), with its own registry and XDG folders.
class Installation {
 public:
  Installation() {
    std::filesystem::create_directories(env_.path() + "/program");
    // The desktop takes a default only for a program that can run.
    std::ofstream(Program()) << "#!/bin/sh\n";
    std::filesystem::permissions(Program(), std::filesystem::perms::owner_all);
    setenv("QUIL_PROGRAM_DIR", (env_.path() + "/program").c_str(), 1);
    // Each variable gets a folder of its own name below xdg, which is why DesktopEntry looks under
    // a folder called XDG_DATA_HOME.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
      setenv(name, (env_.path() + "/xdg/" + name).c_str(), 1);
    }
    // With no desktop named, defaults files meant for one particular desktop do not come into
    // play.
    unsetenv("XDG_CURRENT_DESKTOP");
  }
  // The environment belongs to the whole process, so later tests would otherwise still see this
  // installation's folder.
  ~Installation() { unsetenv("QUIL_PROGRAM_DIR"); }
  // A copy's destructor would unset the program folder while the first object still needs it.
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  std::string Program() const { return env_.path() + "/program/Quillmate"; }
  // The exact text expected in the registry: the program path in quotes, a space, then "%1" in
  // quotes.
  std::wstring OpenCommand() const { return L"\"" + plat::Utf8ToWide(Program()) + L"\" \"%1\""; }
  bool DesktopEntry() const {
    return std::filesystem::exists(env_.path() + "/xdg/XDG_DATA_HOME/applications/quil-quilapk.desktop");
  }
  void Run(const std::vector<std::string>& args) {
    EXPECT_EQ(RunProgram(TestProgramPath("QuilmTask"), args).exit_code, 0);
  }


 private:
  ScopedUserFolders env_;
};

// The association words, seen in the registry and in the desktop's XDG folders.
TEST(AssociationWords, EachWordHasItsEffect) {
  struct Case {
    const char* what;
    // Runs before the word under test and may start the helper itself, as the removal cases do to
    // get an association first.
    std::function<void(Installation*)> before;
    std::string word;
    std::function<void(Installation*)> check;
  };
  const auto nothing = [](Installation*) {};
  const Case cases[] = {
      {"take a free type", nothing, ":RelatedApk",
       [](Installation* t) {
         EXPECT_EQ(Value(plat::HKEY_CLASSES_ROOT, L".apk"), L"QuilAPK");
         EXPECT_EQ(Value(plat::HKEY_LOCAL_MACHINE, kApkProgIdCommandKey), t->OpenCommand());
         EXPECT_TRUE(t->DesktopEntry());
       }},
      {"take another program's type and join its open-with list",
       [](Installation*) {
         SetValue(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\OtherApk", L"other");
         SetValue(plat::HKEY_CLASSES_ROOT, L".apk", L"OtherApk");
       },
       ":RelatedApk",
       [](Installation*) {
         EXPECT_EQ(Value(plat::HKEY_CLASSES_ROOT, L".apk"), L"QuilAPK");
         // Entries of the open-with list are named by letters, so the first program to join is
         // found under "a".
         EXPECT_EQ(Value(plat::HKEY_CURRENT_USER, kOpenWithListKey, L"a"), L"Quillmate.exe");
       }},
      {"leave a type that is ours",
       [](Installation*) { SetValue(plat::HKEY_CLASSES_ROOT, L".apk", L"QuilAPK"); },
       ":RelatedApk",
       [](Installation*) {
         // Only .apk was set beforehand, so a command here would mean that the helper had taken
         // the type over again.
         EXPECT_EQ(Value(plat::HKEY_LOCAL_MACHINE, kApkProgIdCommandKey), L"<none>");
       }},
      {"register the link protocol", nothing, ":RelatedURLProtocol",
       [](Installation* t) {
         EXPECT_EQ(Value(plat::HKEY_CLASSES_ROOT, L"DaskAppSetup\\Shell\\Open\\Command"),
                   t->OpenCommand());
       }},
      {"take the type over", nothing, ":ApkRelatedQuilApk",
       [](Installation*) { EXPECT_EQ(Value(plat::HKEY_CLASSES_ROOT, L".apk"), L"QuilAPK"); }},
      {"remove this installation's association",
       [](Installation* t) { t->Run({kWordGuid + ":ApkRelatedQuilApk"}); },
       ":UnInstallQuilApk",
       [](Installation* t) {
         EXPECT_EQ(Value(plat::HKEY_CLASSES_ROOT, L".apk"), L"");
         EXPECT_EQ(Value(plat::HKEY_LOCAL_MACHINE, kApkProgIdCommandKey), L"<none>");
         EXPECT_FALSE(t->DesktopEntry());
       }},
      {"keep another installation's association",
       [](Installation* t) {
         // A real association is made first and only its command is then changed, so .apk still
         // names QuilAPK and the command comparison is the one thing that stops the removal.
         t->Run({kWordGuid + ":ApkRelatedQuilApk"});
         SetValue(plat::HKEY_LOCAL_MACHINE, kApkProgIdCommandKey, L"/opt/elsewhere/Quillmate %1");
       },
       ":UnInstallQuilApk",
       [](Installation* t) {
         EXPECT_EQ(Value(plat::HKEY_CLASSES_ROOT, L".apk"), L"QuilAPK");
         EXPECT_TRUE(t->DesktopEntry());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew in each pass, so a case finds only the registry and desktop state that its own
    // before step set up.
    Installation installation;
    c.before(&installation);
    installation.Run({kWordGuid + c.word});
    c.check(&installation);
  }
}

// Anything not exactly a word, as the one argument, changes nothing.
TEST(AssociationWords, AnythingButAnExactWordChangesNothing) {
  Installation installation;
  // All rows are variations of ApkRelatedQuilApk, which takes the type without looking at its
  // state, so a row accepted by mistake would show in .apk.
  const std::vector<std::vector<std::string>> not_words = {
      {"{a83f5d21-9c47-4e0b-b6d2-3e18f7c05a94}:ApkRelatedQuilApk"},
      {kWordGuid + ":apkrelatedquilapk"},
      {kWordGuid + ":ApkRelatedQuilApk "},
      {"A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94:ApkRelatedQuilApk"},
      {kWordGuid + ":ApkRelatedQuilApk", "extra"},
  };
  for (const auto& args : not_words) {
    SCOPED_TRACE(args[0]);
    installation.Run(args);
    EXPECT_EQ(Value(plat::HKEY_CLASSES_ROOT, L".apk"), L"<none>");
    EXPECT_FALSE(installation.DesktopEntry());
  }
}

}  // namespace
