#include "TestSupport.h"
#include "logging/LogFileReader.h"
#include "logging/LogFileWriter.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::FakeClock;
using testing_support::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// A node message of `size` bytes whose length word says `len`, with a body
// of a running pattern so that misplaced bytes show.
Bytes Rec(TNodes src, TNodes dest, uint8_t type, size_t size, double stamp, uint16_t len = 0, uint8_t seed = 0) {
  Bytes b(size);
  for (size_t i = kMsgHdrLen; i < size; ++i) b[i] = uint8_t(i * 7 + seed);
  StoreLE<uint16_t>(b, 0, len ? len : uint16_t(size));
  StoreLE<double>(b, 2, stamp);
  b[10] = src;
  b[11] = dest;
  b[12] = type;
  b[13] = 0x80;
  b[14] = src;
  return b;
}

TConMsg Msg(const Bytes &b) {
  TConMsg m;
  TConMsg::FromBytes(b, m);
  return m;
}

using testing_support::ReadBytes;
using testing_support::WriteBytes;

bool Exists(const std::string &name) { return std::filesystem::exists(name); }

TLogFileWriter::TSnapshotExporter Snapshot(std::string text) {
  return [text](std::string &out) {
    out = text;
    return true;
  };
}

// A finished log built by hand from its parts (the reader's fixtures; the
// writer is checked against literal bytes below).
struct Image {
  int32_t version = kLogVersion;
  std::string snapshot = "REGEDIT4\r\n\r\n";
  std::vector<Bytes> records;
  std::vector<Bytes> tableEntries; // 291 bytes each
  double start = 46000.25, end = 46000.5;

  Bytes Build() const {
    Bytes out(kLogHeaderLen);
    ByteWriter w(out);
    w.Text(snapshot);
    const uint32_t first = uint32_t(out.size());
    std::vector<uint32_t> index;
    for (const auto &r : records) {
      index.push_back(uint32_t(out.size()));
      w.Bytes(r);
    }
    const uint32_t tables = uint32_t(out.size());
    for (const auto &e : tableEntries) w.Bytes(e);
    const uint32_t tablesEnd = uint32_t(out.size());
    const uint32_t indexAt = uint32_t(out.size());
    for (uint32_t e : index) w.U32(e);
    const uint32_t endAt = uint32_t(out.size());
    w.U8('B');
    TLogHeader h = TLogHeader::New(start);
    h.version = version;
    h.settingsOffset = 80;
    h.firstRecordOffset = first;
    h.recordCount = uint32_t(records.size());
    h.nodeTableStart = tables;
    h.nodeTableEnd = tablesEnd;
    h.indexOffset = indexAt;
    h.endByteOffset = endAt;
    h.endTime = end;
    const auto hb = h.Encode();
    std::copy(hb.begin(), hb.end(), out.begin());
    return out;
  }
};

Bytes TableEntry(TNodes address, uint8_t seed) {
  Bytes e = Rec(address, 255, mtBBUserData, kBBUserRecLen, 0, 0, seed);
  const Bytes v = Rec(address, 255, mtVersionData, kVersionRecLen, 0, 0, seed);
  e.insert(e.end(), v.begin(), v.end());
  return e;
}

// Every record of the reader, as blocks.
std::vector<Bytes> AllRecords(TLogFileReader &r) {
  std::vector<Bytes> out;
  TConMsg m;
  for (uint32_t i = 0; i < r.RecordCount(); ++i) {
    if (!r.ReadRecord(i, m)) break;
    out.push_back(m.Vector());
  }
  return out;
}

} // namespace

TEST(LogFile, WritesTheFileSetByteForByte) {
  const std::string dir = TempDir();
  const std::string name = dir + "/Survey.V4LOG";
  const std::string snapshot = "REGEDIT4\r\n\r\n[A]\r\n"; // 17 bytes
  const double t0 = 46000.5, t1 = 46000.50001;

  TLogFileWriter w;
  ASSERT_TRUE(w.Create(name, Snapshot(snapshot), t0));
  // While logging: the index file grows beside the log, and the header
  // already names the snapshot and the first record.
  const Bytes r0 = Rec(5, 255, mtHeadData, 24, t0); // sonar head data, marked
  const Bytes r1 = Rec(30, 30, mtAlive, 15, t1);    // profiler
  const Bytes r2 = Rec(245, 245, mtGenericData, 21, t1);
  const TLogRecordOptions marked{false, true};
  ASSERT_TRUE(w.WriteRecord(Msg(r0), marked));
  ASSERT_TRUE(w.WriteRecord(Msg(r1), marked));
  ASSERT_TRUE(w.Flush());
  EXPECT_TRUE(Exists(name + "IDX"));
  EXPECT_EQ(ReadBytes(name + "IDX"), testing_support::Hex("61000000 79000000"));
  const Bytes early = ReadBytes(name);
  EXPECT_EQ(GetLE<uint32_t>(early, 36), 80u);
  EXPECT_EQ(GetLE<uint32_t>(early, 40), 97u);
  EXPECT_EQ(GetLE<uint32_t>(early, 44), 0u);
  ASSERT_TRUE(w.WriteRecord(Msg(r2)));
  EXPECT_EQ(w.LogSize() + w.IndexSize(), 97u + 24 + 15 + 21 + 12);

  TLogNodeTables tables;
  Bytes user7 = Rec(7, 255, mtBBUserData, kBBUserRecLen, 0, 0, 3);
  Bytes ver7 = Rec(7, 255, mtVersionData, kVersionRecLen, 0, 0, 4);
  tables.StoreBBUserRecord(7, user7);
  tables.StoreVersionRecord(7, ver7);
  tables.StoreVersionRecord(9, ver7); // no user configuration: not written
  ASSERT_TRUE(w.Close(tables, 46000.75));
  EXPECT_FALSE(Exists(name + "IDX"));

  Bytes expected;
  ByteWriter e(expected);
  e.Text("DrosnaV4 Log File V1           \x1A");
  e.I32(32);
  e.U32(80);  // settings
  e.U32(97);  // first record
  e.U32(3);   // records
  e.U32(157); // node tables
  e.U32(448); // their end
  e.U32(448); // index
  e.U32(460); // end byte
  e.F64(t0);
  e.F64(46000.75);
  e.Text(snapshot);
  Bytes r0marked = r0;
  r0marked[21] |= 0x08; // bit 11 of the word at 20
  e.Bytes(r0marked);
  e.Bytes(r1);
  e.Bytes(r2);
  e.Bytes(user7);
  e.Bytes(ver7);
  e.U32(97);
  e.U32(121);
  e.U32(136);
  e.U8('B');
  ASSERT_EQ(expected.size(), 461u);
  EXPECT_EQ(testing_support::ToHex(ReadBytes(name)), testing_support::ToHex(expected));

  // And read back.
  TLogFileReader r;
  TLogNodeTables back;
  ASSERT_TRUE(r.Open(name, &back));
  EXPECT_FALSE(r.Rebuilt());
  EXPECT_EQ(r.RecordCount(), 3u);
  EXPECT_EQ(r.Header().startTime, t0);
  EXPECT_EQ(r.Header().endTime, 46000.75);
  EXPECT_EQ(AllRecords(r), (std::vector<Bytes>{r0marked, r1, r2}));
  std::string snap;
  ASSERT_TRUE(r.ReadSnapshot(snap));
  EXPECT_EQ(snap, snapshot);
  EXPECT_TRUE(back.HasBBUser(7));
  EXPECT_EQ(Bytes(back.BBUser(7).begin(), back.BBUser(7).end()), user7);
  EXPECT_EQ(Bytes(back.Version(7).begin(), back.Version(7).end()), ver7);
  EXPECT_FALSE(back.HasVersion(9));
}

TEST(LogFile, EntryBesideAnEmptyVersionRecordKeepsItsFullWidth) {
  const std::string name = TempDir() + "/Pad.V4LOG";
  TLogFileWriter w;
  ASSERT_TRUE(w.Create(name, Snapshot(""), 46000));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.WriteRecord(Msg(Rec(5, 5, mtHeadData, 30, 46000))));
  TLogNodeTables tables;
  tables.StoreBBUserRecord(3, Rec(3, 255, mtBBUserData, kBBUserRecLen, 0));
  tables.StoreBBUserRecord(8, Rec(8, 255, mtBBUserData, kBBUserRecLen, 0));
  tables.StoreVersionRecord(8, Rec(8, 255, mtVersionData, kVersionRecLen, 0));
  ASSERT_TRUE(w.Close(tables, 46001));
  EXPECT_EQ(w.Header().nodeTableEnd - w.Header().nodeTableStart, 2 * kNodeTableEntryLen);
  TLogFileReader r;
  TLogNodeTables back;
  ASSERT_TRUE(r.Open(name, &back));
  EXPECT_TRUE(back.HasBBUser(3));
  EXPECT_FALSE(back.HasVersion(3));
  EXPECT_TRUE(back.HasBBUser(8));
  EXPECT_TRUE(back.HasVersion(8));
}

TEST(LogFile, CreateLeavesNothingWhenItCannotStart) {
  const std::string dir = TempDir();
  TLogFileWriter w;
  // The snapshot export fails.
  EXPECT_FALSE(w.Create(
      dir + "/A.V4LOG", [](std::string &) { return false; }, 46000));
  EXPECT_FALSE(Exists(dir + "/A.V4LOG"));
  EXPECT_FALSE(Exists(dir + "/A.V4LOGIDX"));
  // An old index "file" that cannot be deleted.
  std::filesystem::create_directory(dir + "/B.V4LOGIDX");
  EXPECT_FALSE(w.Create(dir + "/B.V4LOG", Snapshot("x"), 46000));
  EXPECT_FALSE(Exists(dir + "/B.V4LOG"));
  // An old log is replaced.
  WriteBytes(dir + "/C.V4LOG", Bytes(5000, 0xEE));
  ASSERT_TRUE(w.Create(dir + "/C.V4LOG", Snapshot("x"), 46000));
  EXPECT_EQ(w.LogSize(), 81u);
  EXPECT_FALSE(w.WriteRecord(Msg(Rec(5, 5, 2, 15, 0, 14)))); // length field below a header
  EXPECT_FALSE(w.WriteRecord(Msg(Rec(5, 5, 2, 20, 0, 30)))); // block shorter than its length
  EXPECT_EQ(w.RejectedCount(), 2u);
  EXPECT_EQ(w.RecordCount(), 0u);
}

TEST(LogFile, LongRecordsFollowTheRuleOnlyForMultibeamSources) {
  const std::string name = TempDir() + "/Long.V4LOG";
  TLogFileWriter w;
  ASSERT_TRUE(w.Create(name, Snapshot("S"), 46000));
  TConMsg mb(129552); // multibeam: length field 129552 - 65536 = 64016
  mb.SetSrc(100);
  mb.SetDest(255);
  mb[129551] = 0x5A;
  ASSERT_EQ(mb.Len(), 64016);
  const Bytes sonar = Rec(5, 255, mtHeadData, 64015, 46000);
  const Bytes other = Rec(6, 255, mtHeadData, 64016, 46000); // long, not multibeam
  ASSERT_TRUE(w.WriteRecord(mb));
  ASSERT_TRUE(w.WriteRecord(Msg(sonar)));
  ASSERT_TRUE(w.WriteRecord(Msg(other)));
  TConMsg unstorable(70000); // its length field cannot say how long it is
  unstorable.SetSrc(101);
  EXPECT_FALSE(w.WriteRecord(unstorable));
  ASSERT_TRUE(w.Close(TLogNodeTables(), 46001));
  EXPECT_EQ(w.Header().nodeTableStart, 81u + 129552 + 64015 + 64016);

  TLogFileReader r;
  ASSERT_TRUE(r.Open(name));
  EXPECT_FALSE(r.Rebuilt());
  TConMsg m;
  TLogRecordHead h;
  ASSERT_TRUE(r.ReadRecord(0, m, &h));
  EXPECT_EQ(h.storedSize, 129552u);
  EXPECT_EQ(m, mb);
  ASSERT_TRUE(r.ReadRecord(1, m));
  EXPECT_EQ(m.Vector(), sonar);
  ASSERT_TRUE(r.ReadRecord(2, m));
  EXPECT_EQ(m.Vector(), other);
}

TEST(LogFile, OlderFormatUsesTheLowerLongRecordThreshold) {
  for (int32_t version : {16, 32}) {
    Image img;
    img.version = version;
    Bytes mb = Rec(102, 255, mtTalmiraData, 4112 + (version == 16 ? 65536 : 0), 46000.3, 4112);
    img.records = {Rec(5, 5, 2, 20, 46000.3), mb, Rec(5, 5, 2, 20, 46000.3), Rec(103, 255, 2, 4111, 46000.3)};
    const std::string name = TempDir() + "/V.V4LOG";
    WriteBytes(name, img.Build());
    TLogFileReader r;
    ASSERT_TRUE(r.Open(name)) << version;
    EXPECT_FALSE(r.Rebuilt());
    EXPECT_EQ(r.Version(), version);
    TLogRecordHead h;
    ASSERT_TRUE(r.ReadRecordHead(1, h));
    EXPECT_EQ(h.storedSize, version == 16 ? 69648u : 4112u);
    EXPECT_EQ(AllRecords(r), img.records);
  }
}

TEST(LogFile, AcceptsOnlyLogsOfMoreThanTwoRecords) {
  for (size_t n : {0, 1, 2, 3}) { // no records: an empty index, read without a buffer
    Image img;
    for (size_t i = 0; i < n; ++i) img.records.push_back(Rec(5, 5, 2, 20, 46000.3, 0, uint8_t(i)));
    const std::string name = TempDir() + "/N.V4LOG";
    WriteBytes(name, img.Build());
    TLogFileReader r;
    TLogNodeTables tables;
    tables.StoreBBUserRecord(4, Rec(4, 4, 6, kBBUserRecLen, 0));
    EXPECT_EQ(r.Open(name, &tables), n == 3) << n;
    EXPECT_EQ(r.IsOpen(), n == 3);
    if (n < 3) {
      EXPECT_FALSE(tables.HasBBUser(4));
    }
  }
}

TEST(LogFile, NodeTableEntriesBelongToTheAddressTheyName) {
  Image img;
  img.records.assign(3, Rec(7, 7, 2, 20, 46000.3));
  img.tableEntries = {TableEntry(2, 1), TableEntry(7, 2), TableEntry(200, 3)};
  const std::string name = TempDir() + "/T.V4LOG";
  WriteBytes(name, img.Build());
  TLogFileReader r;
  TLogNodeTables t;
  ASSERT_TRUE(r.Open(name, &t));
  for (TNodes a : {2, 7, 200}) {
    EXPECT_TRUE(t.HasBBUser(a)) << int(a);
    EXPECT_TRUE(t.HasVersion(a)) << int(a);
  }
  EXPECT_EQ(t.BBUser(7)[20], TableEntry(7, 2)[20]);
  EXPECT_FALSE(t.HasBBUser(3));
}

TEST(LogFile, DamagedRecordsAndIndexesAreNotFollowed) {
  const std::string name = TempDir() + "/D.V4LOG";
  Image img;
  img.records = {Rec(5, 5, 2, 20, 46000.3), Rec(5, 5, 2, 20, 46000.3, 0, 1), Rec(5, 5, 2, 20, 46000.3, 0, 2),
                 Rec(5, 5, 2, 20, 46000.3, 0, 3)};
  // A length field below a message header, and one that runs into the
  // node tables behind the last record.
  Bytes bad = img.Build();
  StoreLE<uint16_t>(bad, 80 + img.snapshot.size() + 20, 9);
  StoreLE<uint16_t>(bad, 80 + img.snapshot.size() + 60, 400);
  WriteBytes(name, bad);
  TLogFileReader r;
  ASSERT_TRUE(r.Open(name));
  TConMsg m;
  EXPECT_TRUE(r.ReadRecord(0, m));
  EXPECT_FALSE(r.ReadRecord(1, m));
  EXPECT_TRUE(r.ReadRecord(2, m));
  EXPECT_FALSE(r.ReadRecord(3, m));
  EXPECT_FALSE(r.ReadRecord(4, m));

  // An index entry pointing outside the records: the records are walked.
  Bytes scrambled = img.Build();
  const size_t indexAt = GetLE<uint32_t>(scrambled, kLogHdrIndex);
  StoreLE<uint32_t>(scrambled, indexAt + 4, 0x7FFFFFF0);
  WriteBytes(name, scrambled);
  ASSERT_TRUE(r.Open(name));
  EXPECT_TRUE(r.Rebuilt());
  EXPECT_EQ(AllRecords(r), img.records);
}

TEST(LogFile, DamagedTailIsRebuiltFromTheRecords) {
  Image img;
  for (int i = 0; i < 5; ++i)
    img.records.push_back(Rec(uint8_t(2 + i), 255, 2, size_t(20 + i), 46000.3, 0, uint8_t(i)));
  img.tableEntries = {TableEntry(4, 9)};
  const Bytes good = img.Build();
  const size_t indexAt = GetLE<uint32_t>(good, kLogHdrIndex);
  struct Case {
    const char *what;
    std::function<void(Bytes &)> damage;
    bool cut; // the header's index runs past the file's end: read as a log cut short
  } cases[] = {
      {"last byte not B", [](Bytes &b) { b.back() = 'C'; }, false},
      {"a byte behind the end byte", [](Bytes &b) { b.push_back('B'); }, false},
      {"index entry out of order", [&](Bytes &b) { StoreLE<uint32_t>(b, indexAt + 8, 90); }, false},
      {"index reaching the file's end", [&](Bytes &b) { StoreLE<uint32_t>(b, kLogHdrIndex, uint32_t(indexAt + 1)); },
       true},
      {"index offset far out",
       [&](Bytes &b) { StoreLE<uint32_t>(b, kLogHdrIndex, uint32_t(indexAt + 0x10000000)); }, true},
      {"record count past the index", [](Bytes &b) { StoreLE<uint32_t>(b, kLogHdrRecordCount, 6); }, true},
  };
  for (const auto &c : cases) {
    Bytes b = good;
    c.damage(b);
    const std::string name = TempDir() + "/R.V4LOG";
    WriteBytes(name, b);
    TLogFileReader r;
    TLogNodeTables t;
    ASSERT_TRUE(r.Open(name, &t)) << c.what;
    EXPECT_TRUE(r.Rebuilt()) << c.what;
    EXPECT_EQ(r.CutShort(), c.cut) << c.what;
    EXPECT_EQ(AllRecords(r), img.records) << c.what;
    EXPECT_TRUE(t.HasBBUser(4)) << c.what;
  }
  // Not a file at all.
  const std::string fifo = TempDir() + "/P.V4LOG";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TLogFileReader p;
  EXPECT_FALSE(p.Open(fifo));
  EXPECT_FALSE(p.Open(TempDir()));
  // Without the signature nothing is guessed, nor in a version this program
  // does not read; a whole closed log is no exception.
  for (bool closed : {false, true}) {
    for (auto damage : {+[](Bytes &b) { b[0] = 'X'; }, +[](Bytes &b) { b[kLogHdrVersion] = 33; }}) {
      Bytes b = good;
      if (!closed) b.back() = 'C';
      damage(b);
      const std::string name = TempDir() + "/R.V4LOG";
      WriteBytes(name, b);
      TLogFileReader r;
      EXPECT_FALSE(r.Open(name)) << closed;
    }
  }
}

TEST(LogFile, LogCutShortKeepsEveryWholeRecordBeforeTheCut) {
  const std::string dir = TempDir();
  const std::string name = dir + "/Cut.V4LOG";
  std::vector<Bytes> written;
  std::vector<uint64_t> ends;
  {
    TLogFileWriter w;
    ASSERT_TRUE(w.Create(name, Snapshot("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"), 46000.25));
    for (int i = 0; i < 40; ++i) {
      written.push_back(
          Rec(uint8_t(2 + i % 20), 255, 2, size_t(15 + (i * 37) % 300), 46000.25 + i / 86400.0, 0, uint8_t(i)));
      ASSERT_TRUE(w.WriteRecord(Msg(written.back())));
      ends.push_back(w.LogSize());
    }
  } // never logged off
  const Bytes whole = ReadBytes(name);

  for (uint64_t cut : {ends[2] + 1, ends[10], ends[10] + 14, ends[25] - 1, ends[39] - 3, ends[39]}) {
    const std::string cutName = dir + "/Cut" + std::to_string(cut) + ".V4LOG";
    WriteBytes(cutName, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
    const size_t complete = size_t(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
    TLogFileReader r;
    ASSERT_TRUE(r.Open(cutName)) << cut;
    EXPECT_TRUE(r.Rebuilt());
    EXPECT_EQ(AllRecords(r), std::vector<Bytes>(written.begin(), written.begin() + std::ptrdiff_t(complete))) << cut;
  }
}

// A closed log cut at any byte (a copy stopped early): its header names an
// index past the file's end, so its records are walked, up to the last whole
// one before the cut and never into the node tables behind them; the reader
// says the log is cut short and how many records it was closed with.
TEST(LogFile, ClosedLogCutAtAnyByteReadsItsWholeRecords) {
  const std::string dir = TempDir();
  const std::string name = dir + "/Closed.V4LOG";
  TLogFileWriter w;
  ASSERT_TRUE(w.Create(name, Snapshot("REGEDIT4\r\n"), 46000.25));
  std::vector<Bytes> written;
  std::vector<uint64_t> ends;
  for (int i = 0; i < 10; ++i) {
    written.push_back(Rec(5, 255, 2, size_t(20 + i * 7), 46000.25 + i / 86400.0, 0, uint8_t(i)));
    ASSERT_TRUE(w.WriteRecord(Msg(written.back())));
    ends.push_back(w.LogSize());
  }
  TLogNodeTables tables;
  tables.StoreBBUserRecord(6, Rec(6, 255, mtBBUserData, kBBUserRecLen, 0));
  ASSERT_TRUE(w.Close(tables, 46000.9));
  const Bytes whole = ReadBytes(name);
  const uint64_t tableEnd = w.Header().nodeTableEnd;
  for (uint64_t cut = ends[0]; cut <= whole.size(); ++cut) {
    const std::string cutName = dir + "/Cut.V4LOG";
    WriteBytes(cutName, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
    const size_t complete = size_t(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
    TLogFileReader r;
    TLogNodeTables t;
    if (complete <= 2) {
      EXPECT_FALSE(r.Open(cutName, &t)) << cut;
      EXPECT_EQ(r.RefusalReason(), "holds fewer than three records") << cut;
      continue;
    }
    ASSERT_TRUE(r.Open(cutName, &t)) << cut << ": " << r.RefusalReason();
    EXPECT_EQ(r.CutShort(), cut < whole.size()) << cut;
    EXPECT_EQ(r.HeaderRecordCount(), 10u) << cut;
    ASSERT_EQ(AllRecords(r), std::vector<Bytes>(written.begin(), written.begin() + std::ptrdiff_t(complete))) << cut;
    if (cut >= tableEnd) EXPECT_TRUE(t.HasBBUser(6)) << cut;
  }
}

// The index, not the header's first-record offset, says where the records
// lie; the walk of a damaged index stops where the node tables begin.
TEST(LogFile, IndexIsAuthoritativeAndTheWalkStopsAtTheNodeTables) {
  Image img;
  for (int i = 0; i < 4; ++i) img.records.push_back(Rec(5, 255, 2, 20, 46000.3, 0, uint8_t(i)));
  img.tableEntries = {TableEntry(4, 9)};
  const Bytes good = img.Build();
  const std::string name = TempDir() + "/I.V4LOG";

  // The first record offset ends the snapshot two bytes early.
  Bytes early = good;
  StoreLE<uint32_t>(early, kLogHdrFirstRecord, uint32_t(80 + img.snapshot.size() - 2));
  WriteBytes(name, early);
  TLogFileReader r;
  TLogNodeTables t;
  ASSERT_TRUE(r.Open(name, &t));
  EXPECT_FALSE(r.Rebuilt());
  EXPECT_EQ(AllRecords(r), img.records);
  EXPECT_TRUE(t.HasBBUser(4));
  std::string snap;
  ASSERT_TRUE(r.ReadSnapshot(snap));
  EXPECT_EQ(snap, "REGEDIT4\r\n");

  // No end byte, so the records are walked; the last record's length claims
  // the node-table entry behind it, which is no record bytes.
  Bytes swallowing = good;
  swallowing.back() = 'C';
  StoreLE<uint16_t>(swallowing, 80 + img.snapshot.size() + 60, uint16_t(20 + kNodeTableEntryLen));
  WriteBytes(name, swallowing);
  ASSERT_TRUE(r.Open(name));
  EXPECT_TRUE(r.Rebuilt());
  EXPECT_EQ(AllRecords(r), std::vector<Bytes>(img.records.begin(), img.records.begin() + 3));
}

TEST(LogFile, LogNeverClosedIsReadFromItsRecords) {
  const std::string dir = TempDir();
  const std::string name = dir + "/Crash.V4LOG";
  std::vector<Bytes> written;
  {
    TLogFileWriter w;
    ASSERT_TRUE(w.Create(name, Snapshot("REGEDIT4\r\n"), 46000.25));
    for (int i = 0; i < 6; ++i) {
      written.push_back(Rec(5, 255, 2, size_t(40 + i), 46000.25 + i / 1440.0, 0, uint8_t(i)));
      ASSERT_TRUE(w.WriteRecord(Msg(written.back())));
    }
  } // abandoned: no log-off
  ASSERT_TRUE(Exists(name + "IDX"));
  // The last record only partly written.
  Bytes partial = ReadBytes(name);
  const Bytes extra = Rec(5, 255, 2, 60, 46000.4);
  partial.insert(partial.end(), extra.begin(), extra.begin() + 30);
  WriteBytes(name, partial);

  TLogFileReader r;
  ASSERT_TRUE(r.Open(name));
  EXPECT_TRUE(r.Rebuilt());
  EXPECT_EQ(AllRecords(r), written);
  EXPECT_DOUBLE_EQ(r.Header().endTime, 46000.25 + 5 / 1440.0);
  std::string snap;
  ASSERT_TRUE(r.ReadSnapshot(snap));
  EXPECT_EQ(snap, "REGEDIT4\r\n");

  // A log-off cut short while writing the node tables: the record count it
  // wrote first keeps the tables from passing for records.
  Bytes withTables = ReadBytes(name);
  withTables.resize(withTables.size() - 30);
  StoreLE<uint32_t>(withTables, kLogHdrRecordCount, 6);
  StoreLE<uint32_t>(withTables, kLogHdrNodeTableStart, uint32_t(withTables.size()));
  const Bytes entry = TableEntry(9, 1);
  withTables.insert(withTables.end(), entry.begin(), entry.end() - 10);
  WriteBytes(name, withTables);
  ASSERT_TRUE(r.Open(name));
  EXPECT_EQ(AllRecords(r), written);
}

TEST(LogFile, ProcessKilledWhileLoggingLeavesAReadableLog) {
  const std::string name = TempDir() + "/Killed.V4LOG";
  std::vector<TConMsg> msgs;
  for (uint32_t i = 0; i < 1000; ++i)
    msgs.push_back(Msg(Rec(uint8_t(2 + i % 8), 255, 2, 15 + i, 46000.25, 0, uint8_t(i))));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TLogFileWriter w;
    if (!w.Create(name, Snapshot("REGEDIT4\r\n\r\n"), 46000.25)) _exit(1);
    for (uint32_t i = 0; i < 400000; ++i)
      if (!w.WriteRecord(msgs[i % 1000])) _exit(2);
    for (;;) pause(); // wait for the kill
  }
  // Let it write a good number of records, then kill it mid-stream.
  for (int i = 0; i < 2000; ++i) {
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 && st.st_size > 4000000) break;
    usleep(1000);
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  TLogFileReader r;
  ASSERT_TRUE(r.Open(name));
  EXPECT_GT(r.RecordCount(), 5000u);
  TConMsg m;
  for (uint32_t i = 0; i < r.RecordCount(); ++i) {
    ASSERT_TRUE(r.ReadRecord(i, m)) << i;
    ASSERT_EQ(m.Size(), 15 + i % 1000) << i;
    ASSERT_EQ(m.Src(), 2 + i % 8) << i;
  }
}

// A sparse log whose header, index and end byte agree on 2^27 records: the
// index is checked against the span of the records before anything is
// allocated for it, and one that fits is read a piece at a time, so a
// damaged one (zeros) is refused at its second entry. Each case runs in a
// child process of its own, whose peak memory shows what the reader took.
TEST(LogFile, AHugeIndexIsCheckedBeforeItIsRead) {
  constexpr uint32_t kCount = uint32_t(1) << 27;
  struct Case {
    const char *what;
    uint64_t tables; // where the records end (node tables, index)
  } cases[] = {
      {"records' span far too short for the count", 4096},
      {"span long enough, the index all zeros", uint64_t(kCount) * kMsgHdrLen},
  };
  for (const Case &c : cases) {
    const std::string name = TempDir() + "/Sparse.V4LOG";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    TLogHeader h = TLogHeader::New(46000.25);
    h.settingsOffset = 80;
    h.firstRecordOffset = 92;
    h.recordCount = kCount;
    h.nodeTableStart = h.nodeTableEnd = h.indexOffset = uint32_t(c.tables);
    const uint64_t endAt = c.tables + uint64_t(kCount) * 4;
    h.endByteOffset = uint32_t(endAt);
    const auto hb = h.Encode();
    ASSERT_EQ(::pwrite(fd, hb.data(), hb.size(), 0), ssize_t(hb.size()));
    const uint8_t end = 'B';
    ASSERT_EQ(::pwrite(fd, &end, 1, off_t(endAt)), 1);
    ::close(fd);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      TLogFileReader r;
      const bool opened = r.Open(name);
      getrusage(RUSAGE_SELF, &after);
      // Peak resident memory in KiB: the index alone would be 512 MiB.
      _exit(!opened && after.ru_maxrss - before.ru_maxrss < 64 * 1024 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    std::filesystem::remove(name);
  }
}

TEST(LogFile, FilesBeyondFourGiBPlaceOffsetsInTheirWindow) {
  // A sparse file of just over 5 GiB: the stored offsets wrap at the record
  // behind the 4 GiB mark; the holes between records are skipped by the index.
  const std::string name = TempDir() + "/Big.V4LOG";
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  auto put = [&](uint64_t at, const Bytes &b) {
    ASSERT_EQ(::pwrite(fd, b.data(), b.size(), off_t(at)), ssize_t(b.size()));
  };
  const std::string snap = "REGEDIT4\r\n";
  const uint64_t first = 80 + snap.size();
  const uint64_t four = uint64_t(1) << 32;
  const uint64_t far = uint64_t(5) << 30;
  std::vector<std::pair<uint64_t, Bytes>> recs = {
      {first, Rec(5, 5, 2, 30, 46000.3, 0, 1)},     {first + 30, Rec(5, 5, 2, 30, 46000.3, 0, 2)},
      {four - 40, Rec(5, 5, 2, 30, 46000.3, 0, 3)}, {four - 10, Rec(5, 5, 2, 40, 46000.3, 0, 4)},
      {four + 30, Rec(6, 6, 2, 50, 46000.3, 0, 5)}, {far, Rec(6, 6, 2, 60, 46000.3, 0, 6)},
  };
  put(80, Bytes(snap.begin(), snap.end()));
  for (const auto &[at, b] : recs) put(at, b);
  const uint64_t tables = far + 60;
  put(tables, TableEntry(5, 1));
  const uint64_t indexAt = tables + kNodeTableEntryLen;
  Bytes idx;
  ByteWriter iw(idx);
  for (const auto &[at, b] : recs) iw.U32(uint32_t(at));
  idx.push_back('B');
  put(indexAt, idx);
  TLogHeader h = TLogHeader::New(46000.25);
  h.settingsOffset = 80;
  h.firstRecordOffset = uint32_t(first);
  h.recordCount = 6;
  h.nodeTableStart = uint32_t(tables);
  h.nodeTableEnd = uint32_t(indexAt);
  h.indexOffset = uint32_t(indexAt);
  h.endByteOffset = uint32_t(indexAt + 24);
  h.endTime = 46000.5;
  const auto hb = h.Encode();
  put(0, Bytes(hb.begin(), hb.end()));
  ::close(fd);

  TLogFileReader r;
  TLogNodeTables t;
  ASSERT_TRUE(r.Open(name, &t));
  EXPECT_FALSE(r.Rebuilt());
  EXPECT_TRUE(t.HasBBUser(5));
  EXPECT_EQ(r.RecordOffset(3), four - 10);
  EXPECT_EQ(r.RecordOffset(4), four + 30);
  EXPECT_EQ(r.RecordOffset(5), far);
  TConMsg m;
  for (size_t i = 0; i < recs.size(); ++i) {
    ASSERT_TRUE(r.ReadRecord(uint32_t(i), m)) << i;
    EXPECT_EQ(m.Vector(), recs[i].second) << i;
  }
  r.Close();
  std::filesystem::remove(name);
}

namespace {
// Local time one hour ahead of UTC in winter and two in summer (April to
// September), so that each stamp must be converted with its own offset.
class SeasonalClock : public FakeClock {
public:
  int32_t UtcOffsetSeconds(int64_t utcMs) const override {
    const TDateParts p = DecodeDateTime(UnixMsToDateTime(utcMs));
    return p.month >= 4 && p.month <= 9 ? 7200 : 3600;
  }
};
} // namespace

TEST(LogFile, UtcStampsConvertEachStampWithItsOwnOffset) {
  SeasonalClock clock;
  const struct {
    TDateTime local, utc;
  } cases[] = {
      {EncodeDate(2026, 1, 10) + EncodeTime(10, 59, 59, 500), EncodeDate(2026, 1, 10) + EncodeTime(9, 59, 59, 500)},
      {EncodeDate(2026, 1, 10) + EncodeTime(0, 30, 0, 0), EncodeDate(2026, 1, 9) + EncodeTime(23, 30, 0, 0)},
      {EncodeDate(2026, 7, 10) + EncodeTime(10, 0, 0, 0), EncodeDate(2026, 7, 10) + EncodeTime(8, 0, 0, 0)},
  };
  const std::string name = TempDir() + "/Utc.V4LOG";
  TLogFileWriter w;
  ASSERT_TRUE(w.Create(name, Snapshot(""), cases[0].local));
  for (const auto &c : cases) {
    EXPECT_NEAR(ToUTCHour(c.local), c.utc, 1e-9);
    ASSERT_TRUE(w.WriteRecord(Msg(Rec(5, 5, 2, 15, c.local)), TLogRecordOptions{true, false}));
    EXPECT_NEAR(w.LastStamp(), c.utc, 1e-9);
  }
}

TEST(LogFile, SnapshotIsExtractedToAPrivateFile) {
  Image img;
  img.snapshot = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Drosna]\r\n\"A\"=\"1\"\r\n";
  img.records.assign(3, Rec(5, 5, 2, 20, 46000.3));
  const std::string name = TempDir() + "/S.V4LOG";
  WriteBytes(name, img.Build());
  TLogFileReader r;
  ASSERT_TRUE(r.Open(name));
  std::string a, b;
  ASSERT_TRUE(r.ExtractSnapshotToTempFile(a));
  ASSERT_TRUE(r.ExtractSnapshotToTempFile(b));
  EXPECT_NE(a, b);
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const Bytes text = ReadBytes(a);
  EXPECT_EQ(std::string(text.begin(), text.end()), img.snapshot);
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

TEST(LogFile, BufferedWritingGivesTheSameFile) {
  const std::string dir = TempDir();
  std::vector<Bytes> files;
  for (size_t buffer : {size_t(0), size_t(100), size_t(1) << 20}) {
    const std::string name = dir + "/B" + std::to_string(buffer) + ".V4LOG";
    TLogFileWriter w;
    w.SetWriteBuffer(buffer);
    ASSERT_TRUE(w.Create(name, Snapshot("REGEDIT4\r\n"), 46000.5));
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(w.WriteRecord(Msg(Rec(uint8_t(2 + i % 9), 255, 2, size_t(15 + i * 3), 46000.5, 0, uint8_t(i))),
                                TLogRecordOptions{false, true}));
    if (buffer > 1000) {
      EXPECT_EQ(ReadBytes(name).size(), 90u); // gathered, not yet written
      ASSERT_TRUE(w.Flush());
      EXPECT_EQ(ReadBytes(name).size(), w.LogSize());
      EXPECT_EQ(ReadBytes(name + "IDX").size(), w.IndexSize());
    }
    TLogNodeTables t;
    t.StoreBBUserRecord(4, Rec(4, 255, mtBBUserData, kBBUserRecLen, 0));
    ASSERT_TRUE(w.Close(t, 46000.6));
    files.push_back(ReadBytes(name));
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(files[0], files[2]);
}

TEST(LogFile, DiskFullWhileLoggingLeavesAReadableLog) {
  // A file-size limit in a child process stands in for a full disk.
  const std::string name = TempDir() + "/Full.V4LOG";
  std::vector<TConMsg> msgs;
  for (uint32_t i = 0; i < 64; ++i) msgs.push_back(Msg(Rec(5, 255, 2, 100 + i, 46000.25, 0, uint8_t(i))));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{40000, 40000};
    setrlimit(RLIMIT_FSIZE, &limit);
    TLogFileWriter w;
    if (!w.Create(name, Snapshot("REGEDIT4\r\n"), 46000.25)) _exit(1);
    uint32_t i = 0;
    while (w.WriteRecord(msgs[i % 64])) ++i;
    TLogNodeTables t;
    t.StoreBBUserRecord(5, Rec(5, 255, mtBBUserData, kBBUserRecLen, 0));
    const bool closed = w.Close(t, 46000.3);
    _exit(!closed && w.WriteFailed() && !Exists(name + "IDX") && w.RecordCount() == i ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  TLogFileReader r;
  ASSERT_TRUE(r.Open(name));
  EXPECT_TRUE(r.Rebuilt());
  EXPECT_GT(r.RecordCount(), 250u);
  uint64_t total = 90;
  TConMsg m;
  for (uint32_t i = 0; i < r.RecordCount(); ++i) {
    ASSERT_TRUE(r.ReadRecord(i, m)) << i;
    ASSERT_EQ(m.Vector(), msgs[i % 64].Vector()) << i;
    total += m.Size();
  }
  EXPECT_EQ(r.FileSize(), total); // the cut-off record is gone
}
