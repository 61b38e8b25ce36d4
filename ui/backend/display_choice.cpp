// The choice of the backend behind Display() (display/display.h).
#include <cstdlib>
#include <cstring>

#include "ui/backend/display_gtk.h"
#include "ui/backend/display_headless.h"
#include "ui/display/display.h"

namespace ui {
namespace {

IDisplay* Choose() {
  const char* headless = std::getenv("QUIL_UI_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0) return new HeadlessDisplay;
  if (IDisplay* drawn = CreateGtkDisplay()) return drawn;
  return new HeadlessDisplay;
}

}  // namespace

IDisplay& Display() {
  static IDisplay* display = Choose();
  return *display;
}

}  // namespace ui
