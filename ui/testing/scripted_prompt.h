// User prompts answered from outside the process, for end-to-end tests (test builds only).
// Each question claims a folder "q-<n>" (n = 1, 2, ...) in the script folder and writes
// "ask.txt" there: lines "kind=message|open|save|folder", "title=", "text=", "type=" (message
// box type), "folder=" (initial folder), "name=" (proposed file name). The asking thread
// waits (handling its messages) for "answer.txt": a message box's ID number, or the chosen
// paths one per line (nothing: cancelled). A question left unanswered for the time limit is
// declined.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/user_prompt.h"

namespace ui::testing {

// The prompt of $QUIL_PROMPT_SCRIPT, or null when it is not set.
std::unique_ptr<plat::UserPrompt> CreateScriptedPromptFromEnvironment();
std::unique_ptr<plat::UserPrompt> CreateScriptedPrompt(const std::string& folder,
                                                       std::chrono::milliseconds limit);

// The test's side: waits (bounded) for the next unanswered question of the folder and
// answers it; the question's fields, empty when none came in time.
std::map<std::string, std::string> AnswerNextPrompt(const std::string& folder,
                                                    const std::vector<std::string>& answer_lines,
                                                    std::chrono::milliseconds limit);

}  // namespace ui::testing
