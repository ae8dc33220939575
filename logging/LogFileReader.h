#pragma once
// Reads a log file set for replay: checks the header, finds the records
// through the index, loads the node tables and hands out the settings
// snapshot and the records. All offsets are handled in 64 bits; the 32-bit
// offsets that the file stores are placed in the 4 GiB window they belong to.
//
// Only a log with the signature and a version this program writes (32) or
// still reads (16) is opened; a folder, a pipe or a device is refused as
// such. The index is checked against the records' span before anything is
// allocated for it, and read a piece at a time, each entry checked as it
// comes. The index is authoritative. A log never closed (crash, power loss, a log-
// off cut short) has no index and fails the checks of a finished log, and so
// does a finished log whose index is damaged. When the header carries the
// signature and names its first record, the records are then walked from the
// first one (up to the record count and the node tables, when log-off wrote
// them), and every whole record is readable. So is a closed log cut short (a
// copy stopped early): its header names an index past the file's end, and
// its records are walked up to the cut.

#include "logging/LogFileFormat.h"

#include <string>
#include <vector>

// The first 12 bytes of a record and where it lies.
struct TLogRecordHead {
  uint16_t len = 0;
  TDateTime stamp = 0;
  TNodes src = 0;
  TNodes dest = 0;
  uint64_t offset = 0;
  uint32_t storedSize = 0;
};

class TLogFileReader {
public:
  TLogFileReader() = default;
  ~TLogFileReader();
  TLogFileReader(const TLogFileReader &) = delete;
  TLogFileReader &operator=(const TLogFileReader &) = delete;

  // Opens the log read-only and checks it; fills `tables` from its node
  // tables when given. A log is accepted only with more than two records.
  // On failure the file is closed, the index dropped and the user-
  // configuration entries of `tables` marked empty.
  bool Open(const std::string &fileName, TLogNodeTables *tables = nullptr);
  // Why the last Open refused the file, as the end of a sentence that begins
  // with the file ("cannot be opened as a file", "holds fewer than three
  // records", ...); empty after a successful Open.
  const std::string &RefusalReason() const { return refusal_; }
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  const std::string &FileName() const { return fileName_; }
  uint64_t FileSize() const { return fileSize_; }
  // The header as read; after a rebuild its record count is the number of
  // whole records found and its end time the latest record time (when the
  // log was never closed).
  const TLogHeader &Header() const { return header_; }
  int32_t Version() const { return header_.version; }
  uint32_t RecordCount() const { return uint32_t(index_.size()); }
  // The index was rebuilt by walking the records.
  bool Rebuilt() const { return rebuilt_; }
  // The log was closed but the file ends before its index: it is read up to
  // its last whole record. The header's record count (HeaderRecordCount)
  // says how many it had.
  bool CutShort() const { return cutShort_; }
  uint32_t HeaderRecordCount() const { return headerRecordCount_; }

  // The settings snapshot (the bytes between the header and the first record).
  bool ReadSnapshot(std::string &text);
  // Copies the snapshot into a new private file (mode 0600, unique name) in
  // the temporary folder and gives its name; the caller deletes it.
  bool ExtractSnapshotToTempFile(std::string &path);

  // Offset of record i in the file (0 when out of range).
  uint64_t RecordOffset(uint32_t i) const;
  // Reads the first 12 bytes of record i and sizes it. False when i is out
  // of range, the record is shorter than a message header or runs past the
  // end of the records.
  bool ReadRecordHead(uint32_t i, TLogRecordHead &head);
  // Reads record i whole into `msg` (its block is the stored size).
  bool ReadRecord(uint32_t i, TConMsg &msg, TLogRecordHead *head = nullptr);

private:
  bool ReadAt(uint64_t at, uint8_t *out, size_t size);
  // A stored 32-bit offset placed in the 4 GiB window of the file's end.
  uint64_t Widen(uint32_t stored) const;
  bool LoadFinished(TLogNodeTables *tables);
  bool Rebuild(TLogNodeTables *tables);
  void ReadNodeTables(uint64_t start, uint64_t end, TLogNodeTables *tables);
  void SetIndex(const std::vector<uint64_t> &offsets);
  bool IndexIsSound() const;

  int fd_ = -1;
  std::string fileName_;
  uint64_t fileSize_ = 0;
  TLogHeader header_;
  uint64_t firstRecord_ = 0;
  uint64_t recordsEnd_ = 0; // no record may run past this
  std::vector<uint32_t> index_;
  std::vector<uint32_t> wraps_; // record indices where the stored offsets wrap
  bool rebuilt_ = false, cutShort_ = false;
  uint32_t headerRecordCount_ = 0;
  std::string refusal_;
  // Read-ahead window, so that stepping through records costs no system call
  // per record.
  std::vector<uint8_t> cache_;
  uint64_t cacheAt_ = 0;
  size_t cacheLen_ = 0;
};
