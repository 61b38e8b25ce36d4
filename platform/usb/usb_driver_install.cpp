/*
 * Reads the ids out of a package's udev rules and builds the name and text of the rule installed
 * in their place. DriverPackageIds cuts the text into lines, ParseRuleLine cuts a line at its
 * commas, and SplitAssignment cuts each part into key, operator and value. Parsing works by
 * allow-list, and a single refused part fails the whole text. The string views point into the
 * caller's text, which must outlive them.
 */
#include "platform/usb/usb_driver_install.h"

#include <algorithm>
#include <cstdio>

namespace plat {
namespace {

bool IsPlainWord(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Dropping '\r' lets files with CRLF line ends parse like those with LF.
std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// One assignment: KEY OP "VALUE".
bool SplitAssignment(std::string_view text, std::string_view* key, std::string_view* op, std::string_view* value) {
  const size_t op_at = text.find_first_of("=+!");
  if (op_at == std::string_view::npos || op_at == 0) return false;
  size_t value_at = op_at + 1;
  // Takes in the second character of "==", "+=" or "!=". With ":=" the colon stays in the key, so
  // "MODE:" matches no allowed key and is refused.
  if (value_at < text.size() && text[value_at] == '=') ++value_at;
  *key = TrimSpace(text.substr(0, op_at));
  *op = text.substr(op_at, value_at - op_at);
  const std::string_view quoted = TrimSpace(text.substr(value_at));
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  *value = quoted.substr(1, quoted.size() - 2);
  return value->find('"') == std::string_view::npos;
}

// One rule line; false when it does anything but name ids and grant access.
bool ParseRuleLine(std::string_view line, DriverRuleIds* ids) {
  bool usb = false;
  bool vendor = false;
  while (!line.empty()) {
    // Quotes are not considered here: GROUP="a,b" splits into GROUP="a, which has no closing quote
    // and is refused.
    const size_t comma = line.find(',');
    const std::string_view part = TrimSpace(line.substr(0, comma));
    line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
    std::string_view key;
    std::string_view op;
    std::string_view value;
    if (!SplitAssignment(part, &key, &op, &value)) return false;
    WORD number = 0;
    if (key == "SUBSYSTEM" && op == "==" && value == "usb") {
      usb = true;
    } else if ((key == "ATTR{idVendor}" || key == "ATTRS{idVendor}") && op == "==" && ParseUsbId(value, &number)) {
      ids->vendor_id = number;
      vendor = true;
    } else if ((key == "ATTR{idProduct}" || key == "ATTRS{idProduct}") && op == "==" && ParseUsbId(value, &number)) {
      ids->product_id = number;
    } else if (key == "MODE" && op == "=" && !value.empty() && value.size() <= 4 &&
               std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '7'; })) {
    } else if (key == "GROUP" && op == "=" && IsPlainWord(value)) {
    } else if (key == "TAG" && op == "+=" && value == "uaccess") {
    } else {
      // Accepted MODE, GROUP and TAG values are checked but not kept, because the installed rule
      // comes from DriverRuleText.
      return false;
    }
  }
  // Without a product the optional stays empty, so the rule never equals the vendor and product
  // pair the installer looks for.
  return usb && vendor;
}

}  // namespace

bool ParseUsbId(std::string_view text, WORD* value) {
  if (text.size() != 4) return false;
  unsigned result = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    // "18d1" runs through 1, 24, 397 and 6353; four digits always fit a WORD.
    result = result * 16 + digit;
  }
  *value = static_cast<WORD>(result);
  return true;
}

std::wstring DriverRuleFileName(WORD vendor_id, WORD product_id) {
  wchar_t name[40];
  std::swprintf(name, 40, L"51-quil-%04x-%04x.rules", vendor_id, product_id);
  return name;
}

// udev compares attributes as text and sysfs writes ids in lowercase, hence %04x in the rule.
// InstallRule knows its own file by comparing this text exactly, so after any change here it would
// refuse rules installed earlier as not ours.
std::string DriverRuleText(WORD vendor_id, WORD product_id) {
  char text[256];
  std::snprintf(text, sizeof text,
                "# Dunmerra phone driver: USB\\VID_%04X&PID_%04X\n"
                "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\", MODE=\"0660\", "
                "TAG+=\"uaccess\"\n",
                vendor_id, product_id, vendor_id, product_id);
  return text;
}

bool DriverPackageIds(std::string_view rules_text, std::vector<DriverRuleIds>* ids) {
  std::vector<DriverRuleIds> named;
  while (!rules_text.empty()) {
    const size_t end = rules_text.find('\n');
    const std::string_view line = TrimSpace(rules_text.substr(0, end));
    rules_text = end == std::string_view::npos ? std::string_view() : rules_text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // A continued line could hide a key from this reading: refused.
    if (line.back() == '\\') return false;
    // Fresh for each line, or a vendor-only line would inherit the product of the line before.
    DriverRuleIds rule;
    if (!ParseRuleLine(line, &rule)) return false;
    if (std::find(named.begin(), named.end(), rule) == named.end()) named.push_back(rule);
  }
  // Appended only once every line has passed, so a refused text adds nothing. Repeats are dropped
  // within one text, not against ids already in the list.
  ids->insert(ids->end(), named.begin(), named.end());
  return true;
}

}  // namespace plat
