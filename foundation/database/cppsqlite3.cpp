/*
 * Wraps SQLite connections, prepared statements and result rows in classes that release them on
 * destruction and turn error codes into CppSQLite3Exception. A connection is opened with a fixed
 * key and compiles SQL into statements. Running a query takes its first step at once, so the
 * returned query object already stands on the first row or at the end. That object either owns its
 * statement or borrows it from a CppSQLite3Statement, which must then outlive it.
 */
#include "foundation/database/cppsqlite3.h"

#include <cstdarg>
#include <cstring>
#include <utility>

#include "platform/base/code_page.h"

namespace {

// The key of every kv.db: a GUID in braces, used as the passphrase.
constexpr char kDatabaseKey[] = "{5C1B7E93-2D46-4A8F-9E03-B7D61F2A4C58}";
// 36 GUID characters and two braces. The array also holds a NUL, which must not become part of the
// key, hence the - 1 here and wherever the key is passed.
static_assert(sizeof(kDatabaseKey) - 1 == 38);

// The text belongs to the connection and later SQLite calls may replace it, so callers build their
// exception, which copies it, before they reset, finalize or close.
const char* ErrorText(sqlite3* db) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  return text != nullptr ? text : "";
}

}  // namespace

// CppSQLite3Exception

CppSQLite3Exception::CppSQLite3Exception(int error_code, const char* error_message)
    : error_code_(error_code),
      error_message_(sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(error_code), error_code,
                                     error_message != nullptr ? error_message : "")) {}

// Each exception owns its own text, because the destructor frees it; a shared pointer would be
// freed twice.
CppSQLite3Exception::CppSQLite3Exception(const CppSQLite3Exception& other)
    : error_code_(other.error_code_), error_message_(sqlite3_mprintf("%s", other.errorMessage())) {}

CppSQLite3Exception::~CppSQLite3Exception() { sqlite3_free(error_message_); }

// The table is indexed by the code itself, 0 for SQLITE_OK to 25 for SQLITE_RANGE, so its order
// must not change. Other codes go to the switch; 26, for example, gives "UNKNOWN_ERROR".
const char* CppSQLite3Exception::errorCodeAsString(int error_code) {
  static const char* const kNames[] = {
      "SQLITE_OK",       "SQLITE_ERROR",  "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
      "SQLITE_BUSY",     "SQLITE_LOCKED", "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
      "SQLITE_IOERR",    "SQLITE_CORRUPT", "SQLITE_NOTFOUND", "SQLITE_FULL",    "SQLITE_CANTOPEN",
      "SQLITE_PROTOCOL", "SQLITE_EMPTY",  "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
      "SQLITE_MISMATCH", "SQLITE_MISUSE", "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
      "SQLITE_RANGE"};
  if (error_code >= 0 && error_code < static_cast<int>(std::size(kNames))) {
    return kNames[error_code];
  }
  switch (error_code) {
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    case CPPSQLITE_ERROR: return "CPPSQLITE_ERROR";
    default: return "UNKNOWN_ERROR";
  }
}

// CppSQLite3Buffer

CppSQLite3Buffer::~CppSQLite3Buffer() { clear(); }

// Formats with SQLite's own printf, which adds %q and %Q for quoting SQL text. The earlier text is
// freed first, so pointers from a previous call end here and no argument may point into this
// buffer.
const char* CppSQLite3Buffer::format(const char* format, ...) {
  clear();
  va_list args;
  va_start(args, format);
  buffer_ = sqlite3_vmprintf(format, args);
  va_end(args);
  return *this;
}

void CppSQLite3Buffer::clear() {
  sqlite3_free(buffer_);
  buffer_ = nullptr;
}

// CppSQLite3Query

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof,
                                 bool owns_statement)
    : db_(db),
      statement_(statement),
      eof_(eof),
      columns_(sqlite3_column_count(statement)),
      owns_statement_(owns_statement) {}

// The assignment releases the target's statement first, so a new object has to start with a null
// statement_.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept { *this = std::move(other); }

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
  if (this != &other) {
    finalizeQuietly();
    db_ = other.db_;
    statement_ = std::exchange(other.statement_, nullptr);
    eof_ = other.eof_;
    columns_ = other.columns_;
    owns_statement_ = other.owns_statement_;
    // The source is left without a statement, so its accessors throw from then on and its
    // destructor releases nothing.
    other.eof_ = true;
    other.owns_statement_ = false;
  }
  return *this;
}

CppSQLite3Query::~CppSQLite3Query() { finalizeQuietly(); }

// Drops the result code because it runs in the destructor and while another error is being
// reported. A borrowed statement is only forgotten, not finalized.
void CppSQLite3Query::finalizeQuietly() noexcept {
  if (statement_ != nullptr && owns_statement_) {
    sqlite3_finalize(statement_);
  }
  statement_ = nullptr;
}

void CppSQLite3Query::checkStatement() const {
  if (statement_ == nullptr) {
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
  }
}

bool CppSQLite3Query::eof() {
  checkStatement();
  return eof_;
}

void CppSQLite3Query::nextRow() {
  checkStatement();
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_DONE) {
    eof_ = true;
  } else if (result != SQLITE_ROW) {
    // Built before the statement is finalized, while the connection still holds the message of the
    // failed step. Afterwards the query has no statement, and further calls throw.
    const CppSQLite3Exception error(result, ErrorText(db_));
    finalizeQuietly();
    throw error;
  }
}

// sqlite3_finalize also returns the error of the last failed step, so this can throw for an
// earlier failure. With a borrowed statement it does nothing.
void CppSQLite3Query::finalize() {
  if (statement_ != nullptr && owns_statement_) {
    const int result = sqlite3_finalize(statement_);
    statement_ = nullptr;
    if (result != SQLITE_OK) {
      throw CppSQLite3Exception(result, ErrorText(db_));
    }
  }
}

int CppSQLite3Query::fieldIndex(const char* name) {
  checkStatement();
  if (name != nullptr) {
    // Names are compared exactly, including case, and the first of several equal column names
    // wins. A null name ends in the exception below.
    for (int index = 0; index < columns_; ++index) {
      const char* column = sqlite3_column_name(statement_, index);
      if (column != nullptr && std::strcmp(name, column) == 0) {
        return index;
      }
    }
  }
  throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field name requested");
}

int CppSQLite3Query::fieldDataType(int index) {
  checkStatement();
  // With three columns, 0 to 2 are accepted.
  if (index < 0 || index > columns_ - 1) {
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
  }
  return sqlite3_column_type(statement_, index);
}

int CppSQLite3Query::checkedIndex(const wchar_t* name) {
  return fieldIndex(plat::WideToUtf8(name).c_str());
}

bool CppSQLite3Query::fieldIsNull(const wchar_t* name) {
  return fieldDataType(checkedIndex(name)) == SQLITE_NULL;
}

// NULL and a stored 0 both give 0; fieldIsNull tells them apart.
int CppSQLite3Query::getIntField(const wchar_t* name) {
  const int index = checkedIndex(name);
  return fieldDataType(index) == SQLITE_NULL ? 0 : sqlite3_column_int(statement_, index);
}

std::int64_t CppSQLite3Query::getInt64Field(const wchar_t* name) {
  const int index = checkedIndex(name);
  return fieldDataType(index) == SQLITE_NULL ? 0 : sqlite3_column_int64(statement_, index);
}

double CppSQLite3Query::getFloatField(const wchar_t* name, double null_value) {
  const int index = checkedIndex(name);
  return fieldDataType(index) == SQLITE_NULL ? null_value
                                             : sqlite3_column_double(statement_, index);
}

std::string CppSQLite3Query::getUtf8Field(const wchar_t* name) {
  const int index = checkedIndex(name);
  if (fieldDataType(index) == SQLITE_NULL) {
    return {};
  }
  // The text is fetched before its length, since fetching may convert the value to UTF-8 and the
  // byte count must be that of the converted form. Using the count keeps embedded NUL characters.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  return text != nullptr ? std::string(text, sqlite3_column_bytes(statement_, index))
                         : std::string();
}

std::wstring CppSQLite3Query::getStringField(const wchar_t* name) {
  return plat::Utf8ToWide(getUtf8Field(name));
}

// CppSQLite3Statement

CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* statement)
    : db_(db), statement_(statement) {}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept {
  *this = std::move(other);
}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept {
  if (this != &other) {
    if (statement_ != nullptr) {
      // Ends any query that still borrows the old statement. Queries of the moved-in statement
      // stay usable, as its pointer does not change.
      sqlite3_finalize(statement_);
    }
    db_ = other.db_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

CppSQLite3Statement::~CppSQLite3Statement() {
  if (statement_ != nullptr) {
    sqlite3_finalize(statement_);
  }
}

void CppSQLite3Statement::checkStatement() const {
  if (statement_ == nullptr) {
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
  }
}

void CppSQLite3Statement::checkBind(int result) {
  if (result != SQLITE_OK) {
    throw CppSQLite3Exception(result, ErrorText(db_));
  }
}

void CppSQLite3Statement::bind(int parameter, std::string_view utf8_text) {
  checkStatement();
  // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text during the call; the wide
  // overload depends on this, because its converted string is gone when it returns.
  checkBind(sqlite3_bind_text(statement_, parameter, utf8_text.data(),
                              static_cast<int>(utf8_text.size()), SQLITE_TRANSIENT));
}

void CppSQLite3Statement::bind(int parameter, std::wstring_view text) {
  bind(parameter, std::string_view(plat::WideToUtf8(text)));
}

void CppSQLite3Statement::bind(int parameter, std::int64_t value) {
  checkStatement();
  checkBind(sqlite3_bind_int64(statement_, parameter, value));
}

void CppSQLite3Statement::bind(int parameter, double value) {
  checkStatement();
  checkBind(sqlite3_bind_double(statement_, parameter, value));
}

void CppSQLite3Statement::bindNull(int parameter) {
  checkStatement();
  checkBind(sqlite3_bind_null(statement_, parameter));
}

// The statement is reset on both paths, so it can be bound and run again, with its bindings kept.
// A statement that yields rows is stepped only once.
int CppSQLite3Statement::execDML() {
  checkStatement();
  const int result = sqlite3_step(statement_);
  if (result != SQLITE_DONE && result != SQLITE_ROW) {
    const CppSQLite3Exception error(result, ErrorText(db_));
    sqlite3_reset(statement_);
    throw error;
  }
  // SQLite changes this count only for INSERT, UPDATE and DELETE; after other statements it is
  // still that of an earlier one.
  const int changes = sqlite3_changes(db_);
  sqlite3_reset(statement_);
  return changes;
}

CppSQLite3Query CppSQLite3Statement::execQuery() {
  checkStatement();
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_DONE) {
    // The last argument makes the query a borrower. The statement is not reset when the rows end,
    // so call reset() before binding again, or SQLite refuses with SQLITE_MISUSE.
    return CppSQLite3Query(db_, statement_, true, false);
  }
  if (result == SQLITE_ROW) {
    return CppSQLite3Query(db_, statement_, false, false);
  }
  const CppSQLite3Exception error(result, ErrorText(db_));
  sqlite3_reset(statement_);
  throw error;
}

// Unlike the reset inside execDML this also sets the parameters back to NULL. The result of
// sqlite3_reset is ignored, as it only repeats the error of the last step.
void CppSQLite3Statement::reset() {
  checkStatement();
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

void CppSQLite3Statement::finalize() {
  if (statement_ != nullptr) {
    const int result = sqlite3_finalize(statement_);
    statement_ = nullptr;
    if (result != SQLITE_OK) {
      throw CppSQLite3Exception(result, ErrorText(db_));
    }
  }
}

// CppSQLite3DB

CppSQLite3DB::~CppSQLite3DB() { close(); }

void CppSQLite3DB::open(const char* utf8_path) {
  close();
  const int result = sqlite3_open(utf8_path, &db_);
  if (result != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails: the message is read from it,
    // then it must be closed.
    const CppSQLite3Exception error(result, ErrorText(db_));
    sqlite3_close(db_);
    db_ = nullptr;
    throw error;
  }
  // The key has to be set before the first statement reads the database.
  sqlite3_key(db_, kDatabaseKey, static_cast<int>(sizeof(kDatabaseKey) - 1));
  sqlite3_busy_timeout(db_, busy_timeout_ms_);
}

// SQLite refuses to close while statements are unfinalized. db_ then stays set, and the exception
// is caught here so that the destructor does not throw; finalize queries and statements first.
void CppSQLite3DB::close() {
  if (db_ == nullptr) {
    return;
  }
  try {
    if (sqlite3_close(db_) != SQLITE_OK) {
      throw CppSQLite3Exception(CPPSQLITE_ERROR, "Unable to close database");
    }
    db_ = nullptr;
  } catch (const CppSQLite3Exception&) {
  }
}

// The value is remembered, so it can be set before open, which applies it to the new connection.
void CppSQLite3DB::setBusyTimeout(int milliseconds) {
  busy_timeout_ms_ = milliseconds;
  if (db_ != nullptr) {
    sqlite3_busy_timeout(db_, busy_timeout_ms_);
  }
}

void CppSQLite3DB::checkDB() const {
  if (db_ == nullptr) {
    throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
  }
}

int CppSQLite3DB::execDML(const char* utf8_statement) {
  checkDB();
  char* error_text = nullptr;
  // Runs all statements in the text, separated by semicolons, and stops at the first error. The
  // count returned below is that of the last INSERT, UPDATE or DELETE, not a sum.
  const int result = sqlite3_exec(db_, utf8_statement, nullptr, nullptr, &error_text);
  if (result != SQLITE_OK) {
    const CppSQLite3Exception error(result, error_text);
    // SQLite allocated this text for the caller; the exception has already copied it.
    sqlite3_free(error_text);
    throw error;
  }
  return sqlite3_changes(db_);
}

sqlite3_stmt* CppSQLite3DB::compile(const char* utf8_statement) {
  checkDB();
  sqlite3_stmt* statement = nullptr;
  // Only the first statement of the text is compiled and what follows it is ignored. On an error
  // SQLite sets the statement to null, so there is nothing to finalize.
  const int result = sqlite3_prepare_v2(db_, utf8_statement, -1, &statement, nullptr);
  if (result != SQLITE_OK) {
    throw CppSQLite3Exception(result, ErrorText(db_));
  }
  if (statement == nullptr) {
    // Only white space or comments: nothing to run.
    throw CppSQLite3Exception(SQLITE_MISUSE, "empty statement");
  }
  return statement;
}

CppSQLite3Query CppSQLite3DB::execQuery(const char* utf8_statement) {
  sqlite3_stmt* statement = compile(utf8_statement);
  // The first row is fetched here, so a caller reads the fields first and calls nextRow
  // afterwards. The query owns this statement, as nobody else holds it.
  const int result = sqlite3_step(statement);
  if (result == SQLITE_DONE) {
    return CppSQLite3Query(db_, statement, true, true);
  }
  if (result == SQLITE_ROW) {
    return CppSQLite3Query(db_, statement, false, true);
  }
  const CppSQLite3Exception error(result, ErrorText(db_));
  sqlite3_finalize(statement);
  throw error;
}

CppSQLite3Query CppSQLite3DB::execQuery(const wchar_t* statement) {
  // The converted text lives until the inner call returns, which is long enough because SQLite
  // keeps its own copy of the SQL.
  return execQuery(plat::WideToUtf8(statement).c_str());
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const char* utf8_statement) {
  return CppSQLite3Statement(db_, compile(utf8_statement));
}

void CppSQLite3DB::attach(const char* utf8_path, const char* schema) {
  // Path, schema name and key are bound as parameters, so quotes in a path need no escaping. The
  // attached file is opened with the same key as the main one.
  CppSQLite3Statement statement = compileStatement("ATTACH DATABASE ? AS ? KEY ?;");
  statement.bind(1, std::string_view(utf8_path));
  statement.bind(2, std::string_view(schema));
  statement.bind(3, std::string_view(kDatabaseKey, sizeof(kDatabaseKey) - 1));
  statement.execDML();
}
