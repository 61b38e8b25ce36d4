/*
 * Keeps a per-thread chain of logs, linked through outer_, with the newest one current.
 */
#include "ui/render/drawn_text_log.h"

namespace ui {
namespace {

thread_local DrawnTextLog* g_current = nullptr;

}  // namespace

DrawnTextLog::DrawnTextLog() : outer_(g_current) { g_current = this; }

// Nested logs must end in reverse order of construction, on the thread that made them.
DrawnTextLog::~DrawnTextLog() { g_current = outer_; }

DrawnTextLog* DrawnTextLog::Current() { return g_current; }

void DrawnTextLog::Cover(const RECT& area) {
  std::erase_if(texts_, [&](const DrawnText& text) {
    return text.box.left >= area.left && text.box.top >= area.top && text.box.right <= area.right &&
           text.box.bottom <= area.bottom;
  });
}

}  // namespace ui
