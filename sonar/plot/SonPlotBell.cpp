// The plot's side of bell detection: each stored line is handed to the
// detector, and what it reports is shown as a ring of rectangle markers in
// which the newest detections stay.

#include "sonar/detectors/SonarBellProcessor.h"
#include "sonar/plot/SonPlot.h"

void TSonPlot::SetSonarBellOn(bool on) {
  sonarBellOn_ = on;
  if (on) bell_->EnsureTargets();
}

void TSonPlot::BellHook(int slot, bool scanLeft) {
  const TBearingLineRec *rec = Lines()[size_t(PositiveSlot(slot))].get();
  if (!rec || !bell_->PrepareLine(rec->Steps, scanLeft)) return;
  TBellRect rect;
  const bool found = bell_->SelectedSet() == 1
                         ? bell_->DetectEdgePairs(Lines(), rect, Range(), decoder_, slot, ColourMap())
                         : bell_->DetectRing(Lines(), rect, Range(), decoder_, slot);
  if (found) ShowBellTarget(rect);
}

void TSonPlot::ShowBellTarget(const TBellRect &rect) {
  if (!rect.Reported()) return;
  TSonarBellProcessor &b = *bell_;
  TMarkerManager &m = *markers_;
  const int keep = std::max(1, b.Current().NumTargets);
  if (b.CurrentMarker == -1) {
    b.CurrentMarker = b.FirstMarker = m.AddRectMarker(rect.X1, rect.Y1, rect.X2, rect.Y2);
    return;
  }
  ++b.CurrentMarker;
  if (b.CurrentMarker >= b.FirstMarker + keep) {
    b.CurrentMarker = b.FirstMarker;
    // Markers left from a larger ring go.
    for (int i = b.FirstMarker + keep; i < b.FirstMarker + 50 && m.GetMarkerVisible(i); ++i) m.DeleteMarker(i);
  }
  if (!m.SetMarkerRect(b.CurrentMarker, rect.X1, rect.Y1, rect.X2, rect.Y2))
    b.CurrentMarker = m.AddRectMarker(rect.X1, rect.Y1, rect.X2, rect.Y2);
}
