// Addresses of the web services: "endpoints.ini" in the program folder, section [Endpoints].
// Each value is a URL without a trailing path the callers add (a base they append to).
#pragma once

#include <string>
#include <string_view>

constexpr wchar_t kEndpointsFile[] = L"endpoints.ini";
constexpr wchar_t kEndpointsSection[] = L"Endpoints";

// Keys of [Endpoints].
constexpr wchar_t kEndpointStoreWeb[] = L"StoreWeb";
constexpr wchar_t kEndpointMarketplace[] = L"Marketplace";
constexpr wchar_t kEndpointIdentify[] = L"Identify";
constexpr wchar_t kEndpointDriverSearch[] = L"DriverSearch";
constexpr wchar_t kEndpointUpdateCheck[] = L"UpdateCheck";
constexpr wchar_t kEndpointFeedback[] = L"Feedback";
// The web host of the statistics configuration page.
constexpr wchar_t kEndpointStatisticsConfig[] = L"StatisticsConfig";
// The statistics root used when the configuration page names none.
constexpr wchar_t kEndpointStatistics[] = L"Statistics";
constexpr wchar_t kEndpointPictureUpload[] = L"PictureUpload";
constexpr wchar_t kEndpointCrashUpload[] = L"CrashUpload";

// The value of a key, read from the file on every call; empty when the file or key is missing.
std::wstring GetEndpoint(const wchar_t* key);

// A base URL and a path joined with exactly one '/' between them, whatever slashes either
// brings ("http://h/store/" + "/v2/a" is "http://h/store/v2/a"); a path that begins with '?'
// or is empty is appended as it is.
std::string JoinUrl(std::string_view base, std::string_view path);
// The key's URL (UTF-8) joined with the path; empty when the key is missing, so nothing is
// fetched from a bare path.
std::string EndpointUrl(const wchar_t* key, std::string_view path);
