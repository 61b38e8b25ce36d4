// The phone agent through adb's forward: the getversion round trip, and a 256 MiB file pulled
// through the agent in pieces, beside a plain loopback socket copy of the same size, in one run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_socket.h"
#include "devicelink/tests/support/phone_sim.h"
#include "foundation/base/byte_order.h"
#include "platform/net/socket.h"

namespace {

constexpr char kSerial[] = "BENCH01";
constexpr plat::DWORD kFileBytes = 256u << 20;
constexpr int kPullPiece = 8 << 20;

void GetVersionRoundTrip(benchmark::State& state) {
  const plat::SOCKET socket = plat::ConnectTcp(CAdbSocket::GetCurrentPort(), 2000);
  CAdbSocket agent;
  for (auto _ : state) {
    std::wstring version;
    if (plat::FAILED(agent.GetProxyVersion(socket, &version))) state.SkipWithError("getversion failed");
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
    std::thread writer([port] {
      const plat::SOCKET out = plat::ConnectTcp(port, 2000);
      const std::string block(1 << 20, 'b');
      for (plat::DWORD sent = 0; sent < kFileBytes; sent += block.size()) plat::SendExactly(out, block.data(), block.size());
      plat::closesocket(out);
    });
    const plat::SOCKET in = plat::AcceptConnection(listener, 5000);
    std::string buffer(1 << 20, '\0');
    for (plat::DWORD got = 0; got < kFileBytes; got += buffer.size()) plat::ReceiveExactly(in, buffer.data(), buffer.size());
    plat::closesocket(in);
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
  plat::closesocket(listener);
}

BENCHMARK(GetVersionRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PullThroughTheAgent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(PlainLoopbackCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  PhoneSim phone;
  if (!phone.started()) return 1;
  phone.AddPhone(kSerial);
  phone.AddRunningAgent(kSerial, kPullPiece);
  phone.WriteFilledPhoneFile(kSerial, "fs/sdcard/big.bin", kFileBytes, 'd');
  CAdbExecutor executor(L"BENCH01");
  if (plat::FAILED(executor.InitProxy())) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
