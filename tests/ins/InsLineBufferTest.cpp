// The INS link's receive buffer: lines cut across reads, and what it drops
// (a line too long, more than it holds) never leaves a piece of a line
// taken as a line of its own.
#include "ins/InsLineBuffer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> TakeAll(TInsLineBuffer &b) {
  std::vector<std::string> out;
  std::string_view line;
  while (b.TakeLine(line)) out.emplace_back(line);
  return out;
}

} // namespace

TEST(InsLineBuffer, LinesAcrossReadsAndWhatIsDropped) {
  struct Case {
    const char *what;
    std::vector<std::string> reads;
    std::vector<std::string> lines;
    uint32_t droppedLines;
    bool held = false; // the reads wait, as while the link is busy; else each is taken out at once
  };
  // Lines of at most 8 bytes, at most 16 waiting.
  const Case cases[] = {
      {"lines cut across reads", {"ab", "c\nde", "f\n\n"}, {"abc\n", "def\n", "\n"}, 0},
      {"the longest line", {"1234567\n"}, {"1234567\n"}, 0},
      {"a whole line too long, then one kept", {"123456789\nok\n"}, {"ok\n"}, 1},
      {"a line too long arriving in pieces", {"12345", "6789", "abc", "\nok\n"}, {"ok\n"}, 1},
      {"too much waiting: the line being received goes, the one after stays",
       {"a\nb\nc\nd\ne\nf\ng\nh", "hh\ni\nj\nk", "\n"},
       {"a\n", "b\n", "c\n", "d\n", "e\n", "f\n", "g\n", "k\n"},
       0,
       true},
  };
  for (const Case &c : cases) {
    TInsLineBuffer b(8, 16);
    std::vector<std::string> lines;
    for (const std::string &read : c.reads) {
      b.Append(read);
      if (c.held) continue;
      for (std::string &l : TakeAll(b)) lines.push_back(std::move(l));
    }
    for (std::string &l : TakeAll(b)) lines.push_back(std::move(l));
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(b.DroppedLines(), c.droppedLines) << c.what;
    EXPECT_EQ(b.Pending(), 0u) << c.what;
  }
}
