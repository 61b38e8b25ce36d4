#include "ui/testing/layout_check.h"

#include <cairo.h>

#include <algorithm>
#include <mutex>

#include "platform/base/code_page.h"
#include "ui/layouts/layouts.h"
#include "ui/paint/paint_manager.h"

namespace ui::testing {
namespace {

// Texts must overlap by this much both ways to count as drawn over each other.
constexpr int kOverlapSlack = 2;

std::string Describe(const RECT& rect) {
  return "[" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom) + "]";
}

std::string Describe(CControlUI* control) {
  std::string name = plat::WideToUtf8(control->GetName());
  if (name.empty()) name = plat::WideToUtf8(control->GetClass());
  const std::wstring text = control->GetText();
  if (!text.empty()) name += " \"" + plat::WideToUtf8(text) + "\"";
  return name + " " + Describe(control->GetPos());
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// Visible controls of the subtree that stick out of the area their window and containers
// show (clip), unless a scrolling container holds them.
void FindCutControls(CControlUI* control, const RECT& clip, const std::string& clip_name, bool scrolled,
                     std::vector<std::string>* faults) {
  if (!control->IsVisible()) return;
  const RECT pos = control->GetPos();
  if (pos.right <= pos.left || pos.bottom <= pos.top) return;
  if (!scrolled && !Inside(pos, clip)) {
    faults->push_back("control " + Describe(control) + " lies outside " + clip_name + " " + Describe(clip));
  }
  auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"));
  if (!container) return;
  const bool scrolls = scrolled || container->IsVScrollEnabled() || control->GetInterface(L"List");
  const std::string name = "its container " + plat::WideToUtf8(control->GetName());
  for (int i = 0; i < container->GetCount(); ++i) {
    FindCutControls(container->GetItemAt(i), Intersect(clip, pos), name, scrolls, faults);
  }
}

// The texts that show of one paint of the whole window (under the tree's lock).
std::vector<DrawnText> PaintedTexts(CPaintManagerUI* manager, SIZE client) {
  if (client.cx <= 0 || client.cy <= 0 || !manager->GetRoot()) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, client.cx, client.cy);
  cairo_t* cr = cairo_create(surface);
  std::vector<DrawnText> texts;
  {
    DrawnTextLog log;
    manager->Paint(cr, RECT{0, 0, client.cx, client.cy});
    texts = log.Texts();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return texts;
}

}  // namespace

std::vector<DrawnText> DrawnTexts(CPaintManagerUI* manager, SIZE client) {
  std::lock_guard lock(manager->TreeMutex());
  return PaintedTexts(manager, client);
}

std::vector<std::string> LayoutFaults(CPaintManagerUI* manager, SIZE client) {
  std::vector<std::string> faults;
  if (client.cx <= 0 || client.cy <= 0) return faults;
  std::lock_guard lock(manager->TreeMutex());
  CControlUI* root = manager->GetRoot();
  if (!root) return faults;
  std::vector<DrawnText> texts = PaintedTexts(manager, client);

  const RECT window{0, 0, client.cx, client.cy};
  FindCutControls(root, window, "the window", false, &faults);
  // A native text widget draws its text over the control it stands in for.
  for (CControlUI* native : manager->NativeControls()) {
    bool shown = true;
    for (CControlUI* at = native; at; at = at->GetParent()) shown = shown && at->IsVisible();
    const RECT pos = Intersect(native->GetPos(), window);
    if (shown && !native->GetText().empty() && pos.right > pos.left && pos.bottom > pos.top) {
      texts.push_back(DrawnText{native->GetText() + L" (native)", pos, pos, false});
    }
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string text = "\"" + plat::WideToUtf8(texts[i].text) + "\"";
    if (texts[i].cut) faults.push_back("text " + text + " is cut in its box " + Describe(texts[i].control));
    for (size_t j = i + 1; j < texts.size(); ++j) {
      const RECT both = Intersect(texts[i].box, texts[j].box);
      if (both.right - both.left >= kOverlapSlack && both.bottom - both.top >= kOverlapSlack) {
        faults.push_back("text " + text + " " + Describe(texts[i].box) + " overlaps \"" +
                         plat::WideToUtf8(texts[j].text) + "\" " + Describe(texts[j].box));
      }
    }
  }
  return faults;
}

}  // namespace ui::testing
