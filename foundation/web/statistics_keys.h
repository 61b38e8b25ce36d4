// Statistics keys: "wendalapp." + group + "." + event + "?logtype=2"; parameters follow, each
// built with PingbackParam (ping_back.h).
#pragma once

// QuilmServices started.
inline constexpr wchar_t kStatServicesStarted[] = L"wendalapp.111.13?logtype=2";
// A phone arrived (parameters vpid, sn, platform) and left (vpid, sn).
inline constexpr wchar_t kStatPhoneArrived[] = L"wendalapp.108.13?logtype=2";
inline constexpr wchar_t kStatPhoneLeft[] = L"wendalapp.109.3?logtype=2";
// A task's APK download begins, succeeded, failed, was stopped (parameters appid, appname,
// packagename, channel, downloadurl; the outcomes also size and downloadduration).
inline constexpr wchar_t kStatTaskDownloadBegins[] = L"wendalapp.110.4?logtype=2";
inline constexpr wchar_t kStatTaskDownloadSucceeded[] = L"wendalapp.110.3?logtype=2";
inline constexpr wchar_t kStatTaskDownloadFailed[] = L"wendalapp.110.10?logtype=2";
inline constexpr wchar_t kStatTaskDownloadStopped[] = L"wendalapp.110.12?logtype=2";

// The ADB manager.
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
// A store page asked for an install (its parameters follow).
inline constexpr wchar_t kStatStoreInstallAsked[] = L"wendalapp.112.6?logtype=2&";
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

// The driver flow of a plugged phone.
inline constexpr wchar_t kStatDriverUrl[] = L"wendalapp.108.15?logtype=2";
inline constexpr wchar_t kStatNoDriver[] = L"wendalapp.109.1?logtype=2";
inline constexpr wchar_t kStatDriverStillMissing[] = L"wendalapp.109.2?logtype=2";
inline constexpr wchar_t kStatDriverInstalled[] = L"wendalapp.108.14?logtype=2";
inline constexpr wchar_t kStatDriverInstallFailed[] = L"wendalapp.109.4?logtype=2";
inline constexpr wchar_t kStatAdbCallFailed[] = L"wendalapp.109.9?logtype=2";
inline constexpr wchar_t kStatAdbVendorWritten[] = L"wendalapp.108.20?logtype=2";
inline constexpr wchar_t kStatAdbUnplugged[] = L"wendalapp.109.10?logtype=2";
inline constexpr wchar_t kStatAdbOffline[] = L"wendalapp.108.18?logtype=2";
inline constexpr wchar_t kStatAdbUnauthorized[] = L"wendalapp.109.11?logtype=2";
inline constexpr wchar_t kStatAdbOther[] = L"wendalapp.109.12?logtype=2";
inline constexpr wchar_t kStatConnected[] = L"wendalapp.108.12?logtype=2";
inline constexpr wchar_t kStatDriverDownloadBegins[] = L"wendalapp.108.17?logtype=2";
inline constexpr wchar_t kStatDriverDownloadFailed[] = L"wendalapp.109.8?logtype=2";
inline constexpr wchar_t kStatDriverDownloaded[] = L"wendalapp.108.16?logtype=2";
