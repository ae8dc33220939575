#pragma once
// Writes one log file set: the log file and, while logging, its index file
// beside it. The logger decides when and what to log (limits, continuation
// files, head records); this class owns the bytes.
//
// Every record handed to WriteRecord reaches the log file before the call
// returns (unless a write buffer is set), and the header names the first
// record as soon as the snapshot is written, so a log cut short by a crash
// or power loss can still be read back: the reader walks its records. The
// index entries are gathered and written to the index file in blocks (and
// at Flush and Close); log-off writes the record count into the header
// before it writes the node tables, so that a log-off cut short does not
// pass the tables off as records.

#include "logging/LogFileFormat.h"

#include <functional>
#include <string>
#include <vector>

// Changes made to the stored copy of a record only.
struct TLogRecordOptions {
  bool useUTCTime = false;        // stamp converted to UTC
  bool sonTargetSectorOn = false; // sonar head-data records get the ping-pong mark
};

class TLogFileWriter {
public:
  // Fills `text` with the settings snapshot (REGEDIT4 text); false when the
  // export failed.
  using TSnapshotExporter = std::function<bool(std::string &text)>;

  TLogFileWriter() = default;
  // Leaves an open log unfinished, as a crash would (gathered records are
  // written, the index file stays beside); call Close to finish it.
  ~TLogFileWriter();
  TLogFileWriter(const TLogFileWriter &) = delete;
  TLogFileWriter &operator=(const TLogFileWriter &) = delete;

  // Starts a log under `logName` (full path with extension): removes old
  // files of that name, exports the snapshot, creates both files and writes
  // header and snapshot. False (nothing left behind) when an old file cannot
  // be removed, the export fails or a file cannot be written.
  bool Create(const std::string &logName, const TSnapshotExporter &exportSnapshot, TDateTime startTime);
  bool IsOpen() const { return logFd_ >= 0; }

  // Appends one record at its stored size with its index entry. False when
  // no log is open, the record cannot be stored (shorter than a message
  // header, a block shorter than its length field says, or a multibeam
  // message whose size the length field cannot express) or the write failed.
  bool WriteRecord(const TConMsg &msg, const TLogRecordOptions &options = {});

  // Records are written through to the file by default. With a buffer of
  // `bytes`, records gather in memory and reach the file when that much is
  // gathered or at Flush (the logger flushes once per turn of the event
  // loop); a crash then loses what was gathered.
  void SetWriteBuffer(size_t bytes) { bufferLimit_ = bytes; }
  // Writes gathered records and index entries to their files.
  bool Flush();

  // Finishes the log: node tables, index copied from the index file, end
  // byte, final header; closes both files and deletes the index file (also
  // when a write fails). False when a write failed.
  bool Close(const TLogNodeTables &tables, TDateTime endTime);

  const std::string &FileName() const { return logName_; }
  const std::string &IndexFileName() const { return indexName_; }
  // Sizes of the log and of the index file so far (gathered bytes included).
  uint64_t LogSize() const { return logSize_; }
  uint64_t IndexSize() const { return indexSize_; }
  uint32_t RecordCount() const { return header_.recordCount; }
  const TLogHeader &Header() const { return header_; }
  // The stamp of the last record as it was stored.
  TDateTime LastStamp() const { return lastStamp_; }
  // Records refused because they could not be stored.
  uint64_t RejectedCount() const { return rejected_; }
  // A write to the log or index file failed since Create.
  bool WriteFailed() const { return writeFailed_; }

private:
  bool Append(int fd, const uint8_t *data, size_t size, uint64_t &counter);
  bool WriteHeader();
  void Abandon();

  int logFd_ = -1;
  int indexFd_ = -1;
  std::string logName_;
  std::string indexName_;
  TLogHeader header_;
  uint64_t logSize_ = 0;
  uint64_t indexSize_ = 0;
  TDateTime lastStamp_ = 0;
  uint64_t rejected_ = 0;
  bool writeFailed_ = false;
  std::vector<uint8_t> copy_;
  std::vector<uint8_t> indexBuf_;
  std::vector<uint8_t> pending_;
  size_t bufferLimit_ = 0;
};
