#pragma once
// The waterfall of a sidescan sonar. Each head-data line becomes a strip of
// palette indices written straight into the plot's 8-bit picture: the newest
// line at the top (scroll down) or at the right edge (scroll left), one
// channel over the whole width or port and starboard from the centre
// outwards. Every line on screen stays in a ring of line records, so that
// the picture can be redrawn, read out under the mouse, georeferenced,
// marked with events and handed to a thermal recorder.
//
// Palette indices written: 1 grid ticks and event marks, 4 the centre mark,
// 5 background, 6..126 the echo ramp, 127 detections; bit 7 of a pixel
// belongs to the overlay plane and survives every strip written.

#include "core/base/DateTime.h"
#include "core/base/Geometry.h"
#include "core/globals/GlobalRecords.h"
#include "core/widgets/V4BitmapControl.h"
#include "logging/Geodesy.h"
#include "logging/SonarProcessor.h"
#include "sonar/plot/ScanUtils.h"

#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TColBar;
class TConGlobals;
class TConMsg;
class TRegistryCtrl;

enum TSPScrollModes : uint8_t { spsmScrollDown, spsmScrollLeft };

enum TEventType : uint8_t { etNone, etDateTime, etTxtManual, etTxtRemote, etGpsEN, etGpsLL, etGpsTime };

constexpr int kMaxSideDetections = 20;
// Grid divisions along a line: as many as the display popup offers. Every
// line drawn and printed walks them, so a stored value is held to this.
constexpr unsigned kMaxSideGrid = 9;

// One stored line of one channel. The record owns its sample block, which
// is reused by later lines as long as they fit.
struct TPixInfo {
  uint16_t Capacity = 0;
  uint16_t Count = 0; // sample bytes; 0 = empty slot
  TDateTime Time = 0;
  double Range = 0; // metres
  uint8_t RangeUnit = 0;
  bool Event1 = false;
  std::string Text1;
  bool Port = false;
  bool EightBit = true;
  std::unique_ptr<uint8_t[]> Samples;
  uint16_t Detections = 0;
  std::array<uint32_t, kMaxSideDetections> DetectTimes{};
  bool PosValid = false;
  TLLRec Position;
  double Heading = 0;
  uint8_t Ellipsoid = 0;
  uint8_t Datum = 0;
  double Layback = 0;
  bool Event2 = false;
  std::string Text2;

  // Frees the block and forgets the line.
  void Reset() { *this = TPixInfo(); }
};
using TPixInfoArray = std::vector<TPixInfo>;
using TPixStrip = std::vector<uint8_t>;

// What the cursor popup shows of a read-out.
struct TSideCursorReadout {
  std::string Text1, Text2; // position texts, empty without a position
  uint8_t RangeUnit = 0;
  double Range = 0; // metres across track, negative to port
  TDateTime Time = 0;
};

enum class TSidePlotPopup : uint8_t { Cursor, Display, Installation };

class TSidePlot : public TV4BitmapControl {
  Q_OBJECT

public:
  explicit TSidePlot(QWidget *parent = nullptr);
  ~TSidePlot() override;

  // ---- Lines ----
  // Adds a head-data line as the newest line of its channel, draws it and
  // may scroll. The message is only read; copies are stored.
  void AddLine(const TConMsg &msg);
  void Redraw();
  // The recorder's raster of the line at Head (the one just added while
  // OnScroll runs): length bytes of buf from offset on, stronger echoes
  // higher, 255 for grid marks, event lines and event-text pixels. With
  // withText, the next row of each pending event text goes into it. Nothing
  // is written outside buf.
  void BuildPrintLine(std::span<uint8_t> buf, int offset, int length, bool withText);
  // Rows of event text 1 and 2 still to print.
  int PrintTextRows(int text) const { return printText_[size_t(text & 1)].RowsLeft; }

  // ---- Read-out and georeferencing ----
  // The read-out at the last mouse position; position is zero without one.
  void UpdateCursor(TLLRec &position);
  TENRec GeoPosition(const TLLRec &position, int channel, double r, double layback, double heading) const;
  void GPSChanged(QObject *sender);
  void RemoteTextChanged(QObject *sender);
  void SetMousePoint(QPoint p) { mouse_ = p; }

  // ---- Settings ----
  void LoadSettings(TRegistryCtrl *reg, const std::string &section);
  void SaveSettings(TRegistryCtrl *reg, const std::string &section);
  void RestoreForms(TRegistryCtrl *reg, const std::string &section);

  // ---- Popups (made by the owner's maker; the plot keeps their state) ----
  bool IsPopupVisible(TSidePlotPopup kind) const;
  void ShowPopup(TSidePlotPopup kind, bool show);
  void TogglePopup(TSidePlotPopup kind) { ShowPopup(kind, !IsPopupVisible(kind)); }
  bool PopupEnabled(TSidePlotPopup kind) const { return popups_[size_t(kind)].Enable; }
  void SetPopupEnabled(TSidePlotPopup kind, bool on) { popups_[size_t(kind)].Enable = on; }
  // Where the popup opens; the maker places the popup there (or at the
  // nearest free place) and the popup keeps it up to date as it moves.
  QPoint *PopupPosRef(TSidePlotPopup kind) { return &popups_[size_t(kind)].Posn; }
  bool IsCursorFormVisible() const { return IsPopupVisible(TSidePlotPopup::Cursor); }
  void ToggleCursorForm() { TogglePopup(TSidePlotPopup::Cursor); }
  bool IsDisplayFormVisible() const { return IsPopupVisible(TSidePlotPopup::Display); }
  void ToggleDisplayForm() { TogglePopup(TSidePlotPopup::Display); }

  // ---- Properties ----
  TSPScrollModes ScrollMode() const { return scrollMode_; }
  void SetScrollMode(TSPScrollModes mode);
  bool SingleChan() const { return singleChan_; }
  void SetSingleChan(bool on);
  int Channel() const { return channel_; }
  void SetChannel(int channel);
  int NDetectsToPlot() const { return nDetectsToPlot_; }
  void SetNDetectsToPlot(int n);
  // The same without a redraw: the lines to come show it.
  void StoreNDetectsToPlot(int n) { nDetectsToPlot_ = n; }
  bool RangeLabelsOn() const { return rangeLabelsOn_; }
  void SetRangeLabelsOn(bool on);
  bool GridOn() const { return gridOn_; }
  void SetGridOn(bool on);
  unsigned NGrid() const { return nGrid_; }
  void SetNGrid(unsigned n);
  int ScrollFactor() const { return scrollFactor_; }
  void SetScrollFactor(int n);
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool on) { autoScroll_ = on; }
  bool EventOn() const { return eventOn_; }
  void SetEventOn(bool on);
  bool EventLineOn() const { return eventLineOn_; }
  void SetEventLineOn(bool on);
  bool EventTextOn() const { return eventTextOn_; }
  void SetEventTextOn(bool on);
  const std::string &EventText() const { return eventText_[0]; }
  void SetEventText(const std::string &text);
  const std::string &Event2Text() const { return eventText_[1]; }
  void SetEvent2Text(const std::string &text);
  TEventType EventType() const { return eventType_[0]; }
  void SetEventType(TEventType type);
  TEventType Event2Type() const { return eventType_[1]; }
  void SetEvent2Type(TEventType type);
  unsigned EventInterval() const { return eventInterval_; }
  void SetEventInterval(unsigned seconds);
  bool DisplayScaleAsMsecs() const { return displayAsMsecs_; }
  void SetDisplayScaleAsMsecs(bool on);
  bool ScaleMSecsOn() const { return scaleMSecsOn_; }
  void SetScaleMSecsOn(bool on) { scaleMSecsOn_ = on; }
  bool AutoMode() const { return autoMode_; }
  void SetAutoMode(bool on);
  TColBar *ColBarL() const { return colBar_[0]; }
  TColBar *ColBarR() const { return colBar_[1]; }
  void SetColBarL(TColBar *bar) { colBar_[0] = bar; }
  void SetColBarR(TColBar *bar) { colBar_[1] = bar; }
  uint8_t ExtCompassType() const { return extCompassType_; }
  void SetExtCompassType(uint8_t type) { extCompassType_ = type; }
  bool UseUSBLPosition() const { return useUSBLPosition_; }
  void SetUseUSBLPosition(bool on) { useUSBLPosition_ = on; }
  int USBLUnitID() const { return usblUnitID_; }
  void SetUSBLUnitID(int id) { usblUnitID_ = id; }
  // Transducer offsets from the GPS antenna in centimetres: X forward, Y to
  // starboard; pair 0 port, pair 1 starboard.
  void SetGPSOffsets(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  std::array<int32_t, 4> GPSOffsets() const { return gpsOffsets_; }
  virtual void SetHeading(double degrees);

  // ---- State ----
  int LineCount() const { return lineCount_; }
  int Head() const { return head_; }
  int StripLength() const { return int(strip_.size()); }
  const TPixInfo &Line(int channel, int index) const { return rings_[size_t(channel & 1)][size_t(index)]; }
  int Peak() const { return peak_; }
  int Avg() const { return avg_; }
  double LastCursorRange() const { return lastCursorRange_; }
  TDateTime LastCursorTime() const { return lastCursorTime_; }
  double LastLayback() const { return lastLayback_; }
  double LastHeading() const { return lastHeading_; }
  // Pixel (x, y from the top) of the picture.
  uint8_t PixelAt(int x, int y) const;

  // ---- Events ----
  std::function<void(TSidePlot *, TDateTime time, double range)> OnCursor;
  std::function<void(TSidePlot *, int peak, int avg)> OnPeak;
  std::function<void(TSidePlot *)> OnScroll;
  std::function<void(TSidePlot *)> OnDisplayAsMsecs;
  std::function<void(TSidePlot *, Qt::MouseButton, QPoint)> OnMouseDown;
  std::function<void(TSidePlot *)> OnDblClick;
  // Makes a popup of this plot, placed at PopupPosRef(kind); the plot
  // shows and releases it.
  std::function<QWidget *(TSidePlot *, TSidePlotPopup)> OnMakePopup;
  // The cursor popup's update, while it is visible.
  std::function<void(TSidePlot *, const TSideCursorReadout &)> OnCursorReadout;

  void ColoursChanged(TPaletteColours *colours) override;
  // Sizes the ring and the strip to the control and draws; later resizes
  // do the same.
  void Loaded() override;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  void Relayout();
  bool IsEventDue(TDateTime time);
  void SetColourMap(int adLow, int adSpan, int channel);
  void DecodeLineToStrip(const TPixInfo &rec, const TColourMap &map);
  static void DecodePrintSamples(const TPixInfo &rec, const TColourMap &map, uint8_t *out, int length, bool mirror);
  void RenderPrintText(int text, const std::string &s);
  void DrawLine(int channel, int index, int pos);
  void BlitRow(int x0, int row);
  void BlitColumn(int col, int y0);
  void Scroll(int n);
  void DrawEvent(int pos, const std::string &text1, const std::string &text2);
  void DrawRotatedText(int x, int y, const std::string &text);
  void UpdateLineCount();
  void UpdateStrip();
  void UpdateAutoScroll();
  TConGlobals *Globals() const;
  bool GridChoiceUTM() const;
  void ClientSize(int &w, int &h) const;
  std::string GpsEventText(TEventType type) const;

  QPointer<TConGlobals> globals_;
  TSonarProcessor decoder_;
  // An event text as the recorder prints it: one byte a pixel (255 text,
  // 0 background), printed bottom row first, one row a line.
  struct TPrintText {
    std::vector<uint8_t> Pixels;
    int Width = 0, Height = 0, RowsLeft = 0;
  };
  std::array<TPrintText, 2> printText_;
  int scrollFactor_ = 1;
  std::array<TColourMap, 2> maps_{};
  std::array<int, 2> mapLow_{}, mapSpan_{};
  int peak_ = 0, avg_ = 0;
  int lineCount_ = 0;
  int head_ = 0;
  std::array<TPixInfoArray, 2> rings_;
  TPixStrip strip_;
  QPoint mouse_;
  int lastEventSecond_ = -1;
  double extHeading_ = 0;
  uint8_t extCompassType_ = 0;
  bool useUSBLPosition_ = false;
  int usblUnitID_ = -1;
  std::array<int32_t, 4> gpsOffsets_{};
  struct PopupState {
    QPointer<QWidget> Form;
    bool Enable = true;
    QPoint Posn; // kept up to date by the popup while it is open
  };
  std::array<PopupState, 3> popups_;
  double lastCursorRange_ = 0;
  TDateTime lastCursorTime_ = 0;
  TGPSFixRec lastGPS_;
  int pixelsPerMetre_ = 0;
  bool autoScroll_ = false;
  int colBarCounter_ = 0;
  double lastLayback_ = 0;
  double lastHeading_ = 0;

  TSPScrollModes scrollMode_ = spsmScrollDown;
  bool singleChan_ = false;
  int channel_ = 0;
  int nDetectsToPlot_ = -1;
  bool rangeLabelsOn_ = false;
  bool gridOn_ = false;
  unsigned nGrid_ = 4;
  bool eventOn_ = false, eventLineOn_ = false, eventTextOn_ = false;
  std::array<std::string, 2> eventText_;
  std::array<TEventType, 2> eventType_{etNone, etNone};
  unsigned eventInterval_ = 10;
  bool displayAsMsecs_ = false;
  bool scaleMSecsOn_ = false;
  bool autoMode_ = false;
  std::array<TColBar *, 2> colBar_{};
};
