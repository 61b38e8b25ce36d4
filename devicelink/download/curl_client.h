// The libcurl client of the update check: one request with the settings below. Only http and
// https are fetched, and a request that starts on https never follows a redirect to http;
// https trusts the system's authorities and $QUIL_CA_FILE's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HttpRequestSettings {
  std::string url;
  // A POST when both are set.
  const char* body = nullptr;
  long body_length = 0;
  std::string referer;
  // curl's write callback and its target.
  std::size_t (*write_callback)(char* data, std::size_t size, std::size_t count, void* target) = nullptr;
  void* write_target = nullptr;
  // curl's transfer-info callback: a non-zero answer aborts the transfer.
  int (*progress_callback)(void* target, std::int64_t download_total, std::int64_t downloaded,
                           std::int64_t upload_total, std::int64_t uploaded) = nullptr;
  void* progress_target = nullptr;
  std::int64_t resume_offset = 0;
  long low_speed_limit = 512;  // bytes per second
  long low_speed_time = 5;     // seconds
  long connect_timeout_ms = -1;  // -1: not set
  long timeout_ms = 0;           // 0: not set
  std::int64_t max_file_size = 0;  // > 0: an answer that announces more fails at once
};

// Runs the request; true when curl reports no error and the status is 200 or 206.
// http_code and curl_code receive the HTTP status and curl's result.
bool Perform(const HttpRequestSettings& settings, long* http_code, int* curl_code);
