#include "media/bench/support/media_tabs_bench.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstring>
#include <mutex>
#include <sstream>
#include <utility>

#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/adb/adb_reply_fields.h"
#include "shell/shell_defs.h"
#include "ui/base/skin.h"
#include "ui/testing/test_driver.h"

std::string BenchListJson(int count, const std::string& folder, long long step_ms) {
  Poco::JSON::Array::Ptr data = new Poco::JSON::Array;
  for (int i = 0; i < count; ++i) {
    Poco::JSON::Object::Ptr item = new Poco::JSON::Object;
    item->set("origId", i + 1);
    item->set("dataPath", "/sdcard/" + folder + "/IMG_" + std::to_string(i) + ".jpg");
    // The product is taken in long long: with step_ms 86400000, i = 2 gives 1700172800000.
    item->set("dateTaken", 1700000000000LL + i * step_ms);
    item->set("size", 2000000);
    item->set("orentation", 0);
    data->add(item);
  }
  Poco::JSON::Object root;
  root.set("result", 0);
  root.set("total", count);
  root.set("beginId", 0);
  // An empty list gets endId -1 beside beginId 0.
  root.set("endId", count - 1);
  root.set("data", data);
  std::ostringstream out;
  root.stringify(out);
  return out.str();
}

MediaTabsBench::MediaTabsBench(Lists lists, Requests requests)
    : lists_(std::move(lists)), requests_(std::move(requests)) {
  // The leading L"" makes the whole joined literal wide.
  ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
  auto media = std::make_unique<CMediaManager>();
  // The pointer is taken before the move; page_ then owns the manager, so media_ is valid only
  // while page_ lives.
  media_ = media.get();
  page_ = std::make_unique<CAppManagerUI>(std::move(media), 60000);
  page_->CreatePageWindow(&frame_);
  // Made last, once the page has its window to post to, and as the last member destroyed first,
  // before the page and lists its handler uses.
  services_ = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle,
                                              [this](plat::DWORD code, const std::string& bytes) {
                                                if (code == kMsgMediaList) {
                                                  Answer(bytes);
                                                } else if (requests_) {
                                                  requests_(code, bytes);
                                                }
                                                return plat::LRESULT{1};
                                              });
}

// Has no time limit of its own: a condition that may never hold must carry its own deadline.
void MediaTabsBench::PumpUntil(const std::function<bool()>& done) {
  for (;;) {
    {
      // The inner scope releases the tree lock before messages are run.
      auto tree = std::unique_lock(page_->PaintManager().TreeMutex());
      if (done()) return;
    }
    ui::testing::PumpMessages();
    plat::Sleep(0);
  }
}

bool BenchListReply(const std::string& request, const std::array<std::string, kMediaTypeCount>& lists,
                    CTaggedMsgBuilder* reply) {
  CTaggedMsgParser parser(false, static_cast<std::uint32_t>(request.size()), request.data());
  parser.Parse();
  std::uint32_t length = 0;
  const unsigned char* type_bytes = parser.GetField(kTagNumber, &length);
  if (!type_bytes || length != 4) return false;
  const auto type = ReadUInt32BE(type_bytes);
  // Unsigned, so this one test also keeps a negative number from indexing lists.
  if (type >= static_cast<std::uint32_t>(kMediaTypeCount)) return false;
  reply->Begin(kCmdMediaList);
  AddPaddedResult(reply, kResultOk);
  const std::string echo = CTaggedMsgParser::GetFieldString(&parser, kTagEcho);
  // Room for every field, as the services program makes it: the list is copied once.
  constexpr std::uint32_t kFieldHeads = 3 * 8;
  // A 1000-byte list with a 50-byte echo reserves 1000 + 4 + 50 + 24 = 1078 bytes beyond the
  // current size.
  reply->Reserve(static_cast<std::uint32_t>(reply->Size() + lists[type].size() + 4 + echo.size() + kFieldHeads));
  reply->AddText(kTagReplyText, lists[type]);
  AddUInt32Field(reply, kTagNumber, type);
  reply->AddText(kTagEcho, echo);
  return true;
}

void MediaTabsBench::Answer(const std::string& request) const {
  CTaggedMsgBuilder reply;
  if (BenchListReply(request, lists_, &reply)) PostToPage(kMsgMediaList, reply.Data(), reply.Size());
}

void MediaTabsBench::PostToPage(plat::UINT code, const void* answer, std::size_t size) const {
  // The message outlives the caller's buffer, so it carries a heap copy, with its size in wparam.
  // Once posted the block belongs to the receiver; if posting fails it is freed here.
  auto* block = new unsigned char[size];
  std::memcpy(block, answer, size);
  if (!plat::PostMessage(page_->GetHWND(), code, size, reinterpret_cast<plat::LPARAM>(block))) {
    delete[] block;
  }
}
