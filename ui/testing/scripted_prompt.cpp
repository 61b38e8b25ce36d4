/*
 * Puts each user prompt to someone outside through files and returns the reply as if a user had
 * given it. The prompt methods turn their arguments into name=value lines; Ask stores these in a
 * numbered folder and waits for an answer or the time limit. AnswerNextPrompt is the other end: it
 * scans the same folders, parses a question back into fields and writes the reply. Both sides
 * write a .tmp file and rename it, so a reader that finds the final name finds the whole content.
 */
#include "ui/testing/scripted_prompt.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/code_page.h"
#include "ui/backend/user_prompt_gtk.h"
#include "ui/windows/modal_wait.h"

namespace ui::testing {
namespace {

namespace fs = std::filesystem;
constexpr auto kPoll = std::chrono::milliseconds(20);

// One line per field: line breaks inside a value become blanks.
std::string Field(const std::string& name, const std::wstring& value) {
  std::string text = plat::WideToUtf8(value);
  // The reader splits the file at line breaks, so a break left in a value would cut it short or
  // start a false field.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return name + "=" + text + "\n";
}

class ScriptedPrompt : public plat::UserPrompt {
 public:
  ScriptedPrompt(std::string folder, std::chrono::milliseconds limit) : folder_(std::move(folder)), limit_(limit) {}

  int MessageBox(plat::HWND, const std::wstring& text, const std::wstring& caption, plat::UINT type) override {
    const auto answer = Ask(Field("kind", L"message") + Field("title", caption) + Field("text", text) +
                            Field("type", std::to_wstring(type)));
    if (answer.empty()) return DecliningAnswer(type);
    // An answer that is no number, or too large for an int, makes stoi throw and counts as
    // declined, like no answer at all.
    try {
      return std::stoi(answer.front());
    } catch (...) {
      return DecliningAnswer(type);
    }
  }

  std::vector<std::wstring> GetOpenFileNames(const plat::FileDialogRequest& request) override {
    return Ask(Field("kind", L"open") + Fields(request));
  }

  std::wstring GetSaveFileName(const plat::FileDialogRequest& request) override {
    const auto answer = Ask(Field("kind", L"save") + Fields(request));
    return answer.empty() ? std::wstring() : answer.front();
  }

  std::wstring BrowseForFolder(const plat::FolderDialogRequest& request) override {
    const auto answer =
        Ask(Field("kind", L"folder") + Field("title", request.title) + Field("folder", request.initial_folder));
    return answer.empty() ? std::wstring() : answer.front();
  }

 private:
  static std::string Fields(const plat::FileDialogRequest& request) {
    return Field("title", request.title) + Field("folder", request.initial_folder) + Field("name", request.file_name);
  }

  // Writes the question and waits for its answer's lines (none: declined or timed out).
  std::vector<std::wstring> Ask(const std::string& question) {
    fs::path slot;
    std::error_code error;
    // create_directory returns false without an error when the folder exists, so a number already
    // taken is passed over. A real error, such as a missing script folder, ends the question as
    // declined.
    for (int n = 1; n < 100000; ++n) {
      slot = fs::path(folder_) / ("q-" + std::to_string(n));
      if (fs::create_directory(slot, error)) break;
      if (error) return {};
    }
    {
      // The temporary stream closes at the end of this statement, so the text is written out
      // before the rename.
      std::ofstream(slot / "ask.tmp") << question;
      fs::rename(slot / "ask.tmp", slot / "ask.txt", error);
    }
    std::vector<std::wstring> lines;
    std::thread waiter;
    WaitPumpingMessages([&](std::function<void()> done) {
      // The thread fills lines through a reference, so it must be joined before lines is read or
      // goes out of scope.
      waiter = std::thread([&lines, slot, limit = limit_, done] {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(slot / "answer.txt") && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(kPoll);
        }
        // After a timeout without an answer the file does not open and lines stays empty. An
        // answer of blank lines alone gives the same result.
        std::ifstream in(slot / "answer.txt");
        std::string line;
        while (std::getline(in, line)) {
          if (!line.empty()) lines.push_back(plat::Utf8ToWide(line));
        }
        done();
      });
    });
    waiter.join();
    return lines;
  }

  std::string folder_;
  std::chrono::milliseconds limit_;
};

}  // namespace

std::unique_ptr<plat::UserPrompt> CreateScriptedPrompt(const std::string& folder, std::chrono::milliseconds limit) {
  return std::make_unique<ScriptedPrompt>(folder, limit);
}

std::unique_ptr<plat::UserPrompt> CreateScriptedPromptFromEnvironment() {
  const char* folder = std::getenv("QUIL_PROMPT_SCRIPT");
  if (!folder || !*folder) return nullptr;
  return CreateScriptedPrompt(folder, std::chrono::minutes(2));
}

std::map<std::string, std::string> AnswerNextPrompt(const std::string& folder,
                                                    const std::vector<std::string>& answer_lines,
                                                    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    // Folders are numbered from 1 upwards, so the first missing one ends the scan. Slots already
    // answered, or whose question is not written yet, are skipped.
    for (int n = 1;; ++n) {
      const fs::path slot = fs::path(folder) / ("q-" + std::to_string(n));
      if (!fs::exists(slot)) break;
      if (fs::exists(slot / "answer.txt") || !fs::exists(slot / "ask.txt")) continue;
      std::map<std::string, std::string> fields;
      std::ifstream in(slot / "ask.txt");
      std::string line;
      while (std::getline(in, line)) {
        // Only the first = splits: text=a=b gives the field text the value a=b.
        const size_t equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
      }
      std::ostringstream answer;
      for (const auto& answer_line : answer_lines) answer << answer_line << "\n";
      std::ofstream(slot / "answer.tmp") << answer.str();
      std::error_code error;
      fs::rename(slot / "answer.tmp", slot / "answer.txt", error);
      return fields;
    }
    std::this_thread::sleep_for(kPoll);
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

}  // namespace ui::testing
