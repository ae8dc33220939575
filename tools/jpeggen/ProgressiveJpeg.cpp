/*
 * Builds a list of scans, has CompressJpeg encode the picture with it and, for kEmpty, lengthens
 * the finished file by hand with bare scan headers.
 */
#include "ProgressiveJpeg.h"

#include "core/images/JpegCodec.h"

#include <cstdio>
#include <iterator>
#include <jpeglib.h>

namespace jpeggen {

std::vector<uint8_t> ProgressiveJpeg(const QImage &picture, int quality, ScanKind kind, size_t scans) {
  std::vector<jpeg_scan_info> script;
  // Adds eleven scans: one for the bits from 10 up, then one for each bit from 9 down to 0. With
  // one DC and 63 * 3 AC bands that makes 190 * 11 = 2090.
  const auto refined = [&script](jpeg_scan_info s) {
    s.Ah = 0;
    s.Al = 10;
    script.push_back(s);
    for (int al = 9; al >= 0; --al) {
      s.Ah = al + 1;
      s.Al = al;
      script.push_back(s);
    }
  };
  refined({3, {0, 1, 2, 0}, 0, 0, 0, 0});
  for (int k = 1; k <= 63; ++k)
    for (int comp = 0; comp < 3; ++comp) refined({1, {comp, 0, 0, 0}, k, k, 0, 0});
  if (kind == kRefined && scans > script.size()) return {};
  if (kind != kUsual) script.resize(kind == kEmpty ? 1 : scans);
  std::vector<uint8_t> out;
  const bool made = CompressJpeg(
      picture,
      [&](jpeg_compress_struct &c) {
        jpeg_set_quality(&c, quality, TRUE);
        for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        if (kind == kUsual) {
          jpeg_simple_progression(&c);
        } else {
          // libjpeg keeps only the pointer, so the script must live until compression ends.
          c.scan_info = script.data();
          c.num_scans = int(script.size());
        }
      },
      out);
  if (!made) return {};
  if (kind == kEmpty && out.size() > 2) {
    out.resize(out.size() - 2); // the end-of-image marker
    const uint8_t dcScan[] = {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 0, 0};
    // Each header adds 14 bytes: 100 scans add 99 * 14 = 1386.
    for (size_t i = 1; i < scans; ++i) out.insert(out.end(), std::begin(dcScan), std::end(dcScan));
    out.push_back(0xFF);
    out.push_back(JPEG_EOI);
  }
  return out;
}

} // namespace jpeggen
