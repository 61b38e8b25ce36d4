#include "foundation/json_utility_support.h"

#include <Poco/Base64Decoder.h>
#include <Poco/DigestEngine.h>
#include <Poco/DigestStream.h>
#include <Poco/File.h>
#include <Poco/MD5Engine.h>
#include <Poco/StreamCopier.h>

#include <cctype>
#include <sstream>

#include "platform/code_page.h"
#include "platform/known_folders.h"

namespace records_support {

int OSTypeFromName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "android" || lower == "android_unsupport") return 3;
  if (lower == "wince") return 1;
  if (lower == "winphone") return 5;
  if (lower == "ios") return 4;
  if (lower == "symbian") return 2;
  return 0;
}

plat::INT64 PackageKey(const std::wstring& package_name) {
  std::uint64_t hash = 0;
  for (char16_t unit : plat::WideToUtf16(package_name)) hash = hash * 131 + unit;
  return static_cast<plat::INT64>(hash);
}

int WindowsBitness() { return sizeof(void*) == 8 ? 64 : 32; }

std::string WindowsVersionName() { return ""; }

std::string Md5Hex(const std::string& text) {
  try {
    Poco::MD5Engine md5;
    Poco::DigestOutputStream digest(md5);
    std::istringstream input(text);
    Poco::StreamCopier::copyStream(input, digest, 8192);
    digest.close();
    return Poco::DigestEngine::digestToHex(md5.digest());
  } catch (...) {
    return "";
  }
}

bool Base64Decode(const std::string& text, std::string* bytes) {
  try {
    std::istringstream input(text);
    Poco::Base64Decoder decoder(input);
    std::ostringstream output;
    Poco::StreamCopier::copyStream(decoder, output);
    // The decoder's errors end the copy with the stream marked bad.
    if (decoder.bad()) return false;
    *bytes = output.str();
    return true;
  } catch (...) {
    return false;
  }
}

std::wstring AppDataFolder(const std::wstring& sub_folder) {
  const std::wstring folder = plat::GetAppDataFolder() + sub_folder;
  try {
    Poco::File(plat::WideToUtf8(folder)).createDirectories();
  } catch (...) {
  }
  return folder;
}

}  // namespace records_support
