// Tests of INI files.
#include "platform/file/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/tests/support/temp_folder.h"

using namespace plat;

namespace {

// Checks INI reading and writing from two sides: Read asks for a value through the profile call,
// while Content returns the raw bytes, so that layout, line ends and encoding can be compared too.
// Tests work on files in a temporary folder of their own. Writes to one file build on each other,
// so the expected bytes depend on the order of the calls.
std::wstring Read(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                  const wchar_t* default_value = L"<none>") {
  wchar_t buffer[260];
  GetPrivateProfileString(section, key, default_value, buffer, 260, file.c_str());
  return buffer;
}

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // An empty or unopened file inserts nothing, and the result is an empty string.
  out << in.rdbuf();
  return out.str();
}

}  // namespace

TEST(IniFile, ChineseTextRoundTripsAsUtf8) {
  TempFolder temp;
  const std::wstring file = temp.wide("configuration.ini");
  const std::wstring folder = L"/home/用户/下载/手机助手";
  ASSERT_TRUE(WritePrivateProfileString(L"Configuration", L"DownloadFolder", folder.c_str(),
                                        file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString(L"配置", L"名字", L"值", file.c_str()));
  EXPECT_EQ(Read(file, L"Configuration", L"DownloadFolder"), folder);
  EXPECT_EQ(Read(file, L"配置", L"名字"), L"值");
  // A new file gets plain line feeds and no byte order mark, and the second section follows the
  // first without a blank line.
  EXPECT_EQ(Content(temp / "configuration.ini"),
            "[Configuration]\nDownloadFolder=/home/\xE7\x94\xA8\xE6\x88\xB7/\xE4\xB8\x8B\xE8\xBD\xBD/"
            "\xE6\x89\x8B\xE6\x9C\xBA\xE5\x8A\xA9\xE6\x89\x8B\n"
            "[\xE9\x85\x8D\xE7\xBD\xAE]\n\xE5\x90\x8D\xE5\xAD\x97=\xE5\x80\xBC\n");
}

TEST(IniFile, ReadsHandWrittenFilesAndKeepsWhatItDoesNotChange) {
  TempFolder temp;
  // The input mixes a byte order mark, a comment, CRLF line ends, indentation, spaces around the
  // equals sign, a quoted value and the same key in two sections.
  std::ofstream(temp / "a.ini", std::ios::binary)
      << "\xEF\xBB\xBF; comment\r\n[configuration]\r\n  CloseToTray = 1 \r\nFR=\"  12 \"\r\n"
         "\r\n[Other]\r\nCloseToTray=2\r\n";
  const std::wstring file = temp.wide("a.ini");
  EXPECT_EQ(Read(file, L"CONFIGURATION", L"closetotray"), L"1");
  // The quotes are removed but the spaces inside them stay, whereas the unquoted value above lost
  // its surrounding spaces.
  EXPECT_EQ(Read(file, L"Configuration", L"FR"), L"  12 ");
  EXPECT_EQ(Read(file, L"Other", L"CloseToTray"), L"2");
  EXPECT_EQ(Read(file, L"Configuration", L"Missing"), L"<none>");
  EXPECT_EQ(Read(file, L"Missing", L"CloseToTray", L"dflt"), L"dflt");
  EXPECT_EQ(GetPrivateProfileInt(L"Configuration", L"CloseToTray", 7, file.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileInt(L"Configuration", L"Missing", 7, file.c_str()), 7u);

  ASSERT_TRUE(WritePrivateProfileString(L"Configuration", L"EBookVisible", L"true", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString(L"Configuration", L"closetotray", L"0", file.c_str()));
  // The changed key keeps its old spelling but loses its indentation, and the new key goes before
  // the blank line that ends the section. CRLF and the comment survive; the byte order mark does
  // not.
  EXPECT_EQ(Content(temp / "a.ini"),
            "; comment\r\n[configuration]\r\nCloseToTray=0\r\nFR=\"  12 \"\r\nEBookVisible=true\r\n"
            "\r\n[Other]\r\nCloseToTray=2\r\n");
}

TEST(IniFile, DeletesKeysAndSections) {
  TempFolder temp;
  const std::wstring file = temp.wide("b.ini");
  WritePrivateProfileString(L"S", L"a", L"1", file.c_str());
  WritePrivateProfileString(L"S", L"b", L"2", file.c_str());
  WritePrivateProfileString(L"T", L"a", L"3", file.c_str());
  // A null value deletes the key, and A matches the stored a. Section T has the same key and must
  // keep it.
  EXPECT_TRUE(WritePrivateProfileString(L"S", L"A", nullptr, file.c_str()));
  EXPECT_EQ(Read(file, L"S", L"a"), L"<none>");
  EXPECT_EQ(Read(file, L"S", L"b"), L"2");
  // A null key deletes the whole section, header included.
  EXPECT_TRUE(WritePrivateProfileString(L"s", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(Content(temp / "b.ini"), "[T]\na=3\n");
}

TEST(IniFile, CutsToTheBufferAndRefusesWhatWouldNotReadBack) {
  TempFolder temp;
  const std::wstring file = temp.wide("c.ini");
  ASSERT_TRUE(WritePrivateProfileString(L"S", L"k", L"abcdef", file.c_str()));
  wchar_t small[4];
  // Four characters hold three letters and the terminator, and the returned count leaves the
  // terminator out.
  EXPECT_EQ(GetPrivateProfileString(L"S", L"k", L"", small, 4, file.c_str()), 3u);
  EXPECT_EQ(std::wstring(small), L"abc");

  // A line break in a value, an equals sign in a key or a bracket in a section name would be
  // parsed as structure on the next read.
  EXPECT_FALSE(WritePrivateProfileString(L"S", L"k", L"two\nlines", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString(L"S", L"a=b", L"v", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString(L"S]", L"k", L"v", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString(L"S", L"k", L"v", temp.wide("missing/c.ini").c_str()));
  // The refused writes must leave the earlier value untouched.
  EXPECT_EQ(Read(file, L"S", L"k"), L"abcdef");
}
