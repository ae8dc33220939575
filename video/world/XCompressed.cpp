#include "video/world/XCompressed.h"

#include "video/world/XObject.h"

#include <algorithm>
#include <zlib.h>

namespace {

constexpr size_t kMsZipBlock = 32768; // the most a block unpacks to, and the reach of its references

uint16_t XCompressedWord(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

class XInflater {
public:
  XInflater() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
  ~XInflater() {
    if (ok_) inflateEnd(&z_);
  }
  XInflater(const XInflater &) = delete;
  XInflater &operator=(const XInflater &) = delete;

  // One block, its references reaching into what out already holds.
  bool Block(const uint8_t *data, size_t size, std::vector<uint8_t> &out) {
    if (!ok_ || inflateReset(&z_) != Z_OK) return false;
    if (!out.empty()) {
      const size_t reach = std::min(out.size(), kMsZipBlock);
      if (inflateSetDictionary(&z_, out.data() + out.size() - reach, uInt(reach)) != Z_OK) return false;
    }
    const size_t before = out.size();
    out.resize(before + kMsZipBlock);
    z_.next_in = const_cast<Bytef *>(data);
    z_.avail_in = uInt(size);
    z_.next_out = out.data() + before;
    z_.avail_out = uInt(kMsZipBlock);
    const int r = inflate(&z_, Z_SYNC_FLUSH);
    out.resize(before + (kMsZipBlock - z_.avail_out));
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

} // namespace

bool InflateXBlocks(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t *unpacked) {
  out.clear();
  if (unpacked) *unpacked = 0;
  if (size < 4) return false;
  size_t at = 4; // the unpacked size of the whole: not needed
  XInflater inflater;
  while (size - at >= 4) {
    const size_t packed = XCompressedWord(data + at + 2);
    at += 4;
    if (packed < 2 || packed > size - at || data[at] != 'C' || data[at + 1] != 'K') return false;
    const bool ok = inflater.Block(data + at + 2, packed - 2, out);
    if (unpacked) *unpacked = out.size();
    if (!ok || out.size() > kXMaxFileBytes) {
      out.clear();
      return false;
    }
    at += packed;
  }
  return !out.empty();
}
