#pragma once
// The INS link's receive buffer: bytes as they arrive, taken out again as
// lines ended by a line feed. Lines are cut by moving a start index, and
// the consumed front is dropped only once it is large, so that a read of
// many megabytes of short lines costs time in proportion to its size.
//
// A line that grows beyond the longest one the buffer keeps is dropped,
// and so is the rest of it up to its line feed: its tail is never taken as
// a line of its own. While more is waiting than the buffer holds, what
// comes is dropped the same way; a serial line cannot outrun the link
// (its reads are small), and the TCP connection stops reading instead.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TInsLineBuffer {
public:
  // maxLine: the longest line kept, line feed included; maxPending: the
  // most bytes waiting to be taken.
  TInsLineBuffer(size_t maxLine, size_t maxPending) : maxLine_(maxLine), maxPending_(maxPending) {}

  void Append(std::string_view bytes);
  // The next whole line, its line feed included; false when none is
  // complete. The view holds until the next Append or Clear.
  bool TakeLine(std::string_view &line);
  // Whether a whole line is waiting.
  bool HasLine();
  void Clear();

  // Bytes waiting to be taken (whole lines and the start of the next).
  size_t Pending() const { return buffer_.size() - start_; }
  // Lines dropped for their length, and bytes dropped while too much was
  // waiting.
  uint32_t DroppedLines() const { return droppedLines_; }
  uint64_t DroppedBytes() const { return droppedBytes_; }

private:
  // Finds the next line feed after the start; npos when none.
  size_t NextLineFeed();
  void DropFront();

  size_t maxLine_, maxPending_;
  std::string buffer_;
  size_t start_ = 0;      // where the next line begins
  size_t scanned_ = 0;    // bytes from the start known to hold no line feed
  bool skipping_ = false; // dropping the rest of a line up to its line feed
  uint32_t droppedLines_ = 0;
  uint64_t droppedBytes_ = 0;
};
