// Tests of the local database kv.db, checked with the sqlcipher tool.
#include "foundation/database/local_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "foundation/base/trace_log.h"
#include "foundation/tests/support/sqlcipher_tool.h"
#include "foundation/tests/support/test_env.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"

namespace {

namespace fs = std::filesystem;

// Runs CLocalDatabase on files in a temporary folder made for each test. Its constructor takes a
// shipped path and a working path and brings the shipped data in when that is newer, so the tests
// prepare both files first and then open the object. Results are checked through its own methods,
// through a second direct connection, or with the sqlcipher tool. Inner blocks close one
// connection before the next step, which matters because copy-in behaves differently while another
// program has the file open. The tests with several processes start local_database_writer and
// coordinate with it through marker files.
const fs::path kShipped = fs::path(QUIL_TEST_BIN_DIR) / "kv.db";

// A file replaced by another gets a different inode, while writes in place keep it, so comparing
// two results tells the cases apart. A failed stat gives 0.
ino_t Inode(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The random number in the folder name keeps parallel runs apart, and TearDown removes the folder
// with whatever the test left in it.
class LocalDatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("localdb-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::wstring Path(const char* name) const { return (folder_ / name).wstring(); }
  std::wstring Working() const { return Path("kv.db"); }

  // A copy of the shipped file with DBInfo set to version ("" = no DBInfo row); a marked copy
  // can be told apart afterwards (IsMarked).
  std::wstring MakeDatabase(const char* name, const std::string& version, bool mark = false) {
    fs::copy_file(kShipped, folder_ / name, fs::copy_options::overwrite_existing);
    // The old row goes first, so DBInfo ends up with one row, or with none for an empty version.
    std::string statements = "BEGIN; DELETE FROM DBInfo;";
    if (!version.empty()) {
      // "1.10" has its dot at 1 and becomes VALUES (1, 10), two numbers. The text needs a dot: "2"
      // would give npos, and npos + 1 wraps to 0, so both columns would become 2.
      const size_t dot = version.find('.');
      statements += "INSERT INTO DBInfo VALUES (" + version.substr(0, dot) + ", " +
                    version.substr(dot + 1) + ");";
    }
    if (mark) {
      // This table is used because its content can be observed from outside, through
      // IsIntelligentName.
      statements += "INSERT INTO NonIntelligentKey VALUES ('marker-of-this-copy');";
    }
    CppSQLite3DB db;
    db.open((folder_ / name).c_str());
    db.execDML((statements + "COMMIT;").c_str());
    return Path(name);
  }

  // A name containing a stored key is not intelligent, hence the negation. A database that isn't
  // open also answers false and so looks marked; check IsOpen before relying on this.
  static bool IsMarked(CLocalDatabase& database) {
    return !database.IsIntelligentName(L"xx marker-of-this-copy");
  }

  static DeviceRecord Device(plat::WORD vid, plat::WORD pid, const std::wstring& serial) {
    DeviceRecord device;
    device.Info.VendorID = vid;
    device.Info.ProductID = pid;
    device.Info.SerialNum = serial;
    return device;
  }

  // Name and package follow from the id, so a test can recognise a row later: id 7 gives "App 7"
  // and "com.example.app7".
  static AppTaskInfo Task(plat::INT64 id, int state) {
    AppTaskInfo task;
    task.Key = id;
    task.State = state;
    task.Name = L"App " + std::to_wstring(id);
    task.PackageName = L"com.example.app" + std::to_wstring(id);
    return task;
  }

  fs::path folder_;
};

// As text "1.10" sorts before "1.9" and "2.0" after "10.0"; as numbers 10 > 9 and 2 < 10, which is
// what the table expects. Equal versions are not copied. A shipped file without a version row
// doesn't win over 1.0, while a working copy that lacks the row, is unreadable or doesn't exist is
// replaced.
TEST_F(LocalDatabaseTest, CopyInComparesVersionsAsNumbers) {
  const struct {
    const char* shipped;  // nullptr: no shipped file
    const char* working;  // nullptr: no working copy; "garbage": not a database
    bool copied;
  } cases[] = {
      {"1.10", "1.9", true},   {"1.9", "1.10", false}, {"1.0", "1.0", false},
      {"2.0", "10.0", false},  {"2.1", "2.0", true},   {"1.0", "", true},
      {"", "1.0", false},      {"1.0", "garbage", true}, {"1.0", nullptr, true},
      {nullptr, "1.0", false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(std::string(item.shipped ? item.shipped : "none") + " over " +
                 (item.working ? item.working : "none"));
    // The cases share one folder, so it is emptied each time; otherwise a nullptr case would find
    // the file of the case before it.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const std::wstring shipped = item.shipped ? MakeDatabase("shipped.db", item.shipped, true)
                                              : Path("shipped.db");
    // The null test comes first because building a std::string from nullptr is undefined. This
    // case writes plain text, as "garbage" can't go through MakeDatabase's version parsing.
    if (item.working && std::string(item.working) == "garbage") {
      std::ofstream(folder_ / "kv.db") << "not a database at all";
    } else if (item.working) {
      MakeDatabase("kv.db", item.working);
    }
    CLocalDatabase database(shipped, Working());
    EXPECT_TRUE(database.IsOpen());
    EXPECT_EQ(IsMarked(database), item.copied);
    for (const auto& entry : fs::directory_iterator(folder_)) {
      EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos)
          << "temporary file left behind";
    }
  }
}

TEST_F(LocalDatabaseTest, NewerShippedCopyKeepsTheUsersHistory) {
  MakeDatabase("kv.db", "1.9");
  {
    // none.db doesn't exist, so this opens the 1.9 working copy unchanged and adds the user's
    // rows. The block closes it again before the newer copy arrives.
    CLocalDatabase old_copy(Path("none.db"), Working());
    ASSERT_TRUE(old_copy.SaveAppTask(Task(7, 3)));
    ASSERT_TRUE(old_copy.SavePhoneHistory(Device(0x18d1, 0x4ee7, L"SN'7")));
    ASSERT_TRUE(old_copy.AddPingback(L"wendalapp.1.1?logtype=2"));
  }
  // MakeDatabase runs as an argument, so shipped.db is complete before the constructor compares
  // 1.10 with 1.9.
  CLocalDatabase database(MakeDatabase("shipped.db", "1.10", true), Working());
  EXPECT_TRUE(IsMarked(database));  // the newer reference data is in
  const auto task = database.LoadAppTask(7);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->Name, L"App 7");
  DeviceRecord seen = Device(0x18d1, 0x4ee7, L"SN'7");
  // Succeeds only if the history row for this serial and vendor was carried over, quote included.
  EXPECT_TRUE(database.GetPhoneStdModel(&seen));
  std::vector<std::wstring> records;
  ASSERT_TRUE(database.GetPingbackInfo(&records));
  EXPECT_EQ(records, std::vector<std::wstring>{L"wendalapp.1.1?logtype=2"});
}

TEST_F(LocalDatabaseTest, WithoutAnyCopyEveryOperationFails) {
  CLocalDatabase database(Path("missing.db"), Working());
  EXPECT_FALSE(database.IsOpen());
  // SQLite's default open creates a missing file. An empty kv.db left here would look like a
  // working copy at the next start, though it has no tables.
  EXPECT_FALSE(fs::exists(folder_ / "kv.db"));
  DeviceRecord device = Device(0x12d1, 0x1038, L"SN1");
  AppTaskMap tasks;
  int count = -1;
  std::vector<std::wstring> records;
  EXPECT_FALSE(database.SavePhoneHistory(device));
  EXPECT_FALSE(database.GetVendorInfoByVid(&device));
  // False is also the normal answer for a non-intelligent name, so this result alone doesn't
  // reveal that the database is closed.
  EXPECT_FALSE(database.IsIntelligentName(L"phone"));
  EXPECT_FALSE(database.SaveAppTask(Task(1, 3)));
  EXPECT_FALSE(database.GetAppTaskList(&tasks));
  EXPECT_FALSE(database.GetUnfinishedTaskCount(&count));
  EXPECT_EQ(database.LoadAppTask(1), nullptr);
  EXPECT_FALSE(database.AddPingback(L"wendalapp.1.1?logtype=2"));
  EXPECT_FALSE(database.GetPingbackInfo(&records));
  EXPECT_FALSE(database.UpdatePhoneFramePath(L"SN1", L"/p.png", 0x12d1, L"M"));
}

TEST_F(LocalDatabaseTest, ReferenceLookupsOnTheShippedData) {
  {
    CppSQLite3DB db;
    db.open(plat::WideToUtf8(MakeDatabase("kv.db", "1.0")).c_str());
    // The numbers are decimal forms of the ids used below: 4817 is 0x12D1 and 4660 is 0x1234. The
    // stored text 'Android' comes back as platform 3.
    db.execDML("INSERT INTO UnknownPids VALUES (4817, 4660, 'Android');");
  }
  CLocalDatabase database(Path("missing.db"), Working());

  DeviceRecord huawei = Device(0x12d1, 0x1234, L"");
  EXPECT_TRUE(database.GetVendorInfoByVid(&huawei));
  EXPECT_EQ(huawei.Ext.VendorName, L"Huawei Technologies Co., Ltd.");
  EXPECT_EQ(huawei.Ext.VendorComment, L"华为");
  EXPECT_TRUE(database.GetUnknownPidOS(&huawei));
  EXPECT_EQ(huawei.Info.PDAPlatform, 3);

  DeviceRecord apple = Device(0x05ac, 0x1297, L"");
  // The vendor lookup depends on the platform passed in and finds nothing for 3 or 4. GetPDAInfo
  // needs no platform: it finds the device and fills in platform 4 itself.
  EXPECT_FALSE(database.GetVendorByOS(&apple, 3));
  EXPECT_FALSE(database.GetVendorByOS(&apple, 4));
  EXPECT_TRUE(database.GetPDAInfo(&apple));
  EXPECT_EQ(apple.Info.PDAPlatform, 4);
  EXPECT_EQ(apple.Ext.VendorComment, L"苹果");

  DeviceRecord nokia = Device(0x0421, 0x0001, L"");
  // One vendor id gives different answers: platform 2 matches and platform 1 doesn't.
  EXPECT_TRUE(database.GetVendorByOS(&nokia, 2));
  EXPECT_EQ(nokia.Ext.VendorComment, L"诺基亚");
  EXPECT_FALSE(database.GetVendorByOS(&nokia, 1));
  EXPECT_FALSE(database.GetPDAInfo(&nokia));
  EXPECT_FALSE(database.GetUnknownPidOS(&nokia));

  // Vendor and product must both match; a product id one higher is already no special driver.
  EXPECT_TRUE(database.IsSpecialDriver(0x0e8d, 0x2000));
  EXPECT_FALSE(database.IsSpecialDriver(0x0e8d, 0x2001));
  EXPECT_FALSE(database.IsIntelligentName(L"nokia 6300 pc suite"));
  EXPECT_TRUE(database.IsIntelligentName(L"nexus 4"));
  // The same vendor and description match under platform 3 and not under 2, so the platform is
  // part of the lookup.
  EXPECT_TRUE(database.MatchSpecialDescription(0x12d1, 3, L"huawei ideos x5"));
  EXPECT_FALSE(database.MatchSpecialDescription(0x12d1, 2, L"huawei ideos x5"));
}

TEST_F(LocalDatabaseTest, PhoneHistoryKeepsQuotesAndFramePath) {
  CLocalDatabase database(kShipped.wstring(), Working());
  // Phones are found again by serial number, so a device without one is refused on saving as well
  // as on lookup.
  DeviceRecord empty_serial = Device(0x18d1, 0x4ee2, L"");
  EXPECT_FALSE(database.SavePhoneHistory(empty_serial));
  EXPECT_FALSE(database.GetPhoneStdModel(&empty_serial));

  // A single quote ends an SQL string literal, so these values would break a statement that pasted
  // them in unescaped. Each text field gets one.
  DeviceRecord phone = Device(0x18d1, 0x4ee2, L"O'Neil's-01");
  phone.Info.ProductName = L"Pixel 'XL'";
  phone.Info.PDAPlatform = 3;
  phone.Ext.StdModel = L"Pixel's";
  ASSERT_TRUE(database.SavePhoneHistory(phone));
  phone.Info.PDAPlatform = 2;
  phone.Ext.StdModel = L"Nexus 5'X";
  ASSERT_TRUE(database.SavePhoneHistory(phone));  // the same row, updated

  // The product id is 0 here although 0x4ee2 was saved: the lookup goes by serial and vendor. The
  // next device has the same serial under another vendor and must not match.
  DeviceRecord read = Device(0x18d1, 0, L"O'Neil's-01");
  ASSERT_TRUE(database.GetPhoneStdModel(&read));
  EXPECT_EQ(read.Ext.StdModel, L"Nexus 5'X");
  EXPECT_EQ(read.Info.PDAPlatform, 2);
  DeviceRecord other_vendor = Device(0x04e8, 0, L"O'Neil's-01");
  EXPECT_FALSE(database.GetPhoneStdModel(&other_vendor));

  EXPECT_TRUE(database.UpdatePhoneFramePath(L"O'Neil's-01", L"/pic/it's.png", 0x18d1, L"M'1"));
  // True means that the statement ran, not that a row changed. No row is inserted for the unknown
  // serial either, as the count of 1 below shows.
  EXPECT_TRUE(database.UpdatePhoneFramePath(L"no such phone", L"/pic/x.png", 0x18d1, L"M2"));
  DeviceRecord after = Device(0x18d1, 0, L"O'Neil's-01");
  ASSERT_TRUE(database.GetPhoneStdModel(&after));
  // UpdatePhoneFramePath also stores its last argument as the model, replacing "Nexus 5'X".
  EXPECT_EQ(after.Ext.StdModel, L"M'1");

  CppSQLite3DB db;
  db.open(plat::WideToUtf8(Working()).c_str());
  // A plain column beside count(*) takes its value from some row of the table; with a single row,
  // that is the saved phone.
  CppSQLite3Query rows = db.execQuery("SELECT count(*) AS n, FramePath FROM PhoneHistoryData;");
  EXPECT_EQ(rows.getIntField(L"n"), 1);
  EXPECT_EQ(rows.getStringField(L"FramePath"), L"/pic/it's.png");
}

TEST_F(LocalDatabaseTest, TaskListsRewriteStatesAndSkipHiddenRows) {
  CLocalDatabase database(kShipped.wstring(), Working());
  // Each entry gives the saved state and what the history and resume lists turn it into. A task
  // saved as 4 shows as 6 in the history and 3 for resuming; one saved as 8 shows as 7 and 9. The
  // list with status returns the saved number.
  const struct {
    int stored;
    int history;
    int resume;
  } cases[] = {{3, 6, 3},  {4, 6, 3},   {5, 5, 3},   {6, 6, 3},   {7, 7, 9},   {8, 7, 9},
               {9, 7, 9},  {10, 7, 9},  {11, 7, 9},  {23, 7, 9},  {13, 13, 13}, {14, 14, 14}};
  // The id encodes the state, so state 5 is task 1005 and can be looked up below without a
  // separate table.
  for (const auto& item : cases) {
    AppTaskInfo task = Task(1000 + item.stored, item.stored);
    ASSERT_TRUE(database.SaveAppTask(task));
    task.RateHundredths = 250;
    ASSERT_TRUE(database.SaveAppTask(task));  // the update writes the rate
  }
  // State 12 is the hidden one. Thirteen rows are now stored, but the unfinished count must be 12,
  // the size of the table above, and none of the three lists may contain 1012.
  ASSERT_TRUE(database.SaveAppTask(Task(1012, 12)));

  int count = 0;
  ASSERT_TRUE(database.GetUnfinishedTaskCount(&count));
  EXPECT_EQ(count, static_cast<int>(std::size(cases)));

  AppTaskMap history;
  AppTaskMap resume;
  AppTaskMap with_status;
  ASSERT_TRUE(database.GetAppTaskList(&history));
  ASSERT_TRUE(database.GetAppTaskListForResume(&resume));
  ASSERT_TRUE(database.GetAppTaskListWithStatus(&with_status));
  EXPECT_EQ(history.count(1012), 0u);
  EXPECT_EQ(resume.count(1012), 0u);
  EXPECT_EQ(with_status.count(1012), 0u);
  for (const auto& item : cases) {
    SCOPED_TRACE(item.stored);
    const plat::INT64 id = 1000 + item.stored;
    // This has to stop the test when the task is absent, because operator[] would then insert an
    // empty entry and the next line would dereference it.
    ASSERT_EQ(history.count(id), 1u);
    EXPECT_EQ(history[id]->State, item.history);
    EXPECT_EQ(history[id]->FromHistory, 1);
    EXPECT_EQ(resume[id]->State, item.resume);
    EXPECT_EQ(resume[id]->Opt, kTaskOptReinstall);
    EXPECT_EQ(resume[id]->FromHistory, 0);
    EXPECT_EQ(with_status[id]->State, item.stored);
    // The saved 250 hundredths come back as 2.5, except that state 5 reports 0. Both values are
    // exact in a float, so multiplying by 100 and casting gives 250 or 0 with no rounding loss.
    const float rate = item.stored == 5 ? 0.0f : 2.5f;
    EXPECT_FLOAT_EQ(history[id]->Rate, rate);
    EXPECT_EQ(history[id]->RateHundredths, static_cast<int>(rate * 100));
  }
}

TEST_F(LocalDatabaseTest, TaskRoundTripAndLoad) {
  CLocalDatabase database(kShipped.wstring(), Working());
  // The key needs all 64 bits and has more digits than a double can hold exactly, so passing it
  // through a narrower type would change it.
  AppTaskInfo task = Task(0x7FFFFFFF12345678LL, 3);
  task.Name = L"Bob's \"Best\" 应用";
  task.PackageName = L"com.bob's.app";
  task.VersionName = L"1.0'beta";
  task.DownloadUrl = L"http://127.0.0.1/a.apk?x='1'&y=2";
  task.ApkPath = L"/tmp/it's.apk";
  task.IconPath = L"/tmp/icon's.png";
  task.DeviceId = L"0x18D1_0x4EE2_0x01";
  // Above 4294967295, so a 32-bit size would be cut off. The downloaded size below is beyond the
  // signed 32-bit range.
  task.Size = 5000000000LL;
  task.DownloadSize = 4000000000LL;
  task.InstallChannel = 4;
  task.Flags = 0x1234;
  EXPECT_FALSE(database.AppTaskExists(task.Key));
  ASSERT_TRUE(database.SaveAppTask(task));
  EXPECT_TRUE(database.AppTaskExists(task.Key));

  const auto loaded = database.LoadAppTask(task.Key);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Key, task.Key);
  EXPECT_EQ(loaded->Name, task.Name);
  EXPECT_EQ(loaded->PackageName, task.PackageName);
  EXPECT_EQ(loaded->VersionName, task.VersionName);
  EXPECT_EQ(loaded->DownloadUrl, task.DownloadUrl);
  EXPECT_EQ(loaded->ApkPath, task.ApkPath);
  EXPECT_EQ(loaded->IconPath, task.IconPath);
  EXPECT_EQ(loaded->Size, task.Size);
  EXPECT_EQ(loaded->DownloadSize, task.DownloadSize);
  EXPECT_EQ(loaded->State, 3);
  EXPECT_EQ(loaded->InstallChannel, 4);
  EXPECT_EQ(loaded->Flags, 0x1234);

  EXPECT_EQ(database.LoadAppTask(42), nullptr);
  // Deleting an id that doesn't exist counts as success; use AppTaskExists to learn whether a row
  // is there.
  EXPECT_TRUE(database.DeleteAppTask(42));
  EXPECT_TRUE(database.DeleteAppTask(task.Key));
  EXPECT_FALSE(database.AppTaskExists(task.Key));
  EXPECT_EQ(database.LoadAppTask(task.Key), nullptr);
}

TEST_F(LocalDatabaseTest, TaskHistorySurvivesARestart) {
  {
    CLocalDatabase database(kShipped.wstring(), Working());
    ASSERT_TRUE(database.SaveAppTask(Task(7, 4)));
    ASSERT_TRUE(database.SaveAppTask(Task(8, 9)));
  }
  // The shipped file has the same version as the working copy, so opening again must leave the
  // file and its tasks alone.
  CLocalDatabase reopened(kShipped.wstring(), Working());
  AppTaskMap tasks;
  // This list returns states as saved, so 4 and 9 can be compared directly; the history list would
  // show 6 and 7.
  ASSERT_TRUE(reopened.GetAppTaskListWithStatus(&tasks));
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[7]->State, 4);
  EXPECT_EQ(tasks[7]->Name, L"App 7");
  EXPECT_EQ(tasks[8]->State, 9);
}

TEST_F(LocalDatabaseTest, PingbackRecordsAreHandedOutOnce) {
  CLocalDatabase database(kShipped.wstring(), Working());
  std::vector<std::wstring> records;
  // The shipped file has no pingback table. The first read returns false and leaves the vector
  // empty.
  EXPECT_FALSE(database.GetPingbackInfo(&records)) << "no table yet: created, nothing handed out";
  EXPECT_TRUE(records.empty());

  const std::wstring quoted = L"wendalapp.1.2?logtype=2&name=it's 中文";
  ASSERT_TRUE(database.AddPingback(L"wendalapp.1.1?logtype=2"));
  ASSERT_TRUE(database.AddPingback(quoted));
  // Adding the same text again succeeds but makes no second record: three adds give two records,
  // in the order they were added.
  ASSERT_TRUE(database.AddPingback(quoted));
  ASSERT_TRUE(database.GetPingbackInfo(&records));
  EXPECT_EQ(records, (std::vector<std::wstring>{L"wendalapp.1.1?logtype=2", quoted}));

  std::vector<std::wstring> again;
  // The previous read used the records up, so false here means that nothing new is waiting.
  EXPECT_FALSE(database.GetPingbackInfo(&again));
  ASSERT_TRUE(database.AddPingback(L"later"));
  // Must spare "later", which was added but not yet handed out; the read that follows proves it is
  // still there.
  ASSERT_TRUE(database.DeleteSentPingbacks());
  ASSERT_TRUE(database.GetPingbackInfo(&again));
  EXPECT_EQ(again, std::vector<std::wstring>{L"later"});
}

// Adding must work with no earlier GetPingbackInfo call, since either of the two may be the first
// to need the table.
TEST_F(LocalDatabaseTest, AddPingbackCreatesTheTableOnAFreshCopy) {
  CLocalDatabase database(kShipped.wstring(), Working());
  ASSERT_TRUE(database.AddPingback(L"first"));
  std::vector<std::wstring> records;
  ASSERT_TRUE(database.GetPingbackInfo(&records));
  EXPECT_EQ(records, std::vector<std::wstring>{L"first"});
}

TEST_F(LocalDatabaseTest, SingletonUsesTheProgramFolderAndTheDataFolder) {
  // Has to precede GetInstance, because the singleton takes its program and data folders from this
  // environment. The shipped file must be in place by then as well.
  ScopedUserFolders env;
  fs::copy_file(kShipped, fs::path(env.UseProgramFolder()) / "kv.db");
  CLocalDatabase* database = CLocalDatabase::GetInstance();
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(CLocalDatabase::GetInstance(), database);
  EXPECT_TRUE(database->SaveAppTask(Task(1, 3)));
  EXPECT_TRUE(fs::exists(env.appdata() + "kv.db"));
  CLocalDatabase::ReleaseInstance();
  // After the release GetInstance returns null and doesn't build a new object, so code that runs
  // later must cope with null.
  EXPECT_EQ(CLocalDatabase::GetInstance(), nullptr);
}

// A newer shipped copy never replaces a working copy that another live program has open: that
// program's later writes would go to a file nobody sees. The new reference tables come into
// the working copy instead, and both programs' rows end up in the one file.
TEST_F(LocalDatabaseTest, CopyInNeverReplacesAFileAnotherProgramHasOpen) {
  MakeDatabase("kv.db", "1.9");
  {
    CLocalDatabase old_copy(Path("none.db"), Working());
    ASSERT_TRUE(old_copy.SaveAppTask(Task(7, 3)));
  }
  // The two files form a handshake: the writer creates "ready" when it has the database open, then
  // keeps it open until "go" appears.
  const std::string ready = (folder_ / "ready").string();
  const std::string go = (folder_ / "go").string();
  RunningProgram other(std::string(QUIL_TEST_BIN_DIR) + "/local_database_writer",
                       {"keep", plat::WideToUtf8(Path("none.db")),
                        plat::WideToUtf8(Working()), ready, go});
  // Polls for at most 3000 times 10 ms, about 30 seconds, so a writer that fails to start ends the
  // test instead of hanging it.
  for (int waited = 0; !fs::exists(ready) && waited < 3000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(ready));
  // Taken while the writer has the file open and before copy-in, so it identifies the very file
  // the writer will write to.
  const ino_t before = Inode(folder_ / "kv.db");
  {
    CLocalDatabase database(MakeDatabase("shipped.db", "1.10", true), Working());
    EXPECT_TRUE(IsMarked(database));
    ASSERT_NE(database.LoadAppTask(7), nullptr);
    EXPECT_TRUE(database.SaveAppTask(Task(8, 3)));
  }
  EXPECT_EQ(Inode(folder_ / "kv.db"), before) << "the working copy was replaced";
  // Written after the block has closed this program's connection, so the writer finishes against
  // the file as copy-in left it. Waiting for its exit ensures its rows are in before they are
  // read.
  WriteFileText(go, "");
  EXPECT_EQ(other.Wait(), 0);

  const std::string working = plat::WideToUtf8(Working());
  // The version must have moved to 1.10 along with the reference rows, and the marker must be
  // there once. Task 7 was saved before copy-in, 8 by this program, and 500 and 501 come from the
  // writer.
  EXPECT_EQ(RunSqlcipher(working, std::string(kSqlcipherKeyPragma) +
                                      "SELECT DBVersion || '.' || DBSubVersion FROM DBInfo;"
                                      "SELECT count(*) FROM NonIntelligentKey WHERE "
                                      "Keys = 'marker-of-this-copy';"
                                      "SELECT group_concat(AppID) FROM (SELECT AppID FROM "
                                      "AppDownloadHistory ORDER BY AppID);"
                                      "SELECT data FROM PingbackInfo;"),
            "1.10\n1\n7,8,500,501\nwendalapp.1.1?logtype=2&from=keep\n");
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos);
  }
}

// Once no other program has it open, a newer shipped copy replaces the working copy again.
TEST_F(LocalDatabaseTest, CopyInReplacesTheFileWhenNoOtherProgramHasItOpen) {
  MakeDatabase("kv.db", "1.9");
  const std::string ready = (folder_ / "ready").string();
  const std::string go = (folder_ / "go").string();
  // With "go" there from the start the writer doesn't pause. It has to have exited before the
  // database is opened below, or this would be the case of the previous test.
  WriteFileText(go, "");
  RunningProgram other(std::string(QUIL_TEST_BIN_DIR) + "/local_database_writer",
                       {"keep", "", plat::WideToUtf8(Working()), ready, go});
  ASSERT_EQ(other.Wait(), 0);
  CLocalDatabase database(MakeDatabase("shipped.db", "1.10", true), Working());
  EXPECT_TRUE(IsMarked(database));
  // The writer saved this task in the old working copy, so finding it beside the marker shows that
  // user rows move into the newer data.
  EXPECT_NE(database.LoadAppTask(500), nullptr);
}

// A failing statement is traced with the operation's name and the database's message.
TEST_F(LocalDatabaseTest, DatabaseErrorsAreTraced) {
  // Comes before InitTraceLog so that the log lands in the test's own data folder, where it is
  // read back below.
  ScopedUserFolders env;
  SetLogSwitch(L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}");
  InitTraceLog();
  CLocalDatabase database(kShipped.wstring(), Working());
  ASSERT_TRUE(database.IsOpen());
  {
    // A second connection removes the table behind the back of the open object, so its next
    // statements fail in SQLite itself. The block closes that connection first.
    CppSQLite3DB other;
    other.open(plat::WideToUtf8(Working()).c_str());
    other.execDML("DROP TABLE AppDownloadHistory;");
  }
  EXPECT_FALSE(database.SaveAppTask(Task(1, 3)));
  EXPECT_EQ(database.LoadAppTask(1), nullptr);
  // Tracing ends before the file is read, so the test looks at a finished log.
  UninitTraceLog();
  const std::string log = ReadFileText(env.appdata() + "temp/sample.log");
  EXPECT_NE(log.find("SaveAppTask Error:SQLITE_ERROR[1]: no such table: AppDownloadHistory"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("LoadAppTask Error:"), std::string::npos) << log;
}

// Two programs on one working copy: each waits for the other's write lock.
TEST_F(LocalDatabaseTest, TwoProcessesWritingWaitForEachOther) {
  // Opening here first creates the working copy, so the programs started below find a complete
  // file.
  CLocalDatabase database(kShipped.wstring(), Working());
  ASSERT_TRUE(database.IsOpen());
  const std::string writer = std::string(QUIL_TEST_BIN_DIR) + "/local_database_writer";
  const std::string working = plat::WideToUtf8(Working());
  const std::string shipped = kShipped.string();
  // The holder creates this file when it has the write lock. The shell loop waits for it, so the
  // two writers really start against a locked database. Each process id is kept and waited for by
  // itself, because a bare wait would return 0 even if one of them had failed.
  const std::string marker = (folder_ / "locked").string();
  // One program holds the write lock for a while; two more write 60 tasks each meanwhile.
  const std::string command =
      "'" + writer + "' hold '" + shipped + "' '" + working + "' 800 '" + marker + "' & h=$!; " +
      "while [ ! -e '" + marker + "' ]; do sleep 0.02; done; " +
      "'" + writer + "' write '" + shipped + "' '" + working + "' 100000 60 & a=$!; " +
      "'" + writer + "' write '" + shipped + "' '" + working + "' 200000 60 & b=$!; " +
      "wait $h && wait $a && wait $b";
  ASSERT_EQ(std::system(command.c_str()), 0);
  AppTaskMap tasks;
  ASSERT_TRUE(database.GetAppTaskListWithStatus(&tasks));
  // Two writers with 60 tasks each make 120, and the holder adds one. Their ids start at 100000
  // and 200000, so the ranges don't overlap and no save turns into an update of the other's row.
  EXPECT_EQ(tasks.size(), 121u);
}

}  // namespace

// Other accounts never read the working copy (its key is in every binary): the data folder is
// 0700, kv.db and its lock file 0600; and a process that holds the lock file and never lets go
// delays opening by a bounded wait only.
TEST_F(LocalDatabaseTest, PrivateDataAndABoundedWaitForAHeldLock) {
  ScopedUserFolders folders;
  fs::create_directories(folders.appdata());
  // Sets the folder to 0755, open to others, so the check below passes only if GetAppDataPath
  // tightens a folder that already exists.
  fs::permissions(folders.appdata(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  const std::wstring data = CUtilityFuncs::GetAppDataPath();
  // The mask drops the set-id and sticky bits, leaving the nine access bits to compare.
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(plat::WideToUtf8(data)), fs::perms::owner_all);

  const fs::path working = folder_ / "kv.db";
  // The shell keeps the locked descriptor and becomes the sleep: killing the one process it is lets
  // go of the lock and of the test's output.
  RunningProgram holder("/bin/sh", {"-c", "exec 9>\"$1\" && flock -x 9 && echo held && exec sleep 600", "sh",
                                    working.string() + ".lock"});
  // The shell prints this after flock has succeeded, so the constructor below is sure to meet a
  // held lock.
  ASSERT_EQ(holder.ReadLine(), "held");
  const auto start = std::chrono::steady_clock::now();
  {
    // The last argument limits the wait for the lock. When it runs out, opening goes on without
    // the lock, and the database must still accept writes.
    CLocalDatabase database(kShipped.wstring(), working.wstring(), 1000);
    EXPECT_TRUE(database.SaveAppTask(Task(1, 3)));
  }
  // The holder sleeps for 600 seconds, so finishing within 60 proves that opening didn't wait for
  // it, with ample room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  holder.Kill();
  const fs::perms owner_rw = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(mode(working), owner_rw);
  // The shell created this file with its default mode, so 0600 here means that opening the
  // database narrowed an existing lock file.
  EXPECT_EQ(mode(working.string() + ".lock"), owner_rw);
}
