#include "services/adb/media_list_merge.h"

#include <exception>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/base/trace_log.h"
#include "foundation/json/json_scanner.h"
#include "platform/base/code_page.h"

// Pages are read with the forward reader and their rows copied as the text they came in: a
// page of 500 rows is never built as a tree and written out again.
namespace {

using Kind = JsonScanner::Kind;

// Whether text is UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past
// U+10FFFF. Such text passes through the code-page round trip unchanged.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return false;
    }
    at += length;
  }
  return true;
}

// A value as a number the way the agent's lists give them; nullopt for anything else or out of
// range.
std::optional<long> LongValue(JsonScanner& json) {
  const std::optional<std::int64_t> value = ScanInteger(json);
  if (!value || *value < std::numeric_limits<long>::min() || *value > std::numeric_limits<long>::max()) {
    return std::nullopt;
  }
  return static_cast<long>(*value);
}

// One page as read: its numbers and the span of each element of "data".
struct Page {
  std::optional<long> result;
  std::optional<long> total;
  std::optional<long> begin_id;
  std::optional<long> end_id;
  std::vector<std::pair<std::size_t, std::size_t>> rows;  // offset and length in the text
};

// The page's members (the last of a repeated one counts); throws JsonScanError for text that
// is not one JSON object.
Page ReadPage(std::string_view text) {
  Page page;
  JsonScanner json(text);
  json.BeginObject();
  std::string_view key;
  while (json.NextKey(&key)) {
    if (key == "data") {
      page.rows.clear();
      if (json.Peek() != Kind::Array) {
        json.Skip();
        continue;
      }
      json.BeginArray();
      while (json.NextElement()) {
        json.Peek();
        const std::size_t start = json.Position();
        json.Skip();
        page.rows.emplace_back(start, json.Position() - start);
      }
    } else if (key == "result") {
      page.result = LongValue(json);
    } else if (key == "total") {
      page.total = LongValue(json);
    } else if (key == "beginId") {
      page.begin_id = LongValue(json);
    } else if (key == "endId") {
      page.end_id = LongValue(json);
    } else {
      json.Skip();
    }
  }
  json.End();
  return page;
}

}  // namespace

MediaListMerge::Step MediaListMerge::AddPage(const std::string& text) {
  try {
    return Gather(text);
  } catch (const std::exception& error) {
    // Out of memory: the list fails, the thread goes on.
    TraceLog("MediaListMerge page %d refused: %s", pages_, error.what());
    return Step::kFailed;
  }
}

MediaListMerge::Step MediaListMerge::Gather(const std::string& raw) {
  std::string repaired;
  if (!IsUtf8(raw)) repaired = plat::WideToUtf8(plat::Utf8ToWide(raw));
  const std::string& text = repaired.empty() ? raw : repaired;
  Page page;
  try {
    page = ReadPage(text);
  } catch (const JsonScanError&) {
    return Step::kFailed;
  }
  if (page.result.value_or(0) < 0) return Step::kFailed;
  total_ = page.total.value_or(0);
  const std::size_t count = page.rows.size();
  const bool first = pages_++ == 0;
  if (first && static_cast<long>(count) >= total_ && count <= bounds_.rows_max && text.size() <= bounds_.bytes_max) {
    whole_ = text;
    return Step::kDone;
  }
  // An empty page, or one that starts before the row asked for (it repeats rows), ends the list.
  if (count == 0 || (!first && page.begin_id.value_or(-1) < next_begin_)) return Done();
  if (first) first_id_ = page.begin_id.value_or(-1);
  for (const auto& [offset, length] : page.rows) {
    if (rows_ >= bounds_.rows_max || rows_text_.size() + length + 1 > bounds_.bytes_max) {
      cut_short_ = true;
      return Done();
    }
    if (!rows_text_.empty()) rows_text_ += ',';
    rows_text_.append(text, offset, length);
    ++rows_;
  }
  // So does a page whose end id does not move on: the next page would begin where this one did.
  const long page_end = page.end_id.value_or(-1);
  last_id_ = page_end;
  if (static_cast<long>(rows_) >= total_ || page_end < next_begin_ || page_end == std::numeric_limits<long>::max()) {
    return Done();
  }
  if (pages_ >= bounds_.pages_max) return Done();
  next_begin_ = page_end + 1;
  return Step::kMore;
}

MediaListMerge::Step MediaListMerge::Done() {
  cut_short_ = cut_short_ || static_cast<long>(rows_) < total_;
  return Step::kDone;
}

std::string MediaListMerge::Result() const {
  if (!whole_.empty()) return whole_;
  std::string list = "{\"result\":0,\"total\":" + std::to_string(rows_) + ",\"beginId\":" + std::to_string(first_id_) +
                     ",\"endId\":" + std::to_string(last_id_);
  if (cut_short_) list += ",\"partial\":1";
  return list + ",\"data\":[" + rows_text_ + "]}";
}
