// Fuzz target: marker, contact and sidescan contact-export files. Each input
// is loaded as a ".MRK" file and as a ".csv" file by the track point
// manager, and each of its lines is read as a marker line; sizes, zones and
// notes a file asks for stay within the bounds of reading, and the pictures
// it makes stay small (ranges and zones have none: each loaded marker's
// figure is painted as the chart paints it, at a chart scale and at a deep
// zoom, on a small layer). Fields split from a line and joined again must
// split back to the same fields; a point read from a line must write a line
// that reads back to the same line.
//
// "@P" in the input stands for a folder of pictures the lines may name:
// @P0.jpg a progressive JPEG picture whose one scan repeats without end,
// @P1.png a plain one, @P2.jpg an honest progressive one, @P3.jpg another
// name (a hard link) of @P0.jpg, @P4.gif a GIF frame whose codes unpack to
// far more than it holds, @P5.icns an entry naming 256 x 256 over a larger
// picture, @P6.svg a drawing whose uses multiply its shapes, @P7.mng an MNG
// picture and @P8.svg an honest drawing stating a large size. Each file is
// decoded at most once a side asked for in a load, whatever names it goes
// by, and what the load says of the pictures it refused stays short.

#include "positioning/charts/TrackPointManager.h"

#include "fuzz/FuzzSupport.h"
#include "tools/jpeggen/ProgressiveJpeg.h"
#include "tools/picturegen/PictureGen.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <string>
#include <string_view>
#include <unistd.h>

using fuzz_support::Require;

namespace {

// The pictures' folder, made once.
QString MarkerFuzzPictures(const QTemporaryDir &dir) {
  const QString folder = dir.path() + "/pictures/";
  if (QDir(folder).exists()) return folder;
  Require(QDir().mkpath(folder));
  QImage picture(320, 240, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 60));
  const auto write = [](const QString &name, const std::vector<uint8_t> &bytes) {
    QFile f(name);
    Require(f.open(QIODevice::WriteOnly));
    Require(f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size()));
  };
  write(folder + "p0.jpg", jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kEmpty, 3000));
  Require(picture.save(folder + "p1.png"));
  write(folder + "p2.jpg", jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kUsual, 0));
  Require(::link(QFile::encodeName(folder + "p0.jpg").constData(), QFile::encodeName(folder + "p3.jpg").constData()) ==
          0);
  const auto put = [](const QString &name, const QByteArray &bytes) {
    QFile f(name);
    Require(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
  };
  put(folder + "p4.gif", picturegen::Gif(16, 16, 16, 16, int64_t(4096) * 4096));
  put(folder + "p5.icns", picturegen::Icns({{"ic08", picturegen::Png(1024, 1024)}}));
  put(folder + "p6.svg", picturegen::SvgUses(4, 40));
  put(folder + "p7.mng", picturegen::Mng(64, 64, picturegen::Png(64, 64)));
  put(folder + "p8.svg", picturegen::Svg(8192, 8192, 20));
  return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::EnsureApplication("fuzz_marker_file", fuzz_support::TApplicationKind::Widgets);
  static QTemporaryDir dir;
  const QString mrk = dir.path() + "/in.MRK", csv = dir.path() + "/in.csv";
  QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
  input.replace("@P", QFile::encodeName(MarkerFuzzPictures(dir) + "p"));
  fuzz_support::WriteInputFile(mrk, reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
  fuzz_support::WriteInputFile(csv, reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
  static QImage layer(48, 32, QImage::Format_ARGB32_Premultiplied);
  for (const QString &path : {mrk, csv}) {
    TTrackPointManager m;
    m.LoadFromFile(TTrackPointManager::pkMarker, path.toStdString(), TUTMZoneRec{'U', 30}, 1.5, 9, csUTM);
    // Eight files of pictures at two sides (a symbol's, a sonar picture's).
    Require(m.Pictures().Decodes() <= 16);
    Require(m.LastPicturesRefused().size() <= 1024);
    for (const auto &p : m.Markers()) {
      (void)p->FormatMarkerLine();
      (void)p->FormatContactLine();
      // What a file may ask for is bounded on reading: each value becomes a
      // picture of its size.
      Require(p->Size() <= (p->SymbolKind() == TTrackPoint::skRange ? TTrackPoint::kMaxReadRangeSize
                                                                      : TTrackPoint::kMaxReadShapeSize));
      Require(p->Index() <= TTrackPoint::kMaxReadZoneRadius);
      Require(p->TextLines().size() <= TTrackPoint::kMaxReadNoteLines);
      for (const std::string &note : p->TextLines()) Require(note.size() <= TTrackPoint::kMaxReadNoteLength);
      Require(p->NotesLabel().sizeInBytes() <= (qsizetype(16) << 20));
      // Shapes and icon files within their read size; the sonar picture
      // within its side.
      Require(p->Symbol().width() <= TTrackPoint::kMaxReadShapeSize);
      Require(p->Symbol().height() <= TTrackPoint::kMaxReadShapeSize);
      Require(p->Picture().width() <= TTrackPoint::kMaxReadPictureSide);
      Require(p->Picture().height() <= TTrackPoint::kMaxReadPictureSide);
      if (p->SymbolKind() == TTrackPoint::skRange) Require(p->Symbol().isNull());
      for (const double scale : {1.5, 0.001}) {
        p->SetScale(scale);
        QPainter painter(&layer);
        p->PaintSafetyZone(painter, 20, 12);
        if (p->SymbolKind() == TTrackPoint::skRange) p->PaintRange(painter, 20, 12);
      }
    }
    Require(m.SaveToFile(TTrackPointManager::pkMarker, (dir.path() + "/out.MRK").toStdString(), csUTM).empty());
  }
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line(text.substr(start, end - start));
    const std::vector<std::string> fields = SplitMarkerFields(line);
    Require(SplitMarkerFields(JoinMarkerFields(fields)) == fields);
    TTrackPoint point;
    bool whole = true;
    try {
      point.ReadFromLine(line);
    } catch (const EConvertError &) {
      whole = false;
    }
    if (whole && fields.size() >= 15 && !(fields[0] != "0" && fields[1] == fields[0])) {
      // A line of the current layout read whole writes a line that reads
      // back to itself.
      const std::string written = point.FormatMarkerLine();
      TTrackPoint again;
      try {
        again.ReadFromLine(written);
        Require(again.FormatMarkerLine() == written);
      } catch (const EConvertError &) {
        // Values the writer cannot put in a number field ("NAN").
      }
    }
    start = end + 1;
  }
  return 0;
}
