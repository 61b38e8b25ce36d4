// The home page's requests to the services program and what it makes of their replies: the
// phone's properties, its screenshot in the model picture, and its storage figures.
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <ctime>

#include "foundation/base/byte_order.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/known_folders.h"
#include "platform/image/image.h"
#include "platform/window/window.h"
#include "shell/pages/home/home_messages.h"
#include "shell/pages/home/home_page_ui.h"
#include "shell/pages/phone_sdk_level.h"
#include "ui/render/image_cache.h"

namespace {

constexpr char kScreenshotWord[] = "PDAScreenShot";
constexpr char kSaveWord[] = "save";

// The result field is compared as text: "0" is success and any other text is a failure.
bool ReplyOk(const CTaggedMsgParser& parser) { return CTaggedMsgParser::GetFieldString(&parser, kTagResult) == "0"; }

// Reads the first four bytes of a field as a big-endian number, so 00 00 00 1E gives 30. A missing
// or shorter field returns false and leaves the caller's value as it was.
bool ReadInt(const CTaggedMsgParser& parser, std::uint32_t tag, int* value) {
  std::uint32_t length = 0;
  const unsigned char* bytes = parser.GetField(tag, &length);
  if (!bytes || length < 4) return false;
  *value = static_cast<int>(ReadUInt32BE(bytes));
  return true;
}

// The field's length bounds the text, so no terminator is needed. A missing field keeps the
// caller's old value, but a field of length zero replaces it with an empty string.
bool ReadUtf8(const CTaggedMsgParser& parser, std::uint32_t tag, std::wstring* value) {
  std::uint32_t length = 0;
  const unsigned char* bytes = parser.GetField(tag, &length);
  if (!bytes) return false;
  *value = plat::Utf8ToWide(std::string(reinterpret_cast<const char*>(bytes), length));
  return true;
}

// The size of the image in a file; false when it does not load or has no size.
bool ImageSize(const std::wstring& path, int* width, int* height) {
  plat::Image image;
  // The tests run in order: an empty path is never opened, and the size is read only from an image
  // that loaded. On failure width and height are not written.
  if (path.empty() || !image.LoadFromFile(path) || image.IsEmpty()) return false;
  *width = static_cast<int>(image.GetWidth());
  *height = static_cast<int>(image.GetHeight());
  return true;
}

// Strips plain spaces from both ends and leaves tabs and line breaks alone. For "  null " the
// first letter is at 2 and the last at 5, so four characters are taken from 2.
std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// Moves a control to a rectangle in window pixels, inside its parent.
void MoveControl(ui::CControlUI* control, const ui::RECT& rect) {
  ui::CControlUI* parent = control->GetParent();
  // The fixed position counts from the parent's corner while SetPos takes window pixels: with the
  // parent's left at 100 and rect.left at 130, the fixed x is 30. Without a parent the origin is
  // zero and the two agree.
  const ui::RECT origin = parent ? parent->GetPos() : ui::RECT{};
  control->SetFloat(true);
  control->SetFixedXY(ui::POINT{rect.left - origin.left, rect.top - origin.top});
  control->SetFixedWidth(rect.Width());
  control->SetFixedHeight(rect.Height());
  control->SetPos(rect);
}

// The word is sent without its terminator. OnScreenshot reads a word under the same tag in the
// reply, and that is how it tells a save from a plain refresh.
void SendScreenshotRequest(const char* word) {
  CTaggedMsgBuilder request;
  request.Begin(kCmdScreenshot);
  request.AddField(kTagCaptureWord, static_cast<std::uint32_t>(std::strlen(word)), word);
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(request.Size(), kMsgScreenshot, request.Data());
}

}  // namespace

// Sends an empty message whose code alone is the request. The answer reaches the page window under
// the same code, where OnPageMessage hands it to OnDeviceInfo.
void CHomePageUI::RequestDeviceInfo() {
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgDeviceProps, nullptr);
}

void CHomePageUI::RequestStorage() {
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgStorage, nullptr);
}

void CHomePageUI::RequestScreenshot() { SendScreenshotRequest(kScreenshotWord); }

void CHomePageUI::SaveScreenshot() {
  wchar_t name[64] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The time is written with hyphens because Windows file names cannot contain colons.
  std::wcsftime(name, std::size(name), L"%Y-%m-%d %H-%M-%S", &local);
  // The person's pictures folder, not the program folder.
  std::wstring folder;
  plat::SHGetFolderPath(plat::CSIDL_MYPICTURES, &folder);
  // A cancelled dialog forgets the earlier choice, so no later reply writes over that file.
  save_path_.clear();
  save_pending_ = false;
  CUtilityFuncs::ShowSaveFileDialog(hwnd_, std::wstring(name) + L".png", folder, &save_path_);
  if (save_path_.empty()) return;
  // Set before the request goes out, because OnScreenshot copies the capture only while this flag
  // is set and a path has been chosen.
  save_pending_ = true;
  SendScreenshotRequest(kSaveWord);
}

void CHomePageUI::OnDeviceInfo(const unsigned char* block, plat::DWORD length) {
  CTaggedMsgParser parser(false, length, block);
  parser.Parse();
  // A failed reply changes none of the phone's fields, and in a good one a missing field keeps its
  // earlier value. The steps after this block run in both cases and use whatever phone_ then
  // holds.
  if (ReplyOk(parser)) {
    ReadUtf8(parser, kTagAndroidRelease, &phone_.AndroidVersion);
    ReadUtf8(parser, kTagModel, &phone_.Model);
    ReadUtf8(parser, kTagManufacturer, &phone_.Manufacturer);
    ReadInt(parser, kTagSdkLevel, &phone_.SdkLevel);
    ReadInt(parser, kTagBattery, &phone_.BatteryLevel);
  }
  plat::PostMessage(hwnd_, kMsgModelReady, 0, 0);
  frame_->SetConnectedLabel(phone_.Model);
  SetPhoneSdkLevel(phone_.SdkLevel);
  if (CPingBack* ping = CPingBack::GetInstance()) {
    ping->PostPingback(L"wendalapp.107.1?logtype=2" + PingbackParam(L"model", phone_.Model), true);
  }
}

// Handles both kinds of capture reply. The new capture path is stored for both, so a save also
// refreshes the picture on the page; only a plain refresh goes on to read the model picture, the
// model and the screen's place in it.
void CHomePageUI::OnScreenshot(const unsigned char* block, plat::DWORD length) {
  CTaggedMsgParser parser(false, length, block);
  parser.Parse();
  if (!ReplyOk(parser)) return;
  ReadUtf8(parser, kTagCapturePath, &screenshot_path_);
  const std::string word = CTaggedMsgParser::GetFieldString(&parser, kTagCaptureWord);
  if (word == kSaveWord) {
    plat::PostMessage(hwnd_, kMsgScreenshotReady, 0, 0);
    if (!save_pending_ || save_path_.empty()) return;
    // Cleared before the copy, so one choice in the dialog leads to at most one copy, even if that
    // copy fails or a second save reply follows.
    save_pending_ = false;
    // The FALSE lets the copy replace an existing file of that name.
    if (!plat::CopyFile(screenshot_path_, save_path_, plat::FALSE)) {
      TraceLog("CHomePageUI: the screenshot was not saved: %lu\n", static_cast<unsigned long>(plat::GetLastError()));
    }
    return;
  }
  frame_picture_path_ = CTaggedMsgParser::GetFieldWString(&parser, kTagFramePath);
  const std::wstring model = CTaggedMsgParser::GetFieldWString(&parser, kTagModel);
  // An empty model in this reply must not wipe out the name that OnDeviceInfo stored.
  if (!model.empty()) phone_.Model = model;
  ReadInt(parser, kTagFrameWidth, &screen_box_.width);
  ReadInt(parser, kTagFrameHeight, &screen_box_.height);
  ReadInt(parser, kTagFrameTop, &screen_box_.top);
  // Posted, not called, so LayoutScreenshot runs after this reply has been dealt with and the busy
  // picture is hidden.
  plat::PostMessage(hwnd_, kMsgScreenshotReady, 0, 0);
  if (ui::CControlUI* busy = paint_manager_.FindControl(L"gif_screenshot")) busy->SetVisible(false);
}

// Places the model picture in the area first and then the screenshot, whose position depends on
// the first rectangle. If one of the three controls is missing, nothing is moved.
void CHomePageUI::LayoutScreenshot() {
  ui::CControlUI* frame_image = paint_manager_.FindControl(L"ctr_pdaframeimg");
  ui::CControlUI* screen_image = paint_manager_.FindControl(L"ctr_pdascreenimg");
  ui::CControlUI* area_control = paint_manager_.FindControl(L"phoneframearea");
  if (!frame_image || !screen_image || !area_control) return;
  // The area's rectangle is read just below, so the layout has to be brought up to date first.
  paint_manager_.UpdateLayout();
  const ui::RECT area = area_control->GetPos();
  std::wstring lowered = Trimmed(frame_picture_path_);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](wchar_t c) { return std::towlower(c); });
  int picture_width = 0;
  int picture_height = 0;
  // The path can be the word "null" in any letter case, with spaces around it: " NULL " becomes
  // "null" and counts as no picture. A file that does not load counts the same, and the built-in
  // picture is used instead.
  const bool present = lowered != L"null" && ImageSize(frame_picture_path_, &picture_width, &picture_height);
  // PlaceModelPicture gets a pointer to this copy, so screen_box_ keeps the figures the phone sent
  // for the next layout.
  ScreenBox box = screen_box_;
  const ui::RECT frame_rect = PlaceModelPicture(area, present ? picture_width : 0, present ? picture_height : 0, &box);
  MoveControl(frame_image, frame_rect);
  // The path may be the same as last time with a new picture behind it, so the cached image is
  // dropped and the name cleared before it is set again.
  ui::ForgetCachedImage(frame_image->GetBkImage());
  frame_image->SetBkImage(L"");
  frame_image->SetBkImage(present ? frame_picture_path_ : L"res='264' restype='PNG'");
  frame_image->Invalidate();

  int shot_width = 0;
  int shot_height = 0;
  // Without a readable screenshot the work ends here: the model picture is already in place and
  // the screen control stays as it was.
  if (!ImageSize(screenshot_path_, &shot_width, &shot_height)) return;
  MoveControl(screen_image, PlaceScreenshot(area, frame_rect, !present, box, shot_width, shot_height));
  // The services write every capture under one name: the picture is read afresh.
  ui::ForgetCachedImage(screenshot_path_);
  screen_image->SetBkImage(L"");
  screen_image->SetBkImage(screenshot_path_);
  screen_image->SetVisible(true);
  screen_image->Invalidate();
}

void CHomePageUI::OnStorageInfo(const unsigned char* block, plat::DWORD length) {
  CTaggedMsgParser parser(false, length, block);
  parser.Parse();
  if (!ReplyOk(parser)) {
    // The old counter value is compared, so a limit of 3 would let 0, 1 and 2 start the timer and
    // stop at 3. Nothing is counted while no phone is connected. OnMobilePhoneConnectSuccess sets
    // the counter back to zero, so the limit holds for one connection.
    if (connected_ && storage_retries_++ < kStorageRetries) plat::SetTimer(hwnd_, kStorageRetryTimer, kStorageRetryMs, nullptr);
    return;
  }
  StorageInfo storage;
  // A good reply whose JSON cannot be parsed is dropped without a retry, and the earlier figures
  // stay.
  if (!CJsonUtility::ParseStorageInfo(CTaggedMsgParser::GetFieldString(&parser, kTagStorageJson), &storage)) return;
  phone_.MemoryTotal = storage.MemoTotal;
  phone_.MemoryAvailable = storage.MemoAvailable;
  phone_.CardTotal = storage.SdcardTotal;
  phone_.CardAvailable = storage.SdcardAvailable;
  plat::PostMessage(hwnd_, kMsgStorageReady, 0, 0);
}

void CHomePageUI::ShowStorage() {
  const auto available_text = [](plat::INT64 bytes) {
    std::wstring value;
    std::wstring unit;
    CUtilityFuncs::FormatFileSize(bytes, &value, &unit);
    return value + unit + L" 可用";
  };
  const auto set_bar = [this](const wchar_t* name, int value) {
    auto* bar = static_cast<ui::CProgressUI*>(paint_manager_.FindControl(name));
    // The bar is used only after the control has confirmed that it is a progress bar, since the
    // cast above checks nothing.
    if (bar && bar->GetInterface(L"Progress")) bar->SetValue(value);
  };
  if (auto* memory = static_cast<ui::CLabelUI*>(paint_manager_.FindControl(L"phoneinfostorage"))) {
    memory->SetText(available_text(phone_.MemoryAvailable));
    memory->SetTextColor(0xFF555555);
  }
  set_bar(L"phoneinfostoragerate", UsedPercent(phone_.MemoryTotal, phone_.MemoryAvailable));
  auto* card = static_cast<ui::CLabelUI*>(paint_manager_.FindControl(L"phoneinfosd"));
  // A card total of zero or less means no card: the text turns grey, the row gets its no-card
  // picture and the bar goes to 0. With a card, the text and bar are set but the row picture is
  // left as SetPhoneConnected chose it.
  if (phone_.CardTotal <= 0) {
    if (card) {
      card->SetTextColor(0xFFA9A9A9);
      card->SetText(L"未插入存储卡");
    }
    if (ui::CControlUI* row = paint_manager_.FindControl(L"ctn_phone_sd")) row->SetBkImage(L"res='219' restype='PNG'");
    set_bar(L"phoneinfosdrate", 0);
  } else {
    if (card) {
      card->SetText(available_text(phone_.CardAvailable));
      card->SetTextColor(0xFF555555);
    }
    set_bar(L"phoneinfosdrate", UsedPercent(phone_.CardTotal, phone_.CardAvailable));
  }
  if (tab_ && tab_->GetCurSel() != 1) tab_->SelectItem(1);
}
