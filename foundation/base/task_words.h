// The task helper's command words: each is the helper's whole argument, compared exactly. The
// GUI and the installer start the helper with them.
#pragma once

inline constexpr wchar_t kWordRelatedApk[] = L"{A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94}:RelatedApk";
inline constexpr wchar_t kWordRelatedUrlProtocol[] =
    L"{A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94}:RelatedURLProtocol";
inline constexpr wchar_t kWordApkRelatedQuilApk[] =
    L"{A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94}:ApkRelatedQuilApk";
inline constexpr wchar_t kWordUnInstallQuilApk[] =
    L"{A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94}:UnInstallQuilApk";
inline constexpr wchar_t kWordSetupPingback[] = L"A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94:SetupPingback";
inline constexpr wchar_t kWordUninstallPingback[] =
    L"A83F5D21-9C47-4E0B-B6D2-3E18F7C05A94:UninstallPingback";
