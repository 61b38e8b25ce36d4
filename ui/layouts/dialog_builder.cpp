/*
 * Turns layout XML into a tree of controls in two stages. Load parses the text into a document
 * held in markup_, and the Create without a layout walks that document, so it can run again for
 * another copy. The overloads for a resource number and for a path or text find the text, hand it
 * to Load and end in that same walk. Build and BuildChildren recurse through the elements: a
 * control gets its attributes, then its children, and last its place in the parent. A failed load
 * drops the kept markup and leaves the reason in error_.
 */
#include "ui/layouts/dialog_builder.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/Exception.h>

#include <fstream>
#include <sstream>

#include "platform/base/code_page.h"
#include "ui/base/skin.h"
#include "ui/core/controls.h"
#include "ui/core/edit.h"
#include "ui/core/paint_manager.h"
#include "ui/layouts/layouts.h"
#include "ui/layouts/list.h"
#include "ui/web/web_browser.h"

namespace ui {

// Keeps the Poco types out of the header. The parser hands over a document that its caller must
// release, which the AutoPtr does; the element pointers used while building belong to that
// document.
struct CDialogBuilder::Markup {
  Poco::AutoPtr<Poco::XML::Document> document;
};

namespace {

std::wstring Wide(const std::string& text) { return plat::Utf8ToWide(text); }

// An absent attribute and an empty one both come back as an empty string; where the difference
// matters, the caller asks hasAttribute itself.
std::wstring Attr(Poco::XML::Element* element, const char* name) {
  return element->hasAttribute(name) ? Wide(element->getAttribute(name)) : std::wstring();
}

void ApplyWindowAttributes(Poco::XML::Element* window, CPaintManagerUI* manager) {
  // attributes() creates a map that the caller has to release, hence the AutoPtr.
  Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = window->attributes();
  for (unsigned long i = 0; i < attributes->length(); ++i) {
    const std::wstring name = Wide(attributes->item(i)->nodeName());
    const std::wstring value = Wide(attributes->item(i)->nodeValue());
    if (NameEquals(name, L"size")) {
      const SIZE size = ParseSize(value);
      manager->SetInitSize(size.cx, size.cy);
    } else if (NameEquals(name, L"caption")) {
      manager->SetCaptionRect(ParseRect(value));
    } else if (NameEquals(name, L"roundcorner")) {
      const SIZE round = ParseSize(value);
      manager->SetRoundCorner(round.cx, round.cy);
    } else if (NameEquals(name, L"sizebox")) {
      manager->SetSizeBox(ParseRect(value));
    } else if (NameEquals(name, L"mininfo")) {
      const SIZE size = ParseSize(value);
      manager->SetMinInfo(size.cx, size.cy);
    } else if (NameEquals(name, L"maxinfo")) {
      const SIZE size = ParseSize(value);
      manager->SetMaxInfo(size.cx, size.cy);
    } else if (NameEquals(name, L"textcolor")) {
      manager->SetDefaultFontColor(ParseColour(value));
    }
  }
}

// Declared ahead because BuildChildren and Build call each other.
CControlUI* Build(Poco::XML::Element* element, IDialogBuilderCallback* callback,
                  CPaintManagerUI* manager, CContainerUI* parent);

void BuildChildren(Poco::XML::Element* element, IDialogBuilderCallback* callback,
                   CPaintManagerUI* manager, CContainerUI* container) {
  for (Poco::XML::Node* node = element->firstChild(); node; node = node->nextSibling()) {
    // Whitespace between tags and XML comments are nodes too, and the cast below is valid for
    // elements alone.
    if (node->nodeType() != Poco::XML::Node::ELEMENT_NODE) continue;
    Build(static_cast<Poco::XML::Element*>(node), callback, manager, container);
  }
}

// Returns null for an element that neither CreateControlOfClass nor the callback knows; its whole
// subtree is then left out, while its siblings still get built.
CControlUI* Build(Poco::XML::Element* element, IDialogBuilderCallback* callback,
                  CPaintManagerUI* manager, CContainerUI* parent) {
  const std::wstring class_name = Wide(element->nodeName());
  CControlUI* control = CreateControlOfClass(class_name);
  // The built-in classes are tried first, so a callback cannot replace one of them.
  if (!control && callback) control = callback->CreateControl(class_name.c_str());
  if (!control) return nullptr;
  // The defaults of the class go in before the element's own attributes, so a value written on the
  // element is set last.
  if (manager) {
    const std::wstring defaults = manager->GetDefaultAttributeList(class_name);
    if (!defaults.empty()) control->ApplyAttributeList(defaults);
  }
  Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = element->attributes();
  for (unsigned long i = 0; i < attributes->length(); ++i) {
    control->SetAttribute(Wide(attributes->item(i)->nodeName()),
                          Wide(attributes->item(i)->nodeValue()));
  }
  // A cast from void* makes no adjustment, so GetInterface has to answer this name with a
  // CContainerUI*. When it answers null, the child elements are ignored.
  if (auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"))) {
    BuildChildren(element, callback, manager, container);
  }
  // Added after its children are built, so the parent's Add receives a control with its attributes
  // and subtree in place.
  if (parent) parent->Add(control);
  return control;
}

}  // namespace

// The match is exact and case-sensitive: "Button" gives a control, "button" gives null, which
// sends Build to the callback. The caller owns the new object.
CControlUI* CreateControlOfClass(const std::wstring& name) {
  if (name == L"Control") return new CControlUI;
  if (name == L"Container") return new CContainerUI;
  if (name == L"VerticalLayout") return new CVerticalLayoutUI;
  if (name == L"HorizontalLayout") return new CHorizontalLayoutUI;
  if (name == L"TileLayout") return new CTileLayoutUI;
  if (name == L"TabLayout") return new CTabLayoutUI;
  if (name == L"Label") return new CLabelUI;
  if (name == L"Text") return new CTextUI;
  if (name == L"Button") return new CButtonUI;
  if (name == L"Option") return new COptionUI;
  if (name == L"CheckBox") return new CCheckBoxUI;
  if (name == L"Progress") return new CProgressUI;
  if (name == L"Animation" || name == L"Gif") return new CAnimationUI;
  if (name == L"Edit") return new CEditUI;
  if (name == L"RichEdit") return new CRichEditUI;
  if (name == L"List") return new CListUI;
  if (name == L"ListHeader") return new CListHeaderUI;
  if (name == L"ListHeaderItem") return new CListHeaderItemUI;
  if (name == L"ListContainerElement") return new CListContainerElementUI;
  if (name == L"ListLabelElement") return new CListLabelElementUI;
  if (name == L"ListContainerColumnItem") return new CListContainerColumnItemUI;
  if (name == L"ActiveX") return new CActiveXUI;
  if (name == L"WebBrowser") return new CWebBrowserUI;
  return nullptr;
}

CDialogBuilder::CDialogBuilder() = default;
// Defined here, where Markup is complete, because the unique_ptr needs the full type to delete it.
CDialogBuilder::~CDialogBuilder() = default;

bool CDialogBuilder::Load(const std::string& text) {
  error_.clear();
  try {
    Poco::XML::DOMParser parser;
    // Parsed into a local first: a throw frees the unfinished Markup and the handler clears the
    // old one, so markup_ ends up with the document just parsed or with nothing.
    auto markup = std::make_unique<Markup>();
    markup->document = parser.parseString(text);
    markup_ = std::move(markup);
    return true;
  } catch (const Poco::Exception& e) {
    error_ = e.displayText();
    markup_.reset();
    return false;
  }
}

CControlUI* CDialogBuilder::Create(int resource, const wchar_t* type,
                                   IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
  const std::wstring path = ResolveSkinResource(resource, type ? type : L"XML");
  if (path.empty()) {
    error_ = "resource " + std::to_string(resource) + " is not in the skin";
    // Forgets the earlier layout too, so a later Create without a layout returns null instead of a
    // copy of the previous one.
    markup_.reset();
    return nullptr;
  }
  return Create(path, type, callback, manager, parent);
}

CControlUI* CDialogBuilder::Create(const std::wstring& layout, const wchar_t*,
                                   IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
  std::string text;
  // The test looks at the first character alone: text with a space or line break before the '<' is
  // taken for a file name.
  if (!layout.empty() && layout[0] == L'<') {
    text = plat::WideToUtf8(layout);
  } else {
    std::ifstream in(plat::WideToUtf8(ResolveSkinFile(layout)), std::ios::binary);
    if (!in) {
      error_ = "cannot read " + plat::WideToUtf8(layout);
      markup_.reset();
      return nullptr;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
  }
  if (!Load(text)) return nullptr;
  return Create(callback, manager, parent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
  if (!markup_) return nullptr;
  Poco::XML::Element* top = markup_->document->documentElement();
  if (!top) return nullptr;
  // A parent that is not a container leaves this null; the tree is then built but attached to
  // nothing, as when no parent is given.
  auto* container = parent ? static_cast<CContainerUI*>(parent->GetInterface(L"Container")) : nullptr;
  if (top->nodeName() != "Window") return Build(top, callback, manager, container);
  if (manager) ApplyWindowAttributes(top, manager);
  CControlUI* root = nullptr;
  // Elements are handled in document order. A Default placed after the control element is stored
  // too late for that tree, since Build reads the defaults as it runs. The first element that
  // yields a control becomes the root, and later control elements are skipped.
  for (Poco::XML::Node* node = top->firstChild(); node; node = node->nextSibling()) {
    if (node->nodeType() != Poco::XML::Node::ELEMENT_NODE) continue;
    auto* element = static_cast<Poco::XML::Element*>(node);
    const std::string& name = element->nodeName();
    if (name == "Font") {
      if (!manager) continue;
      TFontInfo font;
      const std::wstring family = Attr(element, "name");
      // Name and size replace the values TFontInfo starts with just when they are given, while the
      // three flags are set from the attributes either way.
      if (!family.empty()) font.name = family;
      if (element->hasAttribute("size")) font.size = ParseInt(Attr(element, "size"));
      font.bold = ParseBool(Attr(element, "bold"));
      font.underline = ParseBool(Attr(element, "underline"));
      font.italic = ParseBool(Attr(element, "italic"));
      const std::wstring id = Attr(element, "id");
      // A font marked default is added a second time under -1: id="3" with default="true" makes
      // the calls AddFont(3, font) and AddFont(-1, font).
      manager->AddFont(id.empty() ? -1 : ParseInt(id), font);
      if (ParseBool(Attr(element, "default"))) manager->AddFont(-1, font);
    } else if (name == "Default") {
      if (manager) manager->AddDefaultAttributeList(Attr(element, "name"), Attr(element, "value"));
    } else if (!root) {
      root = Build(element, callback, manager, container);
    }
  }
  return root;
}

}  // namespace ui
