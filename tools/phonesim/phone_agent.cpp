#include "tools/phonesim/phone_agent.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "tools/phonesim/media_library.h"
#include "tools/phonesim/push_request.h"
#include "tools/phonesim/sim_io.h"

namespace fs = std::filesystem;

namespace phonesim {
namespace {

constexpr uint32_t kRequestMax = 0xA00000 + 0x100000;
constexpr size_t kDefaultPageSize = 10;
constexpr uint64_t kDefaultPullPiece = 1048576;
constexpr char kPushFolder[] = "/sdcard/Download/";

// Replies sent on this thread's connection so far (one thread serves one connection).
thread_local int t_replies = 0;

std::string Setting(const Phone& phone, const std::string& name) {
  std::string value = ReadFile(phone.folder() + "/" + name).value_or("");
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
  return value;
}

std::string Stringify(const Poco::JSON::Object& object) {
  std::ostringstream out;
  object.stringify(out);
  return out.str();
}

std::string Be32(uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  return bytes;
}

std::string Be64(uint64_t value) {
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  return bytes;
}

// Sends one reply frame the way the phone's fault setting says; false ends the connection.
bool SendReply(const Phone& phone, int fd, const std::string& body) {
  ++t_replies;
  int delayed_reply = 0;
  int delay_ms = 0;
  if (std::sscanf(Setting(phone, "agent_delay").c_str(), "%d %d", &delayed_reply, &delay_ms) == 2 &&
      delayed_reply == t_replies) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  }
  const std::string fault = Setting(phone, "agent_fault");
  if (fault.rfind("slow ", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(fault.c_str() + 5)));
  if (fault == "silent") {
    PeerClosedWithin(fd, -1);
    return false;
  }
  if (fault == "huge_length") {
    WriteAll(fd, Be32(0xA00001) + body);
    return false;
  }
  if (fault == "empty_reply") return WriteAll(fd, Be32(0));
  if (fault == "bad_json") return WriteAll(fd, Be32(9) + "{not json");
  if (fault == "close_mid_reply" || fault == "reset_mid_reply") {
    WriteAll(fd, Be32(static_cast<uint32_t>(body.size())) + body.substr(0, body.size() / 2));
    if (fault == "reset_mid_reply") {
      const linger hard{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  const std::string head = Be32(static_cast<uint32_t>(body.size()));
  if (fault == "split_length") {
    if (!WriteAll(fd, head.substr(0, 2))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return WriteAll(fd, head.substr(2) + body);
  }
  // The head waits for the body: the frame leaves whole, without a copy of a megabyte piece.
  return WriteAllBeforeMore(fd, head) && WriteAll(fd, body);
}

std::string Version(const Phone& phone) {
  Poco::JSON::Object reply;
  const auto package = phone.Package(kAgentPackage);
  reply.set("result", 0);
  reply.set("version_code", std::atoi(package ? package->version_code.c_str() : "0"));
  reply.set("version_name", package ? package->version_name : "");
  return Stringify(reply);
}

// A flood: count fragments of one made-up app each, then the end.
bool AppFlood(const Phone& phone, int fd, long count) {
  for (long i = 0; i < count; ++i) {
    const std::string fragment = "{\"result\":0,\"total\":" + std::to_string(count) + ",\"data\":[{\"package_name\":\"com.flood.a" +
                                 std::to_string(i) + "\"}]}";
    if (!SendReply(phone, fd, fragment)) return false;
  }
  return WriteAll(fd, Be32(0));
}

// The fragment (from 0) that "media_fault" line "getapp cut N" cuts halfway; -1 for none.
long CutAppFragment(const Phone& phone) {
  std::istringstream in(ReadFile(phone.folder() + "/media_fault").value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string command, fault;
    long fragment = -1;
    if (words >> command >> fault >> fragment && command == "getapp" && fault == "cut") return fragment;
  }
  return -1;
}

bool Apps(const Phone& phone, int fd) {
  const std::string flood = Setting(phone, "agent_flood");
  if (!flood.empty()) return AppFlood(phone, fd, std::atol(flood.c_str()));
  const long cut = CutAppFragment(phone);
  const auto packages = phone.Packages();
  const std::string size_setting = Setting(phone, "agent_page_size");
  const size_t page = size_setting.empty() ? kDefaultPageSize : std::stoul(size_setting);
  for (size_t begin = 0; begin < packages.size(); begin += page) {
    Poco::JSON::Object reply;
    Poco::JSON::Array data;
    const size_t end = std::min(packages.size(), begin + page);
    for (size_t i = begin; i < end; ++i) {
      Poco::JSON::Object app;
      app.set("package_name", packages[i].name);
      app.set("software_name", packages[i].label);
      app.set("version_name", packages[i].version_name);
      app.set("version_code", std::atoi(packages[i].version_code.c_str()));
      app.set("src_dir", "/data/app/" + packages[i].name + "-1/base.apk");
      app.set("flags", packages[i].system ? 1 : 0);
      Poco::JSON::Array sigs;
      sigs.add(packages[i].signature);
      app.set("sigs", sigs);
      std::error_code error;
      const auto size = fs::file_size(phone.folder() + "/packages/" + packages[i].name + ".apk", error);
      app.set("size", static_cast<Poco::Int64>(error ? 0 : size));
      data.add(app);
    }
    reply.set("result", 0);
    reply.set("total", static_cast<int>(packages.size()));
    reply.set("beginId", static_cast<int>(begin));
    reply.set("endId", static_cast<int>(end - 1));
    reply.set("data", data);
    const std::string body = Stringify(reply);
    if (static_cast<long>(begin / page) == cut) {
      WriteAll(fd, Be32(static_cast<uint32_t>(body.size())) + body.substr(0, body.size() / 2));
      return false;
    }
    if (!SendReply(phone, fd, body)) return false;
  }
  return WriteAll(fd, Be32(0));
}

std::string Storage(const Phone& phone) {
  std::map<std::string, std::string> values;
  std::istringstream in(ReadFile(phone.folder() + "/storage").value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  const auto value = [&](const char* key) { return values.count(key) ? values[key] : std::string("0"); };
  Poco::JSON::Object reply;
  reply.set("result", 0);
  reply.set("memo_available", value("internal_free"));
  reply.set("memo_total", value("internal_total"));
  reply.set("sdcard_available", value("external_free"));
  reply.set("sdcard_total", value("external_total"));
  return Stringify(reply);
}

// A list without end (file "media_flood": "<rows a page> <claimed total> [bytes of each row's
// name]"): every page has its rows from the id asked for on, whatever was asked before.
std::string MediaFlood(const std::string& setting, int64_t begid) {
  long rows = 0;
  long long total = 0;
  long name_bytes = 16;
  std::istringstream(setting) >> rows >> total >> name_bytes;
  const int64_t first = std::max<int64_t>(begid, 1);
  const std::string name(static_cast<size_t>(std::clamp(name_bytes, 1L, 100000L)), 'f');
  std::string data;
  for (long i = 0; i < rows; ++i) {
    if (i > 0) data += ',';
    data += "{\"origId\":" + std::to_string(first + i) + ",\"dataPath\":\"/sdcard/DCIM/Camera/" + name +
            std::to_string(first + i) + ".jpg\",\"size\":1,\"dateTaken\":1}";
  }
  return "{\"result\":0,\"total\":" + std::to_string(total) + ",\"beginId\":" + std::to_string(first) +
         ",\"endId\":" + std::to_string(first + rows - 1) + ",\"data\":[" + data + "]}";
}

// fault: the paging fault of "media_fault" ("ignores_begid", "empty_page", "stuck_end"), or "".
std::string Media(const Phone& phone, const Poco::JSON::Object::Ptr& request, const std::string& fault) {
  const int type = std::atoi(request->optValue<std::string>("type", "-1").c_str());
  const auto param = request->getObject("param");
  const int64_t begid = param ? std::atoll(param->optValue<std::string>("begid", "-1").c_str()) : -1;
  const int rownum = std::max(param ? std::atoi(param->optValue<std::string>("rownum", "500").c_str()) : 500, 0);
  const std::string flood = Setting(phone, "media_flood");
  if (!flood.empty()) return MediaFlood(flood, begid);
  const bool later_page = begid >= 0;
  if (fault == "ignores_begid") return MediaListReply(phone, type, -1, rownum);
  if (fault == "empty_page" && later_page) return MediaListReply(phone, type, std::numeric_limits<int64_t>::max(), rownum);
  const std::string reply = MediaListReply(phone, type, begid, rownum);
  if (fault != "stuck_end" || !later_page) return reply;
  // The rows asked for, under the end id of the page before.
  Poco::JSON::Object::Ptr object = Poco::JSON::Parser().parse(reply).extract<Poco::JSON::Object::Ptr>();
  object->set("endId", static_cast<Poco::Int64>(begid - 1));
  return Stringify(*object);
}

bool Listed(const std::string& list, const std::string& phone_path) {
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && (line == phone_path || line == fs::path(phone_path).filename().string())) return true;
  }
  return false;
}

// How long the answer to a delete of path waits (file "delete_slow", lines "<path or name> <ms>").
int DeleteDelayMs(const Phone& phone, const std::string& path) {
  std::istringstream in(ReadFile(phone.folder() + "/delete_slow").value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    const size_t blank = line.rfind(' ');
    if (blank != std::string::npos && Listed(line.substr(0, blank), path)) return std::atoi(line.c_str() + blank + 1);
  }
  return 0;
}

// Deletes each listed file; the answer names the deleted and the failed ones.
std::string DeleteFiles(const Phone& phone, const Poco::JSON::Object::Ptr& request) {
  const std::string refused = ReadFile(phone.folder() + "/delete_refused").value_or("");
  Poco::JSON::Array deleted, failed;
  const auto paths = request->getArray("path");
  for (unsigned i = 0; paths && i < paths->size(); ++i) {
    const std::string path = paths->getElement<std::string>(i);
    std::this_thread::sleep_for(std::chrono::milliseconds(DeleteDelayMs(phone, path)));
    const std::string host = phone.HostPath(path);
    std::error_code error;
    const bool removed = !host.empty() && !Listed(refused, path) && fs::is_regular_file(host, error) &&
                         fs::remove(host, error);
    (removed ? deleted : failed).add(path);
  }
  Poco::JSON::Object reply;
  reply.set("result", 0);
  reply.set("rst_code", failed.size() == 0 && deleted.size() > 0 ? 1 : 0);
  reply.set("deleted", deleted);
  reply.set("failed", failed);
  return Stringify(reply);
}

// piece: the request's Base64 text when it was taken out before the request was parsed.
std::string Push(const Phone& phone, const Poco::JSON::Object::Ptr& request, const std::string& piece) {
  Poco::JSON::Object reply;
  const std::string name = request->optValue<std::string>("name", "");
  const std::string host = phone.HostPath(kPushFolder + name);
  if (name.empty() || name.find('/') != std::string::npos || name == ".." || host.empty()) {
    reply.set("result", -2);
    return Stringify(reply);
  }
  // Kept from piece to piece: a fresh megabyte each time costs this thread page faults.
  thread_local std::string bytes;
  if (!DecodeBase64(piece.empty() ? request->optValue<std::string>("buf", "") : piece, &bytes)) {
    reply.set("result", -1);
    return Stringify(reply);
  }
  // A file comes whole or not at all: its pieces gather in a hidden file that takes the name
  // with the last piece (unread 0). The first piece is the one after which the rest is unread.
  const uint64_t size = request->optValue<uint64_t>("filesize", 0);
  const uint64_t unread = request->optValue<uint64_t>("unread", 0);
  const bool first = unread + bytes.size() == size;
  const std::string partial = (fs::path(host).parent_path() / ("." + name + ".part")).string();
  fs::create_directories(fs::path(host).parent_path());
  std::ofstream out(partial, std::ios::binary | (first ? std::ios::trunc : std::ios::app));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  const bool whole_piece = out && bytes.size() == request->optValue<size_t>("bufsize", bytes.size());
  std::error_code error;
  if (whole_piece && unread == 0) fs::rename(partial, host, error);
  reply.set("result", whole_piece && !error ? 0 : -1);
  return Stringify(reply);
}

// The answer is built in body, whose buffer the connection keeps from piece to piece, at the
// size it had: a fresh megabyte per piece costs this thread page faults that make a large pull
// crawl, and one cleared per piece a pass over it.
void Pull(const Phone& phone, const Poco::JSON::Object::Ptr& request, std::string* body) {
  const std::string host = phone.HostPath(request->optValue<std::string>("path", ""));
  const uint64_t offset = std::stoull(request->optValue<std::string>("offset", "0"));
  const std::string piece_setting = Setting(phone, "agent_pull_piece");
  const uint64_t piece_max = piece_setting.empty() ? kDefaultPullPiece : std::stoull(piece_setting);
  std::error_code error;
  const uint64_t total = host.empty() ? 0 : fs::file_size(host, error);
  if (error || offset >= total) {
    body->assign(Be64(error ? 0 : total) + Be64(0));
    return;
  }
  const uint64_t length = std::min(piece_max, total - offset);
  body->resize(16 + length);
  body->replace(0, 16, Be64(total) + Be64(length));
  std::ifstream in(host, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(body->data() + 16, static_cast<std::streamsize>(length));
  // A file cut short meanwhile: the rest of the piece is zeros.
  std::fill(body->begin() + 16 + in.gcount(), body->end(), '\0');
}

std::string TopApps(const Phone& phone) {
  Poco::JSON::Array data;
  std::istringstream in(ReadFile(phone.folder() + "/top_apps").value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Poco::JSON::Object entry;
    entry.set("package_name", line);
    data.add(entry);
  }
  Poco::JSON::Object reply;
  reply.set("result", 0);
  reply.set("total", static_cast<int>(data.size()));
  reply.set("data", data);
  return Stringify(reply);
}

// 8-byte count, then id, length and bytes of each thumbnail: thumbs/<id>.jpg of the phone when
// present, else one made from the picture at the same place of "path".
std::string Thumbs(const Phone& phone, const Poco::JSON::Object::Ptr& request) {
  const auto ids = request->getArray("id");
  const auto paths = request->getArray("path");
  const bool video = request->optValue<std::string>("type", "") == "video";
  const size_t count = ids ? ids->size() : 0;
  std::string body = Be64(count);
  for (unsigned i = 0; i < count; ++i) {
    const int64_t id = ids->getElement<Poco::Int64>(i);
    std::string image;
    if (const auto stored = ReadFile(phone.folder() + "/thumbs/" + std::to_string(id) + ".jpg")) {
      image = *stored;
    } else if (paths && i < paths->size()) {
      const std::string host = phone.HostPath(paths->getElement<std::string>(i));
      if (!host.empty()) image = MakeThumbnail(host, video);
    }
    body += Be64(static_cast<uint64_t>(id)) + Be64(image.size()) + image;
  }
  return body;
}

// The switch of one command (file "media_fault", lines "<command> <fault> [ms]").
struct MediaFault {
  std::string fault;
  int ms = 0;
};

MediaFault MediaFaultOf(const Phone& phone, const std::string& command) {
  std::istringstream in(ReadFile(phone.folder() + "/media_fault").value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    MediaFault fault;
    std::string name;
    if (words >> name >> fault.fault && name == command) {
      words >> fault.ms;
      return fault;
    }
  }
  return {};
}

// Answers a media or transfer command as its switch in "media_fault" says.
bool AnswerWithFault(const Phone& phone, int fd, const std::string& command, const Poco::JSON::Object::Ptr& request,
                     const std::string& piece) {
  const MediaFault fault = MediaFaultOf(phone, command);
  if (fault.fault == "drop") {
    PeerClosedWithin(fd, -1);
    return false;
  }
  if (fault.fault == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(fault.ms));
  const bool thumbs = command == "getthumblst";
  if (fault.fault == "negative" || !request) {
    return thumbs ? WriteAll(fd, Be32(0)) : SendReply(phone, fd, "{\"result\":-1}");
  }
  if (fault.fault == "broken") {
    // Two thumbnails announced, the first one cut short.
    return SendReply(phone, fd, thumbs ? Be64(2) + Be64(1) + Be64(4096) + "\xFF\xD8" : "{\"result\":0,\"data\":[{");
  }
  thread_local std::string body;
  if (command != "pullfile") body.clear();
  if (command == "getmedia") body = Media(phone, request, fault.fault);
  if (command == "delfile") body = DeleteFiles(phone, request);
  if (command == "getthumblst") body = Thumbs(phone, request);
  if (command == "pushfile") body = Push(phone, request, piece);
  if (command == "pullfile") Pull(phone, request, &body);
  if (fault.fault == "cut") {
    // The command was carried out; the agent goes away in the middle of its answer.
    WriteAll(fd, Be32(static_cast<uint32_t>(body.size())) + body.substr(0, body.size() / 2));
    return false;
  }
  return SendReply(phone, fd, body);
}

// The command word of "cmd":"<a-z...>" in a text that is not JSON; "" without one.
std::string CommandOfText(const std::string& text) {
  const std::string lead = "\"cmd\":\"";
  for (size_t start = text.find(lead); start != std::string::npos; start = text.find(lead, start + 1)) {
    const size_t value = start + lead.size();
    const size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz", value);
    if (end != std::string::npos && end > value && text[end] == '"') return text.substr(value, end - value);
  }
  return "";
}

// Answers one request; false ends the connection.
bool Answer(const Phone& phone, int fd, std::string& text) {
  Poco::JSON::Object::Ptr request;
  std::string command;
  thread_local std::string piece;
  piece.clear();
  if (CommandOfText(text) == "pushfile") CutStringMember(&text, "buf", &piece);
  try {
    request = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    command = request->optValue<std::string>("cmd", "");
  } catch (const Poco::Exception&) {
    // A request that is not JSON is still answered as its command would fail.
    command = CommandOfText(text);
  }
  try {
    if (command == "getversion") return SendReply(phone, fd, Version(phone));
    if (command == "getapp") return Apps(phone, fd);
    if (command == "getstorageinfo") return SendReply(phone, fd, Storage(phone));
    if (command == "getmedia" || command == "delfile" || command == "getthumblst" || command == "pushfile" ||
        command == "pullfile") {
      return AnswerWithFault(phone, fd, command, request, piece);
    }
    if (command == "gettopapps") return SendReply(phone, fd, TopApps(phone));
  } catch (const std::exception&) {
  }
  return SendReply(phone, fd, "{\"result\":-1}");
}

}  // namespace

std::vector<int> AgentPorts() {
  const char* first = std::getenv("QUIL_AGENT_PORT");
  const int base = first ? std::atoi(first) : 0;
  if (base <= 0 || base > 65533) return {12001, 12002, 12003};
  return {base, base + 1, base + 2};
}

void StartAgent(const Phone& phone) { std::ofstream(phone.folder() + "/agent_running") << "1\n"; }

bool AgentListensOn(const Phone& phone, int port) {
  if (!phone.Package(kAgentPackage) || !fs::exists(phone.folder() + "/agent_running")) return false;
  const std::string setting = Setting(phone, "agent_port");
  return port == (setting.empty() ? AgentPorts().front() : std::atoi(setting.c_str()));
}

void ServeAgent(const Phone& phone, int fd) {
  t_replies = 0;
  for (;;) {
    unsigned char head[4];
    if (!ReadExactly(fd, head, sizeof head)) break;
    const uint32_t length = (uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    if (length == 0 || length > kRequestMax) break;
    std::string text(length, '\0');
    if (!ReadExactly(fd, text.data(), length)) break;
    const std::string shown = text.size() > 200 ? text.substr(0, 200) + "..." : text;
    LogRequest(fs::path(phone.folder()).parent_path().parent_path().string(), "[" + phone.serial() + "] agent:" + shown);
    if (!Answer(phone, fd, text)) break;
  }
  close(fd);
}

}  // namespace phonesim
