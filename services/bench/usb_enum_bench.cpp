// One walk over a machine with four 7-port hubs, a phone on every hub port.
#include <benchmark/benchmark.h>

#include "services/usb/usb_mobile_enum.h"
#include "tools/phonesim/usb_sandbox.h"

namespace {

void BM_EnumHostControllers(benchmark::State& state) {
  phonesim::UsbSandbox sandbox;
  phonesim::BuildHubTree(sandbox.tree(), 4, 7);
  CUSBMobileEnum enumerator;
  for (auto _ : state) {
    enumerator.EnumHostControllers();
    benchmark::DoNotOptimize(enumerator.CurrentDevices().data());
  }
  if (enumerator.CurrentDevices().size() != 28) state.SkipWithError("walk did not find the 28 phones");
}
BENCHMARK(BM_EnumHostControllers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
