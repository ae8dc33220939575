#include "video/world/XCompressed.h"

#include <algorithm>
#include <zlib.h>

namespace {

constexpr size_t kMsZipBlock = 32768; // the most a block unpacks to, and the reach of its references

uint16_t XCompressedWord(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

class TXUnpacker::Inflater {
public:
  Inflater() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater &) = delete;
  Inflater &operator=(const Inflater &) = delete;

  // One block, its references reaching into what `history` holds; its
  // bytes are appended there.
  bool Block(const uint8_t *data, size_t size, std::vector<uint8_t> &history) {
    if (!ok_ || inflateReset(&z_) != Z_OK) return false;
    if (!history.empty()) {
      const size_t reach = std::min(history.size(), kMsZipBlock);
      if (inflateSetDictionary(&z_, history.data() + history.size() - reach, uInt(reach)) != Z_OK) return false;
    }
    const size_t before = history.size();
    history.resize(before + kMsZipBlock);
    z_.next_in = const_cast<Bytef *>(data);
    z_.avail_in = uInt(size);
    z_.next_out = history.data() + before;
    z_.avail_out = uInt(kMsZipBlock);
    const int r = inflate(&z_, Z_SYNC_FLUSH);
    history.resize(before + (kMsZipBlock - z_.avail_out));
    // The block ends its deflate stream, or (written with a flush rather
    // than an end) uses all its bytes; a block that would unpack to more
    // than a block holds is damaged.
    if (r == Z_STREAM_END) return true;
    return (r == Z_OK || r == Z_BUF_ERROR) && z_.avail_in == 0 && z_.avail_out > 0;
  }

private:
  z_stream z_{};
  bool ok_ = false;
};

TXUnpacker::TXUnpacker(const uint8_t *data, size_t size, size_t maxBytes)
    : data_(data), size_(size), maxBytes_(std::min(maxBytes, kXMaxFileBytes)), inflater_(std::make_unique<Inflater>()) {
  failed_ = size < 4;
}

TXUnpacker::~TXUnpacker() = default;

bool TXUnpacker::Next(std::vector<uint8_t> &out) {
  if (failed_ || size_ - at_ < 4) return false;
  const size_t packed = XCompressedWord(data_ + at_ + 2);
  at_ += 4;
  if (packed < 2 || packed > size_ - at_ || data_[at_] != 'C' || data_[at_ + 1] != 'K') {
    failed_ = true;
    return false;
  }
  const size_t before = history_.size();
  const bool ok = inflater_->Block(data_ + at_ + 2, packed - 2, history_);
  at_ += packed;
  unpacked_ += history_.size() - before;
  if (!ok || unpacked_ > maxBytes_) {
    failed_ = true;
    larger_ = ok;
    return false;
  }
  out.insert(out.end(), history_.begin() + long(before), history_.end());
  if (history_.size() > kMsZipBlock) history_.erase(history_.begin(), history_.end() - long(kMsZipBlock));
  return true;
}

bool InflateXBlocks(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t *unpacked, size_t maxBytes) {
  out.clear();
  TXUnpacker unpacker(data, size, maxBytes);
  while (unpacker.Next(out)) {
  }
  if (unpacked) *unpacked = unpacker.Unpacked();
  if (unpacker.Failed() || out.empty()) {
    out.clear();
    return false;
  }
  return true;
}
