// The ui layer is built in rooms (its folders), each above the ones it uses: a room includes
// only rooms below it, so no two rooms include each other, and no units (a .h/.cpp pair) include
// each other round a circle. This test reads the layer's sources and names every include that
// breaks the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/tests/support/source_text.h"

namespace {

namespace fs = std::filesystem;

// The rooms from the bottom up: shared types and the skin locator; drawing; the display seam and
// the window frames it shows; the control tree and its paint manager; the browser control; the
// layouts and the dialog builder; the windows and the dispatch of display events; the display
// backends; what tests use of the layer.
const std::vector<std::string> kRoomOrder = {"base",    "render",  "display", "core",   "web",
                                             "layouts", "windows", "backend", "testing"};
// The one circle of units the order allows: the control tree and its paint manager are one idea
// (a control reaches its window through the manager, the manager drives the tree).
const std::set<std::string> kOneIdea = {"core/control", "core/paint_manager"};
// Folders of ui/ that are not the layer.
const std::set<std::string> kFreeFolders = {"tests", "bench", "fuzz"};

enum class Fault { kUnknownRoom, kHigherRoom, kBothWays, kCircle };

struct Finding {
  Fault fault;
  std::string text;
};

// The room of a path below ui/ ("core/control.cpp": "core") and its unit ("core/control").
std::string RoomOf(const std::string& path) { return path.substr(0, path.find('/')); }
std::string UnitOf(const std::string& path) { return fs::path(path).replace_extension().string(); }

int RankOf(const std::string& room) {
  const auto it = std::find(kRoomOrder.begin(), kRoomOrder.end(), room);
  return it == kRoomOrder.end() ? -1 : static_cast<int>(it - kRoomOrder.begin());
}

// The headers below ui/ a source includes ("core/control.h"), in code, not in comments.
std::vector<std::string> UiIncludes(const std::string& source) {
  std::vector<std::string> found;
  for (const std::string& header : QuotedIncludes(source)) {
    if (header.rfind("ui/", 0) == 0) found.push_back(header.substr(3));
  }
  return found;
}

// The sets of units that include each other round a circle (Tarjan's strongly connected
// components of more than one unit).
std::vector<std::vector<std::string>> Circles(const std::map<std::string, std::set<std::string>>& uses) {
  std::map<std::string, int> index;
  std::map<std::string, int> low;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  std::vector<std::vector<std::string>> circles;
  std::function<void(const std::string&)> visit = [&](const std::string& unit) {
    const int order = static_cast<int>(index.size());
    index[unit] = order;
    low[unit] = order;
    stack.push_back(unit);
    on_stack.insert(unit);
    const auto it = uses.find(unit);
    for (const std::string& used : it == uses.end() ? std::set<std::string>{} : it->second) {
      if (!index.count(used)) {
        visit(used);
        low[unit] = std::min(low[unit], low[used]);
      } else if (on_stack.count(used)) {
        low[unit] = std::min(low[unit], index[used]);
      }
    }
    if (low[unit] != index[unit]) return;
    std::vector<std::string> circle;
    std::string member;
    do {
      member = stack.back();
      stack.pop_back();
      on_stack.erase(member);
      circle.push_back(member);
    } while (member != unit);
    if (circle.size() > 1) {
      std::sort(circle.begin(), circle.end());
      circles.push_back(circle);
    }
  };
  for (const auto& [unit, used] : uses) {
    if (!index.count(unit)) visit(unit);
  }
  return circles;
}

// What breaks the order in the sources (path below ui/ to text).
std::vector<Finding> UiLayerFindings(const std::map<std::string, std::string>& sources) {
  std::vector<Finding> findings;
  std::map<std::string, std::set<std::string>> room_uses;
  std::map<std::string, std::set<std::string>> unit_uses;
  for (const auto& [path, text] : sources) {
    const std::string room = RoomOf(path);
    const std::string unit = UnitOf(path);
    unit_uses[unit];
    if (RankOf(room) < 0) findings.push_back({Fault::kUnknownRoom, path + " is in no room"});
    for (const std::string& header : UiIncludes(text)) {
      const std::string used_room = RoomOf(header);
      if (RankOf(used_room) < 0) {
        findings.push_back({Fault::kUnknownRoom, path + " includes ui/" + header + ", in no room"});
      } else if (RankOf(room) >= 0 && RankOf(used_room) > RankOf(room)) {
        findings.push_back({Fault::kHigherRoom, path + " includes ui/" + header + ", a higher room"});
      }
      if (used_room != room) room_uses[room].insert(used_room);
      if (UnitOf(header) != unit) unit_uses[unit].insert(UnitOf(header));
    }
  }
  for (const auto& [room, used_rooms] : room_uses) {
    for (const std::string& used : used_rooms) {
      if (room < used && room_uses[used].count(room)) {
        findings.push_back({Fault::kBothWays, "rooms " + room + " and " + used + " include each other"});
      }
    }
  }
  for (const auto& circle : Circles(unit_uses)) {
    if (std::set<std::string>(circle.begin(), circle.end()) == kOneIdea) continue;
    std::string text = "units in a circle:";
    for (const std::string& unit : circle) text += " " + unit;
    findings.push_back({Fault::kCircle, text});
  }
  return findings;
}

std::set<Fault> FaultsOf(const std::vector<Finding>& findings) {
  std::set<Fault> faults;
  for (const Finding& finding : findings) faults.insert(finding.fault);
  return faults;
}

TEST(UiLayerCheck, FindsEveryBreakOfTheOrder) {
  const struct {
    const char* what;
    std::map<std::string, std::string> sources;
    std::set<Fault> faults;
  } cases[] = {
      {"each room includes those below it, a unit its own header",
       {{"base/geometry.h", ""},
        {"core/control.h", "#include \"ui/base/geometry.h\"\n"},
        {"core/control.cpp", "#include \"ui/core/control.h\"\n#include \"ui/render/draw.h\"\n"},
        {"render/draw.h", "#  include \"ui/base/geometry.h\" // shapes\n"}},
       {}},
      {"includes in comments and text are not includes",
       {{"base/geometry.cpp",
         "// #include \"ui/windows/frame.h\"\n/* #include \"ui/core/control.h\" */\n"
         "const char* kName = \"#include \\\"ui/web/browser.h\\\"\";\n"}},
       {}},
      {"a room includes a higher one",
       {{"render/draw.cpp", "#include \"ui/core/control.h\"\n"}, {"core/control.h", ""}},
       {Fault::kHigherRoom}},
      {"two rooms include each other",
       {{"web/browser.cpp", "#include \"ui/layouts/builder.h\"\n"},
        {"layouts/list.cpp", "#include \"ui/web/browser.h\"\n"}},
       {Fault::kHigherRoom, Fault::kBothWays}},
      {"units of a room include each other round a circle",
       {{"windows/frame.h", "#include \"ui/windows/across.h\"\n"},
        {"windows/across.cpp", "#include \"ui/windows/wnd.h\"\n"},
        {"windows/wnd.cpp", "#include \"ui/windows/frame.h\"\n"}},
       {Fault::kCircle}},
      {"the control tree and its paint manager know each other",
       {{"core/control.cpp", "#include \"ui/core/paint_manager.h\"\n"},
        {"core/paint_manager.h", "#include \"ui/core/control.h\"\n"}},
       {}},
      {"no other control joins them round a circle",
       {{"core/control.cpp", "#include \"ui/core/paint_manager.h\"\n"},
        {"core/paint_manager.cpp", "#include \"ui/core/control.h\"\n#include \"ui/core/button.h\"\n"},
        {"core/button.cpp", "#include \"ui/core/paint_manager.h\"\n"}},
       {Fault::kCircle}},
      {"a room the order does not name",
       {{"widgets/knob.cpp", "#include \"ui/base/geometry.h\"\n"},
        {"base/geometry.cpp", "#include \"ui/gadgets/dial.h\"\n"}},
       {Fault::kUnknownRoom}},
  };
  for (const auto& c : cases) {
    const std::vector<Finding> findings = UiLayerFindings(c.sources);
    std::string found;
    for (const Finding& finding : findings) found += finding.text + "\n";
    EXPECT_EQ(FaultsOf(findings), c.faults) << c.what << "\n" << found;
  }
}

TEST(UiLayerCheck, EveryIncludeOfTheLayerPointsDown) {
  const fs::path ui = fs::path(QUIL_SOURCE_DIR) / "ui";
  std::map<std::string, std::string> sources;
  for (const auto& entry : fs::recursive_directory_iterator(ui)) {
    const std::string path = fs::relative(entry.path(), ui).string();
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    if (kFreeFolders.count(RoomOf(path))) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    sources[path] = text.str();
  }
  EXPECT_GT(sources.size(), 20u);
  std::string report;
  for (const Finding& finding : UiLayerFindings(sources)) report += finding.text + "\n";
  EXPECT_TRUE(report.empty()) << "includes that break the order of the ui rooms:\n" << report;
}

}  // namespace
