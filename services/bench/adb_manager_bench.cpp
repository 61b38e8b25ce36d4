// The ADB manager's heavy requests against the simulated phone: a 256 MiB export through the
// agent (request to answer at the GUI's window, file on disk), a 1080 x 2400 RGBA screen
// picture from the adb server to a PNG on disk, and 400 thumbnails asked for four at a time, the
// next batch once the last is answered, as the media pages ask. The agent benchmark of the
// device link gives the plain loopback copy to read the export figure against; the bare read of
// the screen picture into memory gives the PNG figure's; the same 400 thumbnails asked of the
// agent straight on one connection give the thumbnail figure's. The manager runs with its
// production waits, so an idle worker's wait would show.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/adb/adb_socket.h"
#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/byte_order.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/utility/thumb_path.h"
#include "platform/base/code_page.h"
#include "platform/image/image.h"
#include "platform/net/socket.h"
#include "platform/tests/support/bench_run.h"
#include "platform/tests/support/scoped_user_folders.h"
#include "platform/thread/thread.h"
#include "services/adb/adb_manager.h"
#include "services/adb/screen_capture.h"
#include "services/tests/support/gui_stand_in.h"
#include "services/tests/support/manager_on_phone.h"

namespace {

constexpr char kSerial[] = "BENCH01";
constexpr std::uint32_t kFileBytes = 256u << 20;
constexpr int kPullPiece = 8 << 20;
constexpr int kReplyMs = 600000;
constexpr int kThumbnails = 400;
constexpr int kThumbBatch = 4;

// The phone with its file, thumbnails and screen, and the manager connected to its agent.
class ManagerRun {
 public:
  ManagerRun() {
    if (!phone_.started()) return;
    phone_.AddPhone(kSerial);
    phone_.AddRunningAgent(kSerial, kPullPiece);
    phone_.WriteFilledPhoneFile(kSerial, "fs/sdcard/big.bin", kFileBytes, 'd');
    {
      // A phone screen of 1080 x 2400 with a gradient, sent as RGBA.
      plat::Image screen(1080, 2400);
      for (plat::UINT y = 0; y < 2400; ++y) {
        for (plat::UINT x = 0; x < 1080; ++x) {
          screen.SetPixel(x, y, {static_cast<plat::BYTE>(x), static_cast<plat::BYTE>(y), static_cast<plat::BYTE>(x ^ y), 255});
        }
      }
      std::vector<plat::BYTE> png;
      screen.Encode(plat::ImageFormat::Png, &png);
      phone_.WritePhoneFile(kSerial, "screen.png", std::string(png.begin(), png.end()));
      phone_.WritePhoneFile(kSerial, "framebuffer", "version=2\nlayout=rgba\n");
    }
    {
      // The phone's thumbnails are made already: the agent answers at once.
      plat::Image thumb(160, 120);
      for (plat::UINT y = 0; y < 120; ++y) {
        for (plat::UINT x = 0; x < 160; ++x) thumb.SetPixel(x, y, {static_cast<plat::BYTE>(x), 90, static_cast<plat::BYTE>(y), 255});
      }
      std::vector<plat::BYTE> jpeg;
      thumb.Encode(plat::ImageFormat::Jpeg, &jpeg);
      for (int id = 1; id <= kThumbnails; ++id) {
        phone_.WritePhoneFile(kSerial, "thumbs/" + std::to_string(id) + ".jpg", std::string(jpeg.begin(), jpeg.end()));
      }
    }
    out_folder_ = phone_.folder() / "pc-out";
    std::filesystem::create_directories(out_folder_);

    manager_ = StartManagerOnPhone(kSerial);
  }
  ~ManagerRun() {
    if (manager_) manager_->StopAllThread();
  }

  bool ready() const { return manager_ && manager_->IsAgentReady(); }
  CAdbManager& manager() { return *manager_; }
  GuiStandIn& gui() { return gui_; }
  const std::string& out_folder() const { return out_folder_; }

 private:
  // Thumbnails and screen pictures land in folders of this run's own.
  ScopedUserFolders folders_;
  PhoneSim phone_;
  GuiStandIn gui_;
  std::unique_ptr<CAdbManager> manager_;
  std::string out_folder_;
};

void ExportThroughTheManager(benchmark::State& state) {
  ManagerRun& run = BenchRunOf<ManagerRun>();
  for (auto _ : state) {
    CTaggedMsgBuilder request;
    unsigned char type[4];
    WriteUInt32BE(type, 5);
    request.AddField(kTagNumber, 4, type);
    const std::string folder = run.out_folder() + "/";
    request.AddText(kTagLocalPath, folder);
    const std::string path = "/sdcard/big.bin";
    request.AddText(kTagPathList, path);
    const size_t before = run.gui().Messages().size();
    run.manager().DispatchRequest(static_cast<int>(kMsgExportFiles), request.Data(), static_cast<int>(request.Size()));
    const bool answered = run.gui().WaitFor(
        [&](const auto& messages) {
          for (size_t i = before; i < messages.size(); ++i) {
            if (messages[i].code == kMsgExportFiles) return true;
          }
          return false;
        },
        kReplyMs);
    if (!answered || std::filesystem::file_size(run.out_folder() + "/big.bin") != kFileBytes) {
      state.SkipWithError("export failed");
      break;
    }
    // The next export takes the same name again, not a free one beside this copy.
    std::filesystem::remove(run.out_folder() + "/big.bin");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

// The request text of one batch of thumbnails, from first.
std::string ThumbRequest(int first) {
  std::string ids;
  for (int id = first; id < first + kThumbBatch; ++id) ids += (ids.empty() ? "" : ",") + std::to_string(id);
  return R"({"cmd":"getthumblst","type":"pic","id":[)" + ids + R"(],"path":[],"orentation":[]})";
}

void FourHundredThumbnailsThroughTheManager(benchmark::State& state) {
  ManagerRun& run = BenchRunOf<ManagerRun>();
  const std::string thumb_folder = plat::WideToUtf8(ThumbFolderOfDevice(plat::Utf8ToWide(kSerial)));
  for (auto _ : state) {
    // The pages ask only for thumbnails the PC does not hold: every round writes new files.
    state.PauseTiming();
    std::filesystem::remove_all(thumb_folder);
    state.ResumeTiming();
    for (int first = 1; first <= kThumbnails; first += kThumbBatch) {
      CTaggedMsgBuilder request;
      unsigned char type[4];
      WriteUInt32BE(type, 0);
      request.AddField(kTagNumber, 4, type);
      const std::string ask = ThumbRequest(first);
      request.AddText(kTagJson, ask);
      const size_t before = run.gui().CountOf(kMsgMediaThumbs);
      run.manager().DispatchRequest(static_cast<int>(kMsgMediaThumbs), request.Data(), static_cast<int>(request.Size()));
      if (!run.gui().WaitForCount(kMsgMediaThumbs, before + 1, kReplyMs)) {
        state.SkipWithError("thumbnails not answered");
        return;
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kThumbnails);
}

void FourHundredThumbnailsStraightFromTheAgent(benchmark::State& state) {
  CAdbSocket client;
  const plat::SOCKET socket = plat::ConnectTcp(CAdbSocket::GetCurrentPort(), 5000);
  if (socket == plat::INVALID_SOCKET) {
    state.SkipWithError("no agent connection");
    return;
  }
  for (auto _ : state) {
    for (int first = 1; first <= kThumbnails; first += kThumbBatch) {
      std::unique_ptr<char[]> answer;
      plat::DWORD length = 0;
      if (client.GetThumbBitmap(ThumbRequest(first), socket, &answer, &length) < 0) {
        state.SkipWithError("thumbnails not answered");
        break;
      }
    }
  }
  plat::closesocket(socket);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kThumbnails);
}

void ScreenPictureToPng(benchmark::State& state) {
  for (auto _ : state) {
    int width = 0;
    int height = 0;
    std::string path;
    if (SaveScreenshot(plat::Utf8ToWide(kSerial), &width, &height, &path) != plat::S_OK) {
      state.SkipWithError("capture failed");
      break;
    }
  }
}

// The same capture read into memory and nothing more: the figure the PNG's is read against.
void ScreenPictureRawRead(benchmark::State& state) {
  for (auto _ : state) {
    FramebufferInfo info;
    if (CaptureFramebuffer(plat::Utf8ToWide(kSerial), &info) != plat::S_OK) {
      state.SkipWithError("capture failed");
      break;
    }
  }
}

BENCHMARK(ExportThroughTheManager)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ScreenPictureRawRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(ScreenPictureToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(FourHundredThumbnailsThroughTheManager)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(FourHundredThumbnailsStraightFromTheAgent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks<ManagerRun>(argc, argv, "the simulated phone's agent did not come up");
}
