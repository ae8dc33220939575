// Marker, contact and trail files of the track point manager.

#include "positioning/charts/TrackPointManager.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"

#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

namespace {

// Saves the manager's unit trails, ship trail and markers as text files, and reads marker and
// contact files back into points. Saving formats one line per point and leaves opening, line ends
// and errors to WriteLines. Loading turns each line into one list of marker fields, whichever
// layout the file has, lets a new point read them and hands it to AddPoint. The file extension
// alone chooses between the full marker layout and the contact layouts. Errors and remarks share
// the returned text, and an empty string means nothing to report.
std::string WriteLines(const std::string &fileName, const std::vector<std::string> &lines) {
  QFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return "Cannot create file \"" + fileName + "\". " + file.errorString().toStdString();
  for (const std::string &l : lines) {
    const std::string line = l + "\r\n";
    // A short count is an error as much as -1. Opening has already truncated the file, so a
    // failure here leaves at most the lines written so far.
    if (file.write(line.data(), qint64(line.size())) != qint64(line.size()))
      return "Error writing file \"" + fileName + "\". " + file.errorString().toStdString();
  }
  // QFile buffers its writes, so a full disk may show up only here; left to the destructor, that
  // error would be lost.
  if (!file.flush()) return "Error writing file \"" + fileName + "\". " + file.errorString().toStdString();
  return {};
}

// Only the last suffix counts, in either case: "a.b.mrk" is a marker file, "a.mrk.txt" is not.
bool IsMarkerFileName(const std::string &fileName) {
  return UpperCase(QFileInfo(QString::fromStdString(fileName)).suffix().toStdString()) == "MRK";
}

// What a marker file load limited or skipped, for the operator: how many
// lines of each kind and the first of them.
struct TMarkerFileNotes {
  struct Count {
    int lines = 0;
    int first = 0;
    void Add(int line) {
      if (lines++ == 0) first = line;
    }
  };
  Count size, zone, notes, picture, unread, skipped;

  // limits is a set of bits, so one line can count under several kinds.
  void Add(unsigned limits, int line) {
    if (limits & TTrackPoint::rlSize) size.Add(line);
    if (limits & TTrackPoint::rlZone) zone.Add(line);
    if (limits & TTrackPoint::rlNotes) notes.Add(line);
    if (limits & TTrackPoint::rlPicture) picture.Add(line);
    if (limits & TTrackPoint::rlPictureUnread) unread.Add(line);
  }

  std::string Text(const std::string &fileName) const {
    std::string out;
    const auto part = [&out](const Count &c, const std::string &what) {
      if (c.lines == 0) return;
      out += out.empty() ? "" : "; ";
      out += what + ": " +
             (c.lines == 1 ? "line " + std::to_string(c.first)
                           : std::to_string(c.lines) + " lines, first line " + std::to_string(c.first));
    };
    part(size, "marker sizes limited to " + std::to_string(TTrackPoint::kMaxReadShapeSize) + " px (ranges to " +
                   std::to_string(TTrackPoint::kMaxReadRangeSize / 1000) + " km)");
    part(zone, "safety zones limited to " + std::to_string(TTrackPoint::kMaxReadZoneRadius / 1000) + " km");
    part(notes, "notes limited to " + std::to_string(TTrackPoint::kMaxReadNoteLines) + " lines of " +
                    std::to_string(TTrackPoint::kMaxReadNoteLength) + " characters");
    part(picture, "pictures scaled down (icons to " + std::to_string(TTrackPoint::kMaxReadShapeSize) +
                      " px, sonar pictures to " + std::to_string(TTrackPoint::kMaxReadPictureSide) + " px)");
    part(unread, "pictures of more than 4096 x 4096 pixels not read");
    part(skipped, "lines of fewer than 5 fields skipped");
    // No file name goes in front of an empty list, since LoadFromFile takes an empty text as
    // nothing to tell.
    if (out.empty()) return out;
    return QFileInfo(QString::fromStdString(fileName)).fileName().toStdString() + ": " + out + ".";
  }
};

} // namespace

std::string TTrackPointManager::SaveToFile(int kind, const std::string &fileName, TCoordinateSystem cs) const {
  std::vector<std::string> lines;
  if (kind == pkUnit) {
    for (const TPointList &track : unitTracks_)
      for (const auto &p : track) lines.push_back(p->FormatTrailLine(cs));
  } else if (kind == pkShip) {
    for (const auto &p : shipTrack_) lines.push_back(p->FormatTrailLine(cs));
  } else if (kind == pkMarker) {
    const bool full = IsMarkerFileName(fileName);
    for (const auto &p : markers_) lines.push_back(full ? p->FormatMarkerLine() : p->FormatContactLine());
  }
  return WriteLines(fileName, lines);
}

std::string TTrackPointManager::SaveUnitTrack(const std::string &fileName, int slot) const {
  std::vector<std::string> lines;
  for (const auto &p : GetUnitTrack(slot))
    lines.push_back(MarkerNumberText(p->GridPos().East) + "," + MarkerNumberText(p->GridPos().North) + "," +
                    MarkerNumberText(p->GridPos().Height));
  return WriteLines(fileName, lines);
}

std::string TTrackPointManager::LoadFromFile(int kind, const std::string &fileName, TUTMZoneRec zone, double scale,
                                             int ellipsoid, TCoordinateSystem cs) {
  // Cleared before the early returns, so that a missing or unreadable file does not leave the
  // previous load's refusals standing.
  lastPicturesRefused_.clear();
  QFile file(QString::fromStdString(fileName));
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly))
    return "Cannot open file \"" + fileName + "\". " + file.errorString().toStdString();
  // Its pictures together: however many markers name them, and under how
  // many names, they cost the main thread no more than this.
  const TMarkerPictures::TFileBudget pictureBudget(pictures_);
  const bool full = IsMarkerFileName(fileName);
  const QFileInfo info(QString::fromStdString(fileName));
  const std::string folder = info.absolutePath().toStdString() + "/";
  TMarkerGridRule rule;
  rule.Ellipsoid = ellipsoid;
  if (CurrentGlobals && CurrentGlobals->ApplyUserZone()) {
    rule.UseUserZone = true;
    rule.UserZone = TUTMZoneRec{CurrentGlobals->UTMParallel(), CurrentGlobals->UTMeridian()};
  }
  // A header sets the form for the lines after it, up to the end of the file; if both headers
  // occur, form A wins. Lines before any header are read as contact lines.
  bool formA = false, formB = false;
  TMarkerFileNotes notes;
  int lineNumber = 0;
  // The chart hears of the file's points once they are all read: told of
  // each, it would draw every marker again for each new "Range" marker.
  int added = 0;
  std::string failure;
  try {
    // The guard lives inside the try block: it is undone at the block's end or by an exception, so
    // the hold is off again before OnPointAdded fires below.
    const QScopedValueRollback<bool> hold(holdPointAdded_, true);
    while (!file.atEnd()) {
      QByteArray raw = file.readLine();
      // Blank, header and skipped lines count too, so the numbers in the notes match the file as
      // an editor shows it.
      ++lineNumber;
      while (raw.endsWith('\n') || raw.endsWith('\r')) raw.chop(1);
      const std::string line = raw.toStdString();
      std::vector<std::string> fields;
      std::string picture;
      if (full) {
        fields = SplitMarkerFields(line);
      } else {
        const TSonarWizForm header = SonarWizHeaderForm(line);
        if (header != TSonarWizForm::None) {
          (header == TSonarWizForm::A ? formA : formB) = true;
          continue;
        }
        const std::vector<std::string> in = SplitMarkerFields(line);
        if (formA || formB)
          fields = SonarWizLineToMarkerFields(in, formA ? TSonarWizForm::A : TSonarWizForm::B, folder, rule, picture);
        else
          fields = ContactLineToMarkerFields(in, zone, rule);
      }
      if (line.empty() || fields.empty()) continue;
      // A line too short to be read would add an empty marker at grid (0, 0).
      if (fields.size() < 5) {
        notes.skipped.Add(lineNumber);
        continue;
      }
      auto point = std::make_unique<TTrackPoint>();
      point->SetCoordinateSystem(cs);
      notes.Add(point->ReadFromFields(fields, &pictures_), lineNumber);
      point->SetScale(scale);
      if (formA && !picture.empty()) point->SetPictureFile(picture);
      // Worked out before the point is added: with 5 entries in markers_ and CountTargets() at 2,
      // the next number is 4. Range markers take 0 instead.
      const int number = point->SymbolKind() == TTrackPoint::skRange ? 0 : int(markers_.size()) - CountTargets() + 1;
      if (AddPoint(kind, std::move(point), number)) ++added;
    }
  } catch (const EConvertError &e) {
    // A conversion error ends the reading, but the points added before it stay and are still
    // announced below.
    failure = e.what();
  }
  if (added > 0) Fire(OnPointAdded, kind);
  lastPicturesRefused_ = pictureBudget.Text();
  std::string limited = notes.Text(fileName);
  if (!lastPicturesRefused_.empty()) limited += (limited.empty() ? "" : " ") + lastPicturesRefused_ + ".";
  if (failure.empty()) return limited;
  return limited.empty() ? failure : failure + ". " + limited;
}
