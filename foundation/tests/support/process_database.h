// The process-wide database for tests that use it through the program's singletons (the
// database, the statistics sender, the device manager).
#pragma once

class CLocalDatabase;

// CLocalDatabase::GetInstance(), opened on first use in a data folder of its own that lasts as
// long as the process. The singleton keeps the folder of its first use: opened inside a test's
// folder, it would write into a removed folder in every later test of the same process.
CLocalDatabase* ProcessWideDatabase();
