#include "ui/testing/layout_check.h"

#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/base/code_page.h"
#include "ui/core/edit.h"
#include "ui/core/paint_manager.h"
#include "ui/layouts/layouts.h"

namespace ui::testing {
namespace {

// Two boxes must overlap by this much both ways to count as drawn over each other.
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

bool Overlap(const RECT& a, const RECT& b) {
  const RECT both = Intersect(a, b);
  return both.right - both.left >= kOverlapSlack && both.bottom - both.top >= kOverlapSlack;
}

bool ShownWithParents(CControlUI* control) {
  for (CControlUI* at = control; at; at = at->GetParent()) {
    if (!at->IsVisible()) return false;
  }
  return true;
}

// A control a person sees or clicks: a text, a picture, a colour or a button; not a spacer.
bool DrawsSomething(CControlUI* control) {
  return !control->GetText().empty() || !control->GetBkImage().empty() || control->GetBkColor() != 0 ||
         control->GetInterface(L"Button");
}

// A native widget on the screen and the rectangle it takes there.
struct Native {
  CControlUI* control;
  RECT rect;
};

// The tree's native widgets that show. A placed widget whose control left the tree is not one
// of them (its pointer is only compared).
std::vector<Native> ShownNatives(CPaintManagerUI* manager, const std::vector<NativeWidgetPlace>* placed) {
  std::vector<Native> shown;
  for (CControlUI* control : manager->NativeControls()) {
    if (!ShownWithParents(control)) continue;
    if (placed) {
      for (const NativeWidgetPlace& place : *placed) {
        if (place.control == control) shown.push_back({control, place.rect});
      }
      continue;
    }
    // A box that shows its hint has its widget stand aside.
    auto* edit = static_cast<CEditUI*>(control->GetInterface(L"Edit"));
    if (edit && edit->ShowsTip()) continue;
    if (!control->GetPos().IsEmpty()) shown.push_back({control, control->GetPos()});
  }
  return shown;
}

// The walk of the tree for controls a person cannot see whole or reach.
class ControlWalk {
 public:
  ControlWalk(const std::vector<Native>& natives, std::vector<std::string>* faults)
      : natives_(natives), faults_(faults) {}

  // Visible controls of the subtree that stick out of the area their window and containers
  // show (clip) or lie under a native widget. scrolled: a container above scrolls vertically,
  // so a control may lie above or below clip (not beside it).
  void Visit(CControlUI* control, const RECT& clip, const std::string& clip_name, bool scrolled) {
    if (!control->IsVisible()) return;
    const RECT pos = control->GetPos();
    if (pos.IsEmpty()) return;
    const bool beside = pos.left < clip.left || pos.right > clip.right;
    const bool above_or_below = pos.top < clip.top || pos.bottom > clip.bottom;
    if (beside || (above_or_below && !scrolled)) {
      faults_->push_back("control " + Describe(control) + " lies outside " + clip_name + " " + Describe(clip));
    }
    auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"));
    if (!container) {
      if (!control->IsNativeHosted() && DrawsSomething(control)) CheckUncovered(control, Intersect(pos, clip));
      return;
    }
    const bool scrolls = scrolled || container->IsVScrollEnabled() || control->GetInterface(L"List");
    const std::string name = "its container " + plat::WideToUtf8(control->GetName());
    for (int i = 0; i < container->GetCount(); ++i) {
      Visit(container->GetItemAt(i), Intersect(clip, pos), name, scrolls);
    }
  }

 private:
  // A native widget draws over the window's own drawing and takes the clicks there.
  void CheckUncovered(CControlUI* control, const RECT& shows) {
    for (const Native& native : natives_) {
      if (Overlap(shows, native.rect)) {
        faults_->push_back("control " + Describe(control) + " lies under the native widget of " +
                           plat::WideToUtf8(native.control->GetName()) + " " + Describe(native.rect));
      }
    }
  }

  const std::vector<Native>& natives_;
  std::vector<std::string>* faults_;
};

// Whether a text drew nothing a person can see: around its glyphs (a pixel more each way, so a
// dash that fills its own box still meets what is behind it) every pixel is one colour. A
// sliver a clip leaves of a text is too little to tell.
bool Unseen(cairo_surface_t* surface, const RECT& glyphs) {
  if (glyphs.right - glyphs.left < kOverlapSlack + 1 || glyphs.bottom - glyphs.top < kOverlapSlack + 1) return false;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const RECT area = Intersect(RECT{glyphs.left - 1, glyphs.top - 1, glyphs.right + 1, glyphs.bottom + 1},
                              RECT{0, 0, width, height});
  if (area.IsEmpty()) return false;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto pixel = [&](int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x];
  };
  const std::uint32_t first = pixel(area.left, area.top);
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (pixel(x, y) != first) return false;
    }
  }
  return true;
}

// The texts that show of one paint of the whole window (under the tree's lock); with faults,
// also those drawn in the colour behind them.
std::vector<DrawnText> PaintedTexts(CPaintManagerUI* manager, SIZE client, std::vector<std::string>* faults) {
  if (client.cx <= 0 || client.cy <= 0 || !manager->GetRoot()) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, client.cx, client.cy);
  cairo_t* cr = cairo_create(surface);
  std::vector<DrawnText> texts;
  {
    DrawnTextLog log;
    manager->Paint(cr, RECT{0, 0, client.cx, client.cy});
    texts = log.Texts();
  }
  cairo_surface_flush(surface);
  for (const DrawnText& text : texts) {
    if (faults && Unseen(surface, text.box)) {
      faults->push_back("text \"" + plat::WideToUtf8(text.text) + "\" " + Describe(text.box) +
                        " cannot be seen: it is drawn in the colour behind it");
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return texts;
}

}  // namespace

std::vector<DrawnText> DrawnTexts(CPaintManagerUI* manager, SIZE client) {
  std::lock_guard lock(manager->TreeMutex());
  return PaintedTexts(manager, client, nullptr);
}

std::vector<std::string> LayoutFaults(CPaintManagerUI* manager, SIZE client,
                                      const std::vector<NativeWidgetPlace>* natives) {
  std::vector<std::string> faults;
  if (client.cx <= 0 || client.cy <= 0) return faults;
  std::lock_guard lock(manager->TreeMutex());
  CControlUI* root = manager->GetRoot();
  if (!root) return faults;
  std::vector<DrawnText> texts = PaintedTexts(manager, client, &faults);

  const RECT window{0, 0, client.cx, client.cy};
  const std::vector<Native> shown = ShownNatives(manager, natives);
  for (const Native& native : shown) {
    const RECT box = native.control->GetPos();
    if (!Inside(native.rect, box)) {
      faults.push_back("the native widget of " + Describe(native.control) + " reaches outside its box: it takes " +
                       Describe(native.rect));
    }
    // A web view draws its page over all of its box: one that kept an earlier, smaller size
    // leaves the rest of the box empty and lays its page out for the wrong width.
    const RECT shows = Intersect(box, window);
    if (native.control->GetInterface(L"WebBrowser") && !shows.IsEmpty() && !Inside(shows, native.rect)) {
      faults.push_back("the web view of " + Describe(native.control) + " does not fill its box: it takes " +
                       Describe(native.rect));
    }
  }
  ControlWalk(shown, &faults).Visit(root, window, "the window", false);
  // A native text widget draws its text over the control it stands in for.
  for (const Native& native : shown) {
    const RECT pos = Intersect(native.control->GetPos(), window);
    if (!native.control->GetText().empty() && !pos.IsEmpty()) {
      texts.push_back(DrawnText{native.control->GetText() + L" (native)", pos, pos, false});
    }
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string text = "\"" + plat::WideToUtf8(texts[i].text) + "\"";
    if (texts[i].cut) faults.push_back("text " + text + " is cut in its box " + Describe(texts[i].control));
    for (size_t j = i + 1; j < texts.size(); ++j) {
      if (Overlap(texts[i].box, texts[j].box)) {
        faults.push_back("text " + text + " " + Describe(texts[i].box) + " overlaps \"" +
                         plat::WideToUtf8(texts[j].text) + "\" " + Describe(texts[j].box));
      }
    }
  }
  return faults;
}

}  // namespace ui::testing
