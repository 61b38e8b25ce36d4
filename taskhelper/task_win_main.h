// QuilmTask's entry: its command words, else a crash report.
#pragma once

#include <string>
#include <vector>

class CApkAssociation;

// The helper's removal of the association: only when the registered open command is this
// installation's; then the type key, the open-with entry, the user's choice and the tie go,
// and the desktop is told. True when every step succeeded.
bool DeleteQuilApkForQuilApkKey(const CApkAssociation& association);

// Runs the command word that the one argument is (compared exactly); true when it was one.
bool DispatchCommandWord(const std::wstring& argument);

// The program's entry with its arguments (program path first): a command word when there is
// exactly one argument and it is a word, else a crash report. Always 0.
int TaskWinMain(const std::vector<std::wstring>& args);
