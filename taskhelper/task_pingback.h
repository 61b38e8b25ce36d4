// The task helper's own statistics: its URL suffix (written to the registry for the installer)
// and a synchronous send that stores what it cannot send.
#pragma once

#include <string>

// "&pcid=" followed by the identifier.
std::string AppendPcidParam(const std::string& pcid);

// Builds and keeps the process's suffix; writes PCID and PCIDNSIS under the product key when
// they are missing or empty. Returns the suffix.
std::string BuildTaskUrlSuffix();

// Sends one record now (base URL + record + suffix), or stores it unsent in the local database
// when there is no default route or the request fails. Returns 0.
int RunSendPingback(const std::wstring& record);
