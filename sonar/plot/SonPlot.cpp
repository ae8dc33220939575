/*
 * Draws sonar replies on the plot and keeps its overlay, markers, pop-ups and zoom windows in step
 * with it. PlotMessage is the way in: it decodes a reply, checks its lengths, takes over levels
 * and limits, and then draws either one polar line or the rows of a multibeam image. Polar lines
 * are also stored by bearing slot. Peak and average, dirty area, cursor, zoom windows and
 * automatic levels follow, in that order. The setters store a value first and then pass it on to
 * the overlay and the acoustic zoom window, if there is one.
 */
#include "sonar/plot/SonPlot.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/base/SysDefs.h"
#include "core/globals/ConGlobals.h"
#include "core/widgets/ColBar.h"
#include "platform/Trace.h"
#include "sonar/detectors/SonarBellProcessor.h"
#include "sonar/plot/SonZoom.h"
#include "sonar/popups/PopupSonarVelocity.h"

#include <QThread>
#include <algorithm>
#include <cstring>

namespace {

// Header words the plotter reads beyond those the decoder names, as
// offsets from the start of the message.
constexpr size_t kWord11 = 29;
constexpr size_t kRowDivisor = 33; // header word 15: a multibeam image's last range row
constexpr size_t kADInterval = 35;
// Rows of an extended multibeam image follow its zoom section.
constexpr size_t kExtendedRows = 85;
// The extended multibeam scan section (tag 8).
constexpr size_t kZoomFactor = 1;
// This and the next offset count from the start of the zoom section, not from the start of the
// message.
constexpr size_t kFirstSample = 6;
constexpr size_t kZoomSamples = 8;
// A message of at least this length carries a whole multibeam image.
constexpr size_t kImageLength = 4112;
// A reply with rows of this length is read as an image even when it is shorter than kImageLength.
constexpr int kImageRowBytes = 512;

// Puts the word together from bytes, low byte first, because header words also sit at odd offsets
// such as 29 and 33.
inline uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

// Turns the zoom's bearing limits into beam numbers, at k = 0.24 beams to a bearing step. Limits
// equal to the sector's give 0 and 510; limits 100 steps inside each edge give 24 and 486. A
// headLeft other than 0, or a headRight below 510, replaces the computed number on its side.
TZoomBeamLimits ZoomBeamLimits(int sectorLL, int sectorRL, int extLeft, int extRight, bool inverted, int headLeft,
                               int headRight) {
  // 512 beams over 120 degrees: a bearing step is 0.05625 degree.
  const double k = 0.05625 * 4.266666666666666667;
  int first, last;
  if (!inverted) {
    first = -int(Round((sectorLL - extLeft) * k));
    last = int(Round((extRight - sectorRL) * k)) + 510;
  } else {
    // Inverting mirrors a bearing b to 6400 - b, which swaps the sides: the right limit now
    // decides the first beam and the left limit the last.
    first = -int(Round((sectorLL + extRight - kBearingSteps) * k));
    last = int(Round((kBearingSteps - extLeft - sectorRL) * k)) + 510;
  }
  return {headLeft == 0 ? first : headLeft, headRight >= 510 ? last : headRight};
}

TSonPlot::TSonPlot(QWidget *parent) : TBasicSonPlot(parent) {
  // With a single processor the colour bar gets no sample levels and AutoLevels leaves a polar
  // plot alone.
  processors_ = std::max(QThread::idealThreadCount(), 1);
  // The cursor is read out as the mouse moves, with or without a button.
  setMouseTracking(true);
  // The manager gets the canvas through a function and centre and scale by pointer, so it can
  // follow later changes to them without being told.
  markers_ = std::make_unique<TMarkerManager>(
      this, [this] { return static_cast<TRaster8 *>(&Canvas()); }, CentrePtr(), ScalePtr(), kMarkerColour, true);
  for (uint8_t shape = msCross; shape <= msDoubleTriangle; ++shape) markers_->AddMarker(shape, true, 10, 10, true);
  for (int i = 0; i < 4; ++i) markers_->AddMarker(msLine, false, 0, 0, false);
  markers_->ShowPositions = true;
  rubberBand_ = markers_->AddMarker(msLine, false, 0, 0, false);
  bell_ = std::make_unique<TSonarBellProcessor>();
  zoom_ = new TSonZoom(this);
}

TSonPlot::~TSonPlot() {
  // The pop-ups read the plot while they close: they go while it is whole.
  // The owner is going too: a closing zoom window tells it nothing.
  OnAcoZoom = nullptr;
  popups_.FreeAll();
  // An overlay on the plot goes first, while the plot it clears itself
  // from is whole.
  // (Its link may be gone already when it was not the plot's child: only
  // live children are looked at.)
  for (QObject *child : children())
    if (overlay_ && dynamic_cast<TPlotOverlayLink *>(child) == overlay_) {
      // Deleting the child changes the list being walked, so the loop must end here.
      delete child;
      break;
    }
  delete zoom_;
  zoom_ = nullptr;
  markers_.reset();
}

void TSonPlot::Loaded() {
  TBasicSonPlot::Loaded();
  if (colBar_) {
    colBar_->SetSampleLevels(processors_ > 1);
    colBar_->resize(colBarWidth_, colBar_->height());
  }
  if (zoom_) zoom_->Loaded();
  LayoutZoom();
}

// Does nothing until the plot is loaded. The base class redraws first and the markers go on top of
// its result; the zoom windows come last, so they follow a finished plot.
void TSonPlot::Rebuild(bool full) {
  if (!IsLoaded()) return;
  TBasicSonPlot::Rebuild(full);
  if (markers_) markers_->RedrawMarkers();
  TAcoZoomWindowLink *aco = AcoZoomWindow();
  if (multibeam_ && overlay_ && aco && markers_)
    if (const TPlotMarker *mark = markers_->Marker(aco->ZoomMarker()))
      overlay_->PlaceZoomBox(*mark, Centre(), true, Scale());
  update();
  if (zoom_ && IsZoomVisible()) zoom_->Rebuild(false);
  if (aco) aco->CopyPlotSettings();
}

// Gives null when the window is not visible or its form does not offer the link, so callers test
// the result each time rather than keep the pointer.
TAcoZoomWindowLink *TSonPlot::AcoZoomWindow() const {
  if (!popups_.Visible(TPlotPopupKind::AcoZoom)) return nullptr;
  return dynamic_cast<TAcoZoomWindowLink *>(popups_.Form(TPlotPopupKind::AcoZoom));
}

void TSonPlot::ViewChanged() {
  if (TAcoZoomWindowLink *aco = AcoZoomWindow()) aco->LayoutZoomWindow();
}

// The record is packed without padding: four words, the factor byte at 8, two doubles from 9 and
// three 32-bit integers from 25, ending at byte 37. A reader relies on these offsets, so fields
// cannot be moved or widened alone.
std::array<uint8_t, TSonPlot::kAcoZoomRecordSize> TSonPlot::AcoZoomRecord() const {
  std::array<uint8_t, kAcoZoomRecordSize> r{};
  const MutableByteSpan b(r.data(), r.size());
  StoreLE<uint16_t>(b, 0, extLeft_);
  StoreLE<uint16_t>(b, 2, extRight_);
  StoreLE<uint16_t>(b, 4, acoNear_);
  StoreLE<uint16_t>(b, 6, acoFar_);
  r[8] = acoZoomFactor_;
  StoreLE<double>(b, 9, acoZoomPos_.X);
  StoreLE<double>(b, 17, acoZoomPos_.Y);
  StoreLE<int32_t>(b, 25, acoWinWidth_);
  StoreLE<int32_t>(b, 29, acoWinHeight_);
  StoreLE<int32_t>(b, 33, acoWinSize_);
  return r;
}

// Both limits are applied whichever way the mode is switched: a zoom size of 60 becomes 40 and a
// factor of 8 becomes 4.
void TSonPlot::SetMultibeam(bool on) {
  multibeam_ = on;
  zoomSizePct_ = std::clamp(zoomSizePct_, 25, 40);
  zoomFactor_ = std::min(zoomFactor_, 4);
  SyncOverlay();
}

void TSonPlot::SetPlotRadius(int radius) {
  TBasicSonPlot::SetPlotRadius(radius);
  SyncOverlay();
}

void TSonPlot::SetRange(int range) {
  TAcoZoomWindowLink *aco = AcoZoomWindow();
  const int marker = aco ? aco->ZoomMarker() : -1;
  if (multibeam_ && overlay_ && flipped_ && markers_ && markers_->MarkerExists(marker) && Radius() > 0) {
    // A flipped fan hangs from the top edge: the box keeps its place on it.
    const int r = range == 0 ? 1 : range;
    // Has to run before the base class takes the new range, because Range() must still be the old
    // one. With height 600 and radius 500, going from 50 to 100 adds 50 * 600 / 500 = 60 to Y.
    acoZoomPos_.Y += double(r - Range()) * height() / Radius();
    markers_->SetMarkerCentre(marker, acoZoomPos_);
    if (OnAcoZoom) OnAcoZoom(this);
  }
  TBasicSonPlot::SetRange(range);
  // Looked up again, so that a window closed since the first look is not touched. It is given
  // Range(), the value the base class now holds, not the argument.
  if ((aco = AcoZoomWindow())) aco->MainRangeChanged(Range());
  SyncOverlay();
  if ((aco = AcoZoomWindow())) {
    ViewChanged();
    if (replayPlot_ && lastHadZoom_) aco->ForceZoomCentre();
  }
}

// Neither call takes the changed value as an argument, so each setter below lets the base class
// store it before coming here.
void TSonPlot::SyncRangeGraphics() {
  SyncOverlay();
  if (TAcoZoomWindowLink *aco = AcoZoomWindow()) aco->ApplyDisplaySettings();
}

void TSonPlot::SetRangeLabelsOn(bool on) {
  TBasicSonPlot::SetRangeLabelsOn(on);
  SyncRangeGraphics();
}

void TSonPlot::SetRangeRingsOn(bool on) {
  TBasicSonPlot::SetRangeRingsOn(on);
  SyncRangeGraphics();
}

void TSonPlot::SetRangeCrossOn(bool on) {
  TBasicSonPlot::SetRangeCrossOn(on);
  SyncRangeGraphics();
}

void TSonPlot::SetRangeGridOn(bool on) {
  TBasicSonPlot::SetRangeGridOn(on);
  SyncRangeGraphics();
}

void TSonPlot::SetNRangeRings(uint n) {
  TBasicSonPlot::SetNRangeRings(n);
  SyncRangeGraphics();
}

void TSonPlot::SetSectorOn(bool on) {
  TBasicSonPlot::SetSectorOn(on);
  SyncRangeGraphics();
}

void TSonPlot::SetAutoMode(bool on) {
  if (on == autoMode_) return;
  autoMode_ = on;
  if (colBar_) colBar_->SetAutoMode(on);
}

void TSonPlot::SetPlotterOverlay(TPlotOverlayLink *overlay) {
  overlay_ = overlay;
  SyncOverlay();
}

// The flag is stored before anyone is told, so a handler that reads it sees the new state and one
// that sets the same value again returns at the first test.
void TSonPlot::SetTalmiraFlipped(bool on) {
  if (on == flipped_) return;
  flipped_ = on;
  if (OnTalmiraFlipped) OnTalmiraFlipped(this);
  if (overlay_) overlay_->SetHeadFlipped(on);
  if (TAcoZoomWindowLink *aco = AcoZoomWindow()) aco->FlipZoom();
}

void TSonPlot::SetTalmiraInverted(bool on) {
  if (on == inverted_) return;
  inverted_ = on;
  if (OnTalmiraInverted) OnTalmiraInverted(this);
  if (overlay_) overlay_->SetHeadInverted(on);
  if (TAcoZoomWindowLink *aco = AcoZoomWindow()) aco->InvertZoom();
}

// Passes the limit on even when it has not changed; SetHeadLimits, which runs for each plotted
// message, compares first.
void TSonPlot::SetTalmiraLeftLimit(int step) {
  talmiraLeft_ = uint16_t(step);
  if (TAcoZoomWindowLink *aco = AcoZoomWindow()) aco->SetFanLeftLimit(step);
}

void TSonPlot::SetTalmiraRightLimit(int step) {
  talmiraRight_ = uint16_t(step);
  if (TAcoZoomWindowLink *aco = AcoZoomWindow()) aco->SetFanRightLimit(step);
}

// A changed count refreshes the acoustic zoom window; an unchanged one raises OnAcoZoom instead,
// and only on a plot that is not a replay.
void TSonPlot::SetSampleBins(int bins) {
  if (bins != sampleBins_) {
    sampleBins_ = bins;
    if (TAcoZoomWindowLink *aco = AcoZoomWindow()) aco->UpdateZoom();
  } else if (!replayPlot_ && OnAcoZoom) {
    OnAcoZoom(this);
  }
}

// The second, extended pass of a ping reaches the overlay only on a multibeam plot.
bool TSonPlot::OverlayShown(bool extended) const {
  return (!extended || multibeam_) && overlay_ && overlay_->OverlayVisible();
}

void TSonPlot::SetHeadLimits(int left, int right, bool extended, bool erase, int scanFlag) {
  if ((left != headLeft_ || right != headRight_) && !TargetSectoring()) {
    // Lines outside the new sector are gone.
    if (!SectorFixed()) ClearLines(right, left, true, erase);
    headLeft_ = left;
    headRight_ = right;
  }
  // The fan limits follow ordinary pings only; an extended pass leaves them as they are.
  if (multibeam_ && !extended) {
    if (left != talmiraLeft_) SetTalmiraLeftLimit(left);
    if (right != talmiraRight_) SetTalmiraRightLimit(right);
  }
  headScanFlag_ = scanFlag;
}

// Skips the first five samples. Packed samples hold two to a byte, the even one in the high half,
// and are multiplied by 16 to match the 8-bit scale, so 15 counts as 240. Too few samples leave
// both results 0, which PlotMessage takes as nothing to report.
void TSonPlot::ComputePeakAverage() {
  peak_ = 0;
  average_ = 0;
  int64_t n = decoder_.Bins;
  if (n < 6 || !decoder_.Samples) return;
  // Never beyond the bytes the message holds.
  const int64_t bytes = decoder_.SampleBytes;
  n = std::min<int64_t>(n, decoder_.EightBit ? bytes : 2 * bytes);
  if (n < 6) return;
  const uint8_t *s = decoder_.Samples;
  int64_t sum = 0;
  int peak = 0;
  for (int64_t i = 5; i < n; ++i) {
    int v;
    if (decoder_.EightBit)
      v = s[i];
    else
      v = ((i % 2) == 0 ? (s[i / 2] >> 4) : (s[i / 2] & 0x0F)) * 16;
    sum += v;
    peak = std::max(peak, v);
  }
  peak_ = peak;
  // At least six samples got this far, so the divisor is never below 1.
  average_ = int(sum / (n - 5));
}

// A multibeam ping carries the head's velocity word (ping section, offset
// 9); the "Velocity Of Sound" pop-up shows it while it is open.
void TSonPlot::ShowPingVelocity() {
  constexpr int kPingSection = 16;
  constexpr size_t kVelocityWord = 9;
  if (!popups_.Visible(TPlotPopupKind::Velocity)) return;
  auto *form = qobject_cast<TfrmPopupSonarVelocity *>(popups_.Form(TPlotPopupKind::Velocity));
  if (!form) return;
  const uint8_t *ping = decoder_.Section(kPingSection);
  // The word takes bytes 9 and 10, so the section must have at least 11 bytes available.
  if (!ping || decoder_.SectionAvail(kPingSection) < kVelocityWord + 2) return;
  form->ShowVelocity(uint16_t(ping[kVelocityWord] | ping[kVelocityWord + 1] << 8));
}

// The extended pass draws the zoom section of a message and skips the meter, the acoustic zoom
// hooks and the automatic levels. A message that fails the length check is only counted: it starts
// no line and changes no levels or limits.
void TSonPlot::PlotMessage(TConMsg &msg, bool doPaint, bool extended) {
  lastRayEnd_ = Centre();
  if (!decoder_.ParseReply(msg)) return;
  decoder_.IndexSections();
  if (!decoder_.Valid) return;
  ShowPingVelocity();
  if (extended && !decoder_.ZoomData) return;
  const uint8_t *m = msg.Data();
  const size_t size = msg.Size();
  const int dataBytes = U16(m + reply::DataBytes);
  // On a multibeam plot a step count of 0 marks an image, whose bearing word is then a row count
  // or, for a single row, the row's index.
  const bool imagePath = multibeam_ && m[reply::Steps] == 0;

  // Every count is checked against the message before anything is stored.
  bool fits;
  if (!imagePath) {
    const uint8_t *from = extended ? decoder_.ZoomData : m + reply::Samples;
    const size_t n = extended ? U16(decoder_.Section(8) + kZoomSamples) : size_t(dataBytes);
    fits = from >= m && size_t(from - m) + n <= size;
  } else if (!extended && size < kImageLength && dataBytes != kImageRowBytes) {
    // This condition for a single row must stay the same as the one in PlotImageRows, or the
    // length checked would not be the length read.
    fits = reply::Samples + size_t(dataBytes) <= size;
  } else {
    const size_t first = extended ? kExtendedRows : reply::Samples;
    const size_t rows = U16(m + reply::Bearing);
    // Dividing gives the number of whole rows that fit: 10325 bytes with rows from 85 and 512
    // bytes a row allow 20. Rows of no bytes always fit and must not reach the division.
    fits = first <= size && (dataBytes == 0 || rows <= (size - first) / size_t(dataBytes));
  }
  if (!fits) {
    ++damagedLines_;
    return;
  }

  StartLine();
  SetColourLevels(m[reply::AdLow], m[reply::AdSpan]);
  const uint8_t flags = m[reply::Controls];
  SetHeadLimits(U16(m + reply::LeftLim), U16(m + reply::RightLim), extended, true, (flags >> 1) & 1);

  zoomHit_ = false;
  if (imagePath) {
    PlotImageRows(msg, doPaint, extended);
    // Rows spread over the whole sector.
    zoomHit_ = IsZoomVisible();
  } else {
    PlotPolarLine(msg, extended);
  }

  if (doPaint) ComputePeakAverage();
  if (OnPeak && peak_ != 0) OnPeak(this, peak_, average_);
  if (colBar_ && doPaint && !extended && peak_ != 0) colBar_->SetMeter(peak_, average_);
  AddLineToDirty();
  // Without doPaint the dirty area keeps growing, so a run of messages can be painted at once by
  // the last of them.
  if (doPaint) {
    InvalidateRectNow(dirtyRect_);
    dirtyRect_ = QRect();
  }
  UpdateCursor();
  if (zoomHit_ && zoom_) zoom_->Rebuild(false);
  if (!extended) AcoZoomHooks(msg);
  if (!extended && autoMode_ && doPaint && colBar_) AutoLevels(m);
}

// The acoustic zoom window draws each ping with a zoom section a second
// time; a multibeam ping says whether the head's zoom is acoustic.
void TSonPlot::AcoZoomHooks(TConMsg &msg) {
  constexpr int kZoomSection = 8, kPingSection = 16;
  constexpr size_t kAcousticByte = 23;
  lastHadZoom_ = decoder_.Section(kZoomSection) != nullptr;
  if (lastHadZoom_) {
    // The window opens by itself at most once for each time acoZoomAutoOpen_ is set, so an
    // operator who closes it is not overruled by the next ping.
    if (replayPlot_ && acoZoomAutoOpen_ && !popups_.Visible(TPlotPopupKind::AcoZoom)) {
      popups_.Show(TPlotPopupKind::AcoZoom, true);
      acoZoomAutoOpen_ = false;
    }
    if (TAcoZoomWindowLink *aco = AcoZoomWindow()) aco->PlotZoomLine(msg);
  }
  const uint8_t *ping = decoder_.Section(kPingSection);
  const bool saysAcoustic = ping && decoder_.SectionAvail(kPingSection) > kAcousticByte;
  // 1 is acoustic, 0 is not, and -1 means that the ping did not say.
  lastPingAcoustic_ = saysAcoustic ? int8_t(ping[kAcousticByte] != 0) : int8_t(-1);
  if (!ping) return;
  TAcoZoomWindowLink *aco = AcoZoomWindow();
  if (!aco) return;
  if (replayPlot_ || steerable_) {
    if (saysAcoustic) aco->SetZoomCaption(lastPingAcoustic_ != 0);
  } else {
    // A head that cannot steer its fan takes no acoustic zoom.
    popups_.Show(TPlotPopupKind::AcoZoom, false);
    SetZoomVisible(false);
    if (overlay_) overlay_->HideZoomBox();
  }
}

void TSonPlot::PlotPolarLine(TConMsg &msg, bool extended) {
  const uint8_t *m = msg.Data();
  const uint8_t flags = m[reply::Controls];
  const int bearing = U16(m + reply::Bearing);
  const int steps = m[reply::Steps];
  const uint16_t dataBytes = U16(m + reply::DataBytes);
  const int slot = PositiveSlot(DegreesToBearing6400(int32_t(Round(TotalRotation()))) + bearing);

  auto &rec = Lines()[size_t(slot)];
  if (!rec) rec = std::make_unique<TBearingLineRec>();
  const uint8_t *zoom = extended ? decoder_.Section(8) : nullptr;
  uint16_t n = dataBytes;
  if (zoom) {
    n = U16(zoom + kZoomSamples);
    rec->ZoomLine = 1;
  }
  // The buffer only grows: a shorter line reuses it, so BufSize may be larger than the data now
  // held.
  if (rec->BufSize < n) {
    rec->Samples.reset(new uint8_t[n]);
    rec->BufSize = n;
  }
  rec->SampleOffset = 0;
  rec->DataBytes = dataBytes;
  rec->RangeMetres = decoder_.RangeMetres;
  rec->EightBit = flags & 1;
  rec->Halved = (flags >> 6) & 1;
  rec->Slot = slot;
  rec->Steps = steps;
  rec->ADInterval = U16(m + kADInterval);
  rec->SampleCount = int32_t(decoder_.Bins);

  const TConGlobals *g = CurrentGlobals;
  const double heading = Heading();
  // A Heading() of exactly 0 counts as none; the GPS heading and then the GPS course stand in for
  // it.
  rec->PosValid = g->GPSPositionValid() && (heading != 0 || g->GPSHeadingValid() || g->GPSCourseValid());
  rec->LinePosition = g->GPSPosition();
  rec->LineHeading = heading != 0           ? heading
                     : g->GPSHeadingValid() ? g->GPSHeading()
                     : g->GPSCourseValid()  ? g->GPSCourse()
                                            : 0;
  rec->LineEllipsoid = g->Ellipsoid();

  if (zoom) {
    // The record describes the zoomed piece as part of a whole line at the zoom's resolution: 500
    // bytes at factor 4 are entered as 2000, while Samples holds just the n bytes copied from the
    // section.
    rec->SampleOffset = U16(zoom + kFirstSample);
    rec->DataBytes = uint16_t(rec->DataBytes * zoom[kZoomFactor]);
    if (n) std::memcpy(rec->Samples.get(), decoder_.ZoomData, n);
  } else if (n) {
    std::memcpy(rec->Samples.get(), m + reply::Samples, n);
  }
  // Cleared first because the section may be shorter than the array or absent, and the record may
  // still hold an older line's bytes.
  rec->DetectSection.fill(0);
  if (const uint8_t *detect = decoder_.Section(5))
    std::memcpy(rec->DetectSection.data(), detect, std::min(rec->DetectSection.size(), decoder_.SectionAvail(5)));
  if (steps == 0) platform::Trace("Brg=" + std::to_string(slot) + " Steps=0");

  const bool zoomShown = IsZoomVisible();
  int step = slot;
  // One ping covers steps neighbouring slots, all drawn from the record at slot: from 6398 with 4
  // steps these are 6398, 6399, 0 and 1. The first slot is not freed, since it holds that record.
  for (int j = 1; j <= steps; ++j) {
    DrawBearing(step, slot, j == steps && BearMarkOn());
    if (zoomShown && !zoomHit_) zoomHit_ = ZoomAffected(step);
    // The new line now covers this step: an older line stored here goes.
    if (j > 1) FreeLine(step);
    step = (step + 1) % kBearingSteps;
  }
  if (sonarBellOn_ && Lines()[size_t(slot)]) BellHook(slot, (flags >> 2) & 1);
}

void TSonPlot::PlotImageRows(TConMsg &msg, bool doPaint, bool extended) {
  const uint8_t *m = msg.Data();
  const int dataBytes = U16(m + reply::DataBytes);
  const int divisor = U16(m + kRowDivisor);
  const int rows = U16(m + reply::Bearing);
  const bool overlay = OverlayShown(extended);
  if (!extended && msg.Size() < kImageLength && dataBytes != kImageRowBytes) {
    // One row; the bearing word is its index.
    if (overlay)
      overlay_->AddBeamLine(m + reply::Samples, rows, doPaint, dataBytes, divisor);
    else
      FillSectorLine(m + reply::Samples, rows, false, dataBytes, divisor - 1);
    return;
  }
  const uint8_t *zoom = extended ? decoder_.Section(8) : nullptr;
  const uint8_t *row = m + (extended ? kExtendedRows : reply::Samples);
  if (extended) SetSectorLimits(extLeft_, extRight_);
  for (int i = 0; i < rows; ++i) {
    const bool last = i == rows - 1;
    // A nonzero bin count sends the row to the overlay as an ordinary beam line, so the zoom
    // branch meets an overlay only when the count is 0.
    if (overlay && decoder_.Bins != 0) {
      overlay_->AddBeamLine(row, i, last, dataBytes, divisor);
    } else if (zoom && !AcoZoomWindow() && !zoomBoxDrag_) {
      if (overlay) {
        const TZoomBeamLimits lim = ZoomBeamLimits(SectorLL(), SectorRL(), extLeft_, extRight_, inverted_,
                                                   U16(m + reply::LeftLim), U16(m + reply::RightLim));
        overlay_->AddZoomBeamLine(row, last, lim.Last, lim.First, dataBytes, rows - 1, U16(m + kADInterval),
                                  U16(m + kWord11));
      } else {
        // Zoomed rows lie the zoom factor apart: with first sample 200 and factor 4, row 3 is
        // drawn at 212.
        FillSectorLine(row, U16(zoom + kFirstSample) + zoom[kZoomFactor] * i, true, dataBytes, divisor - 1);
      }
    } else if (!zoom || !overlay) {
      FillSectorLine(row, i, false, dataBytes, divisor - 1);
    }
    if (!last) row += dataBytes;
  }
}

// Expects a colour bar, which PlotMessage has tested for.
void TSonPlot::AutoLevels(const uint8_t *m) {
  if (multibeam_) {
    const TConGlobals *g = CurrentGlobals;
    if (!g->ServiceMode()) return;
    // Base moves towards a quarter of the average by at most 2 a ping, and span towards peak less
    // average, held to 64..96, by at most 3. With average 80, peak 200, base 10 and span 90 the
    // new levels are 12 and 93.
    const int a = std::clamp(peak_ - average_, 64, 96);
    const int base = colBar_->Base(), span = colBar_->Span();
    const int newBase = base + std::clamp(average_ / 4 - base, -2, 2);
    const int newSpan = span + std::clamp(a - span, -3, 3);
    colBar_->DoScroll(newBase, newSpan);
    return;
  }
  // Once a sweep: at either scan limit in the scan's direction, or back at
  // the start of a full turn.
  const int bearing = U16(m + reply::Bearing);
  // Bearings advance in strides, so a limit counts as reached within half a stride: at 16 steps a
  // line, a right limit of 4800 is met from 4792 to 4808.
  const int half = lineSteps_ / 2;
  const bool leftward = (m[reply::Controls] >> 2) & 1;
  const bool endOfSweep = (leftward && std::abs(bearing - int(U16(m + reply::LeftLim))) <= half) ||
                          (!leftward && std::abs(bearing - int(U16(m + reply::RightLim))) <= half) ||
                          bearing < lineSteps_;
  if (endOfSweep && processors_ >= 2) {
    colBar_->ApplyAutoLevels();
    // The lines already on the plot were drawn with the old levels, so they are redrawn.
    Rebuild(false);
  }
}
