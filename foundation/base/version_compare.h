// The one comparison of version texts: the update check, the shipped kv.db against the working
// copy, and the phone agent and store app versions all ask it.
#pragma once

#include <string_view>

// Negative, 0 or positive as a is older than, the same as or newer than b. Dot-separated fields
// compare as numbers of any length ("2.1.40" is newer than "2.1.5", "1.10" than "1.9a"); a
// missing field counts as 0 ("1.13" is "1.13.0"); text after a field's digits breaks a tie,
// compared without regard to ASCII letter case ("1.9a" is newer than "1.9").
int CompareVersions(std::wstring_view a, std::wstring_view b);
int CompareVersions(std::string_view a, std::string_view b);
