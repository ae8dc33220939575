#pragma once
// TTrackPoint: one point on the navigation chart: a fix of a positioning
// unit or of the ship, or an operator's marker (a flag or icon, a shape, or a
// "Range" sonar target with its sector and picture). It holds the position
// in grid and geographic form, the look of its symbol, its notes and time
// stamp; it renders its symbol and labels as 32-bit pictures for the chart
// to paste, and reads and writes itself as one line of the marker files.
//
// Pictures are premultiplied ARGB images. The symbol is rendered when a
// setter changes what it shows; labels are rendered on first use after a
// change (a track fix shows its label only while it is the newest point),
// each as wide as its text, so that long tracks do not hold a picture per
// point. The figures that are as wide as metres at the chart's scale (a
// "Range" marker's circle or sector, and a safety zone) are no pictures:
// the chart paints them as paths where it shows them (PaintRange,
// PaintSafetyZone), as a 20 km range at a deep zoom would be a picture of
// gigabytes.

#include "positioning/charts/ChartFont.h"
#include "positioning/charts/ChartTypes.h"
#include "positioning/charts/MarkerLines.h"

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class TMarkerPictures;

class TTrackPoint {
public:
  // SymbolKind values.
  enum : uint8_t { skCircle = 0, skSquare = 1, skTriangle = 2, skRange = 3, skImage = 4 };
  // Flags bits.
  enum : int32_t { tfMarker = 1, tfShowPosition = 2, tfShowText = 4 };
  // Largest side of a rendered symbol picture (a shape the operator sized).
  static constexpr int kMaxSymbolSide = 4096;

  // What a line read from a file may ask for. A marker file is outside input
  // and each of these becomes a picture of its size, so a larger value is
  // limited on reading (the rest of the line is read as it is) and the
  // reader says which were (TReadLimit bits).
  static constexpr int32_t kMaxReadShapeSize = 256;   // px: circle, square, triangle, icon
  static constexpr int32_t kMaxReadRangeSize = 20000; // m: a "Range" marker's span (10 km radius)
  static constexpr int32_t kMaxReadZoneRadius = 10000; // m: the safety zone around a shape
  static constexpr size_t kMaxReadNoteLength = 128;    // characters of one note line
  static constexpr size_t kMaxReadNoteLines = 16;
  static constexpr int kMaxReadPictureSide = 1024; // px: a symbol or sonar picture file, scaled down to it
  // rlPicture: a picture scaled down; rlPictureUnread: a picture too large
  // to decode (TMarkerPictures), left out as a missing one.
  enum TReadLimit : unsigned { rlSize = 1, rlZone = 2, rlNotes = 4, rlPicture = 8, rlPictureUnread = 16 };

  // An empty point: UTM position style, no flags, not a marker, outlined.
  TTrackPoint();
  ~TTrackPoint();
  TTrackPoint(const TTrackPoint &) = delete;
  TTrackPoint &operator=(const TTrackPoint &) = delete;

  static std::unique_ptr<TTrackPoint> CreateSymbol(uint8_t kind, bool marker, TColor32 trailColour, TColor32 colour,
                                                   int size);
  static std::unique_ptr<TTrackPoint> CreateFromBitmap(const QImage &bitmap);
  // Raises EConvertError for a bad field (see ReadFromLine). The picture
  // files the line names are read through `pictures` (the chart's, so that
  // each file is read once, against the budget on there), else on their own.
  static std::unique_ptr<TTrackPoint> CreateFromText(const std::string &line, TCoordinateSystem cs,
                                                     TMarkerPictures *pictures = nullptr);

  // A number of its own for the program's run: windows keep ids, never
  // pointers, of points a list may delete.
  uint64_t Id() const { return id_; }

  const std::string &Name() const { return name_; }
  void SetName(const std::string &value) { name_ = value; }
  int32_t Index() const { return index_; }
  void SetIndex(int32_t value) { index_ = value; }
  const TENRec &GridPos() const { return gridPos_; }
  void SetGridPosition(const TENRec &value);
  void SetZone(char band, int32_t zone) {
    gridPos_.Band = band;
    gridPos_.Zone = zone;
    inZoneEllipsoid_ = -1;
  }
  // The grid position on another zone's grid (a chart's: UTMToUTMInZone;
  // as it is where it cannot be put there), worked out once and kept until
  // the position or the zone asked for changes: the points of a track are
  // drawn again at every full redraw.
  const TENRec &GridPosInZone(TUTMZoneRec zone, int ellipsoid) const;
  uint8_t Ellipsoid() const { return ellipsoid_; }
  void SetEllipsoid(uint8_t value) { ellipsoid_ = value; }
  const TGeoRec &GeoPos() const { return geoPos_; }
  void SetGeoPosition(const TGeoRec &value);
  void SetGeoRecord(const TGeoRec &value) { geoPos_ = value; }
  TCoordinateSystem CoordinateSystem() const { return coordinateSystem_; }
  void SetCoordinateSystem(TCoordinateSystem value);
  bool ShowPosition() const { return showPosition_; }
  void SetShowPosition(bool value);
  int32_t Size() const { return size_; }
  void SetSize(int32_t value);
  double Scale() const { return scale_; }
  void SetScale(double value);
  TDateTime TimeStamp() const { return timeStamp_; }
  void SetTimeStamp(TDateTime value) { timeStamp_ = value; }
  uint8_t SymbolKind() const { return symbolKind_; }
  void SetSymbolKind(uint8_t value);
  TColor32 Colour() const { return colour_; }
  void SetColour(TColor32 value);
  uint8_t Alpha() const { return alpha_; }
  void SetAlpha(uint8_t value);
  TColor32 TrailColour() const { return trailColour_; }
  void SetTrailColour(TColor32 value) { trailColour_ = value; }
  const QImage &Symbol() const { return symbol_; }
  void SetBitmap(const QImage &bitmap);
  const std::string &SymbolName() const { return symbolName_; }
  void SetSymbolName(const std::string &value) { symbolName_ = value; }
  const std::vector<std::string> &TextLines() const { return textLines_; }
  void SetTextLines(std::vector<std::string> lines);
  bool ShowText() const { return showText_; }
  void SetShowText(bool value);
  int32_t Flags() const { return flags_; }
  TColor32 LabelInnerColour() const { return labelInner_; }
  void SetLabelInnerColour(TColor32 value);
  TColor32 LabelOuterColour() const { return labelOuter_; }
  void SetLabelOuterColour(TColor32 value);
  bool IsMarker() const { return isMarker_; }
  void SetIsMarker(bool value);
  double SectorA() const { return sectorA_; }
  double SectorB() const { return sectorB_; }
  void SetSector(double a, double b) {
    sectorA_ = a;
    sectorB_ = b;
  }
  bool Outlined() const { return outlined_; }
  void SetOutlined(bool value) { outlined_ = value; }
  const QImage &Picture() const { return picture_; }
  void SetPicture(const QImage &value) { picture_ = value; }
  // The picture's opacity as a whole (255 opaque), kept beside its pixels:
  // setting it again replaces it rather than fading the picture further.
  uint8_t PictureAlpha() const { return pictureAlpha_; }
  void SetPictureAlpha(uint8_t value);
  bool ShowPicture() const { return showPicture_; }
  void SetShowPicture(bool value) { showPicture_ = value; }
  const std::string &PictureFile() const { return pictureFile_; }
  void SetPictureFile(const std::string &value) { pictureFile_ = value; }

  // Labels, rendered on first use after a change in the label font (its face
  // or the fallback family). Empty pictures where there is nothing to show.
  const QImage &PositionLabel(const QString &fallback = kChartFallbackFamily) const;
  const QImage &NotesLabel(const QString &fallback = kChartFallbackFamily) const;
  const QImage &IDLabel(const QString &fallback = kChartFallbackFamily) const;
  const QImage &NameLabel(const QString &fallback = kChartFallbackFamily) const;
  // The one-line labels the manager gives unit, ship and marker points; the
  // ID label shows nothing for the text "0".
  void RenderIDLabel(const std::string &text);
  void RenderNameLabel(const std::string &text);
  const std::string &IDText() const { return idText_; }
  const std::string &NameText() const { return nameText_; }

  void RenderSymbol();
  // A "Range" marker's figure (kind 3), centred on (x, y): round(Size /
  // Scale) pixels across (Size without a scale), a circle or a sector, its
  // fill or its sonar picture, and its outline. Only what falls on the
  // painter's device costs work, however wide the figure.
  void PaintRange(QPainter &p, int x, int y) const;
  // The safety zone of a shape or an icon, centred on (x, y): a circle of
  // ceil(2 Index / Scale) pixels across in Colour at alpha 130, its outline
  // at 180. Nothing without a radius and a scale.
  bool HasSafetyZone() const { return index_ > 0 && scale_ > 0; }
  void PaintSafetyZone(QPainter &p, int x, int y) const;
  bool IsBuiltInSymbol() const { return BuiltInSymbolIndex() >= 0; }
  int BuiltInSymbolIndex() const;
  static int BuiltInSymbolIndexOf(const std::string &name);

  // Copies what a marker's editor changes (see the .cpp for the list).
  void Assign(const TTrackPoint &other);

  // The ".MRK" line, the ".csv" contact line and the trail line.
  std::string FormatMarkerLine() const;
  std::string FormatContactLine() const;
  std::string FormatTrailLine(TCoordinateSystem cs) const;
  // Reads a marker line (current or older layout). A bad number, hex or date
  // field raises EConvertError; what was read before it stays. Answers the
  // TReadLimit bits of the values that were limited. Picture files the line
  // names are read through `pictures` (each file once for all the points
  // read through it), else on their own.
  unsigned ReadFromLine(const std::string &line, TMarkerPictures *pictures = nullptr);
  unsigned ReadFromFields(const std::vector<std::string> &fields, TMarkerPictures *pictures = nullptr);

private:
  // Rendered labels with the fallback family they were rendered with.
  struct LabelCache {
    struct Entry {
      QImage image;
      QString family;
      bool valid = false;
    };
    Entry position, notes, id, name;
  };
  void RenderShape();
  unsigned ReadLegacyFields(const std::vector<std::string> &fields, TMarkerPictures *pictures);
  void ReadDateField(const std::string &field);
  // The bounds on a line's symbol size and safety zone; the TReadLimit bits.
  unsigned LimitReadSymbol();
  // The bounds on a line's note lines (kept from field `first` on).
  unsigned ReadNoteLines(const std::vector<std::string> &fields, size_t first);
  unsigned LoadSymbolFromName(TMarkerPictures *pictures);
  unsigned LoadPictureFile(TMarkerPictures *pictures);
  // The picture as a "Range" marker shows it: the colour of its top-left
  // pixel made clear.
  const QImage &ShownPicture() const;
  void InvalidateLabels(bool position, bool notes);
  void SetFlag(int32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
  LabelCache &Labels() const;
  TLLRec LatLong() const;

  uint64_t id_;
  std::string name_;
  int32_t index_ = 0;
  TENRec gridPos_;
  mutable TENRec inZonePos_;
  mutable TUTMZoneRec inZone_{};
  mutable int inZoneEllipsoid_ = -1; // -1: none kept
  uint8_t ellipsoid_ = 0;
  TGeoRec geoPos_;
  TCoordinateSystem coordinateSystem_ = csUTM;
  bool showPosition_ = false;
  int32_t size_ = 0;
  double scale_ = 0;
  TDateTime timeStamp_ = 0;
  uint8_t symbolKind_ = 0;
  TColor32 colour_ = 0;
  uint8_t alpha_ = 0;
  TColor32 trailColour_ = 0;
  QImage symbol_;
  std::string symbolName_;
  std::vector<std::string> textLines_;
  bool showText_ = false;
  int32_t flags_ = 0;
  TColor32 labelInner_ = 0;
  TColor32 labelOuter_ = 0;
  bool isMarker_ = false;
  double sectorA_ = 0, sectorB_ = 0;
  bool outlined_ = true;
  QImage picture_;
  // ShownPicture and the cacheKey() of the picture it was made from.
  mutable QImage shownPicture_;
  mutable qint64 shownFrom_ = 0;
  uint8_t pictureAlpha_ = 255;
  bool showPicture_ = false;
  std::string pictureFile_;
  std::string idText_, nameText_;
  mutable std::unique_ptr<LabelCache> labels_;
};
