// The phone agent through adb's forward: the getversion round trip, the media list of 2000
// camera photos paged to its end, and a 256 MiB file pulled through the agent in pieces, beside
// a plain loopback socket copy of the same size, in one run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_socket.h"
#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/byte_order.h"
#include "platform/net/socket.h"
#include "platform/tests/support/media_fixtures.h"

namespace {

constexpr char kSerial[] = "BENCH01";
// 256 << 20 is 268435456 bytes, which still fits the int that PullThroughTheAgent casts its offset
// to.
constexpr plat::DWORD kFileBytes = 256u << 20;
// 8 << 20 is 8388608 bytes; when each answer carries a full piece, the 256 MiB file takes 32
// pulls.
constexpr int kPullPiece = 8 << 20;
constexpr int kPhotos = 2000;
constexpr int kListPage = 500;

void GetVersionRoundTrip(benchmark::State& state) {
  // Connected outside the loop, so an iteration times the request and its answer but not the
  // connection setup.
  const plat::SOCKET socket = plat::ConnectTcp(CAdbSocket::GetCurrentPort(), 2000);
  CAdbSocket agent;
  for (auto _ : state) {
    std::wstring version;
    if (plat::FAILED(agent.GetProxyVersion(socket, &version))) state.SkipWithError("getversion failed");
  }
  plat::closesocket(socket);
}

// Pages of 500 rows, each from the id after the last page's end, until every photo is listed.
void ListEveryPhoto(benchmark::State& state) {
  const plat::SOCKET socket = plat::ConnectTcp(CAdbSocket::GetCurrentPort(), 2000);
  CAdbSocket agent;
  for (auto _ : state) {
    // The first page starts from -1; later pages start one past the endId of the page before, so
    // an endId of 1499 makes the next begin 1500.
    long begin = -1;
    for (int listed = 0; listed < kPhotos;) {
      std::string text;
      if (plat::FAILED(agent.GetMediaById(socket, &text, 0, begin, kListPage))) {
        state.SkipWithError("getmedia failed");
        break;
      }
      const size_t end_at = text.find("\"endId\":");
      if (end_at == std::string::npos) {
        state.SkipWithError("no endId");
        break;
      }
      // The searched key is 8 characters long with its quotes and colon, so adding 8 lands on the
      // number; atol stops at the first character after the digits.
      begin = std::atol(text.c_str() + end_at + 8) + 1;
      // Counts by the page size, so four answered requests (500, 1000, 1500, 2000) end the loop.
      listed += kListPage;
    }
  }
  plat::closesocket(socket);
}

void PullThroughTheAgent(benchmark::State& state) {
  const plat::SOCKET socket = plat::ConnectTcp(CAdbSocket::GetCurrentPort(), 2000);
  CAdbSocket agent;
  for (auto _ : state) {
    for (plat::DWORD offset = 0; offset < kFileBytes;) {
      std::unique_ptr<char[]> body;
      plat::DWORD length = 0;
      if (plat::FAILED(agent.PullFile2Pxy("/sdcard/big.bin", socket, static_cast<int>(offset), &body, &length)) ||
          length <= 16) {
        state.SkipWithError("pullfile failed");
        break;
      }
      // The big-endian number in bytes 12 to 15 of the body says how far the offset moves, which
      // is why bodies of 16 bytes or less are refused above. Bytes 00 80 00 00 advance it by
      // 8388608.
      offset += ReadUInt32BE(reinterpret_cast<unsigned char*>(body.get()) + 12);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
  plat::closesocket(socket);
}

void PlainLoopbackCopy(benchmark::State& state) {
  plat::WORD port = 0;
  const plat::SOCKET listener = plat::ListenTcp(0, &port);
  for (auto _ : state) {
    // The sender needs its own thread: 256 MiB does not fit the socket buffers, so sending and
    // receiving on one thread would block for good.
    std::thread writer([port] {
      const plat::SOCKET out = plat::ConnectTcp(port, 2000);
      const std::string block(1 << 20, 'b');
      for (plat::DWORD sent = 0; sent < kFileBytes; sent += block.size()) plat::SendExactly(out, block.data(), block.size());
      plat::closesocket(out);
    });
    const plat::SOCKET in = plat::AcceptConnection(listener, 5000);
    std::string buffer(1 << 20, '\0');
    // Both sides move blocks of 1 MiB, so 256 rounds on each side make up the file size.
    for (plat::DWORD got = 0; got < kFileBytes; got += buffer.size()) plat::ReceiveExactly(in, buffer.data(), buffer.size());
    plat::closesocket(in);
    // Joined within the iteration, so the next one starts with no sender left over.
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
  plat::closesocket(listener);
}

BENCHMARK(GetVersionRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ListEveryPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PullThroughTheAgent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(PlainLoopbackCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  PhoneSim phone;
  if (!phone.started()) return 1;
  phone.AddPhone(kSerial);
  phone.AddRunningAgent(kSerial, kPullPiece);
  phone.WriteFilledPhoneFile(kSerial, "fs/sdcard/big.bin", kFileBytes, 'd');
  const std::string photo = MakeJpeg({64, 48, "2024:03:04 05:06:07", 6});
  // The number of photos written has to match kPhotos, since ListEveryPhoto decides by it when the
  // listing is complete.
  for (int i = 0; i < kPhotos; ++i) phone.WritePhoneFile(kSerial, "fs/sdcard/DCIM/Camera/" + std::to_string(i) + ".jpg", photo);
  CAdbExecutor executor(L"BENCH01");
  // Has to succeed before the benchmarks run, because those that talk to the agent connect to
  // CAdbSocket's current port.
  if (plat::FAILED(executor.InitProxy())) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
