// The USBL debug recordings byte for byte: the navigation recording's
// header and records and the modem dump, against fixtures laid out field by
// field from the file tables; failures that leave nothing half open.
#include "positioning/processing/KorNavDbgUtils.h"

#include "core/base/Bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace kornavdbg;

// An unopenable file and an empty one both come back as an empty vector, so callers assert the
// size before they index into the bytes.
std::vector<uint8_t> ReadAll(const std::string &name) {
  QFile f(QString::fromStdString(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return std::vector<uint8_t>(b.begin(), b.end());
}

double D(const std::vector<uint8_t> &b, size_t at) { return GetLE<double>(ByteSpan(b), at); }
int32_t I(const std::vector<uint8_t> &b, size_t at) { return GetLE<int32_t>(ByteSpan(b), at); }

// A folder this process cannot write into (none when it can write
// everywhere).
bool MakeUnwritable(const QString &dir) {
  ::chmod(dir.toLocal8Bit().constData(), 0555);
  // Permission bits do not hold back a privileged user such as root, so the answer comes from
  // trying to create a file, not from the result of chmod.
  QFile probe(dir + "/probe");
  if (probe.open(QIODevice::WriteOnly)) {
    probe.remove();
    return false;
  }
  return true;
}

TEST(KorNavDbgUtils, FileNames) {
  EXPECT_EQ(ReplaceExtension("/data/logs/survey.V4LOG", kNavExtension), "/data/logs/survey.USBLNavV4_1");
  // Only a dot after the last slash starts an extension; the one in logs.d belongs to the folder,
  // so the new extension is appended.
  EXPECT_EQ(ReplaceExtension("/data/logs.d/survey", kNavExtension), "/data/logs.d/survey.USBLNavV4_1");
  EXPECT_EQ(ReplaceExtension("a.b.c", kModemExtension), "a.b.USBLModemV4_1");
  // The stamp is day, month, two-digit year, then the time, each padded to two digits: 9 March
  // 2026 at 14:05:07 gives 090326_140507.
  EXPECT_EQ(DefaultModemFileName("/logs", 2026, 3, 9, 14, 5, 7), "/logs/USBLModem_090326_140507.USBLModemV4_1");
  EXPECT_EQ(DefaultModemFileName("/logs/", 2026, 12, 31, 0, 0, 0), "/logs/USBLModem_311226_000000.USBLModemV4_1");
}

// One set of inputs together with the check of the bytes they must produce. Neighbouring fields
// hold different values, so a swapped or shifted field fails.
struct NavFixture {
  TNAVOffset gps{1.5, -2.25, 3.0, 0, 0, 0};
  TNavPose xdcr;
  TUSBLResult result;
  TKorNavDataRec record;
  TNavPose vehicle, transducer;
  TNAVCoord coord;
  NavFixture() {
    xdcr.Position = TENRec{0.5, 4.0, -1.75, 0, 0};
    xdcr.A = 9; // the alignment is not in the header
    // The step of 7 is odd, so the pattern repeats only after 256 bytes and a block copied from a
    // slightly wrong offset does not match.
    for (size_t i = 0; i < result.Bytes.size(); ++i) result.Bytes[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < record.Bytes.size(); ++i) record.Bytes[i] = uint8_t(255 - i);
    vehicle.Position = TENRec{491234.5, 6321987.25, -25.5, 'V', 30};
    vehicle.A = 1.5;
    vehicle.B = -2.5;
    vehicle.C = 359.75;
    transducer.Position = TENRec{491230.0, 6321980.0, -2.0, 'V', 30};
    transducer.C = 12.0;
    coord.IdCode = 304;
    coord.Geo = {57.1, -2.05, 12.5};
    coord.Easting = 491200;
    coord.Northing = 6321900;
    coord.Zone = 30;
    coord.ZoneLetter = 'V';
    coord.Heading = 45;
  }
  // Checks one record starting at byte at. The caller must have made sure that 1328 bytes follow,
  // because nothing here tests the length.
  void Check(const std::vector<uint8_t> &b, size_t at) const {
    EXPECT_TRUE(std::equal(result.Bytes.begin(), result.Bytes.end(), b.begin() + long(at)));
    EXPECT_TRUE(std::equal(record.Bytes.begin(), record.Bytes.end(), b.begin() + long(at + 928)));
    // The parts lie end to end: 928 bytes of result, 184 of record, then two poses of 56 bytes
    // each, which puts them at 1112 and 1168 and the coordinate at 1224.
    const size_t v = at + 1112, t = at + 1168, g = at + 1224;
    EXPECT_EQ(D(b, v), 491234.5);
    EXPECT_EQ(D(b, v + 8), 6321987.25);
    EXPECT_EQ(D(b, v + 16), -25.5);
    EXPECT_EQ(b[v + 24], 'V');
    // The zone number is a 4-byte integer at offset 28, which leaves three filler bytes after the
    // letter. They must be zero for recordings of equal data to be equal.
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + long(v + 25), b.begin() + long(v + 28))),
              (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(I(b, v + 28), 30);
    EXPECT_EQ(D(b, v + 32), 1.5);
    EXPECT_EQ(D(b, v + 40), -2.5);
    EXPECT_EQ(D(b, v + 48), 359.75);
    EXPECT_EQ(D(b, t), 491230.0);
    EXPECT_EQ(D(b, t + 48), 12.0);
    EXPECT_EQ(I(b, g), 304);
    EXPECT_EQ(I(b, g + 16), 0) << "the name's reference is not written";
    EXPECT_EQ(D(b, g + 24), 57.1);
    EXPECT_EQ(D(b, g + 32), -2.05);
    EXPECT_EQ(D(b, g + 40), 12.5);
    EXPECT_EQ(D(b, g + 48), 491200);
    EXPECT_EQ(D(b, g + 56), 6321900);
    EXPECT_EQ(I(b, g + 72), 30);
    EXPECT_EQ(b[g + 76], 'V');
    // This last double ends at 1224 + 96 + 8 = 1328, the full record length.
    EXPECT_EQ(D(b, g + 96), 45);
  }
};

TEST(KorNavDbgUtils, TheNavigationRecordingIsItsHeaderAndOneRecordAMessage) {
  QTemporaryDir dir;
  const std::string log = dir.filePath("survey.V4LOG").toStdString();
  NavFixture f;
  TUsblNavRecording rec;
  ASSERT_TRUE(rec.WriteHeader(log, f.gps, f.xdcr));
  EXPECT_EQ(rec.FileName(), dir.filePath("survey.USBLNavV4_1").toStdString());
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(rec.WriteRecord(f.result, f.record, f.vehicle, f.transducer, f.coord));
  // The file is read while the recording is still open, so the header and all three records must
  // have reached it without waiting for Close.
  const auto b = ReadAll(rec.FileName());
  // The header is six doubles, 48 bytes, so three records make 48 + 3984 = 4032.
  ASSERT_EQ(b.size(), 48u + 1328u * 3);
  const double header[6] = {1.5, -2.25, 3.0, 0.5, 4.0, -1.75};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(D(b, 8 * i), header[i]) << i;
  for (size_t n = 0; n < 3; ++n) f.Check(b, 48 + 1328 * n);
  rec.Close();
  EXPECT_FALSE(rec.IsOpen());
  EXPECT_FALSE(rec.WriteRecord(f.result, f.record, f.vehicle, f.transducer, f.coord));

  // Started again: the old file goes, the new one has its header alone.
  ASSERT_TRUE(rec.WriteHeader(log, f.gps, f.xdcr));
  EXPECT_EQ(ReadAll(rec.FileName()).size(), 48u);
}

TEST(KorNavDbgUtils, TheModemDumpIs128BytesAndItsSamples) {
  QTemporaryDir dir;
  std::array<uint8_t, kModemStateSize> state{};
  for (size_t i = 0; i < state.size(); ++i) state[i] = uint8_t(i + 1);
  std::array<uint8_t, kModemSettingsSize> settings{};
  // Four doubles, 1000 to 4000, fill the settings block.
  for (size_t i = 0; i < 4; ++i) StoreLE<double>(MutableByteSpan(settings), 8 * i, 1000.0 * double(i + 1));
  const std::vector<double> samples{0.5, -1.25, 3.0e-3};
  const std::string name = dir.filePath("dump.bin").toStdString();
  ASSERT_TRUE(WriteUSBLModemDebugFile(name, state, settings, samples, 4321, 32));
  const auto b = ReadAll(dir.filePath("dump.USBLModemV4_1").toStdString());
  ASSERT_EQ(b.size(), 128u + 8 * 3);
  EXPECT_TRUE(std::equal(state.begin(), state.begin() + 44, b.begin()));
  EXPECT_TRUE(std::all_of(b.begin() + 44, b.begin() + 84, [](uint8_t v) { return v == 0; }))
      << "the work-buffer references are zeros";
  EXPECT_TRUE(std::equal(settings.begin(), settings.end(), b.begin() + 84));
  // The three integers closing the header are the last argument, the one before it, and the sample
  // count; the samples start right after them at 128.
  EXPECT_EQ(I(b, 116), 32);
  EXPECT_EQ(I(b, 120), 4321);
  EXPECT_EQ(I(b, 124), 3);
  EXPECT_EQ(D(b, 128), 0.5);
  EXPECT_EQ(D(b, 136), -1.25);
  EXPECT_EQ(D(b, 144), 3.0e-3);
  // An empty buffer: the header alone, replacing the last dump.
  ASSERT_TRUE(WriteUSBLModemDebugFile(name, state, settings, {}, -1, 32));
  const auto e = ReadAll(dir.filePath("dump.USBLModemV4_1").toStdString());
  ASSERT_EQ(e.size(), 128u);
  // The value is signed and stored as given, so -1 comes back as -1.
  EXPECT_EQ(I(e, 120), -1);
  EXPECT_EQ(I(e, 124), 0);
}

TEST(KorNavDbgUtils, AFolderThatCannotBeWrittenFailsCleanly) {
  QTemporaryDir dir;
  NavFixture f;
  TUsblNavRecording rec;
  // A folder that is not there.
  EXPECT_FALSE(rec.WriteHeader(dir.filePath("missing/survey.V4LOG").toStdString(), f.gps, f.xdcr));
  // A failed header leaves the recording closed, which is why the record write that follows must
  // be refused too.
  EXPECT_FALSE(rec.IsOpen());
  EXPECT_FALSE(rec.WriteRecord(f.result, f.record, f.vehicle, f.transducer, f.coord));
  EXPECT_FALSE(WriteUSBLModemDebugFile(dir.filePath("missing/m").toStdString(), {}, {}, {}, 0));
  // An existing dump that cannot be replaced (a folder in its place).
  ASSERT_TRUE(QDir(dir.path()).mkpath("taken.USBLModemV4_1/inside"));
  // The name gains the modem extension and so lands on the folder just made. The subfolder keeps
  // that folder from being empty, so a plain remove cannot clear it away.
  EXPECT_FALSE(WriteUSBLModemDebugFile(dir.filePath("taken").toStdString(), {}, {}, {}, 0));
  // A read-only folder: one made so (when this user is held to it) and the
  // process file system, where nobody makes files.
  const QString ro = dir.filePath("ro");
  ASSERT_TRUE(QDir().mkpath(ro));
  std::vector<QString> readOnly{QStringLiteral("/proc")};
  // The folder joins the list only if the permissions really bind this user; /proc is tested
  // either way.
  if (MakeUnwritable(ro)) readOnly.push_back(ro);
  for (const QString &folder : readOnly) {
    EXPECT_FALSE(rec.WriteHeader((folder + "/survey.V4LOG").toStdString(), f.gps, f.xdcr)) << folder.toStdString();
    EXPECT_FALSE(rec.IsOpen());
    EXPECT_FALSE(WriteUSBLModemDebugFile((folder + "/m").toStdString(), {}, {}, {}, 0)) << folder.toStdString();
  }
  ::chmod(ro.toLocal8Bit().constData(), 0755);
}

} // namespace
