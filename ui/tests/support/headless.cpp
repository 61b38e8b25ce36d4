// The layer's own tests run headless, display or not.
#include <cstdlib>

namespace {
const bool kHeadless = [] { return setenv("QUIL_UI_HEADLESS", "1", 1) == 0; }();
}  // namespace
