// CLocalDatabase's statistics records that wait to be sent again.
#include "foundation/database/local_database.h"
#include "foundation/database/local_database_sql.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <random>
#include <string_view>
#include <utility>

#include "foundation/base/trace_log.h"
#include "foundation/base/version_compare.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_handle.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/thread/thread.h"

bool CLocalDatabase::AddPingback(const std::wstring& record) {
  return Run("AddPingback", [&] {
    // A working copy fresh from the shipped file has no PingbackInfo yet.
    db_.execDML(kCreatePingbackTable);
    // flag is left to its default of 0, which marks the record as waiting for GetPingbackInfo.
    // SQLite does not enforce the 512 of VARCHAR(512), so longer records are kept whole.
    CppSQLite3Statement insert = db_.compileStatement("insert into PingbackInfo(data) values (?);");
    insert.bind(1, std::wstring_view(record));
    insert.execDML();
    return true;
  });
}

bool CLocalDatabase::CreatePingbackTable() {
  return Run("CreatePingbackTable", [&] {
    db_.execDML(kCreatePingbackTable);
    return true;
  });
}

bool CLocalDatabase::GetPingbackInfo(std::vector<std::wstring>* records) {
  // Without the table the select below would fail instead of finding nothing.
  CreatePingbackTable();
  return Run("GetPingbackInfo", [&] {
    bool handed_out = false;
    CppSQLite3Query query = db_.execQuery("Select * From PingbackInfo Where flag = 0;");
    CppSQLite3Statement mark =
        db_.compileStatement("update PingbackInfo set flag = 1 Where data = ?;");
    for (; !query.eof(); query.nextRow()) {
      // The text is kept as the UTF-8 bytes read, so that the update's "data = ?" compares equal;
      // only the caller's copy is widened.
      const std::string data = query.getUtf8Field(L"data");
      records->push_back(plat::Utf8ToWide(data));
      handed_out = true;
      mark.bind(1, std::string_view(data));
      mark.execDML();
    }
    // False covers both nothing waiting and, through Run, a database error.
    return handed_out;
  });
}

bool CLocalDatabase::DeleteSentPingbacks() {
  return Run("DeleteSentPingbacks", [&] {
    // Removes only records GetPingbackInfo has marked; ones added since still have flag 0 and
    // stay.
    db_.compileStatement("delete from PingbackInfo Where flag = 1;").execDML();
    return true;
  });
}
