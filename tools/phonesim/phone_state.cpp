/*
 * Reads and changes simulated phones kept as folders of small text files. A Phone holds just its
 * folder path and serial, so a query goes back to the disk and sees edits made since the last one.
 * Plain settings pass through ReadFile and Trim, "key=value" files through KeyValues as well, and
 * a missing file mostly reads as empty text, from which each getter derives its default. Installed
 * apps are one text file each, written by WritePackage and read back by Package.
 */
#include "tools/phonesim/phone_state.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace phonesim {
namespace {

// The casts to unsigned char matter: isspace is undefined for a negative char, which a byte of
// UTF-8 text can be.
std::string Trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t begin = 0;
  while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  return text.substr(begin);
}

std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first '=' splits, so "a = b=c" gives "a" the value "b=c". Lines without '=' are
    // skipped, and a repeated key keeps its last value.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    values[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
  }
  return values;
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// folder_ is declared before serial_ and so is built first, while serial still holds its text;
// swapping the two members would build the path from a moved-from string.
Phone::Phone(std::string state_folder, std::string serial)
    : folder_(state_folder + "/phones/" + serial), serial_(std::move(serial)) {}

// A missing file and a blank one both give "", so a setting whose presence alone counts needs an
// exists check instead.
std::string Phone::ReadSetting(const std::string& name) const {
  return Trim(ReadFile(folder_ + "/" + name).value_or(""));
}

bool Phone::plugged() const { return fs::is_directory(folder_); }

std::string Phone::connection() const {
  const std::string state = ReadSetting("connection");
  return state.empty() ? "device" : state;
}

std::map<std::string, std::string> Phone::Props() const {
  std::map<std::string, std::string> props = KeyValues(ReadFile(folder_ + "/props").value_or(""));
  // A phone in the list has finished booting unless its props say otherwise.
  props.try_emplace("sys.boot_completed", "1");
  return props;
}

std::string Phone::Prop(const std::string& key) const {
  const auto props = Props();
  const auto found = props.find(key);
  return found == props.end() ? "" : found->second;
}

// atoi turns missing or non-numeric text into 0, the default location.
int Phone::InstallLocation() const { return std::atoi(ReadSetting("install_location").c_str()); }

void Phone::SetInstallLocation(int location) const {
  std::ofstream(folder_ + "/install_location") << location << '\n';
}

std::optional<uint64_t> Phone::FreeBytesForInstall() const {
  const auto storage = KeyValues(ReadFile(folder_ + "/storage").value_or(""));
  // With install_location 2 and "external_free=5000" the answer is 5000. When the chosen key is
  // missing there is no limit; the other storage's figure is not used in its place.
  const auto found = storage.find(InstallLocation() == 2 ? "external_free" : "internal_free");
  if (found == storage.end()) return std::nullopt;
  return std::stoull(found->second);
}

std::optional<std::string> Phone::InstallFailure() const {
  // An empty file still means failure, with an empty reason, so presence is tested before the text
  // is read.
  if (!fs::exists(folder_ + "/install_failure")) return std::nullopt;
  return ReadSetting("install_failure");
}

int Phone::ShellDelayMs() const {
  const std::string delay = ReadSetting("shell_delay_ms");
  if (delay == "hang") return -1;
  return std::atoi(delay.c_str());
}

bool Phone::PullStalls() const { return fs::exists(folder_ + "/pull_stall"); }

bool Phone::HoldsInstallAnswer() const { return fs::exists(folder_ + "/install_answer_hold"); }

std::vector<PackageInfo> Phone::Packages() const {
  std::vector<PackageInfo> packages;
  std::error_code error;
  // With the error code passed in, a phone without a packages folder gives an empty list instead
  // of an exception.
  for (const auto& entry : fs::directory_iterator(folder_ + "/packages", error)) {
    // Beside each installed app lies its APK ("<name>.apk"): the file, not another app.
    if (entry.path().extension() == ".apk") continue;
    if (auto info = Package(entry.path().filename().string())) packages.push_back(*info);
  }
  // Directory order is unspecified; sorting keeps the answers the same from run to run.
  std::sort(packages.begin(), packages.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return packages;
}

std::optional<PackageInfo> Phone::Package(const std::string& name) const {
  // The name becomes a file name, so an empty one, one with a slash or one with a leading dot
  // counts as not installed.
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return std::nullopt;
  const auto text = ReadFile(folder_ + "/packages/" + name);
  if (!text) return std::nullopt;
  const auto values = KeyValues(*text);
  PackageInfo info;
  info.name = name;
  info.version_code = values.count("versionCode") ? values.at("versionCode") : "1";
  info.version_name = values.count("versionName") ? values.at("versionName") : "";
  info.label = values.count("label") ? values.at("label") : name;
  info.system = values.count("system") && values.at("system") == "1";
  // WritePackage leaves out an empty signature, so such an app reads back with this default:
  // "sig-com.a" for "com.a".
  info.signature = values.count("signature") ? values.at("signature") : "sig-" + name;
  return info;
}

void Phone::WritePackage(const PackageInfo& info) const {
  fs::create_directories(folder_ + "/packages");
  // Replaces any earlier file of that name. The temporary stream closes at the end of the
  // statement, so the next query reads the new text.
  std::ofstream(folder_ + "/packages/" + info.name) << "versionCode=" << info.version_code << "\nversionName="
                                                     << info.version_name << "\nlabel=" << info.label << "\n"
                                                     << (info.system ? "system=1\n" : "")
                                                     << (info.signature.empty() ? "" : "signature=" + info.signature + "\n");
}

bool Phone::RemovePackage(const std::string& name) const {
  if (!Package(name)) return false;
  std::error_code error;
  return fs::remove(folder_ + "/packages/" + name, error);
}

std::string Phone::HostPath(const std::string& phone_path) const {
  if (phone_path.empty() || phone_path[0] != '/') return "";
  const fs::path root = fs::path(folder_) / "fs";
  // The leading slash is dropped because appending an absolute path would replace root altogether.
  // Normalising works on the text alone, so the file need not exist yet.
  const fs::path joined = (root / phone_path.substr(1)).lexically_normal();
  const std::string root_text = root.lexically_normal().string();
  const std::string joined_text = joined.string();
  if (joined_text.compare(0, root_text.size(), root_text) != 0) return "";
  return joined_text;
}

std::vector<Phone> ListPhones(const std::string& state_folder) {
  std::vector<std::string> serials;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(state_folder + "/phones", error)) {
    if (entry.is_directory()) serials.push_back(entry.path().filename().string());
  }
  std::sort(serials.begin(), serials.end());
  std::vector<Phone> phones;
  for (const auto& serial : serials) phones.emplace_back(state_folder, serial);
  return phones;
}

std::optional<Phone> FindPhone(const std::string& state_folder, const std::string& serial) {
  // Same name rules as Phone::Package: the serial must name a folder directly under phones.
  if (serial.empty() || serial.find('/') != std::string::npos || serial[0] == '.') return std::nullopt;
  Phone phone(state_folder, serial);
  if (!phone.plugged()) return std::nullopt;
  return phone;
}

}  // namespace phonesim
