// The setup library's two exports, looked up by name by the setup program.
#pragma once

extern "C" {
// The install dialog; returns when it has closed. 0.
int ShowInstDialog(void* instance);
// The silent install. 0 on success, else non-zero.
int SilentInst();
}

using ShowInstDialogProc = int (*)(void*);
using SilentInstProc = int (*)();
inline constexpr char kShowInstDialogExport[] = "ShowInstDialog";
inline constexpr char kSilentInstExport[] = "SilentInst";
inline constexpr wchar_t kSetupLibrary[] = L"libQuilmSetupDLL.so";
