// Pictures from files, read as the program reads them (core/images).
//
// Side by side in one process: an honest 4096 x 4096 PNG picture and an SVG
// picture stating 4096 x 4096, read at 1024 a side by the program's reader
// and by the image reader's own scaled read, turn about; the program's
// should take no more than 1.5 times the reader's, and add no more memory at
// its peak.
//
// A group budget's worth of each format: what one unit of decoding work
// (TPictureBudget::Work, PictureWorkPerPixel) takes in each format, and so
// what the whole of a group's budget (kPictureGroupWork) takes to decode,
// which should be about the same in every format (a fraction of a second:
// these are small pictures, faster a pixel than large ones).
//
// XPM pictures of 2048 x 2048, of one to fifteen characters a pixel and a
// few to a million colours, their pixels in runs or scattered (each taking
// its colour in no order, the slowest to look up): what each is charged a
// pixel for what its header declares, the time a unit of it takes, and the
// group's whole budget at that rate, to set beside the other formats'.
//
// A group's budget spent on honest 4096 x 4096 pictures of the formats
// decoded whole (WebP, GIF, BMP, XPM), read as a marker file's are (at 1024
// a side, scaled after the decode): the time until the budget refuses the
// next one. The comments on kPictureGroupWork give what was measured.
//
// A marker file of 200 copies of the honest PNG picture (files of their
// own): the time of its load, its pictures held to the file's budget.

#include "BenchMemory.h"
#include "core/images/PictureFile.h"
#include "core/images/PictureProbe.h"
#include "positioning/charts/TrackPointManager.h"
#include "tools/picturegen/PictureGen.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

QImage BenchPattern(int width, int height) {
  QImage p(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto *row = reinterpret_cast<QRgb *>(p.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = qRgb((x * 7 + y) % 256, (x ^ y) % 256, (x / 16 + y / 16) % 256);
  }
  return p;
}

// An SVG picture stating its size over a drawing of shapes (a chart
// symbol's kind: a few hundred).
QByteArray BenchSvg(int side, int shapes) {
  QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + QByteArray::number(side) + "\" height=\"" +
                   QByteArray::number(side) + "\" viewBox=\"0 0 1000 1000\"><rect width=\"1000\" height=\"1000\" " +
                   "fill=\"#123\"/>";
  for (int i = 0; i < shapes; ++i)
    svg += "<path d=\"M" + QByteArray::number(i * 37 % 1000) + " " + QByteArray::number(i * 91 % 1000) +
           " l60 10 l-20 50 z\" fill=\"#" + QByteArray::number(0x100000 + i * 2711 % 0xEFFFFF, 16) +
           "\" stroke=\"#fff\" stroke-width=\"2\"/>";
  return svg + "</svg>";
}

bool WriteBenchFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QImage ProgramRead(const QString &path, QSize at) {
  TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the benchmark's pictures"};
  TPictureFile file(path);
  file.SetBudget(&budget);
  file.Size();
  file.SetScaledSize(at);
  return file.Read();
}

QImage ReaderRead(const QString &path, QSize at) {
  QImageReader reader(path);
  reader.setScaledSize(at);
  return reader.read();
}

double Seconds(const std::function<void()> &work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Range 0: the PNG picture; range 1: the SVG picture.
void BM_PictureReadAtItsSideBesideTheReader(benchmark::State &state) {
  QTemporaryDir dir;
  const bool svg = state.range(0) == 1;
  const QString path = dir.path() + (svg ? "/drawing.svg" : "/honest.png");
  if (svg ? !WriteBenchFile(path, BenchSvg(4096, 300)) : !BenchPattern(4096, 4096).save(path)) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  const QSize at(1024, 1024);
  if (ProgramRead(path, at).size() != at || ReaderRead(path, at).size() != at) {
    state.SkipWithError("not read at 1024 x 1024");
    return;
  }
  double program = 0, reader = 0;
  int64_t reads = 0;
  for (auto _ : state) {
    program += Seconds([&] { benchmark::DoNotOptimize(ProgramRead(path, at)); });
    reader += Seconds([&] { benchmark::DoNotOptimize(ReaderRead(path, at)); });
    ++reads;
  }
  state.counters["program ms"] = 1000 * program / double(reads);
  state.counters["reader ms"] = 1000 * reader / double(reads);
  state.counters["ratio"] = program / reader;
  state.counters["program peak MB"] = AddedPeakMegaBytesHere([&] { ProgramRead(path, at); });
  state.counters["reader peak MB"] = AddedPeakMegaBytesHere([&] { ReaderRead(path, at); });
  state.counters["file KB"] = double(QFile(path).size()) / 1024;
}
BENCHMARK(BM_PictureReadAtItsSideBesideTheReader)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Each format of the fixtures' table read whole against a group's budget:
// the time a unit of its charged work takes, and the group's whole budget at
// that rate.
void BM_PictureBudgetOfEachFormat(benchmark::State &state) {
  const auto &cases = picturegen::FormatCases();
  const picturegen::TCase &c = cases[size_t(state.range(0))];
  QTemporaryDir dir;
  const QString path = dir.path() + "/" + QString::fromStdString(c.File);
  if (!c.Reason.empty() || !WriteBenchFile(path, c.Bytes)) {
    state.SkipWithError("not an honest picture");
    return;
  }
  int64_t work = 0;
  double seconds = 0;
  for (auto _ : state) {
    TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the benchmark's pictures"};
    TPictureFile file(path);
    file.SetBudget(&budget);
    seconds += Seconds([&] { benchmark::DoNotOptimize(file.Read()); });
    work += kPictureGroupWork - budget.Work;
  }
  state.SetLabel(c.File);
  state.counters["ns a unit"] = 1e9 * seconds / double(std::max<int64_t>(work, 1));
  state.counters["budget s"] = seconds / double(std::max<int64_t>(work, 1)) * double(kPictureGroupWork);
}
BENCHMARK(BM_PictureBudgetOfEachFormat)->DenseRange(0, 18)->Unit(benchmark::kMillisecond);

// Range: the XPM picture of the table below, read whole by the program's
// reader against a budget it cannot exhaust; the last is the pattern as the
// image writer writes it (some 380,000 colours, four characters a pixel).
void BM_PictureXpmChargeAgainstTime(benchmark::State &state) {
  static const struct {
    int chars, colours;
    bool scattered;
  } kXpms[] = {{1, 2, false},      {1, 2, true},     {1, 92, true},     {2, 256, true},     {2, 4096, true},
               {3, 4096, false},   {3, 65536, true}, {4, 4096, true},   {4, 262144, false}, {4, 262144, true},
               {4, 1 << 20, true}, {8, 65536, true}, {15, 65536, true}, {0, 0, false}};
  const auto &x = kXpms[size_t(state.range(0))];
  constexpr int kSide = 2048;
  QTemporaryDir dir;
  const QString path = dir.path() + "/honest.xpm";
  const QByteArray bytes = x.chars ? picturegen::Xpm(kSide, kSide, x.colours, x.chars, x.scattered)
                                   : picturegen::Written(BenchPattern(kSide, kSide), "xpm");
  if (bytes.isEmpty() || !WriteBenchFile(path, bytes)) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  const TPictureProbe probe = ProbePictureFile(path);
  int64_t work = 0;
  double seconds = 0;
  for (auto _ : state) {
    TPictureBudget budget{INT64_MAX / 4, INT64_MAX / 4, "the benchmark's pictures"};
    TPictureFile file(path);
    file.SetBudget(&budget);
    seconds += Seconds([&] {
      if (file.Read().isNull()) state.SkipWithError("not read");
    });
    work += INT64_MAX / 4 - budget.Work;
  }
  state.SetLabel(x.chars ? std::to_string(x.chars) + " chars, " + std::to_string(x.colours) + " colours" +
                               (x.scattered ? ", scattered" : ", in runs")
                         : std::string("written"));
  state.counters["work a pixel"] = double(probe.WorkPerPixel);
  state.counters["ns a pixel"] = 1e9 * seconds / double(state.iterations()) / (double(kSide) * kSide);
  state.counters["ns a unit"] = 1e9 * seconds / double(std::max<int64_t>(work, 1));
  state.counters["budget s"] = seconds / double(std::max<int64_t>(work, 1)) * double(kPictureGroupWork);
}
BENCHMARK(BM_PictureXpmChargeAgainstTime)->DenseRange(0, 13)->Unit(benchmark::kMillisecond)->Iterations(2);

// Range: 0 WebP, 1 GIF (a blank frame, as the image writer writes no GIF),
// 2 BMP, 3 XPM as the image writer writes it (some 390,000 colours, four
// characters a pixel), 4 XPM of two colours dithered, one character a
// pixel.
void BM_PictureGroupBudgetOfLargeHonestPictures(benchmark::State &state) {
  static const char *const kFormats[] = {"webp", "gif", "bmp", "xpm", "xpm"};
  const char *format = kFormats[state.range(0)];
  QTemporaryDir dir;
  const QString path = dir.path() + "/honest." + format;
  const QByteArray bytes = state.range(0) == 1   ? picturegen::Gif(4096, 4096, 4096, 4096)
                           : state.range(0) == 4 ? picturegen::Xpm(4096, 4096, 2, 1, true)
                                                 : picturegen::Written(BenchPattern(4096, 4096), format);
  if (bytes.isEmpty() || !WriteBenchFile(path, bytes)) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  double seconds = 0;
  int64_t budgets = 0, read = 0;
  for (auto _ : state) {
    TPictureBudget budget{kPictureGroupPixels, kPictureGroupWork, "the benchmark's pictures"};
    seconds += Seconds([&] {
      for (;;) {
        TPictureFile file(path);
        file.SetBudget(&budget);
        file.Size();
        file.SetScaledSize(QSize(1024, 1024));
        if (file.Read().isNull()) break;
        ++read;
      }
    });
    ++budgets;
  }
  state.SetLabel(format);
  state.counters["pictures"] = double(read) / double(budgets);
  state.counters["budget s"] = seconds / double(budgets);
  state.counters["file KB"] = double(bytes.size()) / 1024;
}
BENCHMARK(BM_PictureGroupBudgetOfLargeHonestPictures)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

// A marker file of 200 sonar targets, each naming a copy of its own of the
// honest 4096 x 4096 PNG picture (read at most 1024 a side).
void BM_PictureMarkerFileOfLargeHonestPictures(benchmark::State &state) {
  QTemporaryDir dir;
  const QString first = dir.path() + "/target0.png";
  if (!BenchPattern(4096, 4096).save(first)) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    const QString name = dir.path() + "/target" + QString::number(i) + ".png";
    if (i > 0 && !QFile::copy(first, name)) {
      state.SkipWithError("cannot copy the picture");
      return;
    }
    lines += "t" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," +
             name.toStdString() + "\r\n";
  }
  const QString file = dir.path() + "/targets.MRK";
  if (!WriteBenchFile(file, QByteArray::fromStdString(lines))) {
    state.SkipWithError("cannot write the marker file");
    return;
  }
  std::string refused;
  int shown = 0;
  const auto load = [&] {
    TTrackPointManager m;
    m.LoadFromFile(TTrackPointManager::pkMarker, file.toStdString(), TUTMZoneRec{'V', 30}, 1.5, 9, csUTM);
    refused = m.LastPicturesRefused();
    shown = int(std::count_if(m.Markers().begin(), m.Markers().end(),
                              [](const auto &p) { return !p->Picture().isNull(); }));
  };
  for (auto _ : state) load();
  state.counters["shown"] = shown;
  state.counters["added peak MB"] = AddedPeakMegaBytesHere(load);
  state.SetLabel(refused.substr(0, 120));
}
BENCHMARK(BM_PictureMarkerFileOfLargeHonestPictures)->Unit(benchmark::kMillisecond)->Iterations(3);
