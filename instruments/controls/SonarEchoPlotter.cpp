/*
 * Draws one sonar reply as a symmetrical trace: each pixel row is a horizontal line about the
 * centre, its length set by the sample for that row. A message that cannot be decoded leaves the
 * last picture in place.
 */
#include "instruments/controls/SonarEchoPlotter.h"

#include "core/base/Arith.h"
#include "core/exchange/ConMsg.h"

#include <QPainter>

TSonarEchoPlotter::TSonarEchoPlotter(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TSonarEchoPlotter::PlotEcho(const TConMsg &msg) {
  TConMsg work = msg; // the decoder may rewrite the line it reads
  if (!decoder_.ParseReply(work) || !decoder_.Valid) return;
  const int w = width(), h = height();
  picture_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
  picture_.fill(Brush);
  if (h > 0) {
    // Four-bit lines carry two samples a byte: the samples counted are the
    // nibbles of the bytes present, never more.
    const uint32_t bytes = std::min(decoder_.SampleBytes, uint32_t(decoder_.DataBytes));
    const uint32_t count = decoder_.EightBit ? bytes : 2 * bytes;
    const uint8_t *s = decoder_.Samples;
    const int cx = w / 2;
    const double k = w / 255.0 / 2;
    QPainter p(&picture_);
    p.setPen(Pen);
    for (int y = 0; y < h && count > 0; ++y) {
      // Spreads the samples over the height: with 500 samples on 200 rows, row 100 takes sample
      // 250.
      const uint32_t i = uint32_t(uint64_t(count) * uint32_t(y) / uint32_t(h));
      // Four-bit samples come high nibble first and are scaled up by 16: byte 0xA5 gives 160, then
      // 80.
      const int v = decoder_.EightBit ? s[i] : ((i & 1) ? (s[i / 2] & 0x0F) << 4 : s[i / 2] & 0xF0);
      const int len = int(Trunc(v * k));
      if (len >= 1)
        p.drawLine(cx - len, y, cx + len, y);
      else
        p.drawPoint(cx, y);
    }
  }
  update();
}

void TSonarEchoPlotter::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // After a resize the picture keeps its old size until the next echo, so the rest is filled here.
  p.fillRect(rect(), Brush);
  if (!picture_.isNull()) p.drawImage(0, 0, picture_);
}
