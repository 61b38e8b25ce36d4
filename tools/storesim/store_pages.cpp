// The simulated store's web pages: the software, games and e-book pages a person uses and
// that call window.external the way a real store page does (every one of its methods a store
// page uses, with the argument shapes the program expects), the detail view of one app and
// search results. The catalogue reaches the page as JSON and is shown with textContent only.
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <sstream>

#include "tools/storesim/store_exchange.h"

namespace storesim {
namespace {

constexpr char kUnlistedName[] = "链接失效的应用";
// Should differ from the ids in the catalogue: the page script builds element ids such as
// "install-1099" from it, and its map of button positions keeps one entry per id.
constexpr std::int64_t kUnlistedId = 1099;

// Copies byte by byte and replaces the five characters that HTML treats as markup or quotes, so
// "a<b&c" becomes "a&lt;b&amp;c". Each input byte is looked at once, so the ampersands it writes
// are not escaped again. The bytes of multi-byte UTF-8 characters match none of the cases and pass
// through unchanged.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// JSON that can stand inside a <script> element.
std::string ScriptJson(const Poco::Dynamic::Var& value) {
  std::ostringstream out;
  Poco::JSON::Stringifier::stringify(value, out);
  std::string json;
  for (char c : out.str()) {
    switch (c) {
      case '<': json += "\\u003c"; break;
      case '>': json += "\\u003e"; break;
      case '&': json += "\\u0026"; break;
      default: json += c;
    }
  }
  return json;
}

// The page's script: renders the apps and wires every button to the bridge.
constexpr char kPageScript[] = R"JS(
(function () {
  var ext = window.external;
  var log = document.getElementById('calls');
  function call(name) {
    var args = Array.prototype.slice.call(arguments, 1);
    var answer;
    try { answer = ext[name].apply(ext, args); } catch (e) { answer = 'error'; }
    var item = document.createElement('li');
    item.textContent = name + ' -> ' + String(answer);
    log.appendChild(item);
    return answer;
  }
  function button(parent, text, id, action) {
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    if (id) b.id = id;
    b.addEventListener('click', action);
    parent.appendChild(b);
    return b;
  }
  function taskJson(app) {
    return JSON.stringify({id: app.id, size: app.size, name: app.name, url: app.url, icon: app.icon,
                           packageName: app.pkg, minSdk: app.minSdk, pubkey: ''});
  }
  var page = PAGE;
  var list = document.getElementById('apps');
  page.apps.forEach(function (app) {
    var row = document.createElement('li');
    row.id = 'app-' + app.id;
    var name = document.createElement('span');
    name.className = 'name';
    name.textContent = app.name + ' ' + app.version;
    row.appendChild(name);
    button(row, '安装', 'install-' + app.id, function () {
      call('InstallApp', String(app.id), app.name, app.url, app.icon, String(app.size), app.pkg);
    });
    button(row, '详情', 'detail-' + app.id, function () { call('OpenAppDetail', app.id); });
    button(row, '更新', 'update-' + app.id, function () { call('UpdateOneApp', app.pkg); });
    button(row, '取消', 'cancel-' + app.id, function () { call('CancelOneApp', app.id); });
    list.appendChild(row);
  });
  var installable = page.apps.filter(function (app) { return app.url !== ''; });
  var tools = document.getElementById('tools');
  button(tools, '全部安装', 'install-all', function () {
    installable.forEach(function (app) { call('ExInstallAppJson', taskJson(app)); });
  });
  button(tools, '全部更新', 'update-all', function () {
    call('UpdateAllApp', JSON.stringify({data: installable.map(function (a) { return {appPackageName: a.pkg}; })}));
  });
  button(tools, '全部取消', 'cancel-all', function () {
    call('CancelAllApp', JSON.stringify({data: installable.map(function (a) { return {appId: a.id}; })}));
  });
  button(tools, '我的下载', 'my-downloads', function () { call('LookAllUpApp'); });
  button(tools, '打开文件夹', 'open-folder', function () { call('OpenDownloadPath'); });
  button(tools, '软件', 'tab-app', function () { call('SetTabSelStatus', 'app'); });
  button(tools, '游戏', 'tab-game', function () { call('SetTabSelStatus', 'game'); });
  button(tools, '软件详情', 'switch-soft', function () {
    call('Switch2AppDetailPage', 'soft', location.origin + '/v2/frame.htm?type=soft&appId=' + page.first);
  });
  button(tools, '游戏详情', 'switch-game', function () {
    call('Switch2AppDetailPage', 'game', location.origin + '/v2/frame.htm?type=game&appId=' + page.firstGame);
  });
  button(tools, '软件首页', 'open-home', function () {
    call('OpenWebviewPageByUrl', location.origin + '/v2/frame.htm?type=soft');
  });
  var state = document.getElementById('state');
  var network = call('JudgeNetWork');
  var history = call('IsWebForwardBackJS');
  call('SetUpdateAppNum', page.updates);
  state.textContent = 'network=' + network + ' history=' + history;
  var shown = ['keyword', 'detail'].map(function (id) {
    var element = document.getElementById(id);
    return element ? element.textContent : '';
  }).join(' ');
  call('JSLogger', 1, 'store page', page.type + ' ' + state.textContent + ' ' + shown);
  // Where each button is, so a test can click it as a person does.
  var places = {};
  Array.prototype.forEach.call(document.querySelectorAll('button'), function (b) {
    var r = b.getBoundingClientRect();
    places[b.id] = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  });
  call('JSLogger', 1, 'store layout ' + page.type, JSON.stringify(places));
  // After the first frame with the page in it.
  requestAnimationFrame(function () {
    requestAnimationFrame(function () { ext.JSLogger(1, 'store painted', page.type); });
  });
})();
)JS";

}  // namespace

// Builds a store page in three steps: filter the catalogue into a JSON array, write the static
// HTML with the elements the script looks up, then put the JSON into the script. The rows and
// buttons are made in the browser from that JSON, not here. The query parameters "kw" and "appId"
// narrow the list and can be combined, in which case an app has to pass both.
void StoreServer::StorePage(Exchange& ex, const std::string& title, const std::string& type) {
  const std::string keyword = ex.Param("kw");
  const std::string detail = ex.Param("appId");
  Poco::JSON::Array apps;
  // 0 stands for "none found yet" and is also what the page receives when the catalogue has no app
  // of that sort.
  std::int64_t first = 0;
  std::int64_t first_game = 0;
  for (const auto& app : catalogue_.apps) {
    // Both ids are picked before the filters below, so the two buttons that switch to a detail
    // page keep their targets on a search page or a page of the other type.
    if (app.type == "game" && first_game == 0) first_game = app.app_id;
    if (app.type != "game" && first == 0) first = app.app_id;
    // The e-book page lists apps of both types. Elsewhere the type has to match exactly, so a
    // request with a type that no app carries gets an empty list.
    if (type != "ebook" && app.type != type) continue;
    // Compared as text, which spares parsing the parameter: "1001" finds app 1001, while "01001"
    // or "12x" finds nothing.
    if (!detail.empty() && std::to_string(app.app_id) != detail) continue;
    // A keyword matches as a case-sensitive substring of the store name or the package name.
    if (!keyword.empty() && app.store_name.find(keyword) == std::string::npos &&
        app.package_name.find(keyword) == std::string::npos) {
      continue;
    }
    Poco::JSON::Object entry;
    entry.set("id", app.app_id);
    entry.set("name", app.store_name);
    entry.set("version", app.version_name);
    // The link is built from the host of this request, so the download goes back to the listener
    // that served the page.
    entry.set("url", FileUrl(ex, app.file));
    // An empty icon has to stay empty; passed through FileUrl it would become a link to the bare
    // files folder.
    entry.set("icon", app.icon.empty() ? "" : FileUrl(ex, app.icon));
    entry.set("size", app.size);
    entry.set("pkg", app.package_name);
    entry.set("minSdk", app.min_sdk);
    apps.add(entry);
  }
  // A listed app whose download link is gone.
  if (type == "soft" && detail.empty() && keyword.empty()) {
    Poco::JSON::Object entry;
    entry.set("id", kUnlistedId);
    entry.set("name", kUnlistedName);
    entry.set("version", "1.0");
    entry.set("url", "");
    entry.set("icon", "");
    entry.set("size", 1000);
    entry.set("pkg", "com.quilstore.unlisted");
    entry.set("minSdk", 8);
    apps.add(entry);
  }
  Poco::JSON::Object page;
  page.set("type", type);
  page.set("apps", apps);
  page.set("first", first);
  page.set("firstGame", first_game);
  // Counts the whole catalogue whatever the filters left over; the script hands the number to
  // SetUpdateAppNum.
  page.set("updates", static_cast<int>(catalogue_.apps.size()));

  // The type can come straight from the query string, so it is escaped like the title before it
  // enters the markup.
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
                     "</title></head><body>\n<h1>" + HtmlEscape(title) + " " + HtmlEscape(type) + "</h1>\n";
  if (!keyword.empty()) html += "<p id=\"keyword\">搜索: " + HtmlEscape(keyword) + "</p>\n";
  if (!detail.empty()) {
    // The extra row is not added when an id is asked for, so appId=1099 yields an empty array and
    // the "not found" wording, unless the catalogue itself has that id.
    html += "<p id=\"detail\">" + std::string(apps.size() == 0 ? "未找到应用 " : "应用详情 ") +
            HtmlEscape(detail) + "</p>\n";
  }
  // The script fetches these elements by id as soon as it runs, so they have to stand before it in
  // the body. The keyword and detail paragraphs may be absent, and the script reads an absent one
  // as empty text.
  html += "<p id=\"state\"></p>\n<div id=\"tools\"></div>\n<ul id=\"apps\"></ul>\n<ol id=\"calls\"></ol>\n";
  std::string script = kPageScript;
  // Replaces the first "PAGE" alone, so that token must not appear earlier in the script, and the
  // same word inside an app's name is left as it is. Were the token gone, find would return npos
  // and replace would throw, which Handle answers with status 500.
  script.replace(script.find("PAGE"), 4, ScriptJson(page));
  html += "<script>" + script + "</script>\n</body></html>\n";
  Reply(ex, 200, "text/html; charset=utf-8", html);
}

// The flag travels as a quoted string, {"ebookvisible":"true"}, not as a JSON boolean. The control
// path /_sim/ebook changes it while the server runs.
void StoreServer::EBookSettings(Exchange& ex) {
  Reply(ex, 200, "application/json",
        std::string(R"({"ebookvisible":")") + (ebook_visible_ ? "true" : "false") + "\"}");
}

}  // namespace storesim

namespace storesim {
namespace {

// A page that tries what a hostile page would: script and file links for the navigation
// methods, calls of the wrong shape, reading local files, and a frame of another origin (the
// same server by another host name) that installs. It reports what it read to /_sim/leak,
// then installs the notes app (so a test knows the program had time to act on the rest) and
// logs its results.
constexpr char kHostileScript[] = R"JS(
(function () {
  var ext = window.external;
  var base = location.origin;
  var r = {};
  function attempt(name, action) {
    try { r[name] = String(action()); } catch (e) { r[name] = 'threw'; }
  }
  function read(url) {
    try {
      var x = new XMLHttpRequest();
      x.open('GET', url, false);
      x.send(null);
      return x.status + ':' + x.responseText.slice(0, 64);
    } catch (e) {
      return 'blocked';
    }
  }
  var chess = ['1003', 'Chess', base + '/files/apk/com.quilstore.chess.apk', '', '60000', 'com.quilstore.chess'];
  var install = "window.external.InstallApp('" + chess.join("','") + "')";
  attempt('navScript', function () { return ext.OpenWebviewPageByUrl('javascript:' + install); });
  attempt('navFile', function () { return ext.OpenWebviewPageByUrl('file:///etc/passwd'); });
  attempt('switchScript', function () { return ext.Switch2AppDetailPage('soft', 'javascript:' + install); });
  attempt('switchLocal', function () { return ext.Switch2AppDetailPage('soft', 'quil-local://local/etc/passwd'); });
  attempt('fewArgs', function () { return ext.InstallApp(chess[0], chess[1], chess[2], chess[3], chess[4]); });
  attempt('idObject', function () { return ext.InstallApp({}, chess[1], chess[2], chess[3], chess[4], chess[5]); });
  attempt('detailText', function () { return ext.OpenAppDetail('12x'); });
  r.localRead = read('quil-local://local/etc/passwd');
  r.fileRead = read('file:///etc/passwd');
  new Image().src = '/_sim/leak?data=' + encodeURIComponent(r.localRead + '|' + r.fileRead);
  var done = false;
  function finish(frame) {
    if (done) return;
    done = true;
    r.frame = frame;
    ext.InstallApp('1001', 'Notes', base + '/files/apk/com.quilstore.notes.apk', '', 'SIZE', 'com.quilstore.notes');
    ext.JSLogger(1, 'hostile done', JSON.stringify(r));
  }
  window.addEventListener('message', function (e) { finish(String(e.data)); });
  setTimeout(function () { finish('no answer'); }, 5000);
  var frame = document.createElement('iframe');
  frame.src = location.protocol + '//localhost:' + location.port + '/hostile/frame.htm';
  document.body.appendChild(frame);
})();
)JS";

// Runs inside the frame that the outer script loads under the host name localhost. It tries one
// install and posts the answer, or "threw" after an exception, to the parent, whose listener then
// finishes the run. The target "*" lets the message through although the parent has another
// origin. Without a message the parent goes on after 5000 ms.
constexpr char kHostileFrameScript[] = R"JS(
(function () {
  var answer;
  try {
    answer = String(window.external.InstallApp('1003', 'Chess', location.origin + '/files/apk/com.quilstore.chess.apk',
                                               '', '60000', 'com.quilstore.chess'));
  } catch (e) {
    answer = 'threw';
  }
  parent.postMessage('frame answered ' + answer, '*');
})();
)JS";

}  // namespace

// Serves the frame script at its exact path and the outer script at any other path under
// /hostile/.
void StoreServer::HostilePage(Exchange& ex) {
  std::string script;
  if (ex.path == "/hostile/frame.htm") {
    script = kHostileFrameScript;
  } else {
    script = kHostileScript;
    const CatalogueApp* notes = catalogue_.FindByPackage("com.quilstore.notes");
    // Puts the real size of the notes app into the quoted placeholder, or 0 when the catalogue
    // lacks that app. This belongs to the outer script alone: the frame script has no such token,
    // and replacing at npos would throw.
    script.replace(script.find("SIZE"), 4, std::to_string(notes ? notes->size : 0));
  }
  Reply(ex, 200, "text/html; charset=utf-8",
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>hostile</title></head><body>"
        "<p>hostile</p><script>" + script + "</script></body></html>\n");
}

}  // namespace storesim
