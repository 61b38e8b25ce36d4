// 400 camera photos whose thumbnails the PC does not have yet: from the connected event to the
// last thumbnail drawn in the grid, two ways in one run. Through the services: the page's
// thumbnail requests go to the services' ADB manager (its agent workers with their production
// waits), which asks the simulated phone's agent behind Debian's adb, saves the thumbnails and
// answers the page. Answered at once: a stand-in answers each request with thumbnails it has
// ready, as soon as it is asked. Both ways the list comes at once; the first figure less the
// second is what the services and the agent add.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/thumb_path.h"
#include "media/bench/support/media_tabs_bench.h"
#include "media/tile/tile_grid_page.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/tests/support/bench_run.h"
#include "platform/tests/support/scoped_environment.h"
#include "platform/tests/support/window_stand_in.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "services/adb/adb_manager.h"
#include "services/adb/adb_reply_fields.h"
#include "services/tests/support/manager_on_phone.h"
#include "shell/shell_defs.h"
#include "ui/core/button.h"
#include "ui/render/image_cache.h"
#include "ui/testing/test_driver.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSerial[] = "THUMBS01";
constexpr int kPhotos = 400;
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();

// The ids a thumbnail request asks for, from its getthumblst command.
std::vector<long long> RequestedIds(const std::string& command) {
  std::vector<long long> ids;
  const std::size_t open = command.find("\"id\":[");
  if (open == std::string::npos) return ids;
  const std::size_t close = command.find(']', open);
  std::size_t at = open + 6;
  while (at < close) {
    std::size_t end = command.find(',', at);
    if (end == std::string::npos || end > close) end = close;
    ids.push_back(std::stoll(command.substr(at, end - at)));
    at = end + 1;
  }
  return ids;
}

// The phone, the page and the two ways of answering its thumbnail requests.
class ThumbnailRun {
 public:
  ThumbnailRun()
      : tabs_({BenchListJson(kPhotos, "DCIM", 86400000LL), BenchListJson(0, "Pictures", 1), BenchListJson(0, "Music", 1),
               BenchListJson(0, "Movies", 1)},
              [this](plat::DWORD code, const std::string& bytes) { OnRequest(code, bytes); }) {
    plat::Image thumb(160, 120);
    for (plat::UINT y = 0; y < 120; ++y) {
      for (plat::UINT x = 0; x < 160; ++x) thumb.SetPixel(x, y, {static_cast<plat::BYTE>(x), 90, static_cast<plat::BYTE>(y), 255});
    }
    std::vector<plat::BYTE> jpeg;
    thumb.Encode(plat::ImageFormat::Jpeg, &jpeg);
    jpeg_.assign(jpeg.begin(), jpeg.end());
    if (!phone_.started()) return;
    // The page's user folders chose an adb server of their own: adb is to reach the phone.
    adb_server_.Set("ADB_SERVER_SOCKET", "tcp:127.0.0.1:" + std::to_string(phone_.port()));
    phone_.AddPhone(kSerial);
    phone_.AddRunningAgent(kSerial);
    for (int id = 1; id <= kPhotos; ++id) phone_.WritePhoneFile(kSerial, "thumbs/" + std::to_string(id) + ".jpg", jpeg_);
    // The page takes thumbnails only from the folder of the phone the services publish.
    GetSharedDeviceState().WriteDeviceJson(
        (L"{\"DeviceID\":\"0x18D1_0x4EE7_0x02\",\"VendorID\":6353,\"ProductID\":20199,\"ManufactureName\":\"G\","
         L"\"ProductName\":\"P\",\"SerialNum\":\"" + plat::Utf8ToWide(kSerial) +
         L"\",\"UsbCtrlName\":\"1-1\",\"PDAPlatform\":\"Android\",\"GuideState\":13,\"UsbPort\":2}")
            .c_str());
    thumb_folder_ = plat::WideToUtf8(ThumbFolderOfDevice(plat::Utf8ToWide(kSerial)));

    manager_ = StartManagerOnPhone(kSerial);
    if (auto* camera = static_cast<ui::COptionUI*>(tabs_.page().PaintManager().FindControl(L"opt_camera"))) {
      camera->Selected(true);
    }
    ui::testing::PumpMessages();
  }

  ~ThumbnailRun() {
    if (manager_) manager_->StopAllThread();
  }

  bool ready() const { return manager_ && manager_->IsAgentReady(); }

  // From the connected event to every photo's thumbnail on the page, then the grid drawn; the
  // thumbnails leave the PC again afterwards (not timed).
  bool ConnectedToLastThumbnail(bool through_services, benchmark::State& state) {
    through_services_ = through_services;
    plat::PostMessage(tabs_.page().GetHWND(), kMsgConnected, 0, 0);
    bool whole = PumpUntil([this] { return AllThumbnailsShown(); });
    Draw();
    state.PauseTiming();
    whole = whole && CountThumbnailFiles() == kPhotos;
    plat::PostMessage(tabs_.page().GetHWND(), kMsgPagesNoDevice, 0, 0);
    PumpUntil([this] { return tabs_.media().Store(kMediaCameraPhotos).Empty(); });
    fs::remove_all(thumb_folder_);
    ui::ClearImageCache();
    state.ResumeTiming();
    return whole;
  }

 private:
  void OnRequest(plat::DWORD code, const std::string& bytes) {
    if (code != kMsgMediaThumbs) return;
    if (through_services_) {
      manager_->DispatchRequest(static_cast<int>(code), reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
    } else {
      AnswerAtOnce(bytes);
    }
  }

  // The answer the services would give, with the thumbnails saved as they would save them.
  void AnswerAtOnce(const std::string& request) {
    CTaggedMsgParser parser(false, static_cast<std::uint32_t>(request.size()), request.data());
    parser.Parse();
    fs::create_directories(thumb_folder_);
    CTaggedMsgBuilder list(true);
    for (long long id : RequestedIds(CTaggedMsgParser::GetFieldString(&parser, kTagJson))) {
      const std::string path = thumb_folder_ + std::to_string(id) + ".jpg";
      std::ofstream(path, std::ios::binary) << jpeg_;
      list.AddField(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(path.size()), path.data());
    }
    CTaggedMsgBuilder reply;
    reply.Begin(kCmdMediaThumbs);
    const std::string type = CTaggedMsgParser::GetFieldString(&parser, kTagNumber);
    reply.AddText(kTagNumber, type);
    reply.AddText(kTagEcho, CTaggedMsgParser::GetFieldString(&parser, kTagEcho));
    reply.AddField(kTagThumbList, list.Size(), list.Data());
    AddPaddedResult(&reply, kResultOk);
    tabs_.PostToPage(kMsgMediaThumbs, reply.Data(), reply.Size());
  }

  // The page's messages until done holds, for at most two minutes; whether it held.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool held = false;
    tabs_.PumpUntil([&] {
      held = done();
      return held || std::chrono::steady_clock::now() > end;
    });
    return held;
  }

  // Every tile's entry on the page has its thumbnail (the page applies what the answers bring).
  bool AllThumbnailsShown() {
    if (tabs_.media().ThumbRequestInFlight()) return false;
    const auto* page = dynamic_cast<CTileGridPage*>(tabs_.media().Page(kMediaCameraPhotos));
    if (page == nullptr || page->Shown().size() != kPhotos) return false;
    for (const MediaItemInfo* entry : page->Shown()) {
      if (!entry->HasThumbnail) return false;
    }
    return true;
  }

  int CountThumbnailFiles() const {
    int files = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(thumb_folder_, error)) files += entry.is_regular_file();
    return files;
  }

  void Draw() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 996, 569);
    cairo_t* cr = cairo_create(surface);
    tabs_.page().PaintManager().Paint(cr, plat::RECT{0, 0, 996, 569});
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }

  AgentPortChoice ports_{false};
  PhoneSim phone_;
  MediaTabsBench tabs_;
  ScopedEnvironment adb_server_;
  // The services' answers reach the page as the GUI's IPC window hands them on.
  WindowStandIn gui_{kUiWndClass, kUiWndTitle, [this](plat::DWORD code, const std::string& bytes) {
                       if (code == kMsgMediaThumbs) tabs_.PostToPage(code, bytes.data(), bytes.size());
                       return plat::LRESULT{1};
                     }};
  std::unique_ptr<CAdbManager> manager_;
  std::string jpeg_;
  std::string thumb_folder_;
  bool through_services_ = false;
};

void BM_ConnectedToLastThumbnailThroughTheServices(benchmark::State& state) {
  ThumbnailRun& run = BenchRunOf<ThumbnailRun>();
  for (auto _ : state) {
    if (!run.ConnectedToLastThumbnail(true, state)) {
      state.SkipWithError("not every thumbnail was saved");
      break;
    }
  }
}
BENCHMARK(BM_ConnectedToLastThumbnailThroughTheServices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ConnectedToLastThumbnailAnsweredAtOnce(benchmark::State& state) {
  ThumbnailRun& run = BenchRunOf<ThumbnailRun>();
  for (auto _ : state) {
    if (!run.ConnectedToLastThumbnail(false, state)) {
      state.SkipWithError("not every thumbnail was saved");
      break;
    }
  }
}
BENCHMARK(BM_ConnectedToLastThumbnailAnsweredAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks<ThumbnailRun>(argc, argv, "the simulated phone's agent did not come up");
}
