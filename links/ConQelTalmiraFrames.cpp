// The multibeam link: frames the library assembled become node messages for
// the head node at the sonar's address. A ping of lines becomes one
// multibeam data message (sent in parts), a zoom ping one zoom data
// message, a set of beams 256 head-data messages with a bearing each, and
// relayed serial text aux messages.

#include "links/ConQelTalmira.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace talmira;
using namespace mbframe;

namespace {

constexpr size_t kReplyHeader = 31;
constexpr size_t kTrailer = 24;
// Two single bytes, 4 copied bytes, two words and 28 copied bytes: 2 + 4 + 4 + 28 = 38.
constexpr size_t kZoomSub = 38;
// Part sizes count body bytes; SendInParts adds a message header to each part.
constexpr size_t kLinePart = 64000;
constexpr size_t kZoomPart = 32768;
constexpr uint8_t kMultibeamHead = 24;
constexpr double kSampleInterval = 1.10592e-5;
constexpr double kSin60 = 0.8660254;

// A view, not a copy: the byte array must outlive the span.
ByteSpan Span(const QByteArray &b) {
  return ByteSpan(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()));
}

// Record n of a frame block, or an empty span past the block.
ByteSpan RecordOf(ByteSpan frame, size_t n, size_t size) {
  // A record cut off by the end of the block counts as missing too, so a span that is not empty
  // holds a whole record.
  if ((n + 1) * size > frame.size()) return {};
  return frame.subspan(n * size, size);
}

uint16_t W(ByteSpan s, size_t at) { return GetLE<uint16_t>(s, at); }

// Decimation of a ping's lines: one line in `factor` goes into the message.
int LineFactor(int lines, int samplesPerLine) {
  // Lines of 128 samples are thinned sooner than longer ones: 600 lines give factor 2 here but 1
  // below. Factor 5 is the top, so very long pings still give long messages.
  if (samplesPerLine == 128) return lines <= 550 ? 1 : lines <= 1000 ? 2 : lines <= 1500 ? 3 : lines <= 2000 ? 4 : 5;
  return lines <= 800 ? 1 : lines <= 1500 ? 2 : lines <= 2250 ? 3 : lines <= 3000 ? 4 : 5;
}

// The same idea for zoom pings with one table for all line lengths: 1200 lines give factor 3.
int ZoomFactor(int lines) { return lines <= 500 ? 1 : lines <= 1000 ? 2 : lines <= 1500 ? 3 : lines <= 2000 ? 4 : 5; }

// The reply header common to the three data messages; the fields that
// differ are set by the caller.
void HeaderFromParams(MutableByteSpan h, ByteSpan cfg) {
  // Fills the fields taken from the sonar's parameter record; bytes 27 to 34 of it are those
  // ApplyGain spreads out. The caller still has to set the length, byte 3, the word at 18 and
  // bytes 26 to 30, and may overwrite others afterwards.
  h[2] = kMultibeamHead;
  h[4] = 0;
  StoreLE(h, 5, W(cfg, 0));
  StoreLE(h, 7, W(cfg, sp::Range));
  StoreLE(h, 9, GetLE<uint32_t>(cfg, 3));
  h[13] = cfg[29];
  StoreLE(h, 14, W(cfg, 31));
  h[16] = cfg[27];
  h[17] = cfg[28];
  StoreLE(h, 20, W(cfg, 37));
  StoreLE(h, 22, W(cfg, sp::LeftLim));
  StoreLE(h, 24, W(cfg, sp::RightLim));
}

// The body length word: a body longer than the word can say is marked
// 0xFFFF; the message's own size carries the real length.
uint16_t BodyLengthWord(size_t body) { return uint16_t(std::min<size_t>(body, 0xFFFF)); }

} // namespace

// --- Sending ---

void TConQelTalmira::SendFrom(uint8_t node, TConMsg &msg) {
  // The message is made to come from the head node, as source and as node. Without a connection it
  // is dropped.
  StampMsg(msg);
  msg.SetSrc(node);
  msg.SetNode(node);
  if (TBasicConExchange *x = Connection()) x->Send(this, node, msg, false);
}

// Cuts a long body into numbered parts of the same message type. A body of 150000 bytes with parts
// of 64000 goes out as 64000, 64000 and 22000, and the third carries the last flag. An empty body
// still sends one part, marked as last.
void TConQelTalmira::SendInParts(uint8_t node, TConMsg &whole, size_t partBody) {
  const ByteSpan body = whole.Body();
  size_t at = 0;
  uint8_t part = 0;
  do {
    const size_t n = std::min(partBody, body.size() - at);
    const bool last = at + n >= body.size();
    TConMsg m(kMsgHdrLen + n);
    m.SetDest(nodes::Link);
    m.SetType(whole.Type());
    m.SetSeq(uint8_t(part | (last ? kSeqLast : 0)));
    std::memcpy(m.Data() + kMsgHdrLen, body.data() + at, n);
    SendFrom(node, m);
    at += n;
    ++part;
    // On closing the remaining parts are left out, so the receiver may then see no part with the
    // last flag.
    if (frames_.Closing.load()) break;
  } while (at < body.size());
}

// The trailer names the sonar whose ping the message carries (the turn to
// ping may already have passed to another).
std::array<uint8_t, 24> TConQelTalmira::Trailer(int cur, uint16_t sosWord) const {
  std::array<uint8_t, kTrailer> t{};
  MutableByteSpan s(t);
  const TTalmiraNodeRec &r = recs_[size_t(cur)];
  t[0] = 16;
  StoreLE(s, 1, uint16_t(r.SonarId));
  StoreLE(s, 3, r.FirmwareWord);
  StoreLE(s, 5, r.Frequency);
  // The speed word is the one the ping itself carried, handed in by the caller, and not the latest
  // one known.
  StoreLE(s, 9, sosWord);
  StoreLE(s, 11, frames_.LastStatistics(cur));
  StoreLE(s, 15, frames_.StatisticsSum1(cur));
  StoreLE(s, 17, frames_.StatisticsSum2(cur));
  StoreLE(s, 19, W(sonarStatus_[size_t(cur)], 24));
  StoreLE(s, 21, r.SelWord);
  t[23] = filterBankChoice_[size_t(cur)];
  return t;
}

// --- Line frames ---

void TConQelTalmira::ConvertLineFrame(const QByteArray &block) {
  // Builds one message from a ping: find the true last line, thin the lines, append their samples,
  // then the trailer, and fill in the header when the counts are known. In this block a line's
  // record lies at the position of its line number.
  if (frames_.Closing.load()) return;
  const ByteSpan frame = Span(block);
  const ByteSpan first = RecordOf(frame, 0, kLineRecord);
  if (first.empty()) return;
  const int index = IndexOfSonar(W(first, 2));
  // An empty bearing table means the tables were released or not built yet; the frame is dropped.
  if (index < 0 || layouts_[size_t(index)].Bearings.empty()) return;
  TTalmiraNodeRec &rec = recs_[size_t(index)];
  const uint8_t node = rec.Node;
  const int firstLine = W(first, 18);
  int end = W(first, 20);
  // ApplySonarParams compares the operator's range with this end line to tell whether the sonar
  // has taken it.
  rec.EndLine = uint16_t(end);
  // A ping may end before its announced end line: the record with the last-line flag then gives
  // the real end, on which the thinning factor and the trailer depend.
  for (int d = firstLine; d <= end && d < kMaxLines; ++d) {
    const ByteSpan r = RecordOf(frame, size_t(d), kLineRecord);
    if (!r.empty() && (W(r, 14) & kLastLineFlag)) {
      end = W(r, 10);
      break;
    }
  }

  const ByteSpan params(talmiraParams_[size_t(index)]);
  const uint16_t model = W(params, tp::Model);
  const uint32_t beams = GetLE<uint32_t>(params, tp::Beams);
  if (W(first, 22) == 256 && (model == 33 || model == 30) && beams != 256) {
    // The sonar still sends the other beam count: tell it, and drop the ping.
    lib_->SetTalmiraBeams(uint16_t(rec.SonarId), uint16_t(beams));
    Later("BeamCountTimer", 100, [this, index] { AutoPingConfig(index); });
    return;
  }

  const ByteSpan cfg(sonarParams_[size_t(index)]);
  const bool reverse = (cfg[0] & 0x08) != 0;
  const int factor = LineFactor(end - firstLine, W(first, 22));
  const auto trailer = Trailer(index, W(first, 16));
  std::vector<uint8_t> body(kReplyHeader);
  body.reserve(kReplyHeader + size_t(std::max(end - firstLine, 0)) * kMaxLineSamples + kTrailer);
  int samples = 0;
  int lines = 0;
  for (int d = firstLine; d <= end && d < kMaxLines && !frames_.Closing.load(); ++d) {
    // Takes the lines whose number divides by the factor and also the last one, which brings the
    // trailer. With end 1100 and factor 2 these are 0, 2 and so on to 1098, and then 1099.
    if (!((d % factor == 0 && d < end) || d == end - 1)) continue;
    const ByteSpan r = RecordOf(frame, size_t(d), kLineRecord);
    // A taken record that is not a line of this ping ends the message.
    if (r.empty() || r[0] != 'B' || W(r, 22) == 0 || W(r, 10) > end - 1) break;
    // The first line taken fixes the sample count for the whole message, since the header has a
    // single field for it.
    if (samples == 0) samples = std::min<int>(W(r, 22), kMaxLineSamples);
    const uint8_t *s = r.data() + kLineSamples;
    if (reverse)
      body.insert(body.end(), std::make_reverse_iterator(s + samples), std::make_reverse_iterator(s));
    else
      body.insert(body.end(), s, s + samples);
    ++lines;
    // The trailer follows the ping's last line, so a message cut short above goes out without it.
    if (W(r, 10) == end - 1) body.insert(body.end(), trailer.begin(), trailer.end());
  }

  // Taken after the last insert: growing the vector may move its bytes and leave an earlier span
  // dangling.
  MutableByteSpan h(body.data(), kReplyHeader);
  HeaderFromParams(h, cfg);
  StoreLE(h, 0, BodyLengthWord(body.size()));
  // Bit 0x08 is added while a full ping is due for the zoom and the tick count stands at 0; ZoomOn
  // sets the first and ZoomOff takes it back.
  h[3] = uint8_t(0x90 | (fullPingDue_[size_t(index)] && rec.ZoomTicks == 0 ? 0x08 : 0));
  StoreLE(h, 18, uint16_t(lines - 1));
  h[26] = 0;
  StoreLE(h, 27, uint16_t(lines));
  StoreLE(h, 29, uint16_t(samples));

  TConMsg msg(kMsgHdrLen + body.size());
  msg.SetType(mtTalmiraData);
  std::memcpy(msg.Data() + kMsgHdrLen, body.data(), body.size());
  // The flag covers the whole send. A deactivation asked for in the meantime is left pending and
  // finished below, once the flag is down again.
  dataSendBusy_ = true;
  if (!frames_.Closing.load() && !talmiraParams_[size_t(index)][tp::Suspend]) SendInParts(node, msg, kLinePart);
  dataSendBusy_ = false;
  if (deactivatePending_) FinishDeactivation();
}

// --- Zoom frames ---

void TConQelTalmira::ConvertZoomFrame(const QByteArray &block) {
  // Works like the line frames, but the records are counted from 0 at the window's first line, and
  // the samples are gathered first because the header in front of them needs the line count.
  if (frames_.Closing.load()) return;
  const ByteSpan frame = Span(block);
  const ByteSpan first = RecordOf(frame, 0, kZoomRecord);
  if (first.empty()) return;
  const int index = IndexOfSonar(W(first, 2));
  if (index < 0 || layouts_[size_t(index)].Bearings.empty()) return;
  const TTalmiraNodeRec &rec = recs_[size_t(index)];
  const int firstLine = W(first, 32);
  int end = W(first, 34);
  const int samplesPerLine = std::min<int>(W(first, 40), kMaxLineSamples);
  for (int i = 0; i < end - firstLine && i < kMaxLines; ++i) {
    const ByteSpan r = RecordOf(frame, size_t(i), kZoomRecord);
    if (!r.empty() && (W(r, 14) & kLastLineFlag)) {
      // The flagged record's number counts within the window, so the first line is added: window
      // start 1000 and record 300 give an end of 1300.
      end = (W(r, 10) & 0x7FFF) + firstLine;
      break;
    }
  }
  const int factor = ZoomFactor(end - firstLine);
  const ByteSpan cfg(sonarParams_[size_t(index)]);
  const bool reverse = (cfg[0] & 0x08) != 0;
  std::vector<uint8_t> samples;
  int lines = 0;
  for (int i = 0; i < end - firstLine && i < kMaxLines && !frames_.Closing.load(); ++i) {
    if (!((i % factor == 0 && i < end) || end == i + 1)) continue;
    const ByteSpan r = RecordOf(frame, size_t(i), kZoomRecord);
    // Two start bytes are accepted for a zoom line; a record with another one ends the message.
    if (r.empty() || (r[0] != 'B' && r[0] != 0xD6)) break;
    const uint8_t *s = r.data() + kZoomSamples;
    if (reverse)
      samples.insert(samples.end(), std::make_reverse_iterator(s + samplesPerLine), std::make_reverse_iterator(s));
    else
      samples.insert(samples.end(), s, s + samplesPerLine);
    ++lines;
  }

  std::vector<uint8_t> body(kReplyHeader + kZoomSub);
  MutableByteSpan h(body.data(), kReplyHeader);
  HeaderFromParams(h, cfg);
  StoreLE(h, 0, BodyLengthWord(kReplyHeader + kZoomSub + samples.size()));
  h[3] = 0x90;
  // From here some fields set by HeaderFromParams are replaced: the words at 14 and 20 become the
  // window's start and end line, those at 22 and 24 come from the frame. These stores must stay
  // after that call.
  StoreLE(h, 14, zoomWords_[size_t(index)][0]);
  // The end line comes from the sonar's latest line frame, as a zoom frame does not update it.
  StoreLE(h, 18, uint16_t(rec.EndLine - 1));
  StoreLE(h, 20, zoomWords_[size_t(index)][1]);
  StoreLE(h, 22, W(first, 36));
  StoreLE(h, 24, W(first, 38));
  h[26] = 0;
  StoreLE(h, 27, uint16_t(lines));
  StoreLE(h, 29, uint16_t(samplesPerLine));
  MutableByteSpan z(body.data() + kReplyHeader, kZoomSub);
  z[0] = 8;
  // The thinning factor plus one: with every line taken the byte is 2.
  z[1] = uint8_t(factor + 1);
  std::memcpy(z.data() + 2, first.data() + 24, 4);
  StoreLE(z, 6, W(first, 32));
  StoreLE(z, 8, uint16_t(lines * W(first, 40)));
  std::memcpy(z.data() + 10, first.data() + 48, 28);
  body.insert(body.end(), samples.begin(), samples.end());

  TConMsg msg(kMsgHdrLen + body.size());
  msg.SetType(mtTalmiraZoomData);
  std::memcpy(msg.Data() + kMsgHdrLen, body.data(), body.size());
  dataSendBusy_ = true;
  if (!frames_.Closing.load() && !talmiraParams_[size_t(index)][tp::Suspend]) SendInParts(rec.Node, msg, kZoomPart);
  dataSendBusy_ = false;
  if (deactivatePending_) FinishDeactivation();
}

// --- Beam frames ---

void TConQelTalmira::ConvertBeamFrame(const QByteArray &block) {
  // Sends one head-data message for a beam, so that a fan of beams looks like a head stepping
  // through its sector. The bearings come from the table, the range from the record.
  if (frames_.Closing.load()) return;
  const ByteSpan frame = Span(block);
  const ByteSpan first = RecordOf(frame, 0, kBeamRecord);
  if (first.empty()) return;
  const int index = IndexOfSonar(W(first, 2));
  if (index < 0) return;
  // The bearings are this sonar's own: another sonar's beam count or sector
  // would place its beams wrongly.
  const TBeamLayout &layout = layouts_[size_t(index)];
  if (layout.Bearings.empty()) return;
  const TTalmiraNodeRec &rec = recs_[size_t(index)];
  const ByteSpan cfg(sonarParams_[size_t(index)]);
  const bool reverse = (cfg[0] & 0x08) != 0;
  // The limits and the centre come from the default record, while the header carries the limits of
  // this sonar's own record.
  const uint16_t lowLimit = W(sonarParamDefaults_, sp::LeftLim);
  const uint16_t highLimit = W(sonarParamDefaults_, sp::RightLim);
  const int centre = (lowLimit + highLimit) / 2;
  const double sos = double(frames_.SosWord(index) & 0x7FFF) / 10.0;

  for (int k = 0; k < kBeams && !frames_.Closing.load(); ++k) {
    // A reversed picture sends the beams from the far end. In both directions the message marked
    // last is the final one of the loop.
    const int beam = reverse ? kBeams - 1 - k : k;
    const bool last = reverse ? beam == 0 : beam == kBeams - 1;
    const ByteSpan r = RecordOf(frame, size_t(beam), kBeamRecord);
    const uint16_t count = W(r, 10);
    if (r.empty() || r[0] != 0x60 || count == 0 || W(r, 8) >= kBeams) continue;
    // Samples of the range at the speed of sound; without a speed of sound
    // the beam's own samples.
    int64_t b = count;
    // Number of samples in the way out and back: 30 m at 1500 m/s gives 60 / (1500 * 1.10592e-5) =
    // 3617. If the beam holds 1000, the ratio rounds to 4 and b becomes 904, near the beam's own
    // count again.
    if (sos > 0) b = Round(2.0 * double(rec.Range) / (sos * kSampleInterval));
    const int64_t c = Round(double(b) / double(count));
    if (c > 1) b /= c;
    const int n = int(std::clamp<int64_t>(b, 0, kResampledBeam));

    int bearing;
    const double angle = size_t(beam) < layout.Bearings.size() ? layout.Bearings[size_t(beam)] : 0.0;
    // Degrees to steps of 1/16 gradian: 45 degrees make 800 steps.
    const int offset = int(Round(angle * 16.0 / 0.9));
    // The last beam is put on the high limit whatever its angle.
    if (last)
      bearing = highLimit;
    else
      bearing = reverse ? centre - offset : centre + offset;
    bearing = std::clamp<int>(bearing, lowLimit, highLimit);

    const size_t bodyLen = kReplyHeader + size_t(n) + (last ? kTrailer : 0);
    TConMsg msg(kMsgHdrLen + bodyLen);
    msg.SetType(mtHeadData);
    MutableByteSpan body(msg.Data() + kMsgHdrLen, bodyLen);
    MutableByteSpan h = body.subspan(0, kReplyHeader);
    HeaderFromParams(h, cfg);
    StoreLE(h, 0, BodyLengthWord(bodyLen));
    h[3] = last ? 0x90 : 0x10;
    StoreLE(h, 18, uint16_t(0));
    // 7 is the step of a beam straight ahead, used when the table is too short for this beam.
    h[26] = size_t(beam) < layout.Steps.size() ? layout.Steps[size_t(beam)] : 7;
    StoreLE(h, 27, uint16_t(bearing));
    StoreLE(h, 29, uint16_t(n));
    const uint8_t *s = r.data() + kBeamSamples;
    uint8_t *out = body.data() + kReplyHeader;
    // A beam that fits is copied as it is. Otherwise the output is filled by scaling the position
    // with count / b: with count twice b, output sample 10 comes from position 20. Positions past
    // the beam's samples give 0.
    if (b < kResampledBeam + 1) {
      std::memcpy(out, s, size_t(n));
    } else {
      for (int j = 1; j <= kResampledBeam && j <= n; ++j) {
        const int64_t idx = Trunc(double(j) * double(count) / double(b));
        out[j - 1] = idx < count && idx < kMaxBeamSamples ? s[idx] : 0;
      }
    }
    if (last) {
      const auto t = Trailer(index, W(r, 12));
      std::memcpy(out + n, t.data(), t.size());
    }
    // A beam fits in one message, so it is its own last part and does not go through SendInParts.
    msg.SetDest(nodes::Link);
    msg.SetSeq(kSeqLast);
    if (!frames_.Closing.load()) SendFrom(rec.Node, msg);
  }
}

// --- Bearing tables ---

void TConQelTalmira::BuildDefaultBearings() {
  for (int i = 0; i < talmira::kSonars; ++i) BuildDefaultBearings(i);
}

// Spaces the beams evenly in the sine between -60 and +60 degrees, which puts them closer together
// in the middle. Of 256 beams the first lies at about -59.6 degrees.
void TConQelTalmira::BuildDefaultBearings(int index) {
  TBeamLayout &l = layouts_[size_t(index)];
  const int n = l.Count;
  l.Bearings.assign(size_t(n), 0.0f);
  l.Steps.assign(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    const double s = double(2 * i - n + 1) / double(n) * kSin60;
    const double a = std::asin(s);
    l.Bearings[size_t(i)] = float(a * 180.0 / std::numbers::pi);
    // The step is the angle in sevenths of a radian, without sign, plus 7: a beam straight ahead
    // has 7, the outermost of 256 has 14.
    l.Steps[size_t(i)] = uint8_t(std::abs(Round(a * 7.0)) + 7);
  }
}

void TConQelTalmira::BuildBearingsFromSpacing(int index, float endDeg, float startDeg) {
  TBeamLayout &l = layouts_[size_t(index)];
  const int n = l.Count;
  l.Bearings.assign(size_t(n), 0.0f);
  l.Steps.assign(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    // Even steps in the angle, not in the sine. The last beam stays one step short of the end: -45
    // to 45 degrees with 256 beams ends at about 44.6.
    const float a = startDeg + (endDeg - startDeg) / float(n) * float(i);
    l.Bearings[size_t(i)] = a;
    l.Steps[size_t(i)] = uint8_t(std::abs(Round(double(a) * std::numbers::pi / 180.0 * 7.0)) + 7);
  }
}

// Empties the tables but keeps the beam counts, so they can be built again. The frame converters
// take an empty table as the sign to drop their frames.
void TConQelTalmira::ReleaseBearings() {
  for (TBeamLayout &l : layouts_) {
    l.Bearings.clear();
    l.Steps.clear();
  }
}

// --- Serial relay ---

void TConQelTalmira::RelaySerialText(const QByteArray &block, int length, int port) {
  const ByteSpan b = Span(block);
  const int index = IndexOfSonar(W(b, 2));
  if (index < 0) return;
  // The stated length is cut to the block's real size, as the text is read by it below.
  length = std::clamp(length, 0, int(b.size()));
  constexpr size_t kMaxText = 100;
  // Port 0 has a flag word at 8 in front of its text, and its lowest bit says whether the data
  // comes in entries. Port 1 uses entries in any case.
  const size_t from = port == 0 ? 10 : 8;
  const bool entries = port == 1 || (W(b, 8) & 1);
  std::string text;
  if (size_t(length) > from) {
    const ByteSpan data = b.subspan(from, size_t(length) - from);
    if (!entries) {
      text.assign(reinterpret_cast<const char *>(data.data()), std::min(data.size(), kMaxText));
    } else {
      // One character per 8-byte entry: the last byte of each entry of the
      // first port, byte 1 of the second port's entries after its first.
      const size_t count = std::min(data.size() / 8, kMaxText);
      // For port 0 this picks bytes 7, 15, 23 and so on; for port 1 it picks 9, 17 and so on, as
      // its first entry is skipped.
      for (size_t e = port == 0 ? 0 : 1; e < count; ++e) text += char(data[e * 8 + (port == 0 ? 7 : 1)]);
    }
  }
  // Each sonar's text waits for its own line end: another sonar's text never
  // joins it.
  std::string &pending = auxText_[size_t(index)];
  // Text that would grow past 100 characters is thrown away together with the new piece, and
  // collecting starts afresh.
  if (pending.size() + text.size() > kMaxText) {
    pending.clear();
    return;
  }
  pending += text;
  // Just the final character is looked at: a line end in the middle of the text does not send it,
  // and what follows goes into the same message.
  if (!pending.empty() && pending.back() != '\n') return;
  const size_t fill = pending.size();
  TConMsg msg(kAuxOffText + fill);
  msg.SetDest(nodes::Link);
  msg.SetType(mtAuxData);
  msg.SetSeq(kSeqLast);
  StoreLE(msg.MutableBytes(), kAuxOffTextLen, uint16_t(fill));
  std::memcpy(msg.Data() + kAuxOffText, pending.data(), fill);
  pending.clear();
  SendFrom(recs_[size_t(index)].Node, msg);
}
