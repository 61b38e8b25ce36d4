// The picture grid with 2000 camera photos whose thumbnails are on the PC already: from the
// connected event to the first screen of thumbnails drawn, and one scroll step of the grid
// drawn. The list answers come back as soon as they are asked for; the page draws headless into
// an image of the window's size.
#include <benchmark/benchmark.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/thumb_path.h"
#include "media/manager/media_manager.h"
#include "platform/image/image.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/window/window.h"
#include "services/adb/adb_reply_fields.h"
#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/pages/page_frame.h"
#include "shell/shell_defs.h"
#include "ui/button.h"
#include "ui/container.h"
#include "ui/controls.h"
#include "ui/image_cache.h"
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
    // A photo a day, so the grid has its month headers.
    item->set("dateTaken", 1700000000000LL + i * 86400000LL);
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

const std::string kLists[kMediaTypeCount] = {ListJson(kPhotos, "DCIM"), ListJson(0, "Pictures"), ListJson(0, "Music"),
                                             ListJson(0, "Movies")};

struct Bench {
  ScopedUserFolders folders;
  CInertPageFrame frame;
  std::unique_ptr<CAppManagerUI> page;
  std::unique_ptr<WindowStandIn> services;
  cairo_surface_t* surface = nullptr;

  Bench() {
    ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
    // Every photo's thumbnail is cached on the PC: no thumbnail request.
    plat::Image thumb(160, 120);
    for (plat::UINT y = 0; y < 120; ++y) {
      for (plat::UINT x = 0; x < 160; ++x) thumb.SetPixel(x, y, plat::Rgba{static_cast<plat::BYTE>(x), 90, static_cast<plat::BYTE>(y), 255});
    }
    const std::wstring folder = ThumbFolderOfDevice(L"");
    for (int id = 1; id <= kPhotos; ++id) thumb.Save(ThumbFilePath(folder, id), plat::ImageFormat::Jpeg);
    page = std::make_unique<CAppManagerUI>(std::make_unique<CMediaManager>(), 60000);
    page->CreatePageWindow(&frame);
    const plat::HWND window = page->GetHWND();
    services = std::make_unique<WindowStandIn>(kWorkerWndClass, kWorkerWndTitle,
                                               [window](plat::DWORD code, const std::string& bytes) {
                                                 if (code == kMsgMediaList) Answer(window, bytes);
                                                 return plat::LRESULT{1};
                                               });
    if (auto* camera = static_cast<ui::COptionUI*>(page->PaintManager().FindControl(L"opt_camera"))) camera->Selected(true);
    ui::testing::PumpMessages();
    // The page's size in the restored frame.
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 996, 569);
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

  ui::CContainerUI* Grid() { return static_cast<ui::CContainerUI*>(page->PaintManager().FindControl(L"grid_camera")); }
  bool Filled() {
    auto tree = std::unique_lock(page->PaintManager().TreeMutex());
    ui::CContainerUI* grid = Grid();
    return grid != nullptr && grid->GetCount() > 0;
  }
  void Draw() {
    cairo_t* cr = cairo_create(surface);
    const plat::RECT all{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    page->PaintManager().Paint(cr, all);
    cairo_destroy(cr);
  }
  void PumpUntil(bool filled) {
    while (Filled() != filled) {
      ui::testing::PumpMessages();
      plat::Sleep(0);
    }
  }
};

Bench* TheBench() {
  static Bench* bench = new Bench;
  return bench;
}

void BM_ConnectedToFirstScreenOfThumbnails(benchmark::State& state) {
  Bench* bench = TheBench();
  for (auto _ : state) {
    plat::PostMessage(bench->page->GetHWND(), kMsgConnected, 0, 0);
    bench->PumpUntil(true);
    bench->Draw();
    state.PauseTiming();
    plat::PostMessage(bench->page->GetHWND(), kMsgPagesNoDevice, 0, 0);
    bench->PumpUntil(false);
    ui::ClearImageCache();
    state.ResumeTiming();
  }
  state.counters["photos"] = kPhotos;
}
BENCHMARK(BM_ConnectedToFirstScreenOfThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridScrollStep(benchmark::State& state) {
  Bench* bench = TheBench();
  plat::PostMessage(bench->page->GetHWND(), kMsgConnected, 0, 0);
  bench->PumpUntil(true);
  bench->Draw();
  for (auto _ : state) {
    ui::CContainerUI* grid = bench->Grid();
    if (grid->GetScrollPos().cy >= grid->GetScrollRange().cy) grid->SetScrollPos(plat::SIZE{0, 0});
    grid->LineDown();
    bench->Draw();
  }
}
BENCHMARK(BM_GridScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
