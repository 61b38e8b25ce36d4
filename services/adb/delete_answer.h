// Readers of a media delete: the phone paths the GUI's delete command names, and which of them
// the agent's answer says it deleted. Both texts are read as hostile: a path counts as deleted
// only when the command named it and the answer names it, once however often it is named.
#pragma once

#include <string>
#include <vector>

// The "path" array of a delete command; empty when the command does not parse.
std::vector<std::string> RequestedPaths(const std::string& command);
// The requested paths the answer's "deleted" list names, in the request's order; an answer with
// only "rst_code" deletes every requested path when it is 1. Empty for an answer that does not
// parse or says it failed.
std::vector<std::string> DeletedPaths(const std::string& answer, const std::vector<std::string>& requested);
