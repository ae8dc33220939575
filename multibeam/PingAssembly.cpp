// Ping assembly, line and beam delivery, link pacing and the tail retries of
// CQynSonar. Everything here runs with the sonar receive lock held.
#include "multibeam/QynSonar.h"
#include "multibeam/TalmiraNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace talmira;

namespace {

// Gives how many delivered lines one received line stands for: code 3 gives 8. Code 0, codes above
// 4 and the two modes named here give 1.
int DeliveryFactor(int mode, uint8_t code) {
  if (mode == CTalmiraNetwork::kModeDrosnaC || mode == CTalmiraNetwork::kModeYubC) return 1;
  return code >= 1 && code <= 4 ? 1 << code : 1;
}

} // namespace

// Sends nothing outside modes 1 to 5, though callers count the retry all the same. Line number and
// count travel as 16-bit words.
void CQynSonar::SendRetry(uint16_t type, uint32_t first, uint32_t count) {
  const int mode = Network().SoftwareMode.load();
  if (mode < 1 || mode > 5) return;
  Send(MakeRetryRequest(type, static_cast<uint16_t>(first), static_cast<uint16_t>(count)), kKindNormal);
}

// Starts a new ping on the stream's record. A zoom head is first rebuilt into the layout of a main
// head so that one parser serves both; one that is too short becomes an empty message, which the
// parser refuses.
void CQynSonar::PingHead(ByteView raw, bool zoom) {
  // Declared outside the branch because head is a view into it and is read after the branch ends.
  Message rebuilt;
  ByteView head = raw;
  if (zoom) {
    rebuilt = RebuildZoomHead(raw);
    head = rebuilt.View();
  }
  talmira::PingHead h;
  if (!ParsePingHead(head, h) || h.Id != Id()) return;

  TakeGainState((h.PingFlags & 0x4000) != 0, (h.PingFlags & 0x2000) != 0);

  CTgtImgMutex &rec = zoom ? Zoom_ : Main_;
  // Drops the ping before this one. If its tail never completed it, it ends here undelivered.
  rec.Release();
  const int mode = Network().SoftwareMode.load();
  rec.PingNumber = h.PingNumber;
  rec.RunLength = h.RunLength;
  rec.CompressionCode = h.CompressionCode;
  rec.DeliveryFactor = DeliveryFactor(mode, h.CompressionCode);
  rec.PingFlags = h.PingFlags;
  // A head may announce more than any sonar has: cut at the caps.
  rec.SamplesPerLine = std::min(h.SamplesPerLine, kMaxSamplesPerLine);
  uint32_t lines = h.EndLine > h.FirstLine ? uint32_t(h.EndLine - h.FirstLine) : 0;
  if (h.CompressionCode >= 1 && h.CompressionCode <= 4) lines >>= h.CompressionCode;
  // Dividing the cap by the factor keeps Rows() within kMaxLines: at factor 4 at most 2048 lines
  // are taken.
  rec.LineCount = std::min(lines, kMaxLines / uint32_t(rec.DeliveryFactor));
  rec.LineStatus.assign(rec.LineCount, kLineRetries);
  rec.LastLine = -1;
  rec.WaitingForTail = true;
  rec.TickCount = 0;
  rec.Delay = false;
  rec.LinesMissed = rec.LinesRequested = rec.TailRetries = 0;
  rec.InProgress = true;

  Network().RaiseRaw(zoom ? QYN_MSG_ZOOM_PING_HEAD : QYN_MSG_PING_HEAD, raw.Data(), raw.Size());
  if (!Network().LineMode()) {
    rec.BeamInUse = size_t(rec.Rows()) * rec.SamplesPerLine;
    if (rec.BeamBuffer.size() < rec.BeamInUse) rec.BeamBuffer.resize(rec.BeamInUse);
    // These marks replace clearing the buffer, which may still hold rows of earlier pings.
    rec.RowWritten.assign(rec.BeamInUse != 0 ? rec.Rows() : 0, 0);
  }
}

void CQynSonar::PingLine(ByteView d, bool zoom) {
  CTgtImgMutex &rec = zoom ? Zoom_ : Main_;
  // Reset before the checks: even a line that is then refused shows the stream is alive and holds
  // off the give-up in RetryService.
  rec.TickCount = 0;
  talmira::PingLine line;
  if (!ParsePingLine(d, line) || !rec.InProgress || line.PingNumber != rec.PingNumber ||
      line.LineNumber >= rec.LineCount)
    return;
  const int32_t n = line.LineNumber;
  if (!line.Resent) {
    if (n > rec.LastLine + 1) {
      for (int32_t i = rec.LastLine + 1; i < n; ++i)
        if (rec.LineStatus[i] > 0) {
          --rec.LineStatus[i];
          ++rec.LinesMissed;
        }
      SendRetry(zoom ? kRetryZoomLines : kRetryLines, uint32_t(rec.LastLine + 1), uint32_t(n - rec.LastLine - 1));
    }
    if (n > rec.LastLine) rec.LastLine = n;
  }
  // Marked before the handler check: a line that came is never asked again.
  rec.LineStatus[n] = kLineReceived;
  if (!Network().HasHandler()) return;
  DeliverLine(rec, d, uint16_t(n), zoom);
}

// Turns one received line into its delivered lines: raised one by one in line mode, or stored as
// rows for DeliverBeams. PingLine has parsed the datagram, so it holds at least kLineSamplesOffset
// bytes and srcSize cannot wrap.
void CQynSonar::DeliverLine(CTgtImgMutex &rec, ByteView d, uint16_t n, bool zoom) {
  const size_t spl = rec.SamplesPerLine;
  const bool oneByte = rec.OneBytePerSample();
  const uint8_t *src = d.Data() + kLineSamplesOffset;
  const size_t srcSize = d.Size() - kLineSamplesOffset;
  uint8_t *out = LineBuffer_.data();
  size_t samples;
  std::memcpy(out, d.Data(), kLineSamplesOffset);
  if (rec.RunLength && oneByte) {
    samples = DecodeRunLength(src, srcSize, out + kLineSamplesOffset, spl);
    const uint16_t flags = uint16_t(((spl * 32) & 0xFF80) | (d.LE16(14) & 0x7F));
    StoreLE16(out, LineBuffer_.size(), 14, flags);
  } else {
    // The line as it came; samples the datagram lacks read as 0.
    const size_t bytes = spl * (oneByte ? 1 : 2);
    const size_t have = std::min(bytes, srcSize);
    std::memcpy(out + kLineSamplesOffset, src, have);
    std::memset(out + kLineSamplesOffset + have, 0, bytes - have);
    samples = spl;
  }

  const uint32_t factor = uint32_t(rec.DeliveryFactor);
  // Read for every line, while the buffer is set up at the head. A ping begun in line mode has
  // BeamInUse 0, so switching to beam delivery midway stores nothing for it.
  const bool lineMode = Network().LineMode();
  for (uint32_t i = 0; i < factor; ++i) {
    const uint32_t number = uint32_t(n) * factor + i;
    if (lineMode) {
      StoreLE16(out, LineBuffer_.size(), 10, uint16_t(number & 0x7FFF));
      Network().RaiseHandler(zoom ? QYN_MSG_ZOOM_PING_LINE : QYN_MSG_PING_LINE, static_cast<int>(samples), out);
    } else if (number < rec.Rows() && rec.BeamInUse != 0) {
      uint16_t *row = rec.BeamBuffer.data() + size_t(number) * spl;
      const uint8_t *s = out + kLineSamplesOffset;
      if (oneByte) {
        for (size_t j = 0; j < samples; ++j) row[j] = s[j];
      } else {
        // Two-byte samples arrive high byte first, unlike the header words: 0x12, 0x34 gives
        // 0x1234.
        for (size_t j = 0; j < samples; ++j) row[j] = uint16_t((s[2 * j] << 8) | s[2 * j + 1]);
      }
      // A line shorter than the row (run-length coded) leaves the rest 0.
      std::fill(row + std::min(samples, spl), row + spl, uint16_t(0));
      rec.RowWritten[number] = 1;
    }
  }
}

// Completes the ping or asks for what it lacks. While lines can still be asked for, a tail that is
// not final only brings a request for another tail; a final one brings requests for the lines,
// then for a new tail.
void CQynSonar::PingTail(ByteView d, bool zoom) {
  CTgtImgMutex &rec = zoom ? Zoom_ : Main_;
  rec.TickCount = 0;
  talmira::PingTail tail;
  if (!ParsePingTail(d, tail) || !rec.InProgress || tail.PingNumber != rec.PingNumber) return;
  const bool haveLines = rec.LineCount > 0;
  const uint16_t tailRetry = zoom ? kRetryZoomTail : kRetryTail;
  if (haveLines) {
    if (!tail.Final) {
      if (std::any_of(rec.LineStatus.begin(), rec.LineStatus.end(), [](int16_t s) { return s > 0; })) {
        SendRetry(tailRetry, 0, 1);
        ++rec.TailRetries;
        return;
      }
    } else {
      bool asked = false;
      // Neighbouring missing lines share one request: with 3, 4 and 8 missing it sends first 3,
      // count 2, then first 8, count 1. Every request costs a line one retry, and at 0 it is given
      // up and no longer holds the ping back.
      for (uint32_t i = 0; i < rec.LineCount;) {
        if (rec.LineStatus[i] <= 0) {
          ++i;
          continue;
        }
        const uint32_t first = i;
        for (; i < rec.LineCount && rec.LineStatus[i] > 0; ++i) {
          --rec.LineStatus[i];
          ++rec.LinesRequested;
        }
        SendRetry(zoom ? kRetryZoomLines : kRetryLines, first, i - first);
        asked = true;
      }
      if (asked) {
        SendRetry(tailRetry, 0, 1);
        ++rec.TailRetries;
        return;
      }
    }
  }
  rec.WaitingForTail = false;
  if (Network().HasHandler()) {
    if (!Network().LineMode()) {
      DeliverBeams(rec, zoom);
      if (haveLines) RaiseTailStatistics(rec, d, zoom);
    } else if (haveLines) {
      RaiseTailStatistics(rec, d, zoom);
    } else {
      Network().RaiseRaw(zoom ? QYN_MSG_ZOOM_PING_TAIL : QYN_MSG_PING_TAIL, d.Data(), d.Size());
    }
  }
  // Comes last because the statistics count LineStatus and the beams need BeamInUse, both of which
  // this clears.
  rec.Release();
}

void CQynSonar::DeliverBeams(CTgtImgMutex &rec, bool zoom) {
  const uint32_t rows = rec.BeamInUse == 0 ? 0 : rec.Rows();
  const uint32_t spl = rec.SamplesPerLine;
  // The lines that never came read as 0.
  for (uint32_t r = 0; r < rows; ++r)
    if (!rec.RowWritten[r]) std::fill_n(rec.BeamBuffer.data() + size_t(r) * spl, spl, uint16_t(0));
  // The buffer is stored line by line and is read here across the lines: with 256 samples per
  // line, beam 10 of row 3 lies at 778. EndBeam_ is inclusive, and beams the ping lacks are
  // skipped.
  const uint32_t start = StartBeam_.load(), end = EndBeam_.load();
  for (uint32_t beam = start; beam <= end && beam < spl; ++beam) {
    for (uint32_t r = 0; r < rows; ++r) BeamSamples_[r] = uint8_t(rec.BeamBuffer[size_t(r) * spl + beam]);
    TQynBeamRecord b{};
    b.Kind = 0x60;
    b.Version = 0x01;
    b.One = 1;
    b.BeamNumber = uint16_t(beam);
    b.LineCount = uint16_t(rows);
    // BeamSamples_ is refilled for the next beam, so a handler that wants the samples later must
    // copy them during the call.
    b.Samples = BeamSamples_.data();
    Network().RaiseHandler(zoom ? QYN_MSG_ZOOM_BEAM : QYN_MSG_BEAM, static_cast<int>(rows), &b);
  }
}

void CQynSonar::RaiseTailStatistics(CTgtImgMutex &rec, ByteView tail, bool zoom) {
  const CTalmiraNetwork &net = Network();
  TQynTailStatistics s{};
  s.Kind = 0x61;
  s.DeviceByte = tail.U8(1);
  s.Id = tail.LE16(2);
  s.Header4 = tail.LE16(4);
  s.Header6 = tail.U8(6);
  s.Version = tail.U8(7);
  s.PingNumber = rec.PingNumber;
  s.TailWord10 = tail.LE16(10);
  s.LinesMissed = rec.LinesMissed;
  s.LinesRequested = rec.LinesRequested;
  s.TailRetries = rec.TailRetries;
  s.InterFrameGap = uint16_t(Pacing_.InterFrameGap);
  s.UdpReceived = net.Counters[CTalmiraNetwork::kUdpReceived].load();
  s.ReceiveErrors = net.Counters[CTalmiraNetwork::kReceiveErrors].load();
  // Counts the lines whose status is exactly 0; received ones stand at -1.
  s.LinesGivenUp = uint32_t(std::count(rec.LineStatus.begin(), rec.LineStatus.end(), kLineGivenUp));
  s.ListBusyDrops = net.Counters[CTalmiraNetwork::kListBusyDrops].load();
  Network().RaiseRaw(zoom ? QYN_MSG_ZOOM_TAIL_STATISTICS : QYN_MSG_TAIL_STATISTICS, &s, sizeof s);
}

// Adapts the two gaps to the losses of the main stream. It reads the counters of the last ping,
// which Release leaves standing until the next head resets them. The frame gap moves by one per
// call, between 15 and 255, and rests while tail retries are 3 to 6.
void CQynSonar::LinkPacing() {
  const CTgtImgMutex &rec = Main_;
  CLinkPacing &p = Pacing_;
  bool changed = false;
  if (rec.TailRetries < 3) {
    if (p.InterFrameGap > 15) {
      --p.InterFrameGap;
      changed = true;
    }
  } else if (rec.TailRetries >= 7) {
    if (p.InterFrameGap < 255) {
      ++p.InterFrameGap;
      changed = true;
    }
  }

  const double lost = double(rec.LinesMissed) + double(rec.LinesRequested);
  const double percent = rec.LineCount ? lost * 100.0 / double(rec.LineCount) : 0.0;
  // Running sums over the last 64 pings: the new value goes in and the one it overwrites comes
  // out. The arrays start at zero, so this also holds before the window has filled.
  p.SumLost += lost - p.LostLines[p.Next];
  p.SumPercent += percent - p.LossPercent[p.Next];
  p.LostLines[p.Next] = lost;
  p.LossPercent[p.Next] = percent;
  p.Next = (p.Next + 1) % CLinkPacing::kWindow;
  if (p.Fill < CLinkPacing::kWindow) ++p.Fill;

  bool gapChanged = false;
  uint32_t gapWord = 0;
  if (p.Fill == CLinkPacing::kWindow) {
    if (p.SumPercent < 0.01 && p.InterPacketGap > 0) {
      p.InterPacketGap = p.InterPacketGap > 125 ? p.InterPacketGap - 125 : 0;
      // Emptying the count, not the sums, makes 64 more pings pass before the packet gap can
      // change again.
      p.Fill = 0;
      gapWord = p.InterPacketGap;
      gapChanged = true;
    } else if (p.SumPercent / CLinkPacing::kWindow >= 0.5 && p.InterPacketGap < 65535 && rec.LineCount != 0) {
      const double meanLost = p.SumLost / CLinkPacing::kWindow;
      // A mean of 10 lost lines out of 1000 gives 500 / 1000 * 125 = 62.5, so the gap grows by 63.
      const double step = std::ceil(std::trunc(meanLost * 50.0) / double(rec.LineCount) * 125.0);
      p.InterPacketGap = uint32_t(std::min(65535.0, double(p.InterPacketGap) + step));
      p.Fill = 0;
      // The wire field is 16 bits wide: the scaled gap is clamped to it.
      gapWord = uint32_t(std::min(65535.0, std::trunc(double(p.InterPacketGap) * 1.25)));
      gapChanged = true;
    }
  }
  InterFrameGapNow_.store(p.InterFrameGap);
  InterPacketGapNow_.store(p.InterPacketGap);
  if (!changed && !gapChanged) return;
  const uint8_t ifg = uint8_t(p.InterFrameGap);
  EditConfig([&](ConfigBlocks &c) {
    c.Network.U8(net::IFG1, ifg).U8(net::IFG2, ifg);
    if (gapChanged) c.Network.LE16(net::InterPacketGap, uint16_t(gapWord));
    return 0;
  });
  SendNetworkConfig();
}

// Asks again for a lost tail of the main stream. After 20 ticks without a line or tail it stops
// asking, but InProgress stays set, so a late tail can still complete the ping.
void CQynSonar::RetryService() {
  CTgtImgMutex &rec = Main_;
  if (!rec.WaitingForTail) return;
  if (++rec.TickCount >= 20) {
    rec.WaitingForTail = false;
    MainWaitingForTail_.store(false);
    return;
  }
  if (int64_t(rec.LineCount) - rec.LastLine >= 25) return;
  // The first tick that gets here only sets the mark, giving a tail on its way one more tick to
  // arrive.
  if (!rec.Delay) {
    rec.Delay = true;
    return;
  }
  SendRetry(kRetryTail, 0, 1);
  ++rec.TailRetries;
}
