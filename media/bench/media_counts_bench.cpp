// From the connected event to every media count drawn, with 2000 camera photos on the phone: the
// services' list answers (written by the services' own code) come back as soon as they are asked
// for; the manager parses and stores them and sets the labels on the page's thread.
#include <benchmark/benchmark.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "media/manager/media_manager.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/window/window.h"
#include "services/adb/adb_reply_fields.h"
#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/pages/page_frame.h"
#include "shell/shell_defs.h"
#include "ui/controls.h"
#include "ui/skin.h"
#include "ui/testing/test_driver.h"

namespace {

constexpr int kPhotos = 2000;
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

std::string ListJson(int count, const std::string& folder) {
  Poco::JSON::Array::Ptr data = new Poco::JSON::Array;
  for (int i = 0; i < count; ++i) {
    Poco::JSON::Object::Ptr item = new Poco::JSON::Object;
    item->set("origId", i + 1);
    item->set("dataPath", "/sdcard/" + folder + "/IMG_" + std::to_string(i) + ".jpg");
    item->set("dateTaken", 1700000000000LL + i);
    item->set("size", 2000000);
    item->set("orentation", 0);
    data->add(item);
  }
  Poco::JSON::Object root;
  root.set("result", 0);
  root.set("total", count);
  root.set("beginId", 0);
  root.set("endId", count - 1);
  root.set("data", data);
  std::ostringstream out;
  root.stringify(out);
  return out.str();
}

// What the phone holds, by media type.
const std::string kLists[kMediaTypeCount] = {ListJson(kPhotos, "DCIM"), ListJson(20, "Pictures"),
                                             ListJson(30, "Music"), ListJson(10, "Movies")};
const wchar_t* const kCounted[kMediaTypeCount] = {L"相机照片  2000", L"手机图片  20", L"音乐  30", L"视频  10"};
const wchar_t* const kOptions[kMediaTypeCount] = {L"opt_camera", L"opt_exceptcamera", L"opt_audio", L"opt_video"};

struct Bench {
  ScopedUserFolders folders;
  CInertPageFrame frame;
  std::unique_ptr<CAppManagerUI> page;
  std::unique_ptr<WindowStandIn> services;

  Bench() {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    page = std::make_unique<CAppManagerUI>(std::make_unique<CMediaManager>(), 60000);
    page->CreatePageWindow(&frame);
    const plat::HWND window = page->GetHWND();
    // Answers each list request at once, as the services would after asking the phone.
    services = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle,
                                               [window](plat::DWORD code, const std::string& bytes) {
                                                 if (code == kMsgMediaList) Answer(window, bytes);
                                                 return plat::LRESULT{1};
                                               });
  }

  static void Answer(plat::HWND window, const std::string& request) {
    CTaggedMsgParser parser(false, static_cast<std::uint32_t>(request.size()), request.data());
    parser.Parse();
    std::uint32_t length = 0;
    const unsigned char* type_bytes = parser.GetField(kTagNumber, &length);
    if (!type_bytes || length != 4) return;
    const auto type = ReadUInt32BE(type_bytes);
    if (type >= static_cast<std::uint32_t>(kMediaTypeCount)) return;
    CTaggedMsgBuilder reply;
    reply.Begin(kCmdMediaList);
    AddPaddedResult(&reply, kResultOk);
    AddTextField(&reply, kTagReplyText, kLists[type]);
    AddUInt32Field(&reply, kTagNumber, type);
    AddTextField(&reply, kTagEcho, CTaggedMsgParser::GetFieldString(&parser, kTagEcho));
    auto* block = new unsigned char[reply.Size()];
    std::memcpy(block, reply.Data(), reply.Size());
    if (!plat::PostMessage(window, kMsgMediaList, reply.Size(), reinterpret_cast<plat::LPARAM>(block))) delete[] block;
  }

  bool Labels(bool counted) {
    auto tree = std::unique_lock(page->PaintManager().TreeMutex());
    for (int type = 0; type < kMediaTypeCount; ++type) {
      const std::wstring text = page->PaintManager().FindControl(kOptions[type])->GetText();
      if (counted != (text == kCounted[type])) return false;
    }
    return true;
  }
  void PumpUntil(bool counted) {
    while (!Labels(counted)) {
      ui::testing::PumpMessages();
      plat::Sleep(0);
    }
  }
};

void BM_ConnectedToEveryCount(benchmark::State& state) {
  static Bench* bench = new Bench;
  for (auto _ : state) {
    plat::PostMessage(bench->page->GetHWND(), kMsgConnected, 0, 0);
    bench->PumpUntil(true);
    state.PauseTiming();
    plat::PostMessage(bench->page->GetHWND(), kMsgPagesNoDevice, 0, 0);
    bench->PumpUntil(false);
    state.ResumeTiming();
  }
  state.counters["photos"] = kPhotos;
}
BENCHMARK(BM_ConnectedToEveryCount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
