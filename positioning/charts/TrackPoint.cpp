/*
 * Keeps one chart point's grid and geographic positions in step, marks its cached pictures stale
 * when what they show changes, and turns the point into text lines and back. Either position
 * setter recomputes the other form with ellipsoid_, so the ellipsoid has to be in place first. A
 * line read from text is split into fields, sorted into the current or older layout, cut to the
 * read limits, given its pictures, and only then given its position. The limits met on the way
 * come back as ORed TReadLimit bits. Setters that change a shape's look draw it again at once, but
 * only for a marker.
 */
#include "positioning/charts/TrackPoint.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "positioning/charts/MarkerIcons.h"
#include "positioning/charts/MarkerPictures.h"

#include <QFileInfo>
#include <array>
#include <atomic>

namespace {

// Starts at 1 and only counts up, so 0 can stand for no point. Assign does not copy the id: two
// points with equal contents still differ by it.
std::atomic<uint64_t> nextPointId{1};

// The order matters: a name's place here is the index BuiltInSymbolIndexOf answers, and entry 0
// has to stay the icon FallbackSymbol takes with value(0). The names are also compared with those
// in marker lines, so renaming one turns markers saved under the old name into entry 0.
constexpr std::array<const char *, 14> kBuiltInSymbols = {"Red Flag", "Blue Flag", "Green Flag", "Buoy",     "Anchor",
                                                          "Rock",     "Danger",    "POI",        "Viewport", "Sonar",
                                                          "Diver",    "Wheel",     "Comment",    "MLO"};

bool TrackFileExists(const std::string &path) { return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile(); }

// The "Red Flag" icon, drawn once.
const QImage &FallbackSymbol() {
  static const QImage flag = BuiltInMarkerIcons().value(0);
  return flag;
}

} // namespace

TTrackPoint::TTrackPoint() : id_(nextPointId++) {}

TTrackPoint::~TTrackPoint() = default;

// Kind and size are set before SetColour, because for a marker that call already draws the shape
// from them. A range's size is given as a radius and kept as the span across: 50 becomes 100,
// while a circle of 50 stays 50.
std::unique_ptr<TTrackPoint> TTrackPoint::CreateSymbol(uint8_t kind, bool marker, TColor32 trailColour, TColor32 colour,
                                                       int size) {
  auto p = std::make_unique<TTrackPoint>();
  p->isMarker_ = marker;
  p->symbolKind_ = kind;
  p->size_ = kind == skRange ? size * 2 : size;
  p->SetColour(colour);
  p->SetAlpha(uint8_t(colour >> 24));
  p->trailColour_ = trailColour;
  return p;
}

// The fields are set directly, so no setter draws a shape over the given picture. The size is the
// picture's width alone, and the symbol name stays empty.
std::unique_ptr<TTrackPoint> TTrackPoint::CreateFromBitmap(const QImage &bitmap) {
  auto p = std::make_unique<TTrackPoint>();
  p->symbol_ = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  p->symbolKind_ = skImage;
  p->size_ = bitmap.width();
  p->isMarker_ = true;
  return p;
}

// If a field raises, the half-read point is freed with p and the caller gets none. The limit bits
// are dropped here; a caller that reports them has to use ReadFromLine.
std::unique_ptr<TTrackPoint> TTrackPoint::CreateFromText(const std::string &line, TCoordinateSystem cs,
                                                         TMarkerPictures *pictures) {
  auto p = std::make_unique<TTrackPoint>();
  p->SetCoordinateSystem(cs);
  p->ReadFromLine(line, pictures);
  return p;
}

// ---------------------------------------------------------------------------
// Setters

TLLRec TTrackPoint::LatLong() const {
  TLLRec ll;
  DegMinToLatLong(ll, geoPos_);
  return ll;
}

// The reference is to a member: a later call for another zone overwrites the cached position
// behind it, so copy the value to keep it.
const TENRec &TTrackPoint::GridPosInZone(TUTMZoneRec zone, int ellipsoid) const {
  if (gridPos_.Zone == zone.Zone && gridPos_.Band == zone.Band) return gridPos_;
  if (inZoneEllipsoid_ != ellipsoid || inZone_.Zone != zone.Zone || inZone_.Band != zone.Band) {
    // Filled with the point's own position first, so that there is a usable value if the
    // conversion leaves it alone.
    inZonePos_ = gridPos_;
    UTMToUTMInZone(inZonePos_, gridPos_, ellipsoid, zone);
    inZone_ = zone;
    inZoneEllipsoid_ = ellipsoid;
  }
  return inZonePos_;
}

// The height is carried over by hand into the geographic form, and the position kept for another
// zone is dropped, as it was worked out from the old one.
void TTrackPoint::SetGridPosition(const TENRec &value) {
  gridPos_ = value;
  inZoneEllipsoid_ = -1;
  TLLRec ll;
  UTMToLatLong(ll, gridPos_, ellipsoid_);
  ll.Height = gridPos_.Height;
  LatLongToDegMin(geoPos_, ll);
  InvalidateLabels(true, false);
}

// The grid height survives: it is saved before the conversion and put back after it, so
// value.Height reaches geoPos_ only. Without globals, or without a user zone, the point falls in
// the zone LatLongToUTM picks.
void TTrackPoint::SetGeoPosition(const TGeoRec &value) {
  geoPos_ = value;
  const TLLRec ll = LatLong();
  const double height = gridPos_.Height;
  const TConGlobals *g = CurrentGlobals;
  if (g && g->ApplyUserZone())
    LatLongToUTMInZone(gridPos_, ll, ellipsoid_, TUTMZoneRec{g->UTMParallel(), g->UTMeridian()});
  else
    LatLongToUTM(gridPos_, ll, ellipsoid_);
  gridPos_.Height = height;
  inZoneEllipsoid_ = -1;
  InvalidateLabels(true, false);
}

void TTrackPoint::SetCoordinateSystem(TCoordinateSystem value) {
  coordinateSystem_ = value;
  InvalidateLabels(true, false);
}

// The switch is held twice, as a bool and as a bit of flags_. FormatMarkerLine writes only flags_,
// so changing the bool alone would be lost on saving.
void TTrackPoint::SetShowPosition(bool value) {
  showPosition_ = value;
  SetFlag(tfShowPosition, value);
}

void TTrackPoint::SetSize(int32_t value) {
  size_ = value;
  if (isMarker_ && symbolKind_ <= skTriangle) RenderSymbol();
}

// A range ring, and a safety zone around a shape, are as wide as their
// metres at this scale; the chart paints them at it (PaintRange,
// PaintSafetyZone), so no picture changes here.
void TTrackPoint::SetScale(double value) { scale_ = value; }

// The test leans on the order of the kinds: everything up to skRange (3) is drawn from the fields,
// while skImage (4) holds a picture that drawing would overwrite.
void TTrackPoint::SetSymbolKind(uint8_t value) {
  symbolKind_ = value;
  if (isMarker_ && symbolKind_ <= skRange) RenderSymbol();
}

void TTrackPoint::SetColour(TColor32 value) {
  colour_ = value;
  if (isMarker_ && symbolKind_ <= skRange) RenderSymbol();
}

void TTrackPoint::SetPictureAlpha(uint8_t value) { pictureAlpha_ = value; }

// For a drawn marker the alpha also goes into the top byte of colour_, which is what a marker line
// saves. For an image or a point that is no marker only alpha_ changes.
void TTrackPoint::SetAlpha(uint8_t value) {
  alpha_ = value;
  if (isMarker_ && symbolKind_ <= skRange) {
    colour_ = ::SetAlpha(colour_, value);
    RenderSymbol();
  }
}

// Size and kind are left as they are; a null picture simply clears the symbol.
void TTrackPoint::SetBitmap(const QImage &bitmap) {
  symbol_ = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TTrackPoint::SetTextLines(std::vector<std::string> lines) {
  textLines_ = std::move(lines);
  InvalidateLabels(false, true);
}

void TTrackPoint::SetShowText(bool value) {
  showText_ = value;
  SetFlag(tfShowText, value);
  InvalidateLabels(false, true);
}

void TTrackPoint::SetLabelInnerColour(TColor32 value) {
  labelInner_ = value;
  InvalidateLabels(true, true);
  // InvalidateLabels is told only of the position and notes labels, so the id and name labels are
  // marked stale here. There is nothing to mark before the first label cache exists.
  if (labels_) labels_->id.valid = labels_->name.valid = false;
}

void TTrackPoint::SetLabelOuterColour(TColor32 value) {
  labelOuter_ = value;
  InvalidateLabels(true, true);
}

// Turning the marker off frees the symbol and the two larger labels but keeps the id and name
// labels. Turning it on draws nothing: the shape appears with the next setter that draws, or with
// RenderSymbol.
void TTrackPoint::SetIsMarker(bool value) {
  isMarker_ = value;
  SetFlag(tfMarker, value);
  if (!value) {
    symbol_ = QImage();
    if (labels_) labels_->position = labels_->notes = LabelCache::Entry{};
  }
}

int TTrackPoint::BuiltInSymbolIndexOf(const std::string &name) {
  for (size_t i = 0; i < kBuiltInSymbols.size(); ++i)
    if (name == kBuiltInSymbols[i]) return int(i);
  return -1;
}

int TTrackPoint::BuiltInSymbolIndex() const { return BuiltInSymbolIndexOf(symbolName_); }

// Name, index, grid position (converted to latitude/longitude), geographic
// position (converted back), size, time stamp, kind, colour, symbol name and
// picture, notes, the label texts, label colours and marker state. Position
// style, ellipsoid, scale, alpha, trail colour, show flags, sector, picture
// and outline stay this point's own.
void TTrackPoint::Assign(const TTrackPoint &other) {
  SetName(other.name_);
  SetIndex(other.index_);
  // The grid position goes first for its height, which SetGeoPosition keeps; the rest of the grid
  // position is then worked out again from the geographic one, which therefore has the last word.
  SetGridPosition(other.gridPos_);
  SetGeoPosition(other.geoPos_);
  SetSize(other.size_);
  SetTimeStamp(other.timeStamp_);
  SetSymbolKind(other.symbolKind_);
  SetColour(other.colour_);
  SetSymbolName(other.symbolName_);
  SetBitmap(other.symbol_);
  SetTextLines(other.textLines_);
  // Copied ahead of SetLabelInnerColour, which marks the id and name labels stale, so pictures of
  // the old texts are not shown again.
  idText_ = other.idText_;
  nameText_ = other.nameText_;
  SetLabelInnerColour(other.labelInner_);
  SetLabelOuterColour(other.labelOuter_);
  SetIsMarker(other.isMarker_);
  // Needed when the point has only just become a marker: the setters above ran while isMarker_ was
  // still false and drew nothing.
  if (symbolKind_ <= skRange) RenderSymbol();
}

// ---------------------------------------------------------------------------
// Marker, contact and trail lines

std::string TTrackPoint::FormatMarkerLine() const {
  // The places have to match those ReadFromFields reads, 0 to 15. A band of 0 is written as an
  // empty field, which reads back as 'O'. There is no alpha field: it travels in the top byte of
  // the colour.
  std::vector<std::string> f = {name_,
                                std::to_string(index_),
                                MarkerNumberText(gridPos_.East),
                                MarkerNumberText(gridPos_.North),
                                MarkerNumberText(gridPos_.Height),
                                gridPos_.Band ? std::string(1, gridPos_.Band) : std::string(),
                                std::to_string(gridPos_.Zone),
                                std::to_string(ellipsoid_),
                                std::to_string(size_),
                                MarkerDateText(timeStamp_),
                                std::to_string(symbolKind_),
                                HexText(colour_),
                                HexText(Color32ToWinColor(labelInner_)),
                                HexText(Color32ToWinColor(labelOuter_)),
                                std::to_string(flags_),
                                symbolName_};
  // Fields from 16 on mean different things by kind: sector, picture switch and picture file for a
  // range, note lines for the others. A range's notes are therefore not saved in this line.
  if (symbolKind_ == skRange) {
    f.push_back(MarkerNumberText(sectorA_));
    f.push_back(MarkerNumberText(sectorB_));
    f.push_back(showPicture_ ? "1" : "0");
    f.push_back(pictureFile_);
  } else {
    f.insert(f.end(), textLines_.begin(), textLines_.end());
  }
  return JoinMarkerFields(f);
}

// The notes are run together with nothing between them: "ab" and "cd" become "abcd". Longitude
// comes before latitude, matching east before north. A range with a picture file gives 12 fields,
// ending in its size; one without gives 11, ending in an empty field.
std::string TTrackPoint::FormatContactLine() const {
  std::string notes;
  for (const std::string &l : textLines_) notes += l;
  std::vector<std::string> f = {name_};
  if (coordinateSystem_ < csUTM) {
    const TLLRec ll = LatLong();
    f.push_back(MarkerNumberText(ll.Lon));
    f.push_back(MarkerNumberText(ll.Lat));
  } else {
    f.push_back(MarkerNumberText(gridPos_.East));
    f.push_back(MarkerNumberText(gridPos_.North));
  }
  f.push_back(notes);
  f.push_back(std::to_string(symbolKind_));
  f.push_back(symbolName_);
  f.push_back(MarkerDateText(timeStamp_));
  if (symbolKind_ == skRange) {
    f.push_back(MarkerNumberText(sectorA_));
    f.push_back(MarkerNumberText(sectorB_));
    f.push_back(showPicture_ ? "1" : "0");
    if (!pictureFile_.empty()) {
      f.push_back(pictureFile_);
      f.push_back(std::to_string(size_));
    } else {
      f.push_back(std::string());
    }
  }
  return JoinMarkerFields(f);
}

// The caller's system decides the form, not the point's own. Here latitude comes first, the
// reverse of the contact line, and each form takes the height from its own position.
std::string TTrackPoint::FormatTrailLine(TCoordinateSystem cs) const {
  if (cs < csUTM) {
    const TLLRec ll = LatLong();
    return MarkerNumberText(ll.Lat) + "," + MarkerNumberText(ll.Lon) + "," + MarkerNumberText(geoPos_.Height);
  }
  return MarkerNumberText(gridPos_.East) + "," + MarkerNumberText(gridPos_.North) + "," +
         MarkerNumberText(gridPos_.Height);
}

unsigned TTrackPoint::ReadFromLine(const std::string &line, TMarkerPictures *pictures) {
  return ReadFromFields(SplitMarkerFields(line), pictures);
}

// A field without a month leaves the time stamp as it was instead of raising.
void TTrackPoint::ReadDateField(const std::string &field) {
  if (HasMarkerMonth(field)) timeStamp_ = ReadMarkerDate(field, false);
}

namespace {

unsigned TrackPictureLimits(const TMarkerPictures::TRead &read) {
  return (read.Scaled ? TTrackPoint::rlPicture : 0u) | (read.TooLarge ? TTrackPoint::rlPictureUnread : 0u);
}

} // namespace

// For a marker: a picture file named by the symbol name (kind 4) is loaded,
// an "Image" marker whose name is neither a file nor a built-in icon becomes
// "Red Flag", and the shapes are rendered.
unsigned TTrackPoint::LoadSymbolFromName(TMarkerPictures *pictures) {
  unsigned limits = 0;
  if (symbolKind_ == skImage) {
    if (TrackFileExists(symbolName_)) {
      // Stands in when the caller has no store. It goes when this block ends, but the picture
      // stays valid because QImage shares its pixels by reference count.
      TMarkerPictures own;
      const TMarkerPictures::TRead read = (pictures ? *pictures : own).Read(symbolName_, kMaxReadShapeSize);
      symbol_ = read.Picture;
      // A picture that is not shown leaves the marker its flag, the file's
      // name kept: written back, it names the file again.
      if (symbol_.isNull()) symbol_ = FallbackSymbol();
      limits = TrackPictureLimits(read);
    } else if (!IsBuiltInSymbol()) {
      // This replaces the name for good: written back, the marker names the flag, unlike one whose
      // file exists but cannot be shown.
      symbolName_ = kBuiltInSymbols[0];
    }
  } else if (symbolKind_ <= skRange) {
    RenderSymbol();
  }
  return limits;
}

// The sonar picture a line names, when it is a file. A target that shows it
// takes the look it is shown with from the same reading.
unsigned TTrackPoint::LoadPictureFile(TMarkerPictures *pictures) {
  if (!TrackFileExists(pictureFile_)) return 0;
  TMarkerPictures own;
  TMarkerPictures &from = pictures ? *pictures : own;
  const TMarkerPictures::TRead read = from.Read(pictureFile_, kMaxReadPictureSide);
  picture_ = read.Picture;
  if (showPicture_ && symbolKind_ == skRange && !picture_.isNull()) {
    shownPicture_ = from.Shown(pictureFile_, kMaxReadPictureSide);
    // Records which picture the look was made from; the key changes with the pixels, so a look
    // left from an earlier picture can be told apart.
    shownFrom_ = picture_.cacheKey();
  }
  return TrackPictureLimits(read);
}

// Needs the kind read first, since the bound depends on it, and has to run before the shape is
// drawn at size_. A circle of size 300 with index 12000 becomes 256 and 10000 and answers rlSize |
// rlZone, 3; a range of 300 keeps its size.
unsigned TTrackPoint::LimitReadSymbol() {
  unsigned limits = 0;
  const int32_t most = symbolKind_ == skRange ? kMaxReadRangeSize : kMaxReadShapeSize;
  if (size_ > most) {
    size_ = most;
    limits |= rlSize;
  }
  if (index_ > kMaxReadZoneRadius) {
    index_ = kMaxReadZoneRadius;
    limits |= rlZone;
  }
  return limits;
}

unsigned TTrackPoint::ReadNoteLines(const std::vector<std::string> &f, size_t first) {
  unsigned limits = 0;
  for (size_t i = first; i < f.size(); ++i) {
    // Skipped ahead of the count, so empty fields after the sixteenth line do not report a limit;
    // a seventeenth line with text does.
    if (f[i].empty()) continue;
    if (textLines_.size() >= kMaxReadNoteLines) {
      limits |= rlNotes;
      break;
    }
    textLines_.push_back(f[i].substr(0, kMaxReadNoteLength));
    if (f[i].size() > kMaxReadNoteLength) limits |= rlNotes;
  }
  return limits;
}

// Fewer than 5 fields change nothing and answer 0. From 5 to 14 fields give name, index and
// position, while size, colours and flags keep their values. The symbol name needs a sixteenth
// field.
unsigned TTrackPoint::ReadFromFields(const std::vector<std::string> &f, TMarkerPictures *pictures) {
  const size_t n = f.size();
  if (n < 5) return 0;
  // A repeated first field marks the older layout. "0" is excepted, because a current line with
  // name 0 and index 0 starts with the same pair.
  if (f[0] != "0" && f[1] == f[0]) return ReadLegacyFields(f, pictures);
  name_ = f[0];
  index_ = ReadMarkerInt(f[1]);
  TENRec pos;
  pos.East = ReadMarkerFloat(f[2]);
  pos.North = ReadMarkerFloat(f[3]);
  pos.Height = ReadMarkerFloat(f[4]);
  if (n >= 15) {
    pos.Band = (f[5].empty() || f[5][0] == '\0') ? 'O' : f[5][0];
    pos.Zone = f[6].empty() ? 0 : ReadMarkerInt(f[6]);
    ellipsoid_ = f[7].empty() ? uint8_t(WorldwideEllipsoid) : uint8_t(ReadMarkerInt(f[7]));
    size_ = ReadMarkerInt(f[8]);
    ReadDateField(f[9]);
    symbolKind_ = uint8_t(ReadMarkerInt(f[10]));
    colour_ = HexToInt(f[11]);
    // A colour of 0x80FF0000 gives alpha 0x80, 128.
    alpha_ = uint8_t(colour_ >> 24);
    labelInner_ = WinColorToColor32(HexToInt(f[12]));
    labelOuter_ = WinColorToColor32(HexToInt(f[13]));
    flags_ = ReadMarkerInt(f[14]);
    isMarker_ = (flags_ & tfMarker) != 0;
    showPosition_ = (flags_ & tfShowPosition) != 0;
    if (n >= 16) symbolName_ = f[15];
  }
  if (symbolKind_ == skRange && n >= 18) {
    sectorA_ = ReadMarkerFloat(f[16]);
    sectorB_ = ReadMarkerFloat(f[17]);
    outlined_ = false;
    if (n >= 19) showPicture_ = ReadMarkerInt(f[18]) != 0;
    if (n >= 20) pictureFile_ = f[19];
  } else if (name_ == "SonarWiz" && n >= 16) {
    // For this name, field 15 serves as both symbol name and picture file; the sector and the
    // picture switch stay as they were.
    pictureFile_ = f[15];
  } else {
    sectorA_ = sectorB_ = 0;
    showPicture_ = false;
    pictureFile_.clear();
  }
  unsigned limits = LimitReadSymbol();
  limits |= LoadPictureFile(pictures);
  if (isMarker_) limits |= LoadSymbolFromName(pictures);
  if (symbolKind_ != skRange) limits |= ReadNoteLines(f, 16);
  showText_ = (flags_ & tfShowText) != 0;
  InvalidateLabels(true, true);
  // Comes last because the conversion uses ellipsoid_, read above. If an earlier field raises, the
  // point keeps its old position although its name and index may already be new.
  SetGridPosition(pos);
  return limits;
}

// The older layout repeats the name in field 1 and has no ellipsoid field.
unsigned TTrackPoint::ReadLegacyFields(const std::vector<std::string> &f, TMarkerPictures *pictures) {
  // Relies on the caller having checked for 5 fields. The repeated name moves index to zone one
  // place on and the absent ellipsoid takes that place back, so from the size in field 8 both
  // layouts agree. ellipsoid_ keeps its value, and the height is read only from lines of 16 fields
  // or more.
  const size_t n = f.size();
  unsigned limits = 0;
  name_ = f[0];
  index_ = f[2].empty() ? 0 : ReadMarkerInt(f[2]);
  TENRec pos;
  pos.East = ReadMarkerFloat(f[3]);
  pos.North = ReadMarkerFloat(f[4]);
  if (n >= 16) {
    pos.Height = ReadMarkerFloat(f[5]);
    pos.Band = f[6].empty() ? 'O' : f[6][0];
    pos.Zone = ReadMarkerInt(f[7]);
    size_ = ReadMarkerInt(f[8]);
    ReadDateField(f[9]);
    symbolKind_ = uint8_t(ReadMarkerInt(f[10]));
    colour_ = HexToInt(f[11]);
    alpha_ = uint8_t(colour_ >> 24);
    labelInner_ = WinColorToColor32(HexToInt(f[12]));
    labelOuter_ = WinColorToColor32(HexToInt(f[13]));
    flags_ = ReadMarkerInt(f[14]);
    symbolName_ = f[15];
    limits |= LimitReadSymbol();
    limits |= LoadSymbolFromName(pictures);
    // This layout has no sector or picture fields, so whatever follows field 15 is notes, for a
    // range too.
    limits |= ReadNoteLines(f, 16);
  } else {
    // A short line can still bring an index beyond the safety zone's bound.
    limits |= LimitReadSymbol();
  }
  showPosition_ = (flags_ & tfShowPosition) != 0;
  showText_ = (flags_ & tfShowText) != 0;
  InvalidateLabels(true, true);
  SetGridPosition(pos);
  return limits;
}
