#pragma once
// Progressive JPEG pictures of as many scans as a test wants, each scan a
// pass over the whole picture for the decoder: what the decoder's limit on
// scans is measured and tested with.

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jpeggen {

// kRefined: an encoder's own scans, the DC's bits refined one at a time,
// then each AC coefficient of each component a scan of its own, its bits
// refined likewise (every scan carries data for the whole picture; 2090
// scans in all). kEmpty: one DC scan, then the same scan header again and
// again with no data (a few bytes a scan, each still a pass over every
// block). kUsual: the encoder's usual ten scans.
enum ScanKind { kRefined, kEmpty, kUsual };

// The picture (32-bit or 24-bit RGB) as a progressive JPEG at the quality,
// full colour (no subsampling: the most blocks a scan can hold and the most
// memory a decoder needs), of `scans` scans of the kind (kUsual: its own
// ten). Empty when libjpeg fails or the kind has fewer scans.
std::vector<uint8_t> ProgressiveJpeg(const QImage &picture, int quality, ScanKind kind, size_t scans);

} // namespace jpeggen
