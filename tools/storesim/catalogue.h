// What the simulated store offers: apps (APKs built with aapt, their metadata read back with
// aapt), the phone-side store app, the program update, driver packages, identification
// answers and phone pictures, from a catalogue folder with "catalogue.json".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace storesim {

struct CatalogueApp {
  std::int64_t app_id = 0;
  std::int64_t file_id = 0;
  std::string type;  // "soft" or "game"
  std::string file;  // path inside the catalogue folder
  std::string icon;  // path inside the catalogue folder, may be empty
  std::int64_t size = 0;
  std::string md5;
  // From the APK's badging.
  std::string package_name;
  std::string label;
  // The name the store pages show and install under (the label when the catalogue names none).
  std::string store_name;
  std::string version_name;
  int version_code = 0;
  int min_sdk = 0;
};

struct CatalogueDriver {
  int vid = 0;
  int pid = 0;  // 0 matches every product of the vendor
  std::string file;
  std::string service;
  std::int64_t size = 0;
  std::string md5;
};

struct CataloguePhone {
  std::string model;  // matched inside the request, case-insensitively; empty matches all
  std::string picture;
  int width = 0;
  int height = 0;
  int top = 0;
};

struct Catalogue {
  std::string folder;  // with a trailing '/'
  std::vector<CatalogueApp> apps;
  std::optional<CatalogueApp> store_app;
  std::string program_version;
  int program_update_flag = 0;
  std::string program_file;
  // What the update answer claims of the file, when the catalogue overrides it (tests of a
  // package that does not arrive as announced); empty: the file's own.
  std::string program_md5;
  std::string program_size;
  std::vector<CatalogueDriver> drivers;
  // Vendor id -> identification "result".
  std::vector<std::pair<int, int>> identify;
  std::vector<CataloguePhone> phones;

  const CatalogueApp* FindByPackage(const std::string& package_name) const;
  const CatalogueApp* FindByFileId(std::int64_t file_id) const;
  const CatalogueDriver* FindDriver(int vid, int pid) const;
};

// Loads folder/catalogue.json; throws std::runtime_error with the reason when it cannot.
Catalogue LoadCatalogue(const std::string& folder);

// Lowercase hex MD5 of a file's bytes; empty when it cannot be read.
std::string FileMd5(const std::string& path);

}  // namespace storesim
