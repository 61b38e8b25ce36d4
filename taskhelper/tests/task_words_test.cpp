// QuilmTask's command words, seen through their effects on a private registry and data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tests/support/test_env.h"
#include "foundation/utility/utility_funcs.h"

namespace {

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
    TestEnvironment env;
    const ProgramRun run = RunProgram(TestProgramPath("QuilmTask"), c.args);
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    const std::wstring pcid = ProductValue(L"PCID");
    const std::wstring suffix = ProductValue(L"PCIDNSIS");
    if (c.writes) {
      EXPECT_FALSE(pcid.empty());
      // No Version in the registry: the default version; the helper's fixed sys and os.
      EXPECT_EQ(suffix.rfind(L"&pcid=" + pcid + L"&sys=1&os=0&ver=2.1.40&iever=", 0), 0u);
      EXPECT_EQ(suffix.substr(suffix.size() - 10), L"&channel=1");
    } else {
      EXPECT_TRUE(pcid.empty());
      EXPECT_TRUE(suffix.empty());
      EXPECT_FALSE(std::filesystem::exists(env.appdata() + "temp"));
    }
  }
}

// Values already present stay as they are.
TEST(TaskWords, SetupStatisticsKeepsExistingValues) {
  TestEnvironment env;
  CUtilityFuncs::WriteProductRegString(L"PCID", L"kept-id");
  CUtilityFuncs::WriteProductRegString(L"PCIDNSIS", L"kept-suffix");
  RunProgram(TestProgramPath("QuilmTask"), {"A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94:SetupPingback"});
  EXPECT_EQ(ProductValue(L"PCID"), L"kept-id");
  EXPECT_EQ(ProductValue(L"PCIDNSIS"), L"kept-suffix");
}

}  // namespace
