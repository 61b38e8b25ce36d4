/*
 * Runs one blocking HTTP request on a fresh curl handle: the settings that hold a usable value
 * become options, the transfer runs, and the status and curl's result go back to the caller beside
 * a single success flag. The body goes to the caller's write callback while Perform runs, so the
 * pointers in the settings must stay valid until it returns. No handle outlives its call.
 */
#include "devicelink/download/curl_client.h"

#include <curl/curl.h>

#include <strings.h>


#include "foundation/base/trace_log.h"
#include "foundation/web/http_utils.h"

namespace {

// curl is set up once per process, before any thread uses it.
void GlobalInit() {
  // The initialiser of a function-local static runs once, and a thread that arrives meanwhile
  // waits for it.
  static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)done;
}

}  // namespace

bool Perform(const HttpRequestSettings& settings, long* http_code, int* curl_code) {
  GlobalInit();
  *http_code = 0;
  CURL* curl = curl_easy_init();
  if (!curl) {
    TraceLog("curl_easy_init Failed.");
    *curl_code = CURLE_FAILED_INIT;
    return false;
  }
  curl_easy_setopt(curl, CURLOPT_URL, settings.url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // From https on, every redirect stays on https.
  const bool secure = settings.url.size() >= 6 && strncasecmp(settings.url.c_str(), "https:", 6) == 0;
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  if (settings.body && settings.body_length > 0) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets the body hold zero bytes; curl keeps just the pointer to it.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, settings.body_length);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, settings.body);
  }
  if (settings.write_callback) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, settings.write_callback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, settings.write_target);
  }
  if (settings.progress_callback) {
    // curl calls the transfer-info callback only while NOPROGRESS is 0; its default is 1.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, settings.progress_callback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, settings.progress_target);
  }
  if (settings.resume_offset > 0) {
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(settings.resume_offset));
  }
  if (!settings.referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, settings.referer.c_str());
  if (settings.low_speed_limit >= 1 && settings.low_speed_time >= 1) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings.low_speed_limit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.low_speed_time);
  }
  // Keeps curl from using signals for timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 3600L);
  if (settings.max_file_size > 0) {
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_file_size));
  }
  if (settings.timeout_ms >= 1) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.timeout_ms);
  if (settings.connect_timeout_ms >= 1) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
  }
  const std::string ca_file = TrustedCaFile();
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());

  const CURLcode result = curl_easy_perform(curl);
  // Must come before the cleanup, which frees the handle; without any response the status is 0.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, http_code);
  curl_easy_cleanup(curl);
  *curl_code = result;
  // curl reports CURLE_OK for a 404 too, so the status is tested as well; 206 is the answer to a
  // resumed request.
  if (result == CURLE_OK && (*http_code == 200 || *http_code == 206)) return true;
  TraceLog("curl_easy_perform failed. desc(%d:%s), response code(%ld)", static_cast<int>(result),
              curl_easy_strerror(result), *http_code);
  return false;
}
