/*
 * Builds a log in three stages: Create lays down the header and the snapshot, WriteRecord adds
 * records and notes their offsets, and Close joins the node tables, the index and the end byte
 * onto the log. Appended bytes go through Append, which advances a size counter and remembers a
 * failure until the next Create. The log's running size doubles as the offset of the next record,
 * so it has to count gathered bytes too. The header is rewritten in place once in Create and up to
 * twice in Close.
 */
#include "logging/LogFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kIndexBlock = 64 * 1024;

// Removes a file; true when it is gone (or never was).
bool RemoveFile(const std::string &name) { return ::unlink(name.c_str()) == 0 || errno == ENOENT; }

bool WriteAll(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

// pwrite leaves the file position alone, so the header can be rewritten at offset 0 and the next
// Append still lands behind the last one.
bool WriteAllAt(int fd, const uint8_t *data, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
    at += n;
  }
  return true;
}

} // namespace

TLogFileWriter::~TLogFileWriter() {
  if (logFd_ >= 0) Flush();
  if (logFd_ >= 0) ::close(logFd_);
  if (indexFd_ >= 0) ::close(indexFd_);
}

// The counter moves only after the whole block is written. Since writeFailed_ stays set, Close
// reports false even when later writes succeed.
bool TLogFileWriter::Append(int fd, const uint8_t *data, size_t size, uint64_t &counter) {
  if (!WriteAll(fd, data, size)) {
    writeFailed_ = true;
    return false;
  }
  counter += size;
  return true;
}

bool TLogFileWriter::WriteHeader() {
  const auto bytes = header_.Encode();
  if (WriteAllAt(logFd_, bytes.data(), bytes.size(), 0)) return true;
  writeFailed_ = true;
  return false;
}

void TLogFileWriter::Abandon() {
  if (logFd_ >= 0) ::close(logFd_);
  if (indexFd_ >= 0) ::close(indexFd_);
  logFd_ = indexFd_ = -1;
  RemoveFile(logName_);
  RemoveFile(indexName_);
}

bool TLogFileWriter::Create(const std::string &logName, const TSnapshotExporter &exportSnapshot, TDateTime startTime) {
  if (IsOpen()) return false;
  logName_ = logName;
  indexName_ = LogIndexFileName(logName);
  // The old set goes before the export, so a failed export leaves no older log under this name.
  if (!RemoveFile(logName_) || !RemoveFile(indexName_)) return false;

  std::string snapshot;
  if (!exportSnapshot || !exportSnapshot(snapshot)) return false;

  logFd_ = ::open(logName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  indexFd_ = ::open(indexName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  header_ = TLogHeader::New(startTime);
  logSize_ = indexSize_ = 0;
  lastStamp_ = 0;
  rejected_ = 0;
  indexBuf_.clear();
  pending_.clear();
  writeFailed_ = false;
  // Either open may have failed alone; Abandon closes whichever descriptor is valid and removes
  // both names.
  if (logFd_ < 0 || indexFd_ < 0) {
    Abandon();
    return false;
  }
  const auto hdr = header_.Encode();
  bool ok = Append(logFd_, hdr.data(), hdr.size(), logSize_);
  // logSize_ now equals the length of the encoded header, which is where the snapshot begins. The
  // file gets both offsets only with the WriteHeader below.
  header_.settingsOffset = uint32_t(logSize_);
  ok = ok && Append(logFd_, reinterpret_cast<const uint8_t *>(snapshot.data()), snapshot.size(), logSize_);
  header_.firstRecordOffset = uint32_t(logSize_);
  // Name the first record now: a log that never reaches log-off can then be
  // read by walking its records.
  ok = ok && WriteHeader();
  if (!ok) {
    Abandon();
    return false;
  }
  return true;
}

bool TLogFileWriter::WriteRecord(const TConMsg &msg, const TLogRecordOptions &options) {
  if (!IsOpen()) return false;
  const TNodes src = msg.Src();
  const uint32_t stored = LogStoredSize(kLogVersion, src, msg.Len());
  // The reader sizes each record from its length field alone, so a record
  // whose block does not match what the field says would misplace every
  // record behind it.
  const bool tooLongForField = msg.Size() > 0xFFFF && msg.Size() != stored;
  if (stored < kMsgHdrLen || msg.Size() < stored || tooLongForField) {
    ++rejected_;
    return false;
  }

  // pending_ collects many records, copy_ holds just one. With 300 bytes already gathered, base is
  // 300 and the edits below touch only the new record. The span is taken after the insert, because
  // the insert may move the buffer.
  std::vector<uint8_t> &buf = bufferLimit_ != 0 ? pending_ : copy_;
  if (bufferLimit_ == 0) copy_.clear();
  const size_t base = buf.size();
  buf.insert(buf.end(), msg.Data(), msg.Data() + stored);
  const MutableByteSpan rec(buf.data() + base, stored);
  if (options.useUTCTime) StoreLE(rec, kMsgOffStamp, ToUTCHour(GetLE<double>(rec, kMsgOffStamp)));
  if (options.sonTargetSectorOn && IsSonarNode(src) && stored >= kSonarCtrlOffset + 2)
    StoreLE(rec, kSonarCtrlOffset, uint16_t(GetLE<uint16_t>(rec, kSonarCtrlOffset) | kSonarPingPongBit));

  const uint64_t at = logSize_;
  lastStamp_ = GetLE<double>(rec, kMsgOffStamp);
  if (bufferLimit_ == 0) {
    if (!Append(logFd_, copy_.data(), copy_.size(), logSize_)) return false;
  } else {
    // Gathered bytes count at once, so the next record's offset is right before anything reaches
    // the file.
    logSize_ += stored;
  }
  // Only the low 32 bits are kept: offset 4294967312 is stored as 16.
  ByteWriter(indexBuf_).U32(uint32_t(at));
  indexSize_ += 4;
  ++header_.recordCount;
  // Without a write buffer pending_ stays empty, and the floor of 1 keeps that from flushing on
  // every record; the index then goes out after 65536 / 4 = 16384 entries.
  if ((pending_.size() >= std::max<size_t>(bufferLimit_, 1) || indexBuf_.size() >= kIndexBlock) && !Flush())
    return false;
  return true;
}

bool TLogFileWriter::Flush() {
  if (indexFd_ < 0) return false;
  uint64_t written = 0;
  // The count in `written` is dropped because WriteRecord has already counted these bytes. The
  // index is written even when the records fail, and both buffers are emptied either way, so
  // failed bytes are not tried again.
  bool ok = Append(logFd_, pending_.data(), pending_.size(), written);
  ok = Append(indexFd_, indexBuf_.data(), indexBuf_.size(), written) && ok;
  pending_.clear();
  indexBuf_.clear();
  return ok;
}

bool TLogFileWriter::Close(const TLogNodeTables &tables, TDateTime endTime) {
  if (!IsOpen()) return false;
  bool ok = Flush() && !writeFailed_;

  // Every entry is written whole (265 + 26 bytes) so that the reader's fixed
  // 291-byte steps stay in line, also beside an empty version record.
  const uint64_t tableStart = logSize_;
  header_.nodeTableStart = uint32_t(tableStart);
  ok = ok && WriteHeader(); // the record count, before anything follows the records
  for (int a = 0; a < 256 && ok; ++a) {
    // An address with a version record but no user record gets no entry.
    if (!tables.HasBBUser(TNodes(a))) continue;
    ok = Append(logFd_, tables.BBUser(TNodes(a)).data(), kBBUserRecLen, logSize_) &&
         Append(logFd_, tables.Version(TNodes(a)).data(), kVersionRecLen, logSize_);
  }
  header_.nodeTableEnd = uint32_t(logSize_);

  ::close(indexFd_);
  indexFd_ = -1;
  header_.indexOffset = uint32_t(logSize_);
  if (ok) {
    const int in = ::open(indexName_.c_str(), O_RDONLY | O_CLOEXEC);
    ok = in >= 0;
    std::vector<uint8_t> buf(1 << 16);
    uint64_t copied = 0;
    while (ok) {
      const ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      ok = Append(logFd_, buf.data(), size_t(n), logSize_);
      copied += uint64_t(n);
    }
    if (in >= 0) ::close(in);
    // 1000 records need exactly 4000 index bytes; any other length counts as a failed log-off.
    ok = ok && copied == uint64_t(header_.recordCount) * 4;
  }
  // Taken before the append, so it names the end byte itself.
  header_.endByteOffset = uint32_t(logSize_);
  const uint8_t end = kLogEndByte;
  ok = ok && Append(logFd_, &end, 1, logSize_);
  header_.endTime = endTime;
  if (ok) ok = WriteHeader();
  // Without a complete tail the header keeps naming no index; cutting the
  // partial tail off leaves only whole records for the reader to walk.
  if (!ok && ::ftruncate(logFd_, off_t(tableStart)) == 0) logSize_ = tableStart;

  ::close(logFd_);
  logFd_ = -1;
  RemoveFile(indexName_);
  return ok;
}
