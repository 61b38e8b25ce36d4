// The program's one connection to the local database "kv.db": shipped reference data about
// phones, phones seen before, the app download and install history and unsent statistics.
// Only the working copy in the per-user data folder is opened; the shipped copy beside the
// programs replaces it when it is newer, or, while another process has it open (each
// connection holds a shared lock on "kv.db.lock" for its life), its reference tables are
// brought into the working copy in place. Every operation reports failure by its result.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/records/app_task_info.h"
#include "foundation/database/cppsqlite3.h"
#include "foundation/records/device_record.h"
#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"
#include "platform/base/win_types.h"

// Tasks by their 64-bit id; the records belong to the map's owner.
using AppTaskMap = std::map<plat::INT64, std::shared_ptr<AppTaskInfo>>;

class CLocalDatabase : public CDHSingleton<CLocalDatabase> {
 public:
  // "kv.db" beside the program, copied into the per-user data folder.
  CLocalDatabase();
  // The same rule on other files (tests); busy_timeout_ms bounds waits for the other program.
  CLocalDatabase(const std::wstring& shipped_path, const std::wstring& working_path,
                 int busy_timeout_ms = CppSQLite3DB::kDefaultBusyTimeoutMs);
  CLocalDatabase(const CLocalDatabase&) = delete;
  CLocalDatabase& operator=(const CLocalDatabase&) = delete;
  virtual ~CLocalDatabase();

  bool IsOpen() const { return db_.isOpen(); }

  // Phone reference data and phone history. The device's vendor id, product id, serial number
  // and product name are read; platform, vendor name and comment and standard model are filled.
  bool SavePhoneHistory(const DeviceRecord& device);
  bool GetPhoneStdModel(DeviceRecord* device);
  bool GetUnknownPidOS(DeviceRecord* device);
  // os_type 1, 2, 3 or 5; false without a query for any other.
  bool GetVendorByOS(DeviceRecord* device, int os_type);
  // The last vendor row of the vendor id wins.
  bool GetVendorInfoByVid(DeviceRecord* device);
  bool GetPDAInfo(DeviceRecord* device);
  // Lower-case keywords of devices that are not smart phones.
  bool GetNonIntelligentKeys(std::vector<std::wstring>* keys);
  // Lower-case special descriptions of the vendor's models of a platform.
  bool GetSpecialDescriptions(int vendor_id, int os_type, std::vector<std::wstring>* descriptions);
  // False as soon as text contains one of the keywords.
  bool IsIntelligentName(const std::wstring& text);
  // True as soon as text contains one of the special descriptions.
  bool MatchSpecialDescription(int vendor_id, int os_type, const std::wstring& text);
  bool IsSpecialDriver(int vendor_id, int product_id);
  // Stores the picture of the phone's model with the model; no row, no change (still true).
  bool UpdatePhoneFramePath(const std::wstring& serial_number, const std::wstring& frame_path,
                            plat::WORD vendor_id, const std::wstring& std_model);

  // App download history, keyed by the task id (AppInfo::Key).
  bool SaveAppTask(const AppTaskInfo& task);
  bool AppTaskExists(plat::INT64 app_id);
  bool DeleteAppTask(plat::INT64 app_id);
  // Every stored task but those in state 12, marked as history; states become 6 (3, 4, 6) or
  // 7 (7-11, 23).
  bool GetAppTaskList(AppTaskMap* tasks);
  // As GetAppTaskList for resuming: option 5, states become 3 (3-6) or 9 (7-11, 23).
  bool GetAppTaskListForResume(AppTaskMap* tasks);
  // As GetAppTaskList with every stored state as it is.
  bool GetAppTaskListWithStatus(AppTaskMap* tasks);
  bool GetUnfinishedTaskCount(int* count);
  // The stored task; null when there is no such row or on a database error.
  std::unique_ptr<AppTaskInfo> LoadAppTask(plat::INT64 app_id);

  // Statistics records that could not be sent.
  bool AddPingback(const std::wstring& record);
  bool CreatePingbackTable();
  // Appends the unsent records to the list and marks them as handed out; true when any was.
  bool GetPingbackInfo(std::vector<std::wstring>* records);
  bool DeleteSentPingbacks();

 private:
  enum class TaskListKind { kHistory, kResume, kWithStatus };

  // Runs one operation's statements under the object's lock. A database error (or any other
  // exception) is traced as "<operation> Error:<message>" and gives false.
  bool Run(const char* operation, const std::function<bool()>& body);
  void CopyInAndOpen(const std::wstring& shipped_path, const std::wstring& working_path);
  // Opens the working copy's lock file; true when this process holds it alone (exclusively),
  // else it waits for a shared hold.
  bool LockWorkingCopy(const std::wstring& working_path);
  // Turns the hold into the shared one every connection keeps for its life.
  void ShareWorkingCopy();
  void WaitForSharedHold();
  bool LoadTaskList(AppTaskMap* tasks, TaskListKind kind);
  bool FindPhoneHistory(int vendor_id, const std::wstring& serial_number, bool* found);

  CDHCriticalSection lock_;
  CppSQLite3DB db_;
  std::string path_;
  plat::HANDLE lock_file_ = nullptr;
};
