// CJsonUtility: the device JSON, and the agent's picture and resource answers.
#include <cwchar>
#include <string>

#include "foundation/json/json_reader.h"
#include "foundation/json/json_utility.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"

namespace {

// Turns a device record into JSON text and reads two kinds of JSON answer back into plain values.
// On the way out, the maker and product names pass through StripJsonChars and then JsonEscaped,
// and BuildDeviceJson joins them with numbers printed by Format. The two parsers catch whatever
// the JSON reading throws and report 1 for success and 0 for failure.
constexpr wchar_t kHubNamePrefix[] = L"\\\\.\\";

// The text as the inside of a JSON string: quotes, backslashes and control characters escaped.
std::wstring JsonEscaped(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    switch (c) {
      case L'"': out += L"\\\""; break;
      case L'\\': out += L"\\\\"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      case L'\t': out += L"\\t"; break;
      default:
        if (c < 0x20) {
          wchar_t escape[8];
          std::swprintf(escape, 8, L"\\u%04X", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// The fixed buffer bounds one formatted piece. BuildDeviceJson passes numbers alone through here
// and appends its strings directly, so a long device name never meets this limit.
std::wstring Format(const wchar_t* format, auto... values) {
  wchar_t piece[2560];
  std::swprintf(piece, sizeof(piece) / sizeof(piece[0]), format, values...);
  return piece;
}

}  // namespace

std::wstring CJsonUtility::StripJsonChars(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    // wcschr also matches the terminator of the set, so the second test is what keeps an embedded
    // null character. A backslash is not in the set, which is why the result still needs
    // JsonEscaped.
    if (std::wcschr(L"\"%&'<[]{}", c) == nullptr || c == L'\0') out += c;
  }
  return out;
}

// Stores the same text in *out and returns it; out is dereferenced unchecked, so it must not be
// null.
std::wstring CJsonUtility::BuildDeviceJson(std::wstring* out, const DeviceRecord& record) {
  const USBDeviceInfo& info = record.Info;
  // The prefix is four characters long, hence substr(4): \\.\HUB1 is written as HUB1. A name
  // without the prefix is written as an empty string.
  const size_t prefix = info.UsbCtrlName.find(kHubNamePrefix);
  const std::wstring hub_name =
      prefix == std::wstring::npos ? std::wstring() : info.UsbCtrlName.substr(4);

  std::wstring json = L"{";
  // Vendor 0x05AC, product 0x12A8 and port 3 give 0x05AC_0x12A8_0x03.
  json += Format(L"\"DeviceID\":\"0x%04X_0x%04X_0x%02X\",", unsigned{info.VendorID},
                 unsigned{info.ProductID}, static_cast<unsigned>(info.UsbPort));
  json += Format(L"\"VendorID\":%d,", int{info.VendorID});
  json += Format(L"\"ProductID\":%d,", int{info.ProductID});
  json += L"\"ManufactureName\":\"" + JsonEscaped(StripJsonChars(info.ManufactureName)) + L"\",";
  json += L"\"ProductName\":\"" + JsonEscaped(StripJsonChars(info.ProductName)) + L"\",";
  json += L"\"SerialNum\":\"" + JsonEscaped(info.SerialNum) + L"\",";
  json += L"\"UsbCtrlName\":\"" + JsonEscaped(hub_name) + L"\",";
  json += L"\"PDAPlatform\":\"" + CUtilityFuncs::GetOSTypeNameW(info.PDAPlatform) + L"\",";
  json += Format(L"\"GuideState\":%d,", info.GuideState);
  json += Format(L"\"UsbPort\":%d", info.UsbPort);
  // A class of 0 marks the end of the table. With 0 in the first slot the key is left out
  // altogether, so the comma belongs to this piece and not to UsbPort.
  if (info.InterfaceClass[0] != 0) {
    json += L",\"InterfaceClasses\":[";
    for (int i = 0; i < kInterfaceTableSize && info.InterfaceClass[i] != 0; ++i) {
      if (i > 0) json += L",";
      json += Format(L"{\"InterfaceClass\":%d, \"InterfaceSubClass\":%d,\"InterfaceProtocol\":%d}",
                     int{info.InterfaceClass[i]}, int{info.InterfaceSubClass[i]},
                     int{info.InterfaceProtocol[i]});
    }
    json += L"]";
  }
  json += L"}";
  *out = json;
  return json;
}

std::wstring CUtilityFuncs::GetDeviceJson(const DeviceRecord& record) {
  std::wstring json;
  return CJsonUtility::BuildDeviceJson(&json, record);
}

// The fields are written as they are read, so a return of 0 can leave the picture partly filled.
int CJsonUtility::ParseMobilePictureInfo(const std::string& text, MobilePictureInfo* picture) {
  if (picture == nullptr) return 0;
  try {
    const Poco::JSON::Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull()) return 0;
    picture->Width = json_reader::Number<Poco::Int32>(root, "imgWidth");
    picture->Height = json_reader::Number<Poco::Int32>(root, "imgHeight");
    picture->TopMargin = json_reader::Number<Poco::Int32>(root, "imgTopMargin");
    picture->PictureUrl = json_reader::WideText(root, "imgUrl");
    json_reader::Text(root, "mobileShowName");
    return 1;
  } catch (...) {
    return 0;
  }
}

// Only -2 and -1 set a reason; in other cases *reason keeps its old content.
int CJsonUtility::ParseResInfo(const std::string& text, std::wstring* reason) {
  int result = 0;
  try {
    const Poco::JSON::Object::Ptr root = json_reader::ParseObject(text);
    if (root.isNull() || !json_reader::Has(root, "result")) return 0;
    result = json_reader::Number<Poco::Int32>(root, "result");
  } catch (...) {
    return 0;  // an answer that does not parse is no success
  }
  // The services program shows no message box: the reason travels to the GUI, which reports.
  if (result == -2) {
    if (reason != nullptr) *reason = L"proxy save file error";
    TraceLog("CJsonUtility::ParseResInfo save file error!");
    return 0;
  }
  if (result == -1) {
    if (reason != nullptr) *reason = L"json exception";
    TraceLog("CJsonUtility::ParseResInfo json exception!");
    return 0;
  }
  // Other negative codes, such as -3, fail without a reason.
  return result >= 0 ? 1 : 0;
}
