#include "services/adb/media_list_merge.h"

#include <exception>
#include <limits>
#include <sstream>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"

namespace {

long LongOf(const Poco::JSON::Object::Ptr& object, const std::string& key, long fallback) {
  try {
    return object->has(key) ? object->getValue<long>(key) : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

MediaListMerge::Step MediaListMerge::AddPage(const std::string& text) {
  try {
    return Gather(text);
  } catch (const std::exception& error) {
    // Out of memory or a page Poco could not take: the list fails, the thread goes on.
    TraceLog("MediaListMerge page %d refused: %s", pages_, error.what());
    return Step::kFailed;
  }
}

MediaListMerge::Step MediaListMerge::Gather(const std::string& raw) {
  const std::string text = plat::WideToUtf8(plat::Utf8ToWide(raw));
  Poco::JSON::Object::Ptr reply;
  try {
    reply = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
  } catch (const Poco::Exception&) {
    return Step::kFailed;
  }
  if (reply.isNull() || LongOf(reply, "result", 0) < 0) return Step::kFailed;
  const Poco::JSON::Array::Ptr data = reply->getArray("data");
  const long total = LongOf(reply, "total", 0);
  const std::size_t count = data.isNull() ? 0 : data->size();
  const bool first = pages_++ == 0;
  if (first && static_cast<long>(count) >= total && count <= bounds_.rows_max && text.size() <= bounds_.bytes_max) {
    whole_ = text;
    return Step::kDone;
  }
  // A page that starts before the row asked for repeats rows: the list is done.
  if (count == 0 || (!first && LongOf(reply, "beginId", -1) < next_begin_)) return Step::kDone;
  if (first) first_id_ = LongOf(reply, "beginId", -1);
  for (std::size_t i = 0; i < count; ++i) {
    std::ostringstream row;
    Poco::JSON::Stringifier::stringify(data->get(static_cast<unsigned>(i)), row);
    const std::string row_text = row.str();
    if (rows_ >= bounds_.rows_max || rows_text_.size() + row_text.size() + 1 > bounds_.bytes_max) {
      cut_short_ = true;
      return Step::kDone;
    }
    if (!rows_text_.empty()) rows_text_ += ',';
    rows_text_ += row_text;
    ++rows_;
  }
  const long page_end = LongOf(reply, "endId", -1);
  last_id_ = page_end;
  if (static_cast<long>(rows_) >= total || page_end < next_begin_ || page_end == std::numeric_limits<long>::max()) {
    return Step::kDone;
  }
  if (pages_ >= bounds_.pages_max) {
    cut_short_ = true;
    return Step::kDone;
  }
  next_begin_ = page_end + 1;
  return Step::kMore;
}

std::string MediaListMerge::Result() const {
  if (!whole_.empty()) return whole_;
  std::string list = "{\"result\":0,\"total\":" + std::to_string(rows_) + ",\"beginId\":" + std::to_string(first_id_) +
                     ",\"endId\":" + std::to_string(last_id_);
  if (cut_short_) list += ",\"partial\":1";
  return list + ",\"data\":[" + rows_text_ + "]}";
}
