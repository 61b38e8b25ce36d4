/*
 * Runs shell command lines against a simulated phone's stored state and collects the text a real
 * device would print. RunShell is the way in: SplitCommands cuts the line into commands and words,
 * RunShell drops redirections, and RunCommand picks a handler by the first word. Handlers append
 * both normal output and error text to the one string behind out and return an exit status.
 * Packages, properties and settings come from Phone, so an install by one command is seen by later
 * ones.
 */
#include "tools/phonesim/phone_shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace phonesim {
namespace {

using Words = std::vector<std::string>;

std::string NotFound(const std::string& what, const std::string& path) {
  return what + ": " + path + ": No such file or directory\n";
}

// The value quoted in '' right after lead at text[*at] (the lead found from *at on when
// search is set); *at moves past the closing quote.
std::optional<std::string> QuotedValue(const std::string& text, size_t* at, const std::string& lead,
                                       bool search) {
  // Without search the lead must stand exactly at *at. That position is 0 or one past a quote
  // already found, so it never exceeds the text size, which compare would answer with an
  // exception.
  const size_t start = search ? text.find(lead, *at) : (text.compare(*at, lead.size(), lead) == 0 ? *at : std::string::npos);
  if (start == std::string::npos) return std::nullopt;
  const size_t value = start + lead.size();
  const size_t end = text.find('\'', value);
  if (end == std::string::npos) return std::nullopt;
  *at = end + 1;
  return text.substr(value, end - value);
}

// aapt's reading of an APK: package, versions and label; nullopt when it is not an APK.
std::optional<PackageInfo> ReadApk(const std::string& path) {
  std::string quoted;
  // The path goes to the host's shell inside single quotes, where a quote cannot be escaped. Each
  // one therefore closes the quoting, adds an escaped quote and opens it again: it's becomes
  // it'\''s.
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string command = "aapt dump badging '" + quoted + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  // The output is read to its end before pclose, so aapt cannot block on a full pipe. A nonzero
  // exit status, also the one for a missing aapt, counts as not an APK.
  if (pclose(pipe) != 0) return std::nullopt;
  size_t at = 0;
  // The package name is searched for, but the two versions must follow it directly, each lead
  // starting with the blank after the previous closing quote. One missing value makes the later
  // ones nullopt too, so testing version covers all three.
  const auto name = QuotedValue(text, &at, "package: name='", true);
  const auto code = name ? QuotedValue(text, &at, " versionCode='", false) : std::nullopt;
  const auto version = code ? QuotedValue(text, &at, " versionName='", false) : std::nullopt;
  if (!version) return std::nullopt;
  PackageInfo info{*name, *code, *version, *name};
  // The label is looked for from the start of the text again; without one, the package name set
  // above stays as the label.
  at = 0;
  if (const auto label = QuotedValue(text, &at, "application-label:'", true)) info.label = *label;
  return info;
}

// The APK is the last word, with options before it. All checks come before the first write, so a
// refused install leaves the package state as it was; their order decides which failure is
// reported when several apply.
int PmInstall(const Phone& phone, const Words& words, std::string* out) {
  const std::string& apk = words.back();
  const std::string host = phone.HostPath(apk);
  if (host.empty() || !fs::is_regular_file(host)) {
    *out += "\tpkg: " + apk + "\nFailure [INSTALL_FAILED_INVALID_URI]\n";
    return 1;
  }
  *out += "\tpkg: " + apk + "\n";
  if (const auto failure = phone.InstallFailure()) {
    *out += "Failure [" + *failure + "]\n";
    return 1;
  }
  const auto info = ReadApk(host);
  if (!info) {
    *out += "Failure [INSTALL_PARSE_FAILED_NOT_APK]\n";
    return 1;
  }
  // Without a figure for free space this check is skipped. An APK exactly as large as the free
  // space still fits.
  if (const auto free = phone.FreeBytesForInstall(); free && fs::file_size(host) > *free) {
    *out += "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n";
    return 1;
  }
  const bool replace = std::find(words.begin(), words.end(), "-r") != words.end();
  if (phone.Package(info->name) && !replace) {
    *out += "Failure [INSTALL_FAILED_ALREADY_EXISTS]\n";
    return 1;
  }
  phone.WritePackage(*info);
  // The agent's getapp reads the app size from this copy, so its name must stay the package name
  // plus .apk.
  fs::copy_file(host, phone.folder() + "/packages/" + info->name + ".apk", fs::copy_options::overwrite_existing);
  *out += "Success\n";
  return 0;
}

int Pm(const Phone& phone, const Words& words, std::string* out) {
  const std::string verb = words.size() > 1 ? words[1] : "";
  if (verb == "list" && words.size() > 2 && words[2] == "packages") {
    const std::string filter = words.size() > 3 ? words.back() : "";
    for (const auto& package : phone.Packages()) {
      if (package.name.find(filter) != std::string::npos) *out += "package:" + package.name + "\n";
    }
    return 0;
  }
  if (verb == "path" && words.size() > 2) {
    if (!phone.Package(words[2])) return 1;
    *out += "package:/data/app/" + words[2] + "-1/base.apk\n";
    return 0;
  }
  if (verb == "install" && words.size() > 2) return PmInstall(phone, words, out);
  if (verb == "uninstall" && words.size() > 2) {
    // A phone that refuses (a device administrator app, a policy) keeps the package.
    if (const auto refusal = phone.UninstallFailure(); !refusal.empty()) {
      *out += "Failure [" + refusal + "]\n";
      return 1;
    }
    const bool removed = phone.RemovePackage(words.back());
    // The stored APK goes only once the package record is gone, so a failed removal keeps both.
    if (removed) fs::remove(phone.folder() + "/packages/" + words.back() + ".apk");
    *out += removed ? "Success\n" : "Failure [DELETE_FAILED_INTERNAL_ERROR]\n";
    return removed ? 0 : 1;
  }
  if (verb == "set-install-location" && words.size() > 2) {
    phone.SetInstallLocation(std::atoi(words[2].c_str()));
    return 0;
  }
  if (verb == "get-install-location") {
    static const char* kNames[] = {"auto", "internal", "external"};
    // A location outside 0 to 2 keeps its number but is shown with the first name: 5 prints as
    // 5[auto].
    const int location = phone.InstallLocation();
    *out += std::to_string(location) + "[" + kNames[location >= 0 && location < 3 ? location : 0] + "]\n";
    return 0;
  }
  *out += "Error: unknown command '" + verb + "'\n";
  return 1;
}

// The status is 0 even for an unknown package, so a caller has to tell the cases apart by the
// text.
int Dumpsys(const Phone& phone, const Words& words, std::string* out) {
  if (words.size() < 3 || words[1] != "package") return 0;
  const auto package = phone.Package(words[2]);
  if (!package) {
    *out += "Unable to find package: " + words[2] + "\n";
    return 0;
  }
  *out += "Packages:\n  Package [" + package->name + "] (5e1c9a2):\n    userId=10057\n    codePath=/data/app/" +
          package->name + "-1\n    versionCode=" + package->version_code + " minSdk=9 targetSdk=28\n    versionName=" +
          package->version_name + "\n";
  return 0;
}

int Am(const Phone& phone, const Words& words, std::string* out, const ActivityStarted& activity_started) {
  if (words.size() < 2 || words[1] != "start") return 1;
  std::string component;
  // The bound leaves room for the value, so a trailing -n is ignored; with several -n the last one
  // wins.
  for (size_t i = 2; i + 1 < words.size(); ++i) {
    if (words[i] == "-n") component = words[i + 1];
  }
  if (component.empty()) {
    *out += "Error: Unknown option: " + (words.size() > 2 ? words[2] : std::string()) + "\n";
    return 1;
  }
  *out += "Starting: Intent { cmp=" + component + " }\n";
  // For com.a/.Main this gives com.a; without a slash, find returns npos and the whole component
  // is taken as the package.
  const std::string package = component.substr(0, component.find('/'));
  if (!phone.Package(package)) {
    *out += "Error type 3\nError: Activity class {" + component + "} does not exist.\n";
    return 1;
  }
  // The callback may be empty, and it runs only for an installed package.
  if (activity_started) activity_started(phone, component);
  return 0;
}

int Getprop(const Phone& phone, const Words& words, std::string* out) {
  if (words.size() > 1) {
    *out += phone.Prop(words[1]) + "\n";
    return 0;
  }
  for (const auto& [key, value] : phone.Props()) *out += "[" + key + "]: [" + value + "]\n";
  return 0;
}

// Handles each path in turn: a failure sets status to 1 but the remaining paths are still
// processed. An empty HostPath result is treated like a path that does not exist.
int Files(const Phone& phone, const Words& words, std::string* out) {
  const std::string& verb = words[0];
  int status = 0;
  for (size_t i = 1; i < words.size(); ++i) {
    // Words starting with a dash are options wherever they stand; a lone dash is taken as a path.
    if (words[i].size() > 1 && words[i][0] == '-') continue;
    const std::string host = phone.HostPath(words[i]);
    std::error_code error;
    if (verb == "cat") {
      const auto content = host.empty() ? std::nullopt : ReadFile(host);
      if (!content || fs::is_directory(host)) {
        *out += NotFound("cat", words[i]);
        status = 1;
      } else {
        *out += *content;
      }
    } else if (verb == "ls") {
      if (host.empty() || !fs::exists(host)) {
        *out += NotFound("ls", words[i]);
        status = 1;
      } else if (fs::is_directory(host)) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(host, error)) names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so sorting keeps the listing the same from run
        // to run.
        std::sort(names.begin(), names.end());
        for (const auto& name : names) *out += name + "\n";
      } else {
        *out += words[i] + "\n";
      }
    } else if (verb == "rm") {
      // remove_all takes a directory with its contents and returns how many entries it deleted; 0
      // means nothing was there.
      if (host.empty() || fs::remove_all(host, error) == 0) {
        if (std::find(words.begin(), words.end(), "-f") == words.end()) {
          *out += "rm: " + words[i] + ": No such file or directory\n";
          status = 1;
        }
      }
    } else if (verb == "mkdir") {
      if (host.empty()) {
        status = 1;
      } else {
        // Missing parents are created with or without -p, and a directory that already exists is
        // no failure.
        fs::create_directories(host, error);
      }
    }
  }
  return status;
}

int RunCommand(const Phone& phone, const Words& words, std::string* out, const ActivityStarted& activity_started) {
  if (words.empty()) return 0;
  const std::string& name = words[0];
  if (name == "getprop") return Getprop(phone, words, out);
  if (name == "pm") return Pm(phone, words, out);
  if (name == "dumpsys") return Dumpsys(phone, words, out);
  if (name == "am") return Am(phone, words, out, activity_started);
  if (name == "cat" || name == "ls" || name == "rm" || name == "mkdir") return Files(phone, words, out);
  if (name == "echo") {
    for (size_t i = 1; i < words.size(); ++i) *out += (i > 1 ? " " : "") + words[i];
    *out += "\n";
    return 0;
  }
  *out += "/system/bin/sh: " + name + ": not found\n";
  // 127 is the status shells use for a command that was not found.
  return 127;
}

}  // namespace

// The result holds at least one command, and some may be empty, as after a trailing semicolon;
// RunShell skips those. Pipes and the && and || operators only separate commands here.
std::vector<std::vector<std::string>> SplitCommands(const std::string& line) {
  std::vector<Words> commands(1);
  std::string word;
  // Tells an empty quoted word from no word at all: echo '' gives two words, the second one empty.
  bool in_word = false;
  const auto end_word = [&] {
    if (in_word) commands.back().push_back(word);
    word.clear();
    in_word = false;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      // Quoted text joins whatever touches it, so a'b c'd is the single word ab cd. An unclosed
      // quote runs to the end of the line.
      word += line.substr(i + 1, (close == std::string::npos ? line.size() : close) - i - 1);
      in_word = true;
      i = close == std::string::npos ? line.size() : close;
    } else if (c == '"') {
      in_word = true;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // Inside double quotes a backslash disappears only before a quote, backslash, dollar sign
        // or backtick; before other characters it stays in the word.
        if (line[i] == '\\' && i + 1 < line.size() && std::string("\"\\$`").find(line[i + 1]) != std::string::npos) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      in_word = true;
    } else if (c == '&' && !word.empty() && word.back() == '>') {
      // Keeps 2>&1 in one piece. This test has to come before the separator test, which would
      // split the word at the ampersand.
      word += c;
    } else if (c == ';' || c == '\n' || c == '|' || c == '&') {
      end_word();
      // Skips the second character of && or ||, so no empty command arises between the two.
      if ((c == '&' || c == '|') && i + 1 < line.size() && line[i + 1] == c) ++i;
      commands.emplace_back();
    } else if (c == ' ' || c == '\t') {
      end_word();
    } else {
      word += c;
      in_word = true;
    }
  }
  end_word();
  return commands;
}

// Returns the status of the last command that had words left, or 0 when there was none; a failing
// command does not stop the ones after it.
int RunShell(const Phone& phone, const std::string& command_line, std::string* out,
             const ActivityStarted& activity_started) {
  int status = 0;
  for (const auto& command : SplitCommands(command_line)) {
    // Redirections ("</dev/null", "2>&1", "> file") are accepted and change nothing.
    Words words;
    for (size_t i = 0; i < command.size(); ++i) {
      const std::string& word = command[i];
      const size_t redirect = word.find_first_of("<>");
      // Only digits may stand before the operator in a redirection: 2>&1 is dropped, while a>b is
      // kept as an ordinary word.
      if (redirect == std::string::npos || word.find_first_not_of("0123456789") < redirect) {
        words.push_back(word);
      } else if (redirect + 1 == word.size() || word == ">>") {
        // The operator stands alone, as in "> file", so its target is the next word and is skipped
        // too; in </dev/null the target is already part of the word.
        ++i;
      }
    }
    if (!words.empty()) status = RunCommand(phone, words, out, activity_started);
  }
  return status;
}

}  // namespace phonesim
