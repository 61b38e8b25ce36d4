/*
 * Puts media files on a simulated phone, starts the services and drives the GUI by polling its
 * controls. Tests place the phone and its files first, then call StartAndPlug, then open tabs and
 * read counts. The helpers share session_, and the waiting ones return false on timeout so that
 * the test can add its logs.
 */
#include "media/tests/e2e/media_desktop.h"

#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "ui/tests/drawn/x_screen.h"

namespace fs = std::filesystem;

void MediaDesktop::SetUp() {
  ASSERT_TRUE(session_.desktop().Running()) << session_.desktop().Why();
  ASSERT_TRUE(session_.Ready());
  // The person turned off the apps offered at each connect: that dialog comes when the store
  // answers, and could lie over the tab or tile a test is about to click.
  std::ofstream(session_.AppData() + "/configuration.ini", std::ios::app) << "RecommendApp=0\n";
}

void MediaDesktop::Phone() {
  phone().AddPhone(kSerial, "device");
  phone().WritePhoneFile(kSerial, "props",
                         "ro.product.model=Pixel 7\nro.product.manufacturer=Google\nro.build.version.release=13\n"
                         "ro.build.version.sdk=33\n");
}

void MediaDesktop::PhoneMedia(const std::string& phone_path, const std::string& bytes, int seconds_ago) {
  phone().WritePhoneFile(kSerial, "fs" + phone_path, bytes);
  // Set after the write, because writing the file stamps it with the current time.
  fs::last_write_time(PhoneHost(phone_path), fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

void MediaDesktop::PhoneMediaOn(const std::string& phone_path, const std::string& bytes, int month, int day) {
  phone().WritePhoneFile(kSerial, "fs" + phone_path, bytes);
  tm date{};
  // tm counts years from 1900 and months from 0, so 2 May 2024 is stored as 124, 4, 2.
  date.tm_year = 2024 - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_hour = 12;
  const auto when = std::chrono::system_clock::from_time_t(timegm(&date));
  // The file clock may have another epoch than the system clock, so only the distance from now is
  // carried over: a date ten days back becomes the file clock's now minus ten days.
  fs::last_write_time(PhoneHost(phone_path),
                      fs::file_time_type::clock::now() + (when - std::chrono::system_clock::now()));
}

void MediaDesktop::StartAndPlug() {
  ASSERT_TRUE(session_.StartServices()) << session_.ServicesLog();
  Plug();
}

bool MediaDesktop::ClickTabUntil(const GuiWindow& window, const wchar_t* tab, const std::function<bool()>& shown) {
  // Each round clicks once and gives the result up to 5 seconds to show before clicking again.
  return WaitFor([&] {
    session_.Click(window, tab);
    return WaitFor(shown, 5000);
  });
}

bool MediaDesktop::OpenMediaTab(const wchar_t* tab, const wchar_t* shown_control) {
  return ClickTabUntil(kFrame, L"opt_appmanagerui", [&] { return PageControl(L"opt_audio").window_visible; }) &&
         ClickTabUntil(kPage, tab, [&] { return PageControl(shown_control).visible; });
}

bool MediaDesktop::CountsRead(const wchar_t* camera, const wchar_t* pictures, const wchar_t* music,
                              const wchar_t* video) {
  // All four labels must match in the same pass, spacing included.
  return WaitFor([&] {
    return PageText(L"opt_camera") == camera && PageText(L"opt_exceptcamera") == pictures &&
           PageText(L"opt_audio") == music && PageText(L"opt_video") == video;
  });
}

std::string MediaDesktop::Screenshot(const std::string& name) {
  plat::Image image;
  const std::string path = std::string(QUIL_TEST_BIN_DIR) + "/media_e2e_" + name + ".png";
  // The path is returned even when the capture fails, so the file may not exist.
  if (CaptureScreen(&image)) image.Save(plat::Utf8ToWide(path), plat::ImageFormat::Png);
  return path;
}
