// The phone's media list of one type, gathered from the agent's pages ("getmedia" answers)
// into the one answer the GUI reads. Everything about it is the phone's word, so it is bounded:
// the rows, the bytes of the answer and the pages asked for. A list that reaches a bound is cut
// there, never grown without limit; a list whose pages stop early (an empty page, a page that
// repeats rows, an end id that does not move on) ends there. Either way a list with fewer rows
// than the total the phone claimed is answered as cut short ("partial": 1). Text that is not
// valid UTF-8 (a file name of stray bytes) has those bytes replaced, so one such name costs only
// its own row's look, never the whole list.
#pragma once

#include <cstddef>
#include <string>

struct MediaListBounds {
  std::size_t rows_max = 50000;
  std::size_t bytes_max = 16 << 20;
  int pages_max = 400;
};

class MediaListMerge {
 public:
  enum class Step { kMore, kDone, kFailed };

  explicit MediaListMerge(MediaListBounds bounds = {}) : bounds_(bounds) {}

  // Takes the next page; kMore asks for the page that begins at NextBegin(). A page that does
  // not parse, or says it failed, fails the list. Never throws.
  Step AddPage(const std::string& text);
  // The row id the next page begins at (-1: the first page).
  long NextBegin() const { return next_begin_; }
  // The list: a first page that holds the whole list as it came (bad bytes replaced), else the
  // rows gathered as one list. Valid after kDone.
  std::string Result() const;
  // Whether the list ended before the total the phone claimed.
  bool CutShort() const { return cut_short_; }

 private:
  Step Gather(const std::string& text);
  // The end of a gathered list: cut short when its rows fall short of the claimed total.
  Step Done();

  MediaListBounds bounds_;
  int pages_ = 0;
  long next_begin_ = -1;
  long first_id_ = -1;
  long last_id_ = -1;
  std::size_t rows_ = 0;
  long total_ = 0;  // the total the last page claimed
  std::string rows_text_;  // the rows' JSON joined by ','
  std::string whole_;      // a first page that is the whole list
  bool cut_short_ = false;
};
