// A sonar plot's settings under the section of the window that owns it:
// display, georeferencing, markers, the overlay marker, the marker overlay
// file, pop-ups and the bell detector.

#include "sonar/plot/PlotSettings.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrl.h"
#include "sonar/detectors/SonarBellProcessor.h"
#include "sonar/plot/SonPlot.h"

#include <cstring>
#include <fstream>

namespace {

// Section for the screen capture values that do not belong to one plot's section; plots using the
// same store share them.
constexpr const char *kRoot = "\\";
// The overlay-file markers follow the user markers, the pair lines and the
// rubber band.
constexpr int kFirstFileMarker = 13;
// Must agree with the marker table, where slots 0..7 are the user markers and the pair lines start
// at 8.
constexpr int kSettingsUserMarkers = 8;

TDoublePoint ReadPair(TRegistryCtrl &reg, const std::string &section, const std::string &name) {
  double v[2] = {0, 0};
  // A missing or short value gives a default point rather than one half filled from the store.
  if (reg.ReadBinary(section, name, v, sizeof v) < sizeof v) return TDoublePoint{};
  return TDoublePoint{v[0], v[1]};
}

void WritePair(TRegistryCtrl &reg, const std::string &section, const std::string &name, TDoublePoint p) {
  // X first, then Y, as two raw doubles; ReadPair relies on this order and on the full length.
  const double v[2] = {p.X, p.Y};
  reg.WriteBinary(section, name, v, sizeof v);
}

} // namespace

// ---------------------------------------------------------------------------
// The marker overlay file

bool ParseOverlayFileLine(std::string_view line, TOverlayFileMarker &marker) {
  // The position in this table is the shape number given to AddMarker, so the order is part of the
  // meaning: "Circle" gives 2. The search loop's limit of 10 must follow the table's length.
  static constexpr const char *kShapes[] = {"Cross",        "SqrCross", "Circle",      "DblCircle", "Rectangle",
                                            "DblRectangle", "Triangle", "DblTriangle", "Point",     "Line"};
  const std::string text = Trim(line);
  if (text.empty() || text[0] == ';') return false;
  // Fields are shape, centre x and y, half size x and y, pen width, pixel-sized flag and centre
  // mark flag. "Circle,100,200,50,50,2,F,T" gives shape 2 at (100, 200), half size 50 by 50, pen
  // width 2, not pixel-sized, with a centre mark.
  const std::vector<std::string> f = SplitCommaText(text);
  if (f.empty()) return false;
  int shape = -1;
  for (int i = 0; i < 10; ++i)
    if (SameText(f[0], kShapes[i])) shape = i;
  if (shape < 0) return false;
  // Fields left off the end of a line and fields that are not numbers both take the default, so a
  // line may stop after the shape name.
  auto number = [&f](size_t i, double def) { return i < f.size() ? StrToFloatDef(f[i], def) : def; };
  // Only the first letter counts: "True" and "t" are true, while "1", an empty field or a missing
  // one is false.
  auto flag = [&f](size_t i) { return i < f.size() && !f[i].empty() && (f[i][0] == 'T' || f[i][0] == 't'); };
  // Reached only once the shape is known, so a rejected line leaves the caller's marker as it was.
  marker = TOverlayFileMarker{};
  marker.Shape = uint8_t(shape);
  marker.Centre = TDoublePoint{number(1, 0), number(2, 0)};
  marker.HalfSize = TDoublePoint{number(3, 0), number(4, 0)};
  marker.PenWidth = number(5, 1.0);
  marker.PixelSized = flag(6);
  marker.CentreMark = flag(7);
  return true;
}

void TSonPlot::LoadOverlayFile(const std::string &fileName) {
  if (fileName.empty()) return;
  // Binary mode leaves a carriage return at the end of a line, which the parser's trimming deals
  // with. A file that cannot be opened is passed over silently and adds no markers.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return;
  std::string line;
  TMarkerManager &m = *markers_;
  while (std::getline(in, line)) {
    TOverlayFileMarker f;
    // Comments, blank lines and unknown shapes are skipped one by one; they do not end the load.
    if (!ParseOverlayFileLine(line, f)) continue;
    const int i = m.AddMarker(f.Shape, f.CentreMark, f.HalfSize.X, f.HalfSize.Y, f.PixelSized);
    if (i < 0) break; // the table is full
    m.SetMarkerCentre(i, f.Centre);
    m.SetMarkerPenWidth(i, f.PenWidth);
    // New markers take the current switch, so overlayFileOn_ has to be set before the file is
    // loaded.
    m.SetMarkerVisible(i, overlayFileOn_);
    lastFileMarker_ = i;
  }
}

void TSonPlot::SetOverlayFileOn(bool on) {
  overlayFileOn_ = on;
  // Takes the file's markers to be one unbroken run from slot 13 (8 user markers, 4 pair lines, 1
  // rubber band) up to the last one added.
  for (int i = kFirstFileMarker; i <= lastFileMarker_; ++i) markers_->SetMarkerVisible(i, on);
}

// ---------------------------------------------------------------------------
// The overlay marker and the snail trails

void TSonPlot::SetOverlayStyle(int style) {
  // Like the other overlay setters, this keeps the value in the plot as well as in the marker
  // table. SaveSettings writes the plot's copy, so a change made only in the table would not be
  // saved.
  overlayStyle_ = style;
  markers_->SetMarkerType(overlayMarker_, uint8_t(style));
}

void TSonPlot::SetOverlayPosition(double x, double y) {
  overlayPos_ = TDoublePoint{x, y};
  markers_->SetMarkerCentre(overlayMarker_, overlayPos_);
}

void TSonPlot::SetOverlaySize(double x, double y) {
  overlaySize_ = TDoublePoint{x, y};
  markers_->SetMarkerSize(overlayMarker_, overlaySize_);
}

void TSonPlot::SetOverlayWidth(double width) {
  overlayWidth_ = width;
  markers_->SetMarkerPenWidth(overlayMarker_, width);
}

void TSonPlot::SetOverlayFiducial(bool on) {
  overlayFiducial_ = on;
  markers_->SetMarkerCentreMark(overlayMarker_, on);
}

void TSonPlot::SetOverlayVisible(bool on) {
  overlayVisible_ = on;
  markers_->SetMarkerVisible(overlayMarker_, on);
}

void TSonPlot::SetSnailPoints(int points) {
  // LoadSettings assigns snailPoints_ directly, so OnSnailChange is raised by this setter but not
  // by a load.
  snailPoints_ = points;
  if (OnSnailChange) OnSnailChange(this);
}

void TSonPlot::ToggleInstallationForm(bool allowMarkerGeoref) {
  // Set before the toggle, so that a form created by it already finds the permission in place.
  MarkerGeorefAllowed = allowMarkerGeoref;
  popups_.Toggle(TPlotPopupKind::Installation);
}

void TSonPlot::ApplyUserMarkers() {
  TMarkerManager &m = *markers_;
  // Pair line 8 + k runs from marker 2k to marker 2k + 1 and shows with both.
  for (int k = 0; k < 4; ++k) {
    const int line = kPairLines + k, a = 2 * k, b = 2 * k + 1;
    m.SetMarkerCentre(line, m.GetMarkerCentre(a));
    m.SetMarkerSize(line, m.GetMarkerCentre(b));
    m.SetMarkerVisible(line, m.GetMarkerVisible(a) && m.GetMarkerVisible(b));
  }
}

// ---------------------------------------------------------------------------
// Loading

void TSonPlot::LoadSettings(TRegistryCtrl *store, const std::string &section) {
  if (!store) return;
  TRegistryCtrl &reg = *store;
  const std::string &s = section;
  // Target sectoring ends before the sector switch and limits are loaded below.
  SetTargetSectoring(false);
  SetDisplayMax(reg.ReadBool(s, "DispMax", false));
  SetNRangeRings(uint(reg.ReadInteger(s, "NRings", 4)));
  SetRangeRingsOn(reg.ReadBool(s, "RingsOn", true));
  SetRangeGridOn(reg.ReadBool(s, "GridOn", false));
  SetRangeLabelsOn(reg.ReadBool(s, "LabelsOn", true));
  SetSectorOn(reg.ReadBool(s, "SectorOn", false));
  SetSectorLL(reg.ReadInteger(s, "SectorLL", 2400));
  SetSectorRL(reg.ReadInteger(s, "SectorRL", 4000));
  SetRangeCrossOn(reg.ReadBool(s, "RangeCrossOn", true));
  SetAcoRangeRingInterval(float(reg.ReadFloat(s, "AcoRingInterval", 1.0)));
  SetAcoRangeRingsOn(reg.ReadBool(s, "AcoRingsOn", true));
  SetAcoRangeGridOn(reg.ReadBool(s, "AcoGridOn", false));
  SetAcoRangeLabelsOn(reg.ReadBool(s, "AcoLabelsOn", true));
  SetAcoRangeCrossOn(reg.ReadBool(s, "AcoRangeCrossOn", true));
  SetAcoUseMainPlotSet(reg.ReadBool(s, "AcoUseMainPlotSet", true));
  SetShipOn(reg.ReadBool(s, "ShipOn", false));
  const TPoint shipCentre = reg.ReadPoint(s, "ShipCentre", TPoint{0, 0});
  SetShipCentre(QPoint(shipCentre.X, shipCentre.Y));
  SetShipLength(reg.ReadInteger(s, "ShipLength", 200));
  SetShipWidth(reg.ReadInteger(s, "ShipWidth", 50));
  SetShipBow(reg.ReadInteger(s, "ShipBow", 20));
  SetShipAngle(float(reg.ReadFloat(s, "ShipAngle", 0)));
  const TPoint origin = reg.ReadPoint(s, "Origin", TPoint{50, 50});
  SetOrigin(QPoint(origin.X, origin.Y));
  const TPoint centre = reg.ReadPoint(s, "PlotCentre", TPoint{0, 0});
  SetPlotCentre(QPoint(centre.X, centre.Y));
  SetRadiusPercent(reg.ReadInteger(s, "PlotRadius", 50));
  SetRotation(float(reg.ReadFloat(s, "Rotation", 0)));
  // A stored byte above dmFree is cut down to dmFree, so the cast cannot yield a mode beyond it.
  SetDisplayMode(TDisplayModes(std::min<int>(reg.ReadByte(s, "DisplayMode", dmCentre), dmFree)));
  zoomSizePct_ = reg.ReadInteger(s, "ZoomSizePct", 25);
  SetZoomFactor(reg.ReadInteger(s, "ZoomFactor", 2));
  acoZoomPos_ = ReadPair(reg, s, "AcoZoomPos");
  // Brings in places and menu offers but opens nothing; the forms are shown by LoadFormVisibility,
  // which needs these places and so must be called after this method.
  popups_.ReadSettings(reg, s);
  overlayFile_ = reg.ReadString(s, "OverlayFile", "");
  overlayFileOn_ = reg.ReadBool(s, "OverlayFileOn", false);
  // Follows the read of overlayFileOn_, which decides whether the new markers show, and precedes
  // the adding of the overlay marker, so that on a first load the file's markers take their slots
  // ahead of it.
  LoadOverlayFile(overlayFile_);
  snailPoints_ = reg.ReadInteger(s, "SnailPoints", 24);
  shipSnailOn_ = reg.ReadBool(s, "ShipSnailOn", false);
  subSnailOn_ = reg.ReadBool(s, "SubSnailOn", false);
  TMarkerManager &m = *markers_;
  for (int i = 0; i < kSettingsUserMarkers; ++i) {
    m.SetMarkerCentre(i, ReadPair(reg, s, "MarkerPos" + std::to_string(i)));
    m.SetMarkerVisible(i, reg.ReadBool(s, "MarkerOn" + std::to_string(i), false));
  }
  // The pair lines have no settings of their own; they are derived from the eight markers just
  // loaded.
  ApplyUserMarkers();
  overlayPos_ = ReadPair(reg, s, "OverlayPosn");
  overlaySize_ = ReadPair(reg, s, "OverlaySize");
  overlayStyle_ = reg.ReadInteger(s, "OverlayStyle", 2);
  overlayWidth_ = reg.ReadFloat(s, "OverlayWidth", 0);
  overlayFiducial_ = reg.ReadBool(s, "OverlayFiducial", false);
  overlayVisible_ = reg.ReadBool(s, "OverlayVisible", false);
  // The marker is added once; a later load finds it and reuses its slot instead of filling
  // another.
  if (!m.MarkerExists(overlayMarker_))
    overlayMarker_ = m.AddMarker(uint8_t(overlayStyle_), overlayFiducial_, overlaySize_.X, overlaySize_.Y, false);
  // The setters run even for a marker just added: AddMarker was given no position, pen width or
  // visibility, and a marker that existed before still has its old values throughout.
  SetOverlayStyle(overlayStyle_);
  SetOverlayFiducial(overlayFiducial_);
  SetOverlaySize(overlaySize_.X, overlaySize_.Y);
  SetOverlayPosition(overlayPos_.X, overlayPos_.Y);
  SetOverlayWidth(overlayWidth_);
  SetOverlayVisible(overlayVisible_);
  BlankXpdrPing = reg.ReadBool(s, "BlankXpdrPing", false);
  XpdrPingReverbBins = reg.ReadInteger(s, "XpdrPingReverbBins", 0);
  SetAutoMode(reg.ReadBool(s, "AutoMode", false));
  SetColBarWidth(reg.ReadInteger(s, "ColBarWidth", 8));
  UseFixedGPS = reg.ReadBool(s, "UseFixedGPS", false);
  FixedPosition.Lat = reg.ReadFloat(s, "FixedPosLatDeg", 0);
  FixedPosition.Lon = reg.ReadFloat(s, "FixedPosLonDeg", 0);
  installOffset_ = TPoint{reg.ReadInteger(s, "GPSOffsetX", 0), reg.ReadInteger(s, "GPSOffsetY", 0)};
  UseMarkerPosition = reg.ReadBool(s, "UseMarkerPosition", false);
  {
    // Eight markers of latitude, longitude and height in one block of 24 doubles: marker 3 is at
    // v[9], v[10] and v[11]. The array starts at zero, so with nothing stored the positions are
    // zero.
    double v[8 * 3] = {};
    reg.ReadBinary(s, "MarkerLatLon", v, sizeof v);
    for (int i = 0; i < 8; ++i) MarkerLatLon[size_t(i)] = TLLRec{v[3 * i], v[3 * i + 1], v[3 * i + 2]};
  }
  CalMarker1Sel = reg.ReadInteger(s, "CalMarker1Sel", 0);
  CalMarker2Sel = reg.ReadInteger(s, "CalMarker2Sel", 1);
  UseUSBLPosition = reg.ReadBool(s, "UseUSBLPosition", false);
  SetHeadingSource(uint8_t(reg.ReadInteger(s, "ExtCompassType", 0)));
  // Current and previous unit get the same number, so a load leaves no difference between the two.
  usblUnit_ = prevUSBLUnit_ = reg.ReadInteger(s, "USBLUnitID", -1);
  // Comes after the fixed position, the offset, the marker positions and the heading source have
  // been loaded, so that what is published rests on the new values.
  PublishCoverage();
  // The argument current is copied before the setter runs, so it still holds the old state in the
  // comparison. With false stored and false in force, the event is raised here; when the two
  // differ, this lambda does not raise it.
  auto always = [this](bool value, bool current, void (TSonPlot::*set)(bool), const TNotifyEvent &event) {
    (this->*set)(value);
    // Told even when nothing changed.
    if (value == current && event) event(this);
  };
  always(reg.ReadBool(s, "TalmiraHeadFlipped", false), TalmiraFlipped(), &TSonPlot::SetTalmiraFlipped,
         OnTalmiraFlipped);
  always(reg.ReadBool(s, "TalmiraHeadInverted", false), TalmiraInverted(), &TSonPlot::SetTalmiraInverted,
         OnTalmiraInverted);
  SetTalmiraLeftLimit(reg.ReadInteger(s, "TalmiraHeadLeftLimit", 2134));
  SetTalmiraRightLimit(reg.ReadInteger(s, "TalmiraHeadRightLimit", 4266));
  ScrnCapRotateSonar = reg.ReadBool(kRoot, "ScrnCapRotateSonar", true);
  ScrnCapSonarOnly = reg.ReadBool(kRoot, "ScrnCapSonarOnly", false);
  ScrnCapMultiSonar = reg.ReadBool(kRoot, "ScrnCapMultiSonar", false);
  ScrnCapPlotToChart = reg.ReadBool(s, "sScrnCapPlotToChart", false);
  ScrnCapPlotOutline = reg.ReadBool(s, "sScrnCapPlotOutline", true);
  ScrnCapPlotData = reg.ReadBool(s, "sScrnCapPlotData", true);
  CoordFormat = uint8_t(reg.ReadInteger(s, "CoordFormat", 0));
  AlignedToHeading = reg.ReadBool(s, "AlignedToHeading", false);
  SetSonarBellOn(reg.ReadBool(s, "SonarBellOn", false));
  TSonarBellProcessor &bell = *bell_;
  for (int set = 0; set < 2; ++set) {
    uint8_t data[TSonarBellSettings::kSize];
    const std::string name = set == 0 ? "SonarBellConfig1" : "SonarBellConfig2";
    // A filter set is replaced only by a complete block; with a missing or short value, the buffer
    // is ignored and the set keeps what it has.
    if (reg.ReadBinary(s, name, data, sizeof data) >= sizeof data) bell.Filter(set).Load(data, sizeof data);
  }
  // Selected after both sets are loaded, so the choice falls on the stored filters.
  bell.SelectSet(reg.ReadInteger(s, "SonarBellFilterMode", 0));
  bell.CurrentMarker = -1;
  // Raised last, so that the handler finds the plot with all its settings loaded.
  if (OnDirection) OnDirection(this);
}

void TSonPlot::LoadFormVisibility(TRegistryCtrl *store, const std::string &section) {
  // Opening forms is kept apart from LoadSettings, so the caller decides when they appear.
  if (store) popups_.ReadVisibility(*store, section);
}

// ---------------------------------------------------------------------------
// Saving

void TSonPlot::SaveSettings(TRegistryCtrl *store, const std::string &section) {
  // A replay plot can load settings but leaves the stored ones untouched.
  if (!store || ReplayPlot()) return;
  TRegistryCtrl &reg = *store;
  const std::string &s = section;
  // Comes before anything is written, so that the window has handed over its display settings by
  // the time the Aco values are saved below.
  if (TAcoZoomWindowLink *aco = AcoZoomWindow()) aco->StoreDisplaySettings();
  if (!Multibeam()) {
    // Saving changes the live plot here: unless it is multibeam, sectoring is switched off before
    // the sector switch and limits are read for writing.
    SetTargetSectoring(false);
    reg.WriteBool(s, "TargetSectoring", false);
  }
  reg.WriteBool(s, "DispMax", DisplayMax());
  reg.WriteInteger(s, "NRings", int32_t(NRangeRings()));
  reg.WriteBool(s, "RingsOn", RangeRingsOn());
  reg.WriteBool(s, "GridOn", RangeGridOn());
  reg.WriteBool(s, "LabelsOn", RangeLabelsOn());
  reg.WriteBool(s, "SectorOn", SectorOn());
  reg.WriteInteger(s, "SectorLL", SectorLL());
  reg.WriteInteger(s, "SectorRL", SectorRL());
  reg.WriteBool(s, "RangeCrossOn", RangeCrossOn());
  reg.WriteFloat(s, "AcoRingInterval", AcoRangeRingInterval());
  reg.WriteBool(s, "AcoRingsOn", AcoRangeRingsOn());
  reg.WriteBool(s, "AcoGridOn", AcoRangeGridOn());
  reg.WriteBool(s, "AcoLabelsOn", AcoRangeLabelsOn());
  reg.WriteBool(s, "AcoRangeCrossOn", AcoRangeCrossOn());
  reg.WriteBool(s, "AcoUseMainPlotSet", AcoUseMainPlotSet());
  reg.WriteBool(s, "ShipOn", ShipOn());
  reg.WritePoint(s, "ShipCentre", TPoint{ShipCentre().x(), ShipCentre().y()});
  reg.WriteInteger(s, "ShipLength", ShipLength());
  reg.WriteInteger(s, "ShipWidth", ShipWidth());
  reg.WriteInteger(s, "ShipBow", ShipBow());
  reg.WriteFloat(s, "ShipAngle", ShipAngle());
  // Saved as percentages, the form in which SetPlotCentre takes them back on loading.
  reg.WritePoint(s, "PlotCentre", TPoint{CentrePercent().x(), CentrePercent().y()});
  reg.WriteInteger(s, "PlotRadius", RadiusPercent());
  reg.WriteFloat(s, "Rotation", Rotation());
  reg.WriteByte(s, "DisplayMode", uint8_t(DisplayMode()));
  reg.WriteInteger(s, "ZoomSizePct", zoomSizePct_);
  reg.WriteInteger(s, "ZoomFactor", zoomFactor_);
  WritePair(reg, s, "AcoZoomPos", acoZoomPos_);
  // Also records which pop-ups are open at this moment, so settings must be saved while the forms
  // still exist.
  popups_.WriteSettings(reg, s);
  reg.WriteString(s, "OverlayFile", overlayFile_);
  reg.WriteBool(s, "OverlayFileOn", overlayFileOn_);
  reg.WriteInteger(s, "SnailPoints", snailPoints_);
  reg.WriteBool(s, "ShipSnailOn", shipSnailOn_);
  reg.WriteBool(s, "SubSnailOn", subSnailOn_);
  const TMarkerManager &m = *markers_;
  for (int i = 0; i < kSettingsUserMarkers; ++i) {
    // User markers are read straight from the marker table, where a drag puts them; the pair lines
    // are left out because ApplyUserMarkers rebuilds them.
    WritePair(reg, s, "MarkerPos" + std::to_string(i), m.GetMarkerCentre(i));
    reg.WriteBool(s, "MarkerOn" + std::to_string(i), m.GetMarkerVisible(i));
  }
  WritePair(reg, s, "OverlayPosn", overlayPos_);
  WritePair(reg, s, "OverlaySize", overlaySize_);
  reg.WriteInteger(s, "OverlayStyle", overlayStyle_);
  reg.WriteFloat(s, "OverlayWidth", overlayWidth_);
  reg.WriteBool(s, "OverlayFiducial", overlayFiducial_);
  reg.WriteBool(s, "OverlayVisible", overlayVisible_);
  reg.WriteBool(s, "AutoMode", AutoMode());
  reg.WriteInteger(s, "ColBarWidth", ColBarWidth());
  reg.WriteBool(s, "UseFixedGPS", UseFixedGPS);
  reg.WriteFloat(s, "FixedPosLatDeg", FixedPosition.Lat);
  reg.WriteFloat(s, "FixedPosLonDeg", FixedPosition.Lon);
  reg.WriteInteger(s, "GPSOffsetX", installOffset_.X);
  reg.WriteInteger(s, "GPSOffsetY", installOffset_.Y);
  reg.WriteBool(s, "UseMarkerPosition", UseMarkerPosition);
  {
    double v[8 * 3];
    // Same layout as in LoadSettings, three doubles to a marker; changing the order or the count
    // here means changing it there as well.
    for (int i = 0; i < 8; ++i) {
      v[3 * i] = MarkerLatLon[size_t(i)].Lat;
      v[3 * i + 1] = MarkerLatLon[size_t(i)].Lon;
      v[3 * i + 2] = MarkerLatLon[size_t(i)].Height;
    }
    reg.WriteBinary(s, "MarkerLatLon", v, sizeof v);
  }
  reg.WriteInteger(s, "CalMarker1Sel", CalMarker1Sel);
  reg.WriteInteger(s, "CalMarker2Sel", CalMarker2Sel);
  reg.WriteBool(s, "UseUSBLPosition", UseUSBLPosition);
  reg.WriteInteger(s, "ExtCompassType", headingSource_);
  reg.WriteInteger(s, "USBLUnitID", usblUnit_);
  reg.WriteBool(s, "TalmiraHeadFlipped", TalmiraFlipped());
  reg.WriteBool(s, "TalmiraHeadInverted", TalmiraInverted());
  reg.WriteInteger(s, "TalmiraHeadLeftLimit", TalmiraLeftLimit());
  reg.WriteInteger(s, "TalmiraHeadRightLimit", TalmiraRightLimit());
  // Written outside the plot's section, so the last plot saved to the store decides the value for
  // all that read it.
  reg.WriteBool(kRoot, "ScrnCapRotateSonar", ScrnCapRotateSonar);
  reg.WriteBool(kRoot, "ScrnCapMultiSonar", ScrnCapMultiSonar);
  reg.WriteBool(s, "sScrnCapPlotToChart", ScrnCapPlotToChart);
  reg.WriteBool(s, "sScrnCapPlotOutline", ScrnCapPlotOutline);
  reg.WriteBool(s, "sScrnCapPlotData", ScrnCapPlotData);
  reg.WriteInteger(s, "CoordFormat", CoordFormat);
  reg.WriteBool(s, "AlignedToHeading", AlignedToHeading);
  reg.WriteBool(s, "SonarBellOn", sonarBellOn_);
  reg.WriteInteger(s, "SonarBellFilterMode", bell_->SelectedSet());
  for (int set = 0; set < 2; ++set) {
    // Held in a local for the length of the write, since WriteBinary is given a pointer into it.
    // LoadSettings accepts the block only if it has at least TSonarBellSettings::kSize bytes.
    const auto bytes = bell_->Filter(set).Bytes();
    reg.WriteBinary(s, set == 0 ? "SonarBellConfig1" : "SonarBellConfig2", bytes.data(), bytes.size());
  }
}
