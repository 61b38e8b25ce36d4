// Statistics keys of the ADB manager; parameters follow each key.
#pragma once

#include <string>

// Agent set-up: started, succeeded, failed.
inline constexpr wchar_t kStatAgentSetup[] = L"wendalapp.105.9?logtype=2";
inline constexpr wchar_t kStatAgentSetupOk[] = L"wendalapp.105.10?logtype=2";
inline constexpr wchar_t kStatAgentSetupFailed[] = L"wendalapp.105.11?logtype=2";
// Media delete: asked, succeeded, failed.
inline constexpr wchar_t kStatDelete[] = L"wendalapp.105.6?logtype=2";
inline constexpr wchar_t kStatDeleteOk[] = L"wendalapp.105.7?logtype=2";
inline constexpr wchar_t kStatDeleteFailed[] = L"wendalapp.105.8?logtype=2";
// Uninstall: asked, succeeded, failed.
inline constexpr wchar_t kStatUninstall[] = L"wendalapp.101.2?logtype=2";
inline constexpr wchar_t kStatUninstallOk[] = L"wendalapp.101.1?logtype=2";
inline constexpr wchar_t kStatUninstallFailed[] = L"wendalapp.101.3?logtype=2";
// Update install: asked, succeeded, failed.
inline constexpr wchar_t kStatUpdate[] = L"wendalapp.100.1?logtype=2";
inline constexpr wchar_t kStatUpdateOk[] = L"wendalapp.100.3?logtype=2";
inline constexpr wchar_t kStatUpdateFailed[] = L"wendalapp.100.2?logtype=2";
// Install: started, succeeded, failed.
inline constexpr wchar_t kStatInstall[] = L"wendalapp.112.8?logtype=2";
inline constexpr wchar_t kStatInstallOk[] = L"wendalapp.112.11?logtype=2";
inline constexpr wchar_t kStatInstallFailed[] = L"wendalapp.112.9?logtype=2";
// Store app: version checked, installed, install failed.
inline constexpr wchar_t kStatStoreAppChecked[] = L"wendalapp.2.18?logtype=2";
inline constexpr wchar_t kStatStoreAppInstalled[] = L"wendalapp.108.8?logtype=2";
inline constexpr wchar_t kStatStoreAppFailed[] = L"wendalapp.2.15?logtype=2";
// Export: file started, complete or stopped, pull failed, bad answer, write failed.
inline constexpr wchar_t kStatExportStart[] = L"wendalapp.106.13?logtype=2&type=";
inline constexpr wchar_t kStatExportEnd[] = L"wendalapp.106.14?logtype=2&type=";
inline constexpr wchar_t kStatExportPullFailed[] = L"wendalapp.106.12?logtype=2&type=";
inline constexpr wchar_t kStatExportBadAnswer[] = L"wendalapp.106.10?logtype=2&type=";
inline constexpr wchar_t kStatExportWriteFailed[] = L"wendalapp.106.11?logtype=2&type=";
// Import: file started, complete or stopped, unreadable, send failed, refused by the agent.
inline constexpr wchar_t kStatImportStart[] = L"wendalapp.106.18?logtype=2&type=";
inline constexpr wchar_t kStatImportEnd[] = L"wendalapp.106.19?logtype=2&type=";
inline constexpr wchar_t kStatImportUnreadable[] = L"wendalapp.106.17?logtype=2&type=";
inline constexpr wchar_t kStatImportSendFailed[] = L"wendalapp.106.15?logtype=2&type=";
inline constexpr wchar_t kStatImportRefused[] = L"wendalapp.106.16?logtype=2&type=";

// Queues the record with its time stamp.
void PostAdbStatistics(const std::wstring& record);
