#include "logging/LogFileReader.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kCacheSize = 256 * 1024;
constexpr uint64_t kWrapUnit = uint64_t(1) << 32;

bool PReadAll(int fd, uint8_t *out, size_t size, uint64_t at, size_t *got = nullptr) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  if (got) *got = done;
  return done == size;
}

} // namespace

TLogFileReader::~TLogFileReader() { Close(); }

void TLogFileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fileSize_ = 0;
  header_ = TLogHeader();
  firstRecord_ = recordsEnd_ = 0;
  index_.clear();
  index_.shrink_to_fit();
  wraps_.clear();
  rebuilt_ = false;
  cutShort_ = false;
  headerRecordCount_ = 0;
  cacheAt_ = 0;
  cacheLen_ = 0;
}

bool TLogFileReader::ReadAt(uint64_t at, uint8_t *out, size_t size) {
  if (fd_ < 0 || at > fileSize_ || fileSize_ - at < size) return false;
  if (size == 0) return true; // an empty block may have no buffer at all
  if (at >= cacheAt_ && at - cacheAt_ <= cacheLen_ && cacheLen_ - (at - cacheAt_) >= size) {
    std::memcpy(out, cache_.data() + (at - cacheAt_), size);
    return true;
  }
  if (size >= kCacheSize / 2) return PReadAll(fd_, out, size, at);
  cache_.resize(kCacheSize);
  size_t got = 0;
  PReadAll(fd_, cache_.data(), std::min<uint64_t>(kCacheSize, fileSize_ - at), at, &got);
  cacheAt_ = at;
  cacheLen_ = got;
  if (got < size) return false;
  std::memcpy(out, cache_.data(), size);
  return true;
}

uint64_t TLogFileReader::Widen(uint32_t stored) const {
  const uint64_t high = fileSize_ & ~(kWrapUnit - 1);
  uint64_t v = high | stored;
  if (v > fileSize_ && high != 0) v -= kWrapUnit;
  return v;
}

uint64_t TLogFileReader::RecordOffset(uint32_t i) const {
  if (i >= index_.size()) return 0;
  const uint64_t wraps = uint64_t(std::upper_bound(wraps_.begin(), wraps_.end(), i) - wraps_.begin());
  return index_[i] + wraps * kWrapUnit;
}

bool TLogFileReader::Open(const std::string &fileName, TLogNodeTables *tables) {
  Close();
  refusal_.clear();
  if (tables) tables->Clear();
  fileName_ = fileName;
  auto refuse = [&](const char *why) {
    Close();
    if (tables) tables->ClearUserConfig();
    refusal_ = why;
    return false;
  };
  fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO must not block the opening
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    const int error = errno;
    refuse("cannot be opened");
    refusal_ += std::string(" (") + std::strerror(error) + ")";
    return false;
  }
  if (S_ISDIR(st.st_mode)) return refuse("is a folder, not a log file");
  if (!S_ISREG(st.st_mode)) return refuse("is a pipe or a device, not a log file");
  fileSize_ = uint64_t(st.st_size);
  uint8_t hdr[kLogHeaderLen];
  if (!ReadAt(0, hdr, sizeof hdr) || !TLogHeader::Decode(ByteSpan(hdr), header_))
    return refuse("is too short to hold a log header");
  // Only a log of a version this program writes or still reads is replayed:
  // nothing is guessed about another file's layout.
  if (!header_.HasSignature()) return refuse("is not a log file");
  if (const int32_t version = header_.version; version != kLogVersion && version != kLogVersionOld) {
    refuse("is of log version ");
    refusal_ += std::to_string(version) + ", which this program does not read";
    return false;
  }
  // A header whose index runs past the file's end belongs to a closed log
  // that was cut short (a copy stopped early, a damaged disk): its whole
  // records are walked up to the cut, never past where log-off began the
  // node tables, nor past the record count.
  headerRecordCount_ = header_.recordCount;
  cutShort_ = header_.indexOffset != 0 &&
              Widen(header_.indexOffset) + uint64_t(header_.recordCount) * 4 >= fileSize_;
  if (cutShort_ || !LoadFinished(tables)) {
    if (tables) tables->Clear();
    if (!Rebuild(tables)) return refuse("is damaged: its records cannot be found");
  }
  // Fewer than three records are not worth a replay.
  if (index_.size() <= 2) return refuse("holds fewer than three records");
  return true;
}

void TLogFileReader::SetIndex(const std::vector<uint64_t> &offsets) {
  index_.clear();
  wraps_.clear();
  index_.reserve(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (i > 0 && (offsets[i] >> 32) > (offsets[i - 1] >> 32)) wraps_.push_back(uint32_t(i));
    index_.push_back(uint32_t(offsets[i]));
  }
}

// The index is authoritative: its first entry need not be the header's
// first-record offset, which only ends the settings snapshot.
bool TLogFileReader::IndexIsSound() const {
  if (index_.empty()) return true;
  uint64_t prev = RecordOffset(0);
  for (uint32_t i = 1; i < index_.size(); ++i) {
    const uint64_t at = RecordOffset(i);
    if (at < prev || at - prev < kMsgHdrLen) return false;
    prev = at;
  }
  return prev <= recordsEnd_ && recordsEnd_ - prev >= kMsgHdrLen;
}

void TLogFileReader::ReadNodeTables(uint64_t start, uint64_t end, TLogNodeTables *tables) {
  if (!tables) return;
  end = std::min(end, fileSize_);
  uint8_t entry[kNodeTableEntryLen];
  for (uint64_t at = start; at < end && end - at >= kNodeTableEntryLen; at += kNodeTableEntryLen) {
    if (!ReadAt(at, entry, sizeof entry)) break;
    const TNodes address = entry[kMsgOffSrc];
    tables->StoreBBUserRecord(address, ByteSpan(entry, kBBUserRecLen));
    tables->StoreVersionRecord(address, ByteSpan(entry + kBBUserRecLen, kVersionRecLen));
  }
}

bool TLogFileReader::LoadFinished(TLogNodeTables *tables) {
  const TLogHeader &h = header_;
  const uint64_t endByte = Widen(h.endByteOffset);
  uint8_t b = 0;
  if (endByte + 1 != fileSize_ || !ReadAt(endByte, &b, 1) || b != kLogEndByte) return false;
  const uint64_t indexAt = Widen(h.indexOffset);
  const uint64_t tableStart = Widen(h.nodeTableStart);
  const uint64_t tableEnd = Widen(h.nodeTableEnd);
  if (indexAt > endByte || (endByte - indexAt) / 4 < h.recordCount) return false;
  if (h.settingsOffset < kLogHeaderLen || h.firstRecordOffset < h.settingsOffset || tableStart < h.firstRecordOffset ||
      tableEnd < tableStart || indexAt < tableEnd)
    return false;
  firstRecord_ = h.firstRecordOffset;
  recordsEnd_ = tableStart;
  // Every record holds at least a message header: a count the records'
  // span cannot hold is refused before anything is allocated for it.
  if (recordsEnd_ < uint64_t(h.recordCount) * kMsgHdrLen) return false;

  // The index is read and checked a piece at a time, so that a damaged one
  // (a sparse file of zeros, entries out of order) is refused at its first
  // bad entry, having taken no more memory than the entries before it.
  constexpr uint32_t kPiece = 16384;
  std::vector<uint8_t> raw;
  index_.clear();
  wraps_.clear();
  auto fail = [this] {
    index_.clear();
    index_.shrink_to_fit();
    wraps_.clear();
    return false;
  };
  uint64_t prev = 0;
  for (uint32_t i = 0; i < h.recordCount;) {
    const uint32_t n = std::min(kPiece, h.recordCount - i);
    raw.resize(size_t(n) * 4);
    if (!ReadAt(indexAt + uint64_t(i) * 4, raw.data(), raw.size())) return fail();
    for (uint32_t k = 0; k < n; ++k, ++i) {
      const uint32_t stored = GetLE<uint32_t>(raw, size_t(k) * 4);
      if (i > 0 && stored < index_.back()) wraps_.push_back(i);
      index_.push_back(stored);
      const uint64_t at = stored + uint64_t(wraps_.size()) * kWrapUnit;
      if (i > 0 && (at < prev || at - prev < kMsgHdrLen)) return fail();
      if (at > recordsEnd_) return fail();
      prev = at;
    }
  }
  if (!IndexIsSound()) return fail();
  ReadNodeTables(tableStart, tableEnd, tables);
  return true;
}

bool TLogFileReader::Rebuild(TLogNodeTables *tables) {
  TLogHeader &h = header_;
  if (!h.HasSignature() || h.settingsOffset < kLogHeaderLen || h.firstRecordOffset < h.settingsOffset ||
      h.firstRecordOffset > fileSize_)
    return false;
  firstRecord_ = h.firstRecordOffset;

  // Log-off writes the record count before anything follows the records;
  // a log without one ends with its records.
  const uint64_t cap = h.recordCount != 0 ? h.recordCount : UINT64_MAX;

  // The records end where log-off began the node tables, when it got that
  // far; else with the file.
  const uint64_t end = h.nodeTableStart != 0 ? std::min(fileSize_, Widen(h.nodeTableStart)) : fileSize_;

  std::vector<uint64_t> offsets;
  TDateTime latest = h.startTime;
  uint64_t at = firstRecord_;
  uint8_t head[kLogRecordHeadLen];
  while (offsets.size() < cap && at <= end && end - at >= kMsgHdrLen) {
    if (!ReadAt(at, head, sizeof head)) break;
    const uint32_t stored = LogStoredSize(h.version, head[kMsgOffSrc], GetLE<uint16_t>(ByteSpan(head), kMsgOffLen));
    if (stored < kMsgHdrLen || end - at < stored) break;
    const TDateTime t = GetLE<double>(ByteSpan(head), kMsgOffStamp);
    if (t > latest && t <= h.startTime + kLogTimeWindowDays) latest = t;
    offsets.push_back(at);
    at += stored;
  }
  if (offsets.size() > UINT32_MAX) return false;
  recordsEnd_ = at;
  SetIndex(offsets);

  // Tables that follow the last record directly are the log's own.
  if (h.nodeTableStart != 0 && Widen(h.nodeTableStart) == at && h.nodeTableEnd != 0)
    ReadNodeTables(at, Widen(h.nodeTableEnd), tables);

  h.recordCount = uint32_t(offsets.size());
  if (h.endTime == 0) h.endTime = latest;
  rebuilt_ = true;
  return true;
}

bool TLogFileReader::ReadRecordHead(uint32_t i, TLogRecordHead &head) {
  if (i >= index_.size()) return false;
  uint8_t b[kLogRecordHeadLen];
  const uint64_t at = RecordOffset(i);
  if (!ReadAt(at, b, sizeof b)) return false;
  const ByteSpan s(b);
  head.len = GetLE<uint16_t>(s, kMsgOffLen);
  head.stamp = GetLE<double>(s, kMsgOffStamp);
  head.src = b[kMsgOffSrc];
  head.dest = b[kMsgOffDest];
  head.offset = at;
  head.storedSize = LogStoredSize(header_.version, head.src, head.len);
  return head.storedSize >= kMsgHdrLen && at <= recordsEnd_ && recordsEnd_ - at >= head.storedSize;
}

bool TLogFileReader::ReadRecord(uint32_t i, TConMsg &msg, TLogRecordHead *head) {
  TLogRecordHead h;
  if (!ReadRecordHead(i, h)) return false;
  if (head) *head = h;
  auto &v = msg.Vector();
  v.resize(h.storedSize);
  return ReadAt(h.offset, v.data(), h.storedSize);
}

bool TLogFileReader::ReadSnapshot(std::string &text) {
  if (fd_ < 0) return false;
  const uint64_t from = header_.settingsOffset;
  if (from < kLogHeaderLen || firstRecord_ < from || firstRecord_ > fileSize_) return false;
  text.resize(size_t(firstRecord_ - from));
  return ReadAt(from, reinterpret_cast<uint8_t *>(text.data()), text.size());
}

bool TLogFileReader::ExtractSnapshotToTempFile(std::string &path) {
  std::string text;
  if (!ReadSnapshot(text)) return false;
  std::string name = QDir::tempPath().toStdString() + "/V4Log-XXXXXX.reg";
  const int fd = ::mkstemps(name.data(), 4); // created 0600, never an existing file
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = ::close(fd) == 0 && done == text.size();
  if (!ok) {
    ::unlink(name.c_str());
    return false;
  }
  path = name;
  return true;
}
