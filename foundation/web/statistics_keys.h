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
