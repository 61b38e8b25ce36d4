#include "media/tests/support/media_fixture.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/tests/support/wait_until.h"
#include "platform/window/window.h"
#include "services/adb/adb_reply_fields.h"
#include "shell/shell_defs.h"
#include "ui/base/skin.h"
#include "ui/testing/test_driver.h"

namespace {

// Runs while the program's static objects are set up, before a test can open a window, so the
// variable is there when the first window asks for it.
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

// Copies by length, since the message is binary and may hold zero bytes.
std::string Bytes(const CTaggedMsgBuilder& message) {
  return std::string(reinterpret_cast<const char*>(message.Data()), message.Size());
}

// Turns the message into plain values at once, while its bytes are valid, and keeps a raw copy for
// tests that look closer.
SentRequest Decode(plat::DWORD code, const std::string& bytes) {
  SentRequest request;
  request.code = code;
  request.bytes = bytes;
  CTaggedMsgParser parser(false, static_cast<std::uint32_t>(bytes.size()), bytes.data());
  parser.Parse();
  std::uint32_t length = 0;
  // The type counts only as a field of exactly four bytes, high byte first. Otherwise request.type
  // keeps its initial value.
  if (const unsigned char* type = parser.GetField(kTagNumber, &length); type && length == 4) {
    request.type = static_cast<int>(ReadUInt32BE(type));
  }
  request.stamp = CTaggedMsgParser::GetFieldString(&parser, kTagEcho);
  request.json = CTaggedMsgParser::GetFieldString(&parser, kTagJson);
  return request;
}

}  // namespace

// Writes the list the way the phone's agent answers. Title, artist, album and duration are left
// out when empty or zero, so a test can also cover entries that lack them.
std::string MediaListJson(const std::vector<FakeMedia>& entries) {
  Poco::JSON::Array::Ptr data = new Poco::JSON::Array;
  for (const FakeMedia& entry : entries) {
    // Ptr counts references: the array keeps the object after this variable is gone, and nothing
    // has to be deleted by hand.
    Poco::JSON::Object::Ptr item = new Poco::JSON::Object;
    item->set("origId", entry.id);
    item->set("dataPath", entry.path);
    item->set("dateTaken", entry.date);
    item->set("size", entry.size);
    item->set("orentation", 0);
    if (!entry.title.empty()) item->set("title", entry.title);
    if (!entry.artist.empty()) item->set("artist", entry.artist);
    if (!entry.album.empty()) item->set("album", entry.album);
    if (entry.duration) item->set("duration", entry.duration);
    data->add(item);
  }
  Poco::JSON::Object root;
  root.set("result", 0);
  root.set("total", static_cast<int>(entries.size()));
  root.set("beginId", 0);
  // The last index, counted from zero; for an empty list it is -1.
  root.set("endId", static_cast<int>(entries.size()) - 1);
  root.set("data", data);
  std::ostringstream out;
  root.stringify(out);
  return out.str();
}

// Ids run on from first, and each picture is one second later than the one before. Pictures(2, 5)
// gives IMG_5.jpg at 1700000005000 and IMG_6.jpg at 1700000006000, so the list is oldest first.
std::vector<FakeMedia> Pictures(int n, long long first) {
  std::vector<FakeMedia> pictures;
  for (int i = 0; i < n; ++i) {
    const long long id = first + i;
    pictures.push_back({id, "/sdcard/DCIM/IMG_" + std::to_string(id) + ".jpg", 1700000000000LL + id * 1000});
  }
  return pictures;
}

std::string ListAnswer(int type, const std::string& stamp, const char* result, const std::string& json) {
  CTaggedMsgBuilder reply;
  reply.Begin(kCmdMediaList);
  AddPaddedResult(&reply, result);
  // The list goes along only with a good result; a failure carries the result, the type and the
  // stamp alone.
  if (std::strcmp(result, kResultOk) == 0) reply.AddText(kTagReplyText, json);
  AddUInt32Field(&reply, kTagNumber, static_cast<std::uint32_t>(type));
  reply.AddText(kTagEcho, stamp);
  return Bytes(reply);
}

std::string ThumbAnswer(int type, const std::string& stamp, const char* result,
                        const std::map<int, std::string>& thumbs) {
  CTaggedMsgBuilder reply;
  reply.Begin(kCmdMediaThumbs);
  AddUInt32Field(&reply, kTagNumber, static_cast<std::uint32_t>(type));
  reply.AddText(kTagEcho, stamp);
  // A message inside the message: each field's tag is the picture's id and its content the path of
  // the thumbnail.
  CTaggedMsgBuilder list(true);
  for (const auto& [id, path] : thumbs) {
    list.AddField(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(path.size()), path.data());
  }
  // With no thumbnails the field is left out altogether instead of being sent empty.
  if (list.Size() > 0) reply.AddField(kTagThumbList, list.Size(), list.Data());
  AddPaddedResult(&reply, result);
  return Bytes(reply);
}

void MediaPageTest::SetUp() {
  ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
  services_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle,
                                              [this](plat::DWORD code, const std::string& bytes) {
                                                // Sent reads the same list from the test's side, so
                                                // both take this lock.
                                                std::lock_guard lock(sent_lock_);
                                                sent_.push_back(Decode(code, bytes));
                                                return plat::LRESULT{1};
                                              });
  auto host = std::make_unique<CMediaManager>(timings_);
  // Taken before the manager is moved into the page, which owns it from then on; media_ is of no
  // use after page_ is reset.
  media_ = host.get();
  page_ = std::make_unique<CAppManagerUI>(std::move(host), 60000);
  ASSERT_TRUE(page_->CreatePageWindow(&frame_));
}

void MediaPageTest::TearDown() {
  if (page_) page_->StopUIListThread();
  page_.reset();
  ui::testing::PumpMessages();
  services_.reset();
}

// Counts the requests already there, so it also works for a second connection: it waits for four
// more, and returns the stamp of the newest. An empty string means that no request came.
std::string MediaPageTest::Connect() {
  const std::size_t before = Sent(kMsgMediaList).size();
  EXPECT_TRUE(plat::PostMessage(page_->GetHWND(), kMsgConnected, 0, 0));
  EXPECT_TRUE(WaitSent(kMsgMediaList, before + 4));
  const std::vector<SentRequest> lists = Sent(kMsgMediaList);
  return lists.empty() ? std::string() : lists.back().stamp;
}

// The receiver gets the size in the first parameter and the address of a heap copy in the second.
// The copy is not freed here, since the message is handled only after this function has returned.
void MediaPageTest::Post(plat::UINT code, const std::string& bytes) {
  auto* block = new unsigned char[bytes.size()];
  std::memcpy(block, bytes.data(), bytes.size());
  ASSERT_TRUE(plat::PostMessage(page_->GetHWND(), code, bytes.size(), reinterpret_cast<plat::LPARAM>(block)));
}

// The tree lock is taken anew for each try and released in between, so the page's list thread can
// go on building controls while the test waits.
bool MediaPageTest::WaitFor(const std::function<bool()>& condition) {
  return ui::testing::PumpUntil([&] {
    auto tree = std::unique_lock(page_->PaintManager().TreeMutex());
    return condition();
  });
}

// Returns copies in the order of arrival, so back() is the newest request of that code.
std::vector<SentRequest> MediaPageTest::Sent(plat::DWORD code) {
  std::lock_guard lock(sent_lock_);
  std::vector<SentRequest> matching;
  for (const SentRequest& request : sent_) {
    if (request.code == code) matching.push_back(request);
  }
  return matching;
}

// Sent takes sent_lock_ while WaitFor holds the tree lock. Code that needs both has to take them
// in this order, or two threads could block each other.
bool MediaPageTest::WaitSent(plat::DWORD code, std::size_t count) {
  return WaitFor([&] { return Sent(code).size() >= count; });
}

ui::CControlUI* MediaPageTest::Find(const wchar_t* name) { return page_->PaintManager().FindControl(name); }

// A text of its own for a control that is not there keeps it apart from one whose text is empty.
std::wstring MediaPageTest::Text(const wchar_t* name) {
  ui::CControlUI* control = Find(name);
  return control ? control->GetText() : L"<missing>";
}

// False both when the control is missing and when it does not accept the activation.
bool MediaPageTest::Activate(const wchar_t* name) {
  ui::CControlUI* control = Find(name);
  return control && control->Activate();
}
