// The navigation chart at 1920 x 1080: one fix added to a unit track of
// 1000 points (the track layer takes the newest point only), the same while
// the track sits at its limit of 1000 (every ~500th fix thins it and the
// layer is drawn anew), and a full redraw of 305 tracks of 1000 points each.
// Goals on one core: a fix in 1 ms or less, the full redraw in 50 ms or less.
// A marker file of 200 lines asking for 20 km ranges and 10 km safety zones
// about the view (each a figure of 20,000 pixels across at this scale):
// read and drawn in under a second, taking under 100 MB more than the
// chart already holds ("added_peak_MB", the growth of the process's peak
// resident size over the run; "peak_MB" that peak), and the marker layer
// drawn anew (a zoom) in the same time.

#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/MarkerPictures.h"
#include "positioning/charts/TrackPointManager.h"
#include "tools/jpeggen/ProgressiveJpeg.h"

#include "bench/BenchMemory.h"
#include "core/base/GccWarnings.h"
#include "core/settings/RegistryCtrl.h"
#include "logging/Geodesy.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A chart display with a 1920 x 1080 chart of 1 m a pixel, every unit slot
// a coloured circle trail (the window's usual look).
struct ChartFixture {
  QTemporaryDir dir;
  std::shared_ptr<platform::Registry> registry = platform::Registry::OpenMemory();
  std::unique_ptr<TChartDisplay> chart;
  std::mt19937 rng{7};

  ChartFixture() {
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    picture.fill(QColor(200, 220, 240));
    const QString path = dir.path() + "/chart.png";
    picture.save(path);
    TRegistryCtrl reg;
    reg.SetRegistry(registry);
    const std::string key = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts\\Bench";
    reg.WriteString(key, "BmpPath", path.toStdString());
    reg.WriteFloat(key, "OriginX", 500000);
    reg.WriteFloat(key, "OriginY", 6200000);
    reg.WriteFloat(key, "SizeX", kWidth);
    reg.WriteFloat(key, "SizeY", kHeight);
    reg.WriteString(key, "ZoneP", "U");
    reg.WriteInteger(key, "ZoneM", 30);
    reg.WriteInteger(key, "Ellipsoid", WorldwideEllipsoid);
    chart = std::make_unique<TChartDisplay>(nullptr, registry);
    chart->resize(kWidth, kHeight);
    chart->ChartRoots = {"\\SOFTWARE\\Brekkanso\\Drosna\\Charts"};
    chart->ChartRootKey = platform::RegRoot::CurrentUser;
    chart->LoadChart("Bench");
    TTrackPointManager &m = chart->Manager();
    m.SetUnitSymbolSize(7);
    for (int s = 0; s < kUnitSlotCount; ++s) {
      m.SetUnitMarkerColour(0xFF000000u | uint32_t(rng()), s);
      m.SetUnitTrailColour(0xC0000000u | (uint32_t(rng()) & 0xFFFFFF), s);
    }
    m.SetSubMarkerLinked(true);
  }

  // Fixes given on this zone's grid (the chart's, 30U, unless changed).
  TUTMZoneRec fixZone{'U', 30};

  // A fix of a slot's random walk, somewhere on the chart.
  std::unique_ptr<TTrackPoint> Fix(double &e, double &n) {
    std::uniform_real_distribution<double> step(-4, 4);
    e = std::clamp(e + step(rng), 500000.0, 500000.0 + kWidth);
    n = std::clamp(n + step(rng), 6200000.0 - kHeight, 6200000.0);
    auto p = std::make_unique<TTrackPoint>();
    TENRec pos;
    pos.East = e;
    pos.North = n;
    pos.Band = 'U';
    pos.Zone = 30;
    if (fixZone.Zone != 30) {
      TLLRec ll;
      UTMToLatLong(ll, pos, WorldwideEllipsoid);
      LatLongToUTMInZone(pos, ll, WorldwideEllipsoid, fixZone);
    }
    p->SetEllipsoid(WorldwideEllipsoid);
    p->SetGridPosition(pos);
    p->SetSize(7);
    return p;
  }

  void FillTracks(int slotCount, int points) {
    for (int s = 0; s < slotCount; ++s) {
      double e = 500000 + 100 + (s * 37) % (kWidth - 200), n = 6200000 - 100 - (s * 53) % (kHeight - 200);
      for (int i = 0; i < points; ++i) chart->Manager().AddPoint(TTrackPointManager::pkUnit, Fix(e, n), s);
    }
  }
};

void BM_ChartAddFix(benchmark::State &state) {
  ChartFixture f;
  f.chart->Manager().MaxUnitPoints = state.range(0) == 0 ? -1 : 1000;
  f.FillTracks(1, 1000);
  double e = 500000 + 960, n = 6200000 - 540;
  for (auto _ : state) f.chart->Manager().AddPoint(TTrackPointManager::pkUnit, f.Fix(e, n), 0);
  state.SetLabel(state.range(0) == 0 ? "track growing past 1000" : "track at its limit of 1000");
}
BENCHMARK(BM_ChartAddFix)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The second run with every point given on the grid of the next zone,
// which the chart puts into its own.
void BM_ChartFullRedraw(benchmark::State &state) {
  ChartFixture f;
  if (state.range(0) == 1) f.fixZone = TUTMZoneRec{'U', 31};
  f.FillTracks(kUnitSlotCount, 1000);
  for (auto _ : state) {
    f.chart->InvalidateTracks();
    f.chart->UpdateLayers();
  }
  state.SetLabel(std::string("305 tracks x 1000 points, 1920 x 1080") +
                 (state.range(0) == 1 ? ", of the next zone" : ""));
}
BENCHMARK(BM_ChartFullRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 200 lines about the middle of the chart: 20 km ranges (half of them
// sectors) and circles with 10 km safety zones, in turn.
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
std::string KilometreMarkerFile(const QTemporaryDir &dir) {
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    const std::string at = std::to_string(500000 + kWidth / 2 + i) + "," + std::to_string(6200000 - kHeight / 2 - i);
    if (i % 2 == 0)
      lines += "r" + std::to_string(i) + ",0," + at + ",0,U,30,9,20000,,3,80FF0000,00FFFFFF,00000000,1,," +
               (i % 4 == 0 ? "0,0" : "120,30") + ",0,\r\n";
    else
      lines += "z" + std::to_string(i) + ",10000," + at + ",0,U,30,9,5,,0,FF0000FF,00FFFFFF,00000000,1,\r\n";
  }
  const QString path = dir.path() + "/far.MRK";
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(lines.data(), qint64(lines.size()));
  return path.toStdString();
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END

void BM_ChartMarkerFileOfKilometres(benchmark::State &state) {
  ChartFixture f;
  const std::string file = KilometreMarkerFile(f.dir);
  TTrackPointManager &m = f.chart->Manager();
  const double before = PeakMegaBytes();
  for (auto _ : state) {
    f.chart->ClearPoints(TTrackPointManager::pkMarker);
    m.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'U', 30}, f.chart->YRes(), 9, csUTM);
    if (m.Markers().size() != 200) {
      state.SkipWithError("the file was not read whole");
      break;
    }
  }
  state.counters["peak_MB"] = PeakMegaBytes();
  state.counters["added_peak_MB"] = PeakMegaBytes() - before;
  state.SetLabel("200 lines of 20 km ranges and 10 km zones, 1920 x 1080");
}
BENCHMARK(BM_ChartMarkerFileOfKilometres)->Unit(benchmark::kMillisecond);

void BM_ChartMarkerLayerOfKilometres(benchmark::State &state) {
  ChartFixture f;
  const std::string file = KilometreMarkerFile(f.dir);
  f.chart->Manager().LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'U', 30}, f.chart->YRes(), 9, csUTM);
  for (auto _ : state) f.chart->RefreshMarkerScale();
  state.SetLabel("200 ranges and zones of kilometres drawn anew, 1920 x 1080");
}
BENCHMARK(BM_ChartMarkerLayerOfKilometres)->Unit(benchmark::kMillisecond);

} // namespace

// Ten sonar targets of a marker file, each naming a copy of its own of a
// progressive JPEG picture (1024 x 768) whose one scan repeats 2,000 times:
// each refused by the decoder's budget of scans (305 for its size) rather
// than decoded (range 0); and, for comparison, one copy read through the
// image reader's own JPEG decoder, which marker pictures went through
// before (range 1).
void BM_ChartMarkerPicturesOfEndlessScans(benchmark::State &state) {
  QTemporaryDir dir;
  QImage picture(1024, 768, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 60));
  const std::vector<uint8_t> jpeg = jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kEmpty, 2000);
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(dir.path().toStdString() + "/target" + std::to_string(i) + ".jpg");
    QFile out(QString::fromStdString(files.back()));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char *>(jpeg.data()), qint64(jpeg.size())) != qint64(jpeg.size())) {
      state.SkipWithError("cannot write the pictures");
      return;
    }
  }
  size_t read = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      TMarkerPictures pictures;
      for (const std::string &f : files) read += pictures.Read(f, 1024).Picture.isNull() ? 0 : 1;
    } else {
      read += QImageReader(QString::fromStdString(files[0])).read().isNull() ? 0 : 1;
    }
  }
  state.counters["pictures read"] = double(read) / double(state.iterations());
  state.counters["file KB"] = double(jpeg.size()) / 1024;
  state.SetLabel(state.range(0) == 0 ? "ten markers, the program's decoder" : "one picture, the image reader's decoder");
}
BENCHMARK(BM_ChartMarkerPicturesOfEndlessScans)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A marker file of 200 sonar targets naming one hostile progressive JPEG
// picture (3072 x 2048, its one scan repeated 2,000 times; read at most
// 1024 pixels a side): range 0, 200 names (hard links) of the one file, as
// it happened (it held the main thread 32.8 s when each name was decoded
// on its own, to 48 scans each); range 1, 200 copies of it, each a file of
// its own; range 2, for comparison, one honest picture of that size (ten
// scans) named by every target. The file's pictures share one budget
// (TMarkerPictures::kFilePixels, kFileWork): time a load, pictures decoded,
// and what the load adds at its peak to the process's resident size.
// Its sums of strings trip a false GCC 12 warning (core/base/GccWarnings.h).
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_BEGIN
void BM_ChartMarkerFileOfOneHostilePicture(benchmark::State &state) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  QImage picture(3072, 2048, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 60));
  const bool honest = state.range(0) == 2;
  const std::vector<uint8_t> jpeg = honest ? jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kUsual, 0)
                                           : jpeggen::ProgressiveJpeg(picture, 90, jpeggen::kEmpty, 2000);
  const std::string first = folder + "/target0.jpg";
  QFile out(QString::fromStdString(first));
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(reinterpret_cast<const char *>(jpeg.data()), qint64(jpeg.size())) != qint64(jpeg.size())) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  out.close();
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    std::string name = first;
    if (!honest && i > 0) {
      // Another name of the file (a hard link), or a copy of its own.
      name = folder + "/target" + std::to_string(i) + ".jpg";
      const bool made = state.range(0) == 0
                            ? ::link(first.c_str(), name.c_str()) == 0
                            : QFile::copy(QString::fromStdString(first), QString::fromStdString(name));
      if (!made) {
        state.SkipWithError("cannot name the picture again");
        return;
      }
    }
    lines += "t" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + name + "\r\n";
  }
  const std::string file = folder + "/targets.MRK";
  QFile mrk(QString::fromStdString(file));
  if (!mrk.open(QIODevice::WriteOnly) || mrk.write(lines.data(), qint64(lines.size())) != qint64(lines.size())) {
    state.SkipWithError("cannot write the marker file");
    return;
  }
  mrk.close();
  std::string answer;
  uint64_t decodes = 0;
  const auto load = [&] {
    TTrackPointManager m;
    answer = m.LoadFromFile(TTrackPointManager::pkMarker, file, TUTMZoneRec{'V', 30}, 1.5, 9, csUTM);
    decodes = m.Pictures().Decodes();
  };
  for (auto _ : state) load();
  state.counters["file KB"] = double(jpeg.size()) / 1024;
  state.counters["decodes"] = double(decodes);
  state.counters["added peak MB"] = AddedPeakMegaBytesHere(load);
  state.SetLabel(answer.substr(0, 160));
}
DROSNA_GCC12_BOUNDS_FALSE_POSITIVE_END
BENCHMARK(BM_ChartMarkerFileOfOneHostilePicture)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
