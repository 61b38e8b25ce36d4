// The sqlcipher command-line tool on a kv.db file, to check what the programs wrote.
#pragma once

#include <string>

// The statement that gives the tool the database key.
extern const char kSqlcipherKeyPragma[];

// Runs the statements (one line) in the tool on the file; its stdout and stderr.
std::string RunSqlcipher(const std::string& database, const std::string& statements);
