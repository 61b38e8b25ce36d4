/*
 * Turns catalogue.json and the files it names into one in-memory Catalogue. Sizes and MD5s are
 * computed from the files on disk, and package data comes from running aapt on each APK, so aapt
 * must be installed where the process can launch it. A missing required key or file makes the load
 * throw, while optional keys fall back to defaults. The lookups scan the lists in file order and
 * return pointers into them, which dangle once the catalogue is changed or destroyed.
 */
#include "tools/storesim/catalogue.h"

#include <Poco/DigestStream.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/MD5Engine.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace storesim {
namespace {

// Returns the text between the first occurrence of marker and the next single quote, so marker has
// to end with the opening quote. With "versionCode='" the text "versionCode='12'
// versionName='1.2'" yields "12". A missing marker or closing quote gives an empty string.
std::string Field(const std::string& text, const std::string& marker) {
  const auto start = text.find(marker);
  if (start == std::string::npos) return {};
  const auto from = start + marker.size();
  const auto end = text.find('\'', from);
  return end == std::string::npos ? std::string() : text.substr(from, end - from);
}

// Reads an APK's package, versions, label and minimum SDK with aapt.
void ReadBadging(CatalogueApp& app, const std::string& path) {
  Poco::Pipe out;
  // The same pipe takes standard output and standard error, so aapt's messages end up in the
  // parsed text too.
  Poco::ProcessHandle process = Poco::Process::launch("aapt", {"d", "badging", path}, nullptr, &out, &out);
  Poco::PipeInputStream stream(out);
  std::string text;
  // Read to the end before wait(): a long listing could fill the pipe and leave aapt blocked while
  // this process waits for it to exit.
  Poco::StreamCopier::copyToString(stream, text);
  if (process.wait() != 0) throw std::runtime_error("aapt cannot read " + path);
  app.package_name = Field(text, "package: name='");
  app.version_name = Field(text, "versionName='");
  app.version_code = std::atoi(Field(text, "versionCode='").c_str());
  app.label = Field(text, "application-label-zh-CN:'");
  if (app.label.empty()) app.label = Field(text, "application-label-zh_CN:'");
  if (app.label.empty()) app.label = Field(text, "application: label='");
  // The search is case sensitive, so "targetSdkVersion:'" is not mistaken for this field. A value
  // that is absent or not a number becomes 0.
  app.min_sdk = std::atoi(Field(text, "sdkVersion:'").c_str());
}

void FillFile(const std::string& folder, const std::string& file, std::int64_t* size,
              std::string* md5) {
  const std::string path = folder + file;
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (error) throw std::runtime_error("missing catalogue file " + path);
  *size = static_cast<std::int64_t>(bytes);
  *md5 = FileMd5(path);
}

// The "apk" key is required and getValue throws without it. FillFile comes before ReadBadging so
// that an absent APK is reported as a missing file and not as an aapt failure; storeName comes
// last because its default is the label that ReadBadging fills.
CatalogueApp LoadApp(const std::string& folder, const Poco::JSON::Object::Ptr& entry) {
  CatalogueApp app;
  app.app_id = entry->optValue<Poco::Int64>("appId", 0);
  app.file_id = entry->optValue<Poco::Int64>("fileId", 0);
  app.type = entry->optValue<std::string>("type", "soft");
  app.file = entry->getValue<std::string>("apk");
  app.icon = entry->optValue<std::string>("icon", "");
  FillFile(folder, app.file, &app.size, &app.md5);
  ReadBadging(app, folder + app.file);
  app.store_name = entry->optValue<std::string>("storeName", app.label);
  return app;
}

}  // namespace

std::string FileMd5(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  Poco::MD5Engine engine;
  Poco::DigestOutputStream digest(engine);
  Poco::StreamCopier::copyStream(file, digest, 1 << 16);
  // Closing pushes the bytes still buffered in the stream into the engine; the digest would
  // otherwise miss the tail.
  digest.close();
  return Poco::DigestEngine::digestToHex(engine.digest());
}

const CatalogueApp* Catalogue::FindByPackage(const std::string& package_name) const {
  for (const auto& app : apps) {
    if (Poco::icompare(app.package_name, package_name) == 0) return &app;
  }
  return nullptr;
}

const CatalogueApp* Catalogue::FindByFileId(std::int64_t file_id) const {
  for (const auto& app : apps) {
    if (app.file_id == file_id) return &app;
  }
  return nullptr;
}

const CatalogueDriver* Catalogue::FindDriver(int vid, int pid) const {
  for (const auto& driver : drivers) {
    // The first match wins, so an entry with pid 0 hides later entries of the same vendor;
    // specific products belong before it.
    if (driver.vid == vid && (driver.pid == 0 || driver.pid == pid)) return &driver;
  }
  return nullptr;
}

Catalogue LoadCatalogue(const std::string& folder_in) {
  Catalogue catalogue;
  // Later code appends file names directly, hence "data" becomes "data/". An empty folder stays
  // empty and means the working directory.
  catalogue.folder = folder_in.empty() || folder_in.back() == '/' ? folder_in : folder_in + "/";
  std::ifstream file(catalogue.folder + "catalogue.json");
  if (!file) throw std::runtime_error("no catalogue.json in " + catalogue.folder);
  std::stringstream text;
  text << file.rdbuf();
  const auto root = Poco::JSON::Parser().parse(text.str()).extract<Poco::JSON::Object::Ptr>();

  // getArray and getObject give a null pointer for an absent key, which makes each top-level
  // section optional.
  if (const auto apps = root->getArray("apps")) {
    for (std::size_t i = 0; i < apps->size(); ++i) {
      catalogue.apps.push_back(LoadApp(catalogue.folder, apps->getObject(static_cast<unsigned>(i))));
    }
  }
  if (const auto store_app = root->getObject("storeApp")) {
    catalogue.store_app = LoadApp(catalogue.folder, store_app);
  }
  if (const auto program = root->getObject("program")) {
    catalogue.program_version = program->optValue<std::string>("version", "");
    catalogue.program_update_flag = program->optValue<int>("updateFlag", 0);
    catalogue.program_file = program->optValue<std::string>("file", "");
    catalogue.program_md5 = program->optValue<std::string>("md5", "");
    catalogue.program_size = program->optValue<std::string>("size", "");
  }
  if (const auto drivers = root->getArray("drivers")) {
    for (std::size_t i = 0; i < drivers->size(); ++i) {
      const auto entry = drivers->getObject(static_cast<unsigned>(i));
      CatalogueDriver driver;
      driver.vid = entry->getValue<int>("vid");
      driver.pid = entry->optValue<int>("pid", 0);
      driver.file = entry->getValue<std::string>("file");
      driver.service = entry->optValue<std::string>("service", "");
      FillFile(catalogue.folder, driver.file, &driver.size, &driver.md5);
      catalogue.drivers.push_back(driver);
    }
  }
  if (const auto identify = root->getArray("identify")) {
    for (std::size_t i = 0; i < identify->size(); ++i) {
      const auto entry = identify->getObject(static_cast<unsigned>(i));
      catalogue.identify.emplace_back(entry->getValue<int>("vid"), entry->getValue<int>("result"));
    }
  }
  if (const auto phones = root->getArray("phones")) {
    for (std::size_t i = 0; i < phones->size(); ++i) {
      const auto entry = phones->getObject(static_cast<unsigned>(i));
      catalogue.phones.push_back({entry->optValue<std::string>("model", ""),
                                  entry->getValue<std::string>("picture"),
                                  entry->optValue<int>("width", 0), entry->optValue<int>("height", 0),
                                  entry->optValue<int>("top", 0)});
    }
  }
  return catalogue;
}

}  // namespace storesim
