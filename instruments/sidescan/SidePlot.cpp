/*
 * Turns sonar replies into a scrolling sidescan picture and finds the ground position of points in
 * it. AddLine stores a reply in its channel's ring at head_, with position, heading, detections
 * and events, draws it at the newest edge, and scrolls and advances head_ once the row is
 * complete. Redraw rebuilds the picture from the rings, walking back from head_, so the rings and
 * the strip must be sized first. The print methods read the same head_ slot, and UpdateCursor maps
 * the pointer back to a stored line. GPS and remote text notifications leave event texts that wait
 * for a completed row.
 */
#include "instruments/sidescan/SidePlot.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/base/SysDefs.h"
#include "core/exchange/ConMsg.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/ColBar.h"
#include "core/widgets/Popup.h"
#include "logging/CoordinateEngine.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180;
constexpr int kWgs84 = 9; // the last entry of the ellipsoid table
// A bearing below this belongs to channel 0 and is marked as port; from 3200 up it is channel 1.
constexpr int kBearingStarboard = 3200;
constexpr int kDetectionTag = 5;    // detection count and time counts
constexpr int kRelPositionTag = 10; // towfish layback, as the sidescan node appends it
constexpr size_t kDetectCount = 9;
// The count is two bytes, low byte first, and the four-byte times follow it directly: the third
// time starts at 11 + 8 = 19.
constexpr size_t kDetectTimes = 11;
constexpr size_t kLaybackAt = 5;
// Palette indices with a fixed use in the picture. DecodeLineToStrip lifts sample pixels to 6 or
// more, so echoes cannot look like grid, centre or background.
constexpr uint8_t kGridIndex = 1, kCentreIndex = 4, kBackground = 5, kDetectIndex = 127;
constexpr int kColBarCycle = 100;

// Returns the second of the day and passes out the second within the minute: 12:00:20 gives 43220
// and 20.
int SecondOfDay(TDateTime t, int &seconds) {
  const TDateParts p = DecodeDateTime(t);
  seconds = p.second;
  return p.hour * 3600 + p.minute * 60 + p.second;
}

const char *const kPopupNames[3] = {"CursorForm", "DisplayForm", "SonarInstallationForm"};

} // namespace

TSidePlot::TSidePlot(QWidget *parent) : TV4BitmapControl(parent) {
  // Tells Qt that the widget paints its whole area, so the background is not erased before each
  // repaint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The read-out follows the pointer, not only a held button.
  setMouseTracking(true);
  // Smaller than this leaves no room for a readable line.
  setMinimumSize(10, 10);
  resize(100, 100);
  SetColourMap(0, 50, 0);
  SetColourMap(0, 50, 1);
  mapLow_ = {0, 0};
  mapSpan_ = {50, 50};
  popups_[size_t(TSidePlotPopup::Installation)].Enable = false;
  // Kept so that the destructor unregisters from the same object, even if CurrentGlobals has
  // changed by then.
  globals_ = CurrentGlobals;
  if (globals_) {
    globals_->GPSNotifyList.Add(this, [this](QObject *s) { GPSChanged(s); });
    globals_->AuxEventNotifyList.Add(this, [this](QObject *s) { RemoteTextChanged(s); });
  }
}

TSidePlot::~TSidePlot() {
  // The lists hold callbacks that capture this, so they must be dropped before the plot is gone.
  if (globals_) {
    globals_->GPSNotifyList.RemoveComponent(this);
    globals_->AuxEventNotifyList.RemoveComponent(this);
  }
  // A popup that is not open has a null Form, and deleting null does nothing.
  for (auto &p : popups_) delete p.Form.data();
}

// A plot built before the globals existed falls back to the current ones. AddLine and others use
// the result without a null test, so one must exist by then.
TConGlobals *TSidePlot::Globals() const { return globals_ ? globals_.data() : CurrentGlobals; }

bool TSidePlot::GridChoiceUTM() const { return Globals()->IsUTM(); }

// The same lower limit of 10 as the minimum size, for calls that come before the widget has a
// proper size.
void TSidePlot::ClientSize(int &w, int &h) const {
  w = std::max(width(), 10);
  h = std::max(height(), 10);
}

// Canvas() is not const, hence the cast; only a pixel is read.
uint8_t TSidePlot::PixelAt(int x, int y) const { return const_cast<TSidePlot *>(this)->Canvas().Pixel(x, y); }

// ---------------------------------------------------------------------------
// Adding a line

void TSidePlot::AddLine(const TConMsg &msg) {
  // The decoder may rewrite a reply in place; the caller's message stays as
  // it was.
  TConMsg work = msg;
  if (!decoder_.ParseReply(work) || !decoder_.Valid) return;
  // Valid is tested again after indexing. A reply that fails either test leaves the rings and the
  // picture untouched.
  decoder_.IndexSections();
  if (!decoder_.Valid) return;
  const ByteSpan m = work.Bytes();

  const int bearing = GetLE<uint16_t>(m, reply::Bearing);
  const int ch = bearing >= kBearingStarboard ? 1 : 0;
  // Lines that arrive before Relayout has sized the rings are dropped.
  if (lineCount_ <= 0 || rings_[size_t(ch)].empty()) return;

  const uint16_t controls = GetLE<uint16_t>(m, reply::Controls);
  const bool dual = (controls >> 11) & 1;
  bool changed = false;
  // The two flags have opposite senses, so equal values mean they disagree: a dual reply while
  // singleChan_ is true switches to two channels. The strip then needs its new length before the
  // Redraw below.
  if (dual == singleChan_) {
    singleChan_ = !singleChan_;
    UpdateStrip();
    changed = true;
  }
  if (singleChan_) {
    if (channel_ != ch) {
      channel_ = ch;
      changed = true;
    }
    // Empties the other channel's slot beside this line, so no old line shows there when both
    // channels are drawn again. Only Count is cleared, so readers must test it before they trust
    // the event flags.
    rings_[size_t(1 - ch)][size_t(head_)].Count = 0;
  }
  if (changed) Redraw();
  // In dual mode both channels share one head_ slot. Channel 0 is stored and drawn first, and
  // channel 1 completes the row and moves on.
  const bool advance = singleChan_ || (dual && ch == 1);

  SetColourMap(m[reply::AdLow], m[reply::AdSpan], ch);

  TPixInfo &rec = rings_[size_t(ch)][size_t(head_)];
  // Count and Capacity are 16 bits wide, so 70000 bytes would be cut to 65535. The smaller of the
  // two decoder lengths keeps the copy within the data.
  const uint32_t bytes = std::min<uint32_t>({decoder_.SampleBytes, decoder_.DataBytes, 0xFFFFu});
  // A slot's buffer only grows here and is reused as the ring goes round, so steady line lengths
  // cost no allocation.
  if (bytes > rec.Capacity) {
    rec.Samples.reset(new uint8_t[bytes]);
    rec.Capacity = uint16_t(bytes);
  }
  // A reused slot starts clean: the events of the line it held scrolled off
  // with that line.
  rec.Event1 = rec.Event2 = false;
  rec.Text1.clear();
  rec.Text2.clear();
  rec.Count = uint16_t(bytes);
  rec.EightBit = controls & 1;
  if (bytes) std::memcpy(rec.Samples.get(), decoder_.Samples, bytes);
  rec.Time = work.Stamp();
  rec.Range = decoder_.RangeMetres;
  rec.RangeUnit = decoder_.RangeUnit;
  // Cleared first, since a reply without a detection section would otherwise show those of the
  // slot's former line.
  rec.Detections = 0;
  rec.Port = bearing < kBearingStarboard;

  // Position and heading of the line.
  TConGlobals *g = Globals();
  bool positionKnown;
  TLLRec position;
  if (useUSBLPosition_) {
    // A unit outside the table gives no position, and a latitude and longitude that are both 0
    // count as not yet set.
    const bool unitOk = usblUnitID_ >= 0 && usblUnitID_ < TConGlobals::kSonarPlotCount;
    if (unitOk) position = g->SonarPlots()[size_t(usblUnitID_)].Position;
    positionKnown = unitOk && (position.Lat != 0 || position.Lon != 0);
  } else {
    position = g->GPSPosition();
    positionKnown = g->GPSPositionValid();
  }
  // An external heading of 0 stands for none. Otherwise it wins over the GPS heading, which wins
  // over the GPS course, in the same order as the choice below.
  const bool headingKnown = extHeading_ != 0 || g->GPSHeadingValid() || g->GPSCourseValid();
  rec.PosValid = positionKnown && headingKnown;
  rec.Position = position;
  if (extHeading_ != 0)
    rec.Heading = extHeading_;
  else if (g->GPSHeadingValid())
    rec.Heading = g->GPSHeading();
  else if (g->GPSCourseValid())
    rec.Heading = g->GPSCourse();
  else
    rec.Heading = 0;
  rec.Ellipsoid = g->Ellipsoid();
  rec.Datum = g->VertDatum();
  // Kept with lastLayback_ for GpsEventText, which runs between lines.
  lastHeading_ = rec.Heading;

  if (const uint8_t *rel = decoder_.Section(kRelPositionTag);
      rel && decoder_.SectionAvail(kRelPositionTag) >= kLaybackAt + 4) {
    float v;
    std::memcpy(&v, rel + kLaybackAt, 4);
    // Only the size of the value counts, not its sign. A value that is not finite is ignored, and
    // a line without one uses the last layback.
    if (std::isfinite(v)) lastLayback_ = std::fabs(double(v));
  }
  rec.Layback = lastLayback_;

  if (const uint8_t *det = decoder_.Section(kDetectionTag)) {
    const size_t avail = decoder_.SectionAvail(kDetectionTag);
    if (avail >= kDetectTimes) {
      // A head may claim more detections than the section has room for.
      const size_t room = (avail - kDetectTimes) / 4;
      // The smallest of the claim, the array size and the room wins. In a section of 51 bytes
      // there is room for (51 - 11) / 4 = 10 times, even if the head claims 300.
      const size_t n = std::min<size_t>(
          {size_t(det[kDetectCount] | (det[kDetectCount + 1] << 8)), size_t(kMaxSideDetections), room});
      rec.Detections = uint16_t(n);
      for (size_t k = 0; k < n; ++k) {
        uint32_t t;
        // Copied byte by byte, because the time may not lie on a four-byte boundary.
        std::memcpy(&t, det + kDetectTimes + 4 * k, 4);
        rec.DetectTimes[k] = t;
      }
    }
  }

  // Events: stored on a line that completes a picture row.
  if (eventType_[0] == etDateTime) eventText_[0] = FormatDateTime("dd-mmm-yyyy hh:nn:ss", rec.Time);
  bool event1Stored = false;
  // A manual text goes onto the next completed row; other types wait for the interval. IsEventDue
  // comes last because it marks the second as used, which must not happen when there is no text or
  // no full row.
  if (advance && !eventText_[0].empty() && (eventType_[0] == etTxtManual || IsEventDue(rec.Time))) {
    rec.Event1 = true;
    // Moved and cleared, so a text is recorded once. The next one has to come from a setter, the
    // clock or a notification.
    rec.Text1 = std::move(eventText_[0]);
    eventText_[0].clear();
    event1Stored = true;
  }
  if (eventType_[1] == etDateTime) eventText_[1] = FormatDateTime("dd-mmm-yyyy hh:nn:ss", rec.Time);
  // event1Stored is tested before IsEventDue, which answers true only once per second. If event 1
  // has used up that answer, event 2 would otherwise miss the same row.
  if (advance && !eventText_[1].empty() && (event1Stored || eventType_[1] == etTxtManual || IsEventDue(rec.Time))) {
    rec.Event2 = true;
    rec.Text2 = std::move(eventText_[1]);
    eventText_[1].clear();
  }

  // Has to come before the calls below, since decoding the line is what sets peak_ and avg_.
  DrawLine(ch, head_, 0);
  if (OnPeak) OnPeak(this, peak_, avg_);

  if (TColBar *bar = colBar_[size_t(ch)]) {
    bar->SetMeter(peak_, avg_);
    // One counter serves both channels. It takes 100 calls to fill and the next one applies the
    // levels, a cycle of 101. With two bars fed in turn, that odd length makes the adjustment fall
    // on each bar alternately.
    if (colBarCounter_ < kColBarCycle) {
      ++colBarCounter_;
    } else {
      bar->ApplyAutoLevels();
      colBarCounter_ = 0;
      Redraw();
    }
  }

  if (advance) {
    // Runs before head_ moves, so an OnScroll handler that calls BuildPrintLine finds the line
    // just stored.
    Scroll(scrollFactor_);
    // With 100 slots, 99 goes to 0. The slot now at head_ holds the oldest line, if the ring is
    // full, and is overwritten next.
    head_ = (head_ + 1) % lineCount_;
    TLLRec discarded;
    // The picture has moved under a pointer that may be still, so the read-out is worked out
    // again.
    UpdateCursor(discarded);
  }
}

// The interval counts within the minute, not from the last event: 25 falls due at seconds 0, 25
// and 50, and anything above 59 only at second 0. Several lines in one second give one event, and
// a second without a line gives none. An interval of 0 turns timed events off.
bool TSidePlot::IsEventDue(TDateTime time) {
  if (!eventOn_ || eventInterval_ == 0) return false;
  int s;
  const int second = SecondOfDay(time, s);
  if (second != lastEventSecond_ && unsigned(s) % eventInterval_ == 0) {
    lastEventSecond_ = second;
    return true;
  }
  return false;
}

void TSidePlot::SetColourMap(int adLow, int adSpan, int channel) {
  // A span of 0 is taken as 1 before the comparison. The map is rebuilt only when the levels
  // change, because AddLine calls this for each line.
  if (adSpan == 0) adSpan = 1;
  const size_t c = size_t(channel & 1);
  if (mapLow_[c] == adLow && mapSpan_[c] == adSpan) return;
  mapLow_[c] = adLow;
  mapSpan_[c] = adSpan;
  BuildColourMap(adLow, adSpan, maps_[c]);
}

// ---------------------------------------------------------------------------
// Drawing

void TSidePlot::DecodeLineToStrip(const TPixInfo &rec, const TColourMap &map) {
  // Strip pixel i takes sample c * i / l, so 1000 bytes on 400 pixels end with sample 997, and 200
  // bytes are each used twice. The index stays below c, and the 64-bit product cannot overflow.
  const uint32_t c = rec.Count;
  const uint32_t l = uint32_t(strip_.size());
  if (c == 0 || l == 0) return;
  // A lone port channel is shown with zero range at the far end. In dual mode the blit direction
  // turns the port side round instead.
  const bool mirror = singleChan_ && rec.Port;
  int peak = 0;
  int64_t sum = 0;
  // Starts at 1 so that a line with no sample past the first five does not divide by zero below.
  int n = 1;
  const uint8_t *samples = rec.Samples.get();
  for (uint32_t i = 0; i < l; ++i) {
    const uint32_t s = uint32_t(uint64_t(c) * i / l);
    int v;
    uint8_t pixel;
    if (rec.EightBit) {
      v = samples[s];
      pixel = map[size_t(v)];
      if (pixel < 6) pixel = uint8_t(pixel + 6);
    } else {
      const uint8_t b = samples[s];
      // Takes one half of each byte: the high half at even indices, the low half at odd ones. At
      // an even index 0x5A gives 80, then 92 with the 12 added, and pixel 46. Pixels thus run from
      // 6 to 126, clear of the fixed indices.
      v = (s & 1) ? (b & 0x0F) << 4 : b & 0xF0;
      v += 12;
      pixel = uint8_t(v >> 1);
    }
    // The first five samples are drawn but left out of the peak and the average.
    if (s >= 5) {
      peak = std::max(peak, v);
      sum += v;
      ++n;
    }
    strip_[mirror ? l - 1 - i : i] = pixel;
  }
  peak_ = peak;
  avg_ = int(sum / n);
}

// Builds the line in strip_ and then copies it to the bitmap. Samples come first, then grid,
// detections and centre mark, each over the one before. index is the ring slot and pos the
// distance in pixels from the newest edge.
void TSidePlot::DrawLine(int channel, int index, int pos) {
  const TPixInfo &rec = rings_[size_t(channel)][size_t(index)];
  if (rec.Count == 0 || strip_.empty()) return;
  DecodeLineToStrip(rec, maps_[size_t(channel)]);
  const int l = int(strip_.size());
  const TV4Bitmap &bmp = Bitmap();
  int x0 = 0;
  if (!singleChan_) {
    x0 = scrollMode_ == spsmScrollDown ? bmp.Width() / 2 : bmp.Height() / 2;
    // The sign of x0 carries the direction. On a bitmap 800 wide, channel 0 gets -400 and runs
    // from the middle to the left, while channel 1 gets 400 and runs to the right.
    if (channel == 0) x0 = -x0;
  }
  if (gridOn_ && nGrid_ > 0)
    for (unsigned a = 0; a < nGrid_; ++a) {
      // With 400 pixels and 4 divisions the marks fall at 0, 100, 200 and 300; the one at 0 is
      // covered by the centre mark.
      const int at = int(Round(double(a) * l / nGrid_));
      if (at >= 0 && at < l) strip_[size_t(at)] = kGridIndex;
    }
  if (rec.Detections && rec.Range > 0) {
    const int count = rec.Detections;
    // A negative limit plots each stored detection, 0 plots none, and a limit above the count
    // changes nothing.
    const int n = (nDetectsToPlot_ >= 0 && nDetectsToPlot_ < count) ? nDetectsToPlot_ : count;
    const double vos = DecodeVOS();
    // A range of 100 m on 400 pixels is 0.25 m per pixel, so a detection at 30 m lands on pixel
    // 120, or on 279 when a lone port channel is mirrored.
    const double metresPerPixel = rec.Range / l;
    for (int k = 0; k < n; ++k) {
      const double r = TimeCountsToRange(rec.DetectTimes[size_t(k)], vos);
      const int64_t p = Round(r / metresPerPixel);
      if (p < 0 || p >= l) continue;
      strip_[size_t(singleChan_ && rec.Port ? l - p - 1 : p)] = kDetectIndex;
    }
  }
  strip_[0] = kCentreIndex;
  // A line is repeated scrollFactor_ times, the same distance that Scroll moves the picture.
  for (int k = 0; k < scrollFactor_; ++k) {
    if (scrollMode_ == spsmScrollDown)
      BlitRow(x0, pos + k);
    else
      BlitColumn(pos + k, x0);
  }
  // Only the line at the newest edge draws its event here. For the others Redraw makes a second
  // pass.
  if (pos == 0 && (rec.Event1 || rec.Event2))
    DrawEvent(0, rec.Event1 ? rec.Text1 : std::string(), rec.Event2 ? rec.Text2 : std::string());
}

// ---------------------------------------------------------------------------
// The recorder's raster

void TSidePlot::DecodePrintSamples(const TPixInfo &rec, const TColourMap &map, uint8_t *out, int length, bool mirror) {
  // Returns without writing when there is nothing to decode, so the caller must clear the buffer
  // first, as BuildPrintLine does.
  const uint32_t c = rec.Count;
  const uint32_t l = uint32_t(std::max(length, 0));
  if (c == 0 || l == 0 || !rec.Samples) return;
  const uint8_t *samples = rec.Samples.get();
  for (uint32_t i = 0; i < l; ++i) {
    // s < c: only the sample bytes the line holds are read, 4-bit or not.
    const uint32_t s = uint32_t(uint64_t(c) * i / l);
    int v;
    if (rec.EightBit) {
      // Doubles the picture's index to spread it over the recorder's 0 to 255; the minimum below
      // catches anything larger.
      v = map[samples[s]] * 2;
    } else {
      const uint8_t b = samples[s];
      // Adding 15 puts the sixteen levels on 15 to 255. At an even position 0x5A gives 80 + 15 =
      // 95.
      v = ((i & 1) ? (b & 0x0F) << 4 : b & 0xF0) + 15;
    }
    out[mirror ? l - 1 - i : i] = uint8_t(std::min(v, 255));
  }
}

void TSidePlot::RenderPrintText(int text, const std::string &s) {
  TPrintText &t = printText_[size_t(text)];
  // Drops what is left of the former text, so an empty string or one without size simply ends it.
  t = TPrintText();
  if (s.empty()) return;
  QFont font;
  const QString q = QString::fromStdString(s);
  const QSize size = QFontMetrics(font).size(Qt::TextSingleLine, q);
  if (size.isEmpty()) return;
  // The scratch raster has padded rows, while Pixels is packed at Width bytes per row, which is
  // how BuildPrintLine steps through it.
  const int stride = ScanlineBytesOf(size.width());
  std::vector<uint8_t> scratch(size_t(stride) * size_t(size.height()), 0);
  TRaster8 r(scratch.data(), size.width(), size.height(), stride);
  r.Font = font;
  r.PenColor = 1;
  r.TextOut(0, 0, q);
  t.Width = size.width();
  t.Height = size.height();
  t.Pixels.assign(size_t(t.Width) * size_t(t.Height), 0);
  for (int y = 0; y < t.Height; ++y)
    for (int x = 0; x < t.Width; ++x)
      if (r.Pixel(x, y)) t.Pixels[size_t(y) * size_t(t.Width) + size_t(x)] = 255;
  // BuildPrintLine counts this down before it reads, so a text 12 rows high goes out from row 11
  // up to row 0.
  t.RowsLeft = t.Height;
}

// Fills one recorder line from the head_ slot and leaves the ring as it is. An event row carries
// the event line in place of samples; grid and text are laid over either kind.
void TSidePlot::BuildPrintLine(std::span<uint8_t> buf, int offset, int length, bool withText) {
  if (offset < 0 || length <= 0 || size_t(offset) >= buf.size()) return;
  // A length beyond the buffer is cut: 400 at offset 900 in a buffer of 1000 gives 100.
  const int l = int(std::min<size_t>(size_t(length), buf.size() - size_t(offset)));
  uint8_t *line = buf.data() + offset;
  std::memset(line, 0, size_t(l));
  if (lineCount_ <= 0 || rings_[0].empty()) return;

  const TPixInfo &r0 = rings_[0][size_t(head_)];
  const TPixInfo &r1 = rings_[1][size_t(head_)];
  // Count is tested with the flag because AddLine empties a slot by its Count alone and can leave
  // old flags behind.
  const bool e1 = (r0.Count && r0.Event1) || (r1.Count && r1.Event1);
  const bool e2 = (r0.Count && r0.Event2) || (r1.Count && r1.Event2);
  if (e1 || e2) {
    if (eventLineOn_) std::memset(line, 255, size_t(l));
    if (eventTextOn_) {
      if (e1) RenderPrintText(0, r0.Count && r0.Event1 ? r0.Text1 : r1.Text1);
      if (e2) RenderPrintText(1, r0.Count && r0.Event2 ? r0.Text2 : r1.Text2);
    }
  } else if (singleChan_) {
    const TPixInfo &rec = rings_[size_t(channel_)][size_t(head_)];
    DecodePrintSamples(rec, maps_[size_t(channel_)], line, l, true);
  } else {
    // Channel 0 is mirrored into the first half, so both sides start at the middle. With an odd
    // length the last byte stays 0 unless the grid marks it.
    const int half = l / 2;
    DecodePrintSamples(r0, maps_[0], line, half, true);
    DecodePrintSamples(r1, maps_[1], line + half, half, false);
  }
  if (nGrid_ > 0 && gridOn_)
    for (unsigned a = 0; a <= nGrid_; ++a) {
      // Unlike the picture's grid, this one marks both ends: a line of 401 with 4 divisions is
      // marked at 0, 100, 200, 300 and 400.
      const int64_t at = Round(double(a) * (l - 1) / nGrid_);
      if (at >= 0 && at < l) line[at] = 255;
    }
  if (!withText) return;
  // A text wider than the line is cut at the line's end (text 1) or start
  // (text 2): the line is never overrun.
  for (int k = 0; k < 2; ++k) {
    TPrintText &t = printText_[size_t(k)];
    if (t.RowsLeft <= 0) continue;
    // One row of the text goes out per line. A call without text returns earlier and so keeps the
    // rows for later.
    --t.RowsLeft;
    const uint8_t *row = t.Pixels.data() + size_t(t.RowsLeft) * size_t(t.Width);
    const int n = std::min(t.Width, l);
    if (k == 0)
      std::memcpy(line, row, size_t(n));
    else
      std::memcpy(line + (l - n), row + (t.Width - n), size_t(n));
  }
}

// Copies the strip into one row, starting at the size of x0 and running in the direction of its
// sign, and stops at the bitmap's edge.
void TSidePlot::BlitRow(int x0, int row) {
  TV4Bitmap &bmp = Bitmap();
  const int w = bmp.Width(), h = bmp.Height();
  const int l = int(strip_.size());
  if (!bmp.Bits() || l == 0 || std::abs(row) >= h || std::abs(x0) >= w) return;
  uint8_t *line = Canvas().ScanLine(std::abs(row));
  int x = std::abs(x0);
  const int step = x0 < 0 ? -1 : 1;
  // The top bit already in the picture is kept, so strip values have to stay below 128.
  for (int i = 0; i < l && x >= 0 && x < w; ++i, x += step) line[x] = uint8_t((line[x] & 0x80) | strip_[size_t(i)]);
}

void TSidePlot::BlitColumn(int col, int y0) {
  TV4Bitmap &bmp = Bitmap();
  const int w = bmp.Width(), h = bmp.Height();
  const int l = int(strip_.size());
  if (!bmp.Bits() || l == 0 || std::abs(y0) >= h || std::abs(col) >= w) return;
  // Column 0 is the right edge, where the newest line enters: x is 799 on a bitmap 800 wide.
  const int x = w - 1 - std::abs(col);
  const int stride = bmp.ScanlineBytes();
  int y = std::abs(y0);
  const int step = y0 < 0 ? -1 : 1;
  uint8_t *bits = bmp.Bits();
  for (int i = 0; i < l && y >= 0 && y < h; ++i, y += step) {
    uint8_t &p = bits[RowOffsetOf(y, h, stride) + x];
    p = uint8_t((p & 0x80) | strip_[size_t(i)]);
  }
}

void TSidePlot::Scroll(int n) {
  TV4Bitmap &bmp = Bitmap();
  const int w = bmp.Width(), h = bmp.Height();
  uint8_t *bits = bmp.Bits();
  // The strip freed at the newest edge keeps its old pixels until the next DrawLine covers them. A
  // step as large as the picture moves nothing.
  if (bits && n > 0) {
    const int stride = bmp.ScanlineBytes();
    if (scrollMode_ == spsmScrollDown) {
      // Rows are stored bottom first: moving the picture down moves memory
      // towards the start.
      if (n < h) std::memmove(bits, bits + size_t(n) * stride, size_t(h - n) * stride);
    } else if (n < w) {
      for (int y = 0; y < h; ++y) {
        uint8_t *row = bits + size_t(y) * stride;
        // Source and target overlap within the row, so memmove is needed.
        std::memmove(row, row + n, size_t(w - n));
      }
    }
  }
  update();
  if (OnScroll) OnScroll(this);
}

void TSidePlot::DrawEvent(int pos, const std::string &text1, const std::string &text2) {
  // Only the drawing is held back; events stored with the lines show again when this is switched
  // on.
  if (!eventOn_) return;
  TRaster8 &c = Canvas();
  const int w = Bitmap().Width(), h = Bitmap().Height();
  c.Mode = TRasterMode::Copy;
  c.PenColor = kGridIndex;
  c.BrushSolid = false;
  c.Font = QFont("Arial");
  c.Font.setPointSize(8);
  const int p = pos + 1;
  if (scrollMode_ == spsmScrollDown) {
    if (eventLineOn_) c.Line(1, p - 1, w - 1, p - 1);
    if (eventTextOn_) {
      if (!text1.empty()) c.TextOut(0, p + 1, QString::fromStdString(text1));
      if (!text2.empty()) {
        const QString t = QString::fromStdString(text2);
        c.TextOut(w - c.TextExtent(t).width(), p + 1, t);
      }
    }
  } else {
    if (eventLineOn_) c.Line(w - p - 2, 1, w - p - 2, h - 1);
    if (eventTextOn_) {
      if (!text1.empty()) {
        // The turned text reads downwards, so text 1 starts its own length above the bottom edge,
        // while text 2 starts near the top.
        const int len = c.TextExtent(QString::fromStdString(text1)).width();
        DrawRotatedText(w - p, h - len, text1);
      }
      if (!text2.empty()) DrawRotatedText(w - p, 2, text2);
    }
  }
}

// Text turned a quarter turn clockwise: it reads downwards from (x, y) and
// its glyphs stand to the left of x.
void TSidePlot::DrawRotatedText(int x, int y, const std::string &text) {
  TRaster8 &c = Canvas();
  const QString t = QString::fromStdString(text);
  const QSize size = c.TextExtent(t);
  if (size.isEmpty()) return;
  const int stride = ScanlineBytesOf(size.width());
  std::vector<uint8_t> scratch(size_t(stride) * size.height(), 0);
  TRaster8 r(scratch.data(), size.width(), size.height(), stride);
  r.Font = c.Font;
  r.PenColor = 1;
  r.TextOut(0, 0, t);
  // Text pixel (tx, ty) goes to (x - ty, y + tx), so one that is 10 along and 3 down lands 3 to
  // the left and 10 below. A pixel without an address on the canvas is skipped, which cuts the
  // text at the edge.
  for (int ty = 0; ty < size.height(); ++ty)
    for (int tx = 0; tx < size.width(); ++tx)
      if (r.Pixel(tx, ty))
        if (uint8_t *px = c.PixelAddr(x - ty, y + tx)) *px = c.PenColor;
}

void TSidePlot::Redraw() {
  const int savedSecond = lastEventSecond_;
  lastEventSecond_ = 0;
  Canvas().Clear(kBackground);
  if (lineCount_ > 0) {
    // Lines go first and events second. An event text is several rows high, and the lines next to
    // it would otherwise be drawn over it.
    for (int pass = 0; pass < 2; ++pass) {
      // The head_ slot takes position 0, the slot before it scrollFactor_, and so on. This matches
      // the picture after Scroll, where the last complete line has already moved one step.
      int i = head_;
      for (int a = 0; a < lineCount_; ++a) {
        const int pos = a * scrollFactor_;
        if (pass == 0) {
          if (singleChan_) {
            DrawLine(channel_, i, pos);
          } else {
            DrawLine(0, i, pos);
            DrawLine(1, i, pos);
          }
        } else {
          for (int ch = 0; ch < 2; ++ch) {
            if (singleChan_ && ch != channel_) continue;
            const TPixInfo &rec = rings_[size_t(ch)][size_t(i)];
            if (rec.Count && (rec.Event1 || rec.Event2)) {
              DrawEvent(pos, rec.Event1 ? rec.Text1 : std::string(), rec.Event2 ? rec.Text2 : std::string());
              // One event per row is enough, even if both channels carry one.
              break;
            }
          }
        }
        if (--i < 0) i = lineCount_ - 1;
      }
    }
  }
  lastEventSecond_ = savedSecond;
  update();
}

// ---------------------------------------------------------------------------
// Sizes

void TSidePlot::UpdateLineCount() {
  int w, h;
  ClientSize(w, h);
  // One slot per drawn line: 600 pixels at a scroll factor of 2 need 300.
  const int n = (scrollMode_ == spsmScrollDown ? h : w) / std::max(scrollFactor_, 1);
  if (n == lineCount_) return;
  const int m = lineCount_;
  for (auto &ring : rings_) {
    TPixInfoArray fresh(size_t(std::max(n, 0)));
    if (m > 0 && n > 0) {
      if (n >= m) {
        // Oldest (the head slot) last, the newest before it.
        int from = head_;
        // Walks back from the head so that the lines stay in order. With 4 slots and the head at
        // 1, slots 1, 0, 3 and 2 move to places 3, 2, 1 and 0. The sample buffers move along and
        // are not copied.
        for (int k = m - 1; k >= 0; --k) {
          fresh[size_t(k)] = std::move(ring[size_t(from)]);
          if (--from < 0) from = m - 1;
        }
      } else {
        int from = head_;
        // Same walk, but it ends after n slots, so the lines furthest back from the head are lost.
        for (int k = n - 1; k >= 0; --k) {
          fresh[size_t(k)] = std::move(ring[size_t(from)]);
          if (--from < 0) from = m - 1;
        }
      }
    }
    ring = std::move(fresh);
  }
  // Both loops leave the old head slot in the last filled place, so head_ has to follow it there.
  if (m > 0 && n > 0) head_ = std::min(m, n) - 1;
  if (head_ >= n) head_ = 0;
  lineCount_ = std::max(n, 0);
}

// The strip holds one channel across the track: the full extent for a single channel, half for
// two, so 801 gives 400. It must be run again whenever the scroll mode or singleChan_ changes.
void TSidePlot::UpdateStrip() {
  int w, h;
  ClientSize(w, h);
  int l = scrollMode_ == spsmScrollDown ? w : h;
  if (!singleChan_) l /= 2;
  if (int(strip_.size()) != l) strip_.assign(size_t(l), 0);
}

void TSidePlot::Loaded() {
  TV4BitmapControl::Loaded();
  Relayout();
}

void TSidePlot::resizeEvent(QResizeEvent *event) {
  TV4BitmapControl::resizeEvent(event);
  // Until the control is ready the sizes are left to Loaded.
  if (Ready()) Relayout();
}

void TSidePlot::Relayout() {
  // The bitmap, the rings and the strip take their new sizes before Redraw, which uses them
  // together.
  if (Bitmap().Width() != width() || Bitmap().Height() != height()) Bitmap().SetSize(width(), height());
  UpdateLineCount();
  UpdateStrip();
  Redraw();
}

void TSidePlot::ColoursChanged(TPaletteColours *colours) {
  if (colours) {
    LogPal = colours->PaletteEntries();
    FixPaletteBlacks(LogPal);
    if (Palette) *Palette = LogPal;
    Bitmap().UpdateColourTable();
    update();
  }
  // Done even without new colours. It calls BuildColourMap directly, because SetColourMap would
  // return at once for unchanged levels.
  for (int c = 0; c < 2; ++c) BuildColourMap(mapLow_[size_t(c)], mapSpan_[size_t(c)], maps_[size_t(c)]);
}

// ---------------------------------------------------------------------------
// Read-out and georeferencing

void TSidePlot::mousePressEvent(QMouseEvent *event) {
  // Stored first, since UpdateCursor reads the pointer from here.
  mouse_ = event->position().toPoint();
  TLLRec p;
  UpdateCursor(p);
  TV4BitmapControl::mousePressEvent(event);
  if (OnMouseDown) OnMouseDown(this, event->button(), mouse_);
}

void TSidePlot::mouseDoubleClickEvent(QMouseEvent *event) {
  mouse_ = event->position().toPoint();
  TV4BitmapControl::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick(this);
}

void TSidePlot::mouseMoveEvent(QMouseEvent *event) {
  mouse_ = event->position().toPoint();
  TLLRec p;
  UpdateCursor(p);
  TV4BitmapControl::mouseMoveEvent(event);
}

// Finds the stored line and range under the pointer and reports them. position stays at its
// default unless that line has a valid position.
void TSidePlot::UpdateCursor(TLLRec &position) {
  position = TLLRec();
  int w, h;
  ClientSize(w, h);
  int a, d, p;
  if (scrollMode_ == spsmScrollDown) {
    a = mouse_.x();
    d = mouse_.y();
    p = w;
  } else {
    a = mouse_.y();
    // Distance is counted from the right edge here, as the newest line enters there.
    d = w - mouse_.x();
    p = h;
  }
  // The reverse of Redraw's placing. With the head at 5, a distance of 24 and a factor of 2 the
  // index is -7, which becomes 293 in a ring of 300. What is still out of range is rejected below.
  int i = head_ - d / std::max(scrollFactor_, 1);
  if (i < 0) i += lineCount_;
  int ch = channel_;
  if (!singleChan_) {
    p /= 2;
    ch = a > p ? 1 : 0;
  }
  if (i < 0 || i >= int(rings_[size_t(ch)].size())) return;
  const TPixInfo &rec = rings_[size_t(ch)][size_t(i)];
  if (rec.Count == 0) return;

  double m = p > 0 ? rec.Range / p : 1;
  if (!std::isfinite(m)) m = 1;
  // For two channels on a width of 800 and a range of 100 m, p is 400: a pointer at 300 reads -25
  // m and one at 500 reads +25 m. A lone port channel has its zero at the far end, so its ranges
  // are negative too.
  const double r = (!singleChan_ || rec.Port) ? (a - p) * m : a * m;
  lastCursorRange_ = r;
  lastCursorTime_ = rec.Time;

  TSideCursorReadout out;
  out.RangeUnit = rec.RangeUnit;
  out.Range = r;
  out.Time = rec.Time;
  if (rec.PosValid) {
    const TENRec grid = GeoPosition(rec.Position, ch, r, rec.Layback, rec.Heading);
    // The point goes back to latitude and longitude first, and only then into the grid chosen for
    // display, which may use another ellipsoid or datum.
    UTMToLatLong(position, grid, kWgs84);
    TConGlobals *g = Globals();
    if (g->LLtoEN()) {
      TENRec shown;
      if (g->IsUTM())
        LatLongToUTM(shown, position, rec.Ellipsoid);
      else
        GIQLatLongToGrid(shown, position, rec.Datum);
      out.Text1 = FormatEasting(shown.East);
      out.Text2 = FormatNorthing(shown.North);
    } else {
      TDegMinRec dm;
      LatLongToDegMin(dm, position);
      out.Text1 = FormatLatitudeDegMin(dm);
      out.Text2 = FormatLongitudeDegMin(dm);
    }
  }
  if (OnCursor) OnCursor(this, rec.Time, r);
  if (IsCursorFormVisible() && OnCursorReadout) OnCursorReadout(this, out);
}

TENRec TSidePlot::GeoPosition(const TLLRec &position, int channel, double r, double layback, double heading) const {
  TENRec grid;
  const TConGlobals *g = Globals();
  if (g->ApplyUserZone())
    LatLongToUTMInZone(grid, position, kWgs84, TUTMZoneRec{g->UTMParallel(), g->UTMeridian()});
  else
    LatLongToUTM(grid, position, kWgs84);

  const size_t c = size_t(channel & 1);
  // Offsets are kept in hundredths of a metre, as an x, y pair for each channel.
  const double x = gpsOffsets_[c * 2] / 100.0, y = gpsOffsets_[c * 2 + 1] / 100.0;
  const double dist = std::hypot(x, y);
  // The offset's direction from the bow, clockwise: an aft or port
  // transducer lies behind or to the left, whatever the signs.
  const double alpha = std::atan2(y, x) / kDeg;
  // With x 3 m, y 4 m and heading 90, dist is 5, alpha 53.13 and theta 143.13. That adds 3 m east
  // and takes 4 m off the north: 3 m ahead and 4 m to starboard.
  double theta = std::fmod(heading + alpha, 360.0);
  if (theta < 0) theta += 360;
  theta *= kDeg;
  const double hr = heading * kDeg;
  double aE = 0, aN = 0;
  if (scrollMode_ == spsmScrollDown) {
    // Across the track: at heading 0 a range of +25 goes 25 m east and -25 goes 25 m west.
    aE = r * std::cos(hr);
    aN = r * std::sin(hr);
  }
  // The layback is taken off along the heading, so 30 m at heading 0 puts the point 30 m further
  // south.
  const double bE = layback * std::sin(hr), bN = layback * std::cos(hr);
  grid.East = grid.East + aE - bE + dist * std::sin(theta);
  grid.North = grid.North - aN - bN + dist * std::cos(theta);
  return grid;
}

std::string TSidePlot::GpsEventText(TEventType type) const {
  const TConGlobals *g = Globals();
  if (type == etGpsTime) {
    // An empty result means there is nothing to record, and GPSChanged then keeps the text it
    // already has.
    if (!(g->GPSData().Present & TGPSFixRec::gpTime)) return {};
    return FormatDateTime("hh:nn:ss", g->GPSData().Time);
  }
  if (!g->GPSPositionValid()) return {};
  // Range 0 gives the point under the transducer, using the layback and heading of the last stored
  // line.
  const TENRec grid = GeoPosition(g->GPSPosition(), channel_, 0, lastLayback_, lastHeading_);
  TLLRec ll;
  UTMToLatLong(ll, grid, kWgs84);
  if (type == etGpsEN) {
    if (g->IsUTM()) return FormatEasting(grid.East) + " " + FormatNorthing(grid.North);
    TENRec national;
    GIQLatLongToGrid(national, ll, g->VertDatum());
    return FormatEasting(national.East) + " " + FormatNorthing(national.North);
  }
  TDegMinRec dm;
  LatLongToDegMin(dm, ll);
  return FormatLatitudeDegMin(dm) + " " + FormatLongitudeDegMin(dm);
}

void TSidePlot::GPSChanged(QObject *) {
  // Comes before the event test, so automatic scrolling also works with events switched off.
  if (autoScroll_) UpdateAutoScroll();
  if (!eventOn_) return;
  for (int e = 0; e < 2; ++e) {
    const TEventType t = eventType_[size_t(e)];
    if (t != etGpsEN && t != etGpsLL && t != etGpsTime) continue;
    std::string text = GpsEventText(t);
    if (!text.empty()) eventText_[size_t(e)] = std::move(text);
  }
}

void TSidePlot::RemoteTextChanged(QObject *) {
  if (!eventOn_) return;
  std::string text = Globals()->AuxEventString();
  if (text.empty()) return;
  // Takes off one line ending, the line feed first and then the carriage return: "ABC\r\n" becomes
  // "ABC".
  if (text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  for (int e = 0; e < 2; ++e)
    if (eventType_[size_t(e)] == etTxtRemote) eventText_[size_t(e)] = text;
}

void TSidePlot::UpdateAutoScroll() {
  TConGlobals *g = Globals();
  const TGPSFixRec &now = g->GPSData();
  // A function of its own, so that its early returns skip only the scroll step and the last fix
  // below is still updated.
  [&] {
    if (!g->GPSPositionValid() || head_ <= 1 || lastGPS_.Time <= 0 || !(now.Time > lastGPS_.Time)) return;
    double v;
    if (g->GPSSpeedValid()) {
      v = g->GPSSpeed() * 0.515;
    } else {
      // Times are in days, and 86400000 is the number of milliseconds in one.
      const double dtMs = (now.Time - lastGPS_.Time) * 86400000.0;
      auto toGrid = [&](const TLLRec &p) {
        TENRec e;
        if (g->IsUTM()) {
          if (g->ApplyUserZone())
            LatLongToUTMInZone(e, p, g->Ellipsoid(), TUTMZoneRec{g->UTMParallel(), g->UTMeridian()});
          else
            LatLongToUTM(e, p, g->Ellipsoid());
        } else {
          GIQLatLongToGrid(e, p, g->VertDatum());
        }
        return e;
      };
      const TENRec a = toGrid(lastGPS_.Position), b = toGrid(now.Position);
      const double dist = std::hypot(b.East - a.East, b.North - a.North);
      if (!(dist > 0 && dtMs > 0)) return; // measure again over the longer interval
      v = dist / (dtMs / 1000);
    }
    const TPixInfoArray &ring = rings_[size_t(channel_)];
    const auto at = [&](int k) -> const TPixInfo & { return ring[size_t((k + lineCount_) % lineCount_)]; };
    // Needs the two lines before head_, which is why a head_ of 1 or less is turned away above.
    const TDateTime t1 = at(head_ - 1).Time, t2 = at(head_ - 2).Time;
    if (!(t1 > 0 && t2 > 0)) return;
    const double t = (t1 - t2) * 86400000.0;
    if (!(v > 0 && t > 0)) return;
    const double distPerLine = v * t / 1000;
    int w, h;
    ClientSize(w, h);
    const int p = scrollMode_ == spsmScrollLeft ? h : singleChan_ ? w : int(Round(w / 2.0));
    const double range = decoder_.RangeMetres;
    if (!(range > 0)) return;
    pixelsPerMetre_ = int(Round(p / range));
    // At 2 m/s and 100 ms a line covers 0.2 m. With 400 pixels for 50 m there are 8 pixels per
    // metre, so 1.6 rounds to 2 rows per line.
    const int64_t wanted = Round(pixelsPerMetre_ * distPerLine);
    // Moves one step per fix and stays within 1 to 10, so a single odd speed cannot make the
    // picture jump.
    if (scrollFactor_ < wanted && scrollFactor_ < 10)
      ++scrollFactor_;
    else if (scrollFactor_ > wanted && scrollFactor_ > 1)
      --scrollFactor_;
  }();
  if (g->GPSPositionValid()) lastGPS_ = now;
}

// ---------------------------------------------------------------------------
// Settings and popups

void TSidePlot::LoadSettings(TRegistryCtrl *reg, const std::string &s) {
  if (!reg) return;
  nGrid_ = unsigned(std::clamp(reg->ReadInteger(s, "NGrid", 4), 0, int(kMaxSideGrid)));
  gridOn_ = reg->ReadBool(s, "GridOn", true);
  rangeLabelsOn_ = reg->ReadBool(s, "LabelsOn", true);
  // Set directly, without a redraw; the line count follows this factor only at the next
  // UpdateLineCount.
  scrollFactor_ = std::clamp(reg->ReadInteger(s, "ScrollFactor", 1), 1, 10);
  autoScroll_ = reg->ReadBool(s, "AutoScroll", false);
  for (size_t k = 0; k < 3; ++k) {
    const std::string base = kPopupNames[k];
    popups_[k].Enable = reg->ReadBool(s, base + "Enable", k != size_t(TSidePlotPopup::Installation));
    const TPoint posn = reg->ReadPoint(s, base + "Posn", TPoint{});
    popups_[k].Posn = QPoint(posn.X, posn.Y);
  }
  scaleMSecsOn_ = reg->ReadBool(s, "DisplayScaleAsMSecsOn", false);
  displayAsMsecs_ = reg->ReadBool(s, "DisplayScaleAsMSecs", false);
  eventOn_ = reg->ReadBool(s, "EventOn", true);
  eventLineOn_ = reg->ReadBool(s, "EventLineOn", true);
  eventTextOn_ = reg->ReadBool(s, "EventTextOn", true);
  eventInterval_ = unsigned(std::max(0, reg->ReadInteger(s, "EventInterval", 10)));
  // Clamped before the cast, so a stray stored number cannot become a type that does not exist.
  // This relies on etGpsTime being the highest.
  eventType_[0] = TEventType(std::clamp(reg->ReadInteger(s, "EventType", 1), 0, int(etGpsTime)));
  eventType_[1] = TEventType(std::clamp(reg->ReadInteger(s, "Event2Type", 0), 0, int(etGpsTime)));
  // Not clamped, because a negative value has a meaning in DrawLine.
  nDetectsToPlot_ = reg->ReadInteger(s, "NDetectsToPlot", 0);
  SetAutoMode(reg->ReadBool(s, "AutoMode", false));
  useUSBLPosition_ = reg->ReadBool(s, "UseUSBLPosition", false);
  extCompassType_ = uint8_t(reg->ReadInteger(s, "ExtCompassType", 0));
  usblUnitID_ = reg->ReadInteger(s, "USBLUnitID", -1);
  gpsOffsets_[0] = reg->ReadInteger(s, "GPSOffsetX0", 0);
  gpsOffsets_[1] = reg->ReadInteger(s, "GPSOffsetY0", 0);
  gpsOffsets_[2] = reg->ReadInteger(s, "GPSOffsetX1", 0);
  gpsOffsets_[3] = reg->ReadInteger(s, "GPSOffsetY1", 0);
}

void TSidePlot::SaveSettings(TRegistryCtrl *reg, const std::string &s) {
  if (!reg) return;
  reg->WriteInteger(s, "NGrid", int32_t(nGrid_));
  reg->WriteBool(s, "GridOn", gridOn_);
  reg->WriteBool(s, "LabelsOn", rangeLabelsOn_);
  reg->WriteInteger(s, "ScrollFactor", scrollFactor_);
  reg->WriteBool(s, "AutoScroll", autoScroll_);
  for (size_t k = 0; k < 3; ++k) {
    const std::string base = kPopupNames[k];
    // An open popup may have been moved since it was shown, so its present place is taken before
    // it is written.
    if (popups_[k].Form) popups_[k].Posn = popups_[k].Form->pos();
    reg->WriteBool(s, base + "Visible", popups_[k].Form != nullptr);
    reg->WriteBool(s, base + "Enable", popups_[k].Enable);
    reg->WritePoint(s, base + "Posn", TPoint{popups_[k].Posn.x(), popups_[k].Posn.y()});
  }
  reg->WriteBool(s, "DisplayScaleAsMSecsOn", scaleMSecsOn_);
  reg->WriteBool(s, "DisplayScaleAsMSecs", displayAsMsecs_);
  reg->WriteBool(s, "EventOn", eventOn_);
  reg->WriteBool(s, "EventLineOn", eventLineOn_);
  reg->WriteBool(s, "EventTextOn", eventTextOn_);
  reg->WriteInteger(s, "EventInterval", int32_t(eventInterval_));
  reg->WriteInteger(s, "EventType", eventType_[0]);
  reg->WriteInteger(s, "Event2Type", eventType_[1]);
  reg->WriteInteger(s, "NDetectsToPlot", nDetectsToPlot_);
  reg->WriteBool(s, "AutoMode", autoMode_);
  reg->WriteBool(s, "UseUSBLPosition", useUSBLPosition_);
  reg->WriteInteger(s, "ExtCompassType", extCompassType_);
  reg->WriteInteger(s, "USBLUnitID", usblUnitID_);
  reg->WriteInteger(s, "GPSOffsetX0", gpsOffsets_[0]);
  reg->WriteInteger(s, "GPSOffsetY0", gpsOffsets_[1]);
  reg->WriteInteger(s, "GPSOffsetX1", gpsOffsets_[2]);
  reg->WriteInteger(s, "GPSOffsetY1", gpsOffsets_[3]);
}

// Opens the popups that SaveSettings marked as visible. OnMakePopup has to be set by then, as
// ShowPopup does nothing without it.
void TSidePlot::RestoreForms(TRegistryCtrl *reg, const std::string &s) {
  if (!reg) return;
  for (size_t k = 0; k < 3; ++k)
    if (reg->ReadBool(s, std::string(kPopupNames[k]) + "Visible", false)) ShowPopup(TSidePlotPopup(k), true);
}

bool TSidePlot::IsPopupVisible(TSidePlotPopup kind) const { return popups_[size_t(kind)].Form != nullptr; }

void TSidePlot::ShowPopup(TSidePlotPopup kind, bool show) {
  PopupState &p = popups_[size_t(kind)];
  if (show) {
    // Showing a popup that is already open changes nothing, so there is at most one of each kind.
    if (p.Form || !OnMakePopup) return;
    p.Form = OnMakePopup(this, kind);
    if (!p.Form) return;
    p.Form->show();
  } else if (p.Form) {
    // The place is noted while the form still exists. Deletion waits for the event loop, since the
    // call may come from the form's own handler, but Form is cleared now so that the popup counts
    // as closed at once.
    p.Posn = TfrmPopup::PlaceOf(p.Form);
    p.Form->deleteLater();
    p.Form = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Property setters

void TSidePlot::SetScrollMode(TSPScrollModes mode) {
  if (mode == scrollMode_) return;
  scrollMode_ = mode;
  // The line count and the strip run along different sides in the two modes, so both are sized
  // again before the redraw.
  UpdateLineCount();
  UpdateStrip();
  Redraw();
}

void TSidePlot::SetSingleChan(bool on) {
  singleChan_ = on;
  UpdateStrip();
  Redraw();
}

void TSidePlot::SetChannel(int channel) {
  // Held to 0 or 1, because it is used as an index into the rings.
  channel_ = channel > 1 ? 1 : std::max(channel, 0);
  Redraw();
}

void TSidePlot::SetNDetectsToPlot(int n) {
  nDetectsToPlot_ = n;
  Redraw();
}

void TSidePlot::SetRangeLabelsOn(bool on) {
  rangeLabelsOn_ = on;
  Redraw();
}

void TSidePlot::SetGridOn(bool on) {
  gridOn_ = on;
  Redraw();
}

void TSidePlot::SetNGrid(unsigned n) {
  nGrid_ = std::min(n, kMaxSideGrid);
  Redraw();
}

void TSidePlot::SetScrollFactor(int n) {
  scrollFactor_ = std::max(n, 1);
  UpdateLineCount();
  Redraw();
}

void TSidePlot::SetEventOn(bool on) {
  eventOn_ = on;
  Redraw();
}

void TSidePlot::SetEventLineOn(bool on) {
  eventLineOn_ = on;
  Redraw();
}

void TSidePlot::SetEventTextOn(bool on) {
  eventTextOn_ = on;
  Redraw();
}

void TSidePlot::SetEventText(const std::string &text) {
  // Replaces the waiting text; with the manual type the next completed row records it.
  eventText_[0] = text;
  Redraw();
}

void TSidePlot::SetEvent2Text(const std::string &text) {
  eventText_[1] = text;
  Redraw();
}

void TSidePlot::SetEventType(TEventType type) {
  if (type == eventType_[0]) return;
  eventType_[0] = type;
  // A waiting text of the old type must not be recorded under the new one.
  eventText_[0].clear();
  Redraw();
}

void TSidePlot::SetEvent2Type(TEventType type) {
  if (type == eventType_[1]) return;
  eventType_[1] = type;
  eventText_[1].clear();
  Redraw();
}

void TSidePlot::SetEventInterval(unsigned seconds) {
  eventInterval_ = seconds;
  // No second of the day is -1, so an event may fall due even in the second of the last one.
  lastEventSecond_ = -1;
  Redraw();
}

void TSidePlot::SetDisplayScaleAsMsecs(bool on) {
  displayAsMsecs_ = on;
  if (OnDisplayAsMsecs) OnDisplayAsMsecs(this);
}

void TSidePlot::SetAutoMode(bool on) {
  autoMode_ = on;
  for (TColBar *bar : colBar_)
    if (bar) bar->SetAutoMode(on);
}

// The order matters: GeoPosition finds a channel's pair at twice its number.
void TSidePlot::SetGPSOffsets(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { gpsOffsets_ = {x0, y0, x1, y1}; }

void TSidePlot::SetHeading(double degrees) {
  // Used for lines added from now on; 0 goes back to the GPS heading or course.
  if (degrees != extHeading_) extHeading_ = degrees;
}
