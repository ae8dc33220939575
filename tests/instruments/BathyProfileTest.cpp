// The water-column profile: how points enter it, its ".BP3" files (byte
// for byte, and the damaged ones refused with their reason), and its copy
// from the master node to a slave through the exchange.
#include "instruments/bathy/BathyProfile.h"

#include "tests/instruments/BathyFixtures.h"
#include "tests/support/TestNodes.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sys/stat.h>

using namespace bathy_test;
using R = TBathyProfiles;

namespace {

R::TLivePoint Live(double density, double psi) {
  R::TLivePoint p;
  p.LocalDensity = density;
  p.SoundSpeed = 1500;
  p.GaugePsi = psi - 14.5;
  p.Temperature = 12;
  p.Salinity = 35;
  p.AbsolutePsi = psi;
  return p;
}

std::string Fixture() {
  return testing_support::ReadFile(testing_support::SourceFile("tests/instruments/fixtures/descent.BP3"));
}

} // namespace

TEST(BathyProfile, AFirstPointFillsTheStoreDownToIt) {
  auto p = std::make_unique<R>();
  const R::TLivePoint at35 = Live(1.0251, 35.2);
  ASSERT_EQ(p->AddPoint(35, &at35), 35);
  for (int i = 0; i <= 35; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(p->At(R::LocDens, i), 1.0251);
    EXPECT_DOUBLE_EQ(p->At(R::MeanDens, i), 1.0251);
    EXPECT_DOUBLE_EQ(p->At(R::MeanVOS, i), 1500);
    EXPECT_EQ(p->At(R::Depth, i) != 0, i == 35);
  }
  EXPECT_NEAR(p->At(R::Depth, 35), (35.2 - 14.5037681) / 14.5037681 / 1.0251 * 10.19734607, 1e-12);
  // An ascent, or the same step again, adds nothing.
  const R::TLivePoint shallower = Live(1.03, 30);
  EXPECT_EQ(p->AddPoint(30, &shallower), -1);
  EXPECT_EQ(p->AddPoint(35, &shallower), -1);
  EXPECT_EQ(p->Length(), 35);
  // Deeper than the store holds: the deepest step, once; later readings
  // there add nothing (the last step keeps its mean and depth).
  const R::TLivePoint deep = Live(1.04, 6500), deeper = Live(1.05, 6600);
  EXPECT_EQ(p->AddPoint(6500, &deep), R::kMaxIndex);
  const double depth = p->At(R::Depth, R::kMaxIndex);
  EXPECT_EQ(p->AddPoint(6600, &deeper), -1);
  EXPECT_DOUBLE_EQ(p->At(R::LocDens, R::kMaxIndex), 1.04);
  EXPECT_DOUBLE_EQ(p->At(R::Depth, R::kMaxIndex), depth);
}

// Live records add a point only within 50 psi of the one before.
TEST(BathyProfile, RecordsFiftyPsiApartAddAPointFiftyPointOneDoNot) {
  NodeRig rig;
  auto n = rig.Node();
  headsim::BathySim head(headsim::BathyV7Kind(), kBathyNode);
  Configure(*n, head);
  n->Write(Digital(head, 100));
  EXPECT_EQ(n->Profiles().Length(), 0) << "the first record after start adds none";
  n->Write(Digital(head, 150));
  EXPECT_EQ(n->Profiles().Length(), 150);
  n->Write(Digital(head, 200.1));
  EXPECT_EQ(n->Profiles().Length(), 150);
  n->Write(Digital(head, 210));
  EXPECT_EQ(n->Profiles().Length(), 210);
}

// The fixture was written from the file table: reading it and writing it
// again gives the same bytes; the means and depths it holds are those the
// store computes.
TEST(BathyProfile, GoldenFileRoundTrip) {
  const std::string golden = Fixture();
  ASSERT_GT(golden.size(), 1000u);
  auto p = std::make_unique<R>();
  std::string why;
  ASSERT_TRUE(p->FromBP3(golden, why)) << why;
  EXPECT_EQ(p->Length(), 30);
  EXPECT_DOUBLE_EQ(p->At(R::LocDens, 25), 1.025 + (1.026 - 1.025) * 0.5);
  EXPECT_EQ(p->At(R::Pressure, 25), 0) << "interpolated steps have no pressure";
  EXPECT_EQ(p->ToBP3(), golden);
  // Any double writes in full and reads back as it was.
  p->At(R::Temp, 30) = 1.5e300;
  EXPECT_GT(p->ToBP3().size(), golden.size() + 290);
  auto again = std::make_unique<R>();
  ASSERT_TRUE(again->FromBP3(p->ToBP3(), why)) << why;
  EXPECT_EQ(again->At(R::Temp, 30), 1.5e300);
  // An empty store: the header and index 0.
  auto empty = std::make_unique<R>();
  const std::string e = empty->ToBP3();
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 2);
  EXPECT_TRUE(e.starts_with(" BP3 0         Loc_Dens      "));
  EXPECT_NE(e.find("\r\n 0             0.000000      0.000000      "), std::string::npos);
}

TEST(BathyProfile, DamagedFilesAreRefusedWithTheirReason) {
  const std::string golden = Fixture();
  // The fixture's lines, changed one at a time.
  auto changed = [&](int lineNo, const std::function<void(std::string &)> &edit) {
    std::string text;
    int no = 0;
    for (size_t at = 0; at < golden.size();) {
      const size_t end = golden.find("\r\n", at);
      std::string l = golden.substr(at, end - at);
      if (++no == lineNo) edit(l);
      text += l + "\r\n";
      at = end + 2;
    }
    return text;
  };
  // Line 5 without its last field; line 7 with a decimal comma; signs
  // doubled in a value and in an index; words for numbers no value holds.
  const std::string eightFields = changed(5, [](std::string &l) { l.resize(l.size() - 14); });
  const std::string notANumber = changed(7, [](std::string &l) { l.replace(15, 8, "1,025000"); });
  const std::string twoSigns = changed(7, [](std::string &l) { l.replace(15, 8, "+-1     "); });
  const std::string twoSignsIndex = changed(4, [](std::string &l) { l.replace(1, 3, "+-2"); });
  const std::string infinite = changed(6, [](std::string &l) { l.replace(15, 8, "inf     "); });
  struct Case {
    const char *what;
    std::string text;
    const char *reason;
  };
  const Case cases[] = {{"empty", "", "the file is empty"},
                        {"eight fields", eightFields, "line 5 has 8 fields, 9 are needed"},
                        {"comma", notANumber, "line 7: \"1,025000\" is not a number"},
                        {"two signs", twoSigns, "line 7: \"+-1\" is not a number"},
                        {"two signs in the index", twoSignsIndex, "line 4: \"+-2\" is not an index"},
                        {"infinite", infinite, "line 6: \"inf\" is not a number"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto p = std::make_unique<R>();
    std::string why;
    EXPECT_FALSE(p->FromBP3(c.text, why));
    EXPECT_EQ(why, c.reason);
  }
  // Lines outside 0 .. 6400 are skipped; 6400 itself is read.
  auto p = std::make_unique<R>();
  std::string why;
  const std::string lines =
      " BP3 x\r\n -1 1 1 1 1 1 1 1 1\r\n 6400 1.02 0 20 10 35 1500 0 0\r\n 6401 9 9 9 9 9 9 9 9\r\n";
  ASSERT_TRUE(p->FromBP3(lines, why)) << why;
  EXPECT_EQ(p->Length(), 6400);
  EXPECT_DOUBLE_EQ(p->At(R::LocDens, 6400), 1.02);
  EXPECT_DOUBLE_EQ(p->At(R::LocDens, 0), 1.02) << "the first point seeds index 0, not the skipped line";
  // Any finite number is a value, kept as read, with or without its "+";
  // the file it makes reads back alike.
  // Between such values the steps and means may leave the doubles: those
  // are no values (0), never infinities a file cannot carry.
  const std::string large =
      " BP3 x\r\n 5 +1e16 0 20 -1e300 -1.7e308 1500 0 0\r\n 9 1.7e308 0 30 -1.7e308 1.7e308 1500 0 0\r\n";
  ASSERT_TRUE(p->FromBP3(large, why)) << why;
  EXPECT_EQ(p->At(R::LocDens, 5), 1e16);
  EXPECT_EQ(p->At(R::Temp, 5), -1e300);
  EXPECT_EQ(p->At(R::LocDens, 9), 1.7e308);
  for (int rec = 0; rec < R::kRecords; ++rec)
    for (int i = 0; i <= 9; ++i) EXPECT_TRUE(std::isfinite(p->At(rec, i))) << rec << " " << i;
  auto again = std::make_unique<R>();
  ASSERT_TRUE(again->FromBP3(p->ToBP3(), why)) << why;
  EXPECT_EQ(again->Length(), 9);
  EXPECT_EQ(again->At(R::LocDens, 5), 1e16);
}

// Through the node: a refused file leaves the store as it was and says why;
// one that reads replaces it and is announced.
TEST(BathyProfile, NodeTakesAFileOnlyWhenItReadsWhole) {
  NodeRig rig;
  auto n = rig.Node();
  testing_support::MessageRecorder boxes;
  const R::TLivePoint p = Live(1.03, 40);
  n->Profiles().AddPoint(40, &p);
  const std::string bad = testing_support::TempDir() + "/bad.BP3";
  {
    QFile f(QString::fromStdString(bad));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(" BP3 1\r\n 0 1 2 3\r\n");
  }
  int loaded = 0;
  n->OnProfileLoaded = [&](QObject *) { ++loaded; };
  n->ChooseLoadFile = [&](const std::string &) { return bad; };
  EXPECT_FALSE(n->LoadProfileDialog());
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(n->Profiles().Length(), 40);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_TRUE(boxes.messages[0].text.contains(QStringLiteral("line 2 has 4 fields, 9 are needed")));
  const std::string good = testing_support::TempDir() + "/descent.BP3";
  {
    QFile f(QString::fromStdString(good));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(Fixture()));
  }
  // A pipe nobody writes and an endless device are refused at once,
  // unread, and the store stays.
  const std::string fifo = testing_support::TempDir() + "/pipe.BP3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &notAFile : {fifo, std::string("/dev/zero")}) {
    n->ChooseLoadFile = [&](const std::string &) { return notAFile; };
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(n->LoadProfileDialog()) << notAFile;
    EXPECT_LT(clock.elapsed(), 5000) << notAFile;
    EXPECT_TRUE(boxes.messages.back().text.contains(QStringLiteral("a pipe or a device, not a profile"))) << notAFile;
    EXPECT_EQ(n->Profiles().Length(), 40);
  }
  n->ChooseLoadFile = [&](const std::string &) { return good; };
  EXPECT_TRUE(n->LoadProfileDialog());
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(n->Profiles().Length(), 30);
  EXPECT_EQ(n->EndDepthText(), "11");
  // Saved again under a new name, it is the same file.
  const std::string copy = testing_support::TempDir() + "/copy";
  n->ChooseSaveFile = [&](const std::string &, const std::string &) { return copy; };
  EXPECT_TRUE(n->SaveProfileDialog());
  EXPECT_EQ(n->ProfileFileName, copy + ".BP3");
  EXPECT_EQ(testing_support::ReadFile(copy + ".BP3"), Fixture());
}

// The master's store reaches a slave record by record through the exchange.
TEST(BathyProfile, MasterCopiesItsProfileToASlave) {
  NodeRig rig;
  rig.HeadKey(kBathyHeadKey, 2);
  rig.HeadKey("Heads\\Bathy 40b", 1);
  auto master = rig.Node();
  auto slave = rig.Node("Heads\\Bathy 40b");
  headsim::BathySim head(headsim::BathyStdKind(), kBathyNode);
  Configure(*master, head);
  Configure(*slave, head);
  std::string why;
  ASSERT_TRUE(master->Profiles().FromBP3(Fixture(), why)) << why;
  master->AnnounceProfiles();
  EXPECT_EQ(slave->Profiles().Length(), 30);
  for (int rec = 0; rec < R::kRecords; ++rec)
    EXPECT_EQ(slave->Profiles().Record(rec), master->Profiles().Record(rec)) << rec;
  // A new profile on the master empties the slave's too.
  master->ClearProfiles(true);
  EXPECT_EQ(slave->Profiles().Length(), 0);
  EXPECT_EQ(slave->Profiles().At(R::LocDens, 10), 0);
}

// Every slave at the address gets each record once per announcement, however
// many slaves there are, and holds the master's profile (a slave asks only
// for the record after the one it asked for, and the master sends a record
// every slave has had once).
TEST(BathyProfile, EverySlaveGetsEachRecordOnce) {
  for (int slaves : {1, 2, 4}) {
    SCOPED_TRACE(slaves);
    NodeRig rig;
    rig.HeadKey(kBathyHeadKey, 2);
    auto master = rig.Node();
    headsim::BathySim head(headsim::BathyStdKind(), kBathyNode);
    Configure(*master, head);
    std::vector<std::unique_ptr<TConBathy>> copies;
    for (int k = 0; k < slaves; ++k) {
      const std::string key = kBathyHeadKey + char('b' + k);
      rig.HeadKey(key, 1);
      copies.push_back(rig.Node(key));
      Configure(*copies.back(), head);
    }
    // What every slave is sent reaches a listener at the address too.
    testing_support::RecordingNode listener(&rig.x, kBathyNode, 0);
    std::string why;
    ASSERT_TRUE(master->Profiles().FromBP3(Fixture(), why)) << why;
    for (int round = 0; round < 2; ++round) {
      listener.received.clear();
      if (round == 0)
        master->AnnounceProfiles();
      else
        master->ClearProfiles(true);
      std::multiset<int> records;
      for (const TConMsg &m : listener.received)
        if (m.Type() == mtSendBathyProfile) records.insert(m[15]);
      EXPECT_EQ(records, (std::multiset<int>{0, 1, 2, 3, 4, 5, 6, 7})) << "round " << round;
      for (const auto &slave : copies) {
        EXPECT_EQ(slave->Profiles().Length(), master->Profiles().Length());
        for (int rec = 0; rec < R::kRecords; ++rec)
          EXPECT_EQ(slave->Profiles().Record(rec), master->Profiles().Record(rec)) << rec;
      }
    }
  }
}
