// What a world file names stays inside the worlds folder: an absolute or
// climbing media folder or model name, a link out of the folder (to a
// world, a model, a folder or in place of a cache) is refused with a line
// saying so, nothing is read from outside and no file is written there.

#include "WorldFixtures.h"

#include "video/world/XFile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <map>

namespace {
using namespace world_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Every file below a folder with its size, time and bytes.
std::map<std::string, std::string> Snapshot(const std::string &folder) {
  std::map<std::string, std::string> files;
  QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo f(it.next());
    const std::string bytes = f.isSymLink() ? "link " + f.symLinkTarget().toStdString() : ReadFile(f.filePath().toStdString());
    files[f.filePath().toStdString()] = std::to_string(f.lastModified().toMSecsSinceEpoch()) + " " +
                                        std::to_string(bytes.size()) + " bytes, hash " +
                                        std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

bool Says(const TD3DWorldModel &w, const std::string &text) {
  return std::any_of(w.Messages().begin(), w.Messages().end(),
                     [&text](const std::string &m) { return m.find(text) != std::string::npos; });
}

struct Confined : ::testing::Test {
  const std::string base = testing_support::TempDir();
  const std::string worlds = base + "/Worlds", elsewhere = base + "/elsewhere";
  std::map<std::string, std::string> before;

  void SetUp() override {
    worldgen::TWorldGenOptions small;
    small.GridPoints = 5;
    ASSERT_TRUE(worldgen::WriteWorld(worlds, small));
    ASSERT_TRUE(worldgen::WriteWorld(elsewhere, small));
    // Models and terrain out there whose loading would write a cache
    // beside them, over an older one for the model collection.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(elsewhere + "/media/wreck.x"),
                            QString::fromStdString(elsewhere + "/thing.xmc")));
    WriteFile(elsewhere + "/thing.x.old", "older");
    WriteFile(elsewhere + "/sea.ENZ", ReadFile(elsewhere + "/media/seabed.ENZ"));
    WriteFile(elsewhere + "/deck.SRF", "SURFACE,0,1,0,1\n");
    WriteFile(elsewhere + "/victim.x", "not to be replaced");
    before = Snapshot(elsewhere);
  }
  void TearDown() override { EXPECT_EQ(Snapshot(elsewhere), before) << "a file outside the worlds folder changed"; }

  // A world file of the worlds folder with a seabed of its own media and
  // the items given, loaded as the window loads it.
  void LoadOwn(TD3DWorldModel &w, const std::string &media, const std::string &items) {
    WriteFile(worlds + "/Own.ini", "[MODEL]\nMEDIAFILEPATH=" + media + "\nMODELITEMS=" + items + "\n" +
                                       "SEABED=" + FlatSeabed(worlds, -30) + "\n" + Rows);
    w.WorldsFolder = worlds;
    Load(w, worlds + "/Own.ini");
  }
  std::string Rows;
};

std::string Item(const std::string &key, const std::string &file) {
  return key + "=" + file + ",0,1,1,1,0,0,0,0,1,0,0,0,1," + key + "\n";
}

TEST_F(Confined, AMediaFolderOutsideIsRefusedItemByItem) {
  for (const std::string &media : {elsewhere + "/", elsewhere + "/media/../", std::string("../elsewhere/"), std::string("/")}) {
    SCOPED_TRACE(media);
    Rows = Item("WRECK", "thing.xmc") + Item("TERRAIN", "sea.ENZ") + Item("DECK", "deck.SRF") +
           Item("ETC", "etc/hostname.x") + "SONARSEABED=sea.ENZ,0,1,1,1,0,0,0,0,1,0,0,0,1,S,0,0,sea.ENZ,FALSE\n";
    TD3DWorldModel w;
    LoadOwn(w, media, "WRECK,TERRAIN,DECK,ETC");
    ASSERT_TRUE(w.Initialised());
    EXPECT_TRUE(w.ModelItems().empty());
    EXPECT_TRUE(Says(w, "thing.xmc': it lies outside the worlds folder"));
    EXPECT_TRUE(Says(w, "sea.ENZ': it lies outside the worlds folder"));
    EXPECT_TRUE(Says(w, "deck.SRF': it lies outside the worlds folder"));
    // Its particle sprites are not taken from out there either.
    EXPECT_TRUE(Says(w, "Unable to open texture file particle0.bmp"));
  }
}

TEST_F(Confined, NamesThatClimbOutAreRefused) {
  Rows = Item("WRECK", "../../elsewhere/thing.xmc") + Item("TERRAIN", "../../elsewhere/sea.ENZ") +
         Item("ABS", elsewhere + "/deck.SRF") + Item("GOOD", "wreck.x") +
         "VEHICLES=R1\n[R1]\nCLASS=ROV\nBODY=rov.x,0,1,1,1,0,0,-20,0,0,1,0,1,0,B\n"
         "XPDR1=xpdr.x,0,1,1,1,0,0,0,0,1,0,0,0,1,X,21,1000,../../elsewhere/media/ping.bmp\n";
  TD3DWorldModel w;
  LoadOwn(w, "media/", "SEABED,WRECK,TERRAIN,ABS,GOOD");
  ASSERT_TRUE(w.Initialised());
  ASSERT_EQ(w.ModelItems().size(), 1u);
  EXPECT_EQ(w.ModelItems()[0]->Name(), "GOOD");
  EXPECT_TRUE(Says(w, "Refused '" + worlds + "/media/../../elsewhere/thing.xmc': it lies outside the worlds folder '"));
  EXPECT_TRUE(Says(w, "media/../../elsewhere/sea.ENZ': it lies outside"));
  // A name given in full is still put behind the media folder: a file
  // that is not there.
  EXPECT_TRUE(Says(w, "Unable to load DTM file '" + worlds + "/media/" + elsewhere + "/deck.SRF' "));
  EXPECT_TRUE(Says(w, "media/../../elsewhere/media/ping.bmp': it lies outside")) << ::testing::PrintToString(w.Messages());
  // The rest of the world is there: the seabed, the ROV and its camera.
  EXPECT_NE(w.Seabed(), nullptr);
  EXPECT_EQ(w.MobileCount(), 1);
  // Texture names inside a model are looked up the same way.
  EXPECT_EQ(w.Scene().ResolveFile("../../elsewhere/media/ping.bmp"), "");
  EXPECT_EQ(w.Scene().ResolveFile("/etc/hostname"), "");
  EXPECT_NE(w.Scene().ResolveFile("ping.bmp"), "");
}

TEST_F(Confined, LinksOutOfTheFolderAreNotFollowed) {
  ASSERT_TRUE(QFile::link(QString::fromStdString(elsewhere + "/World.ini"), QString::fromStdString(worlds + "/Link.ini")));
  ASSERT_TRUE(QFile::link(QString::fromStdString(elsewhere + "/thing.xmc"),
                          QString::fromStdString(worlds + "/media/out.xmc")));
  ASSERT_TRUE(QFile::link(QString::fromStdString(elsewhere), QString::fromStdString(worlds + "/media/outdir")));
  // A cache name that is a link out: the terrain still loads from its
  // text, and the link and what it points at stay as they are.
  WriteFile(worlds + "/media/inner.ENZ", ReadFile(worlds + "/media/seabed.ENZ"));
  ASSERT_TRUE(QFile::link(QString::fromStdString(elsewhere + "/victim.x"),
                          QString::fromStdString(worlds + "/media/inner.x")));
  // A link that stays inside is followed.
  ASSERT_TRUE(QFile::link(QString::fromStdString(worlds + "/media/wreck.x"),
                          QString::fromStdString(worlds + "/media/alias.x")));

  TD3DWorldModel linked;
  linked.WorldsFolder = worlds;
  // What a load command is refused with before anything changes.
  EXPECT_EQ(linked.WorldFileFault(worlds + "/Link.ini"), "it lies outside the worlds folder");
  EXPECT_EQ(linked.WorldFileFault(worlds + "/None.ini"), "no such world in the worlds folder");
  EXPECT_EQ(linked.WorldFileFault(worlds + "/media"), "no such world in the worlds folder");
  EXPECT_EQ(linked.WorldFileFault(worlds + "/World.ini"), "");
  Load(linked, worlds + "/Link.ini");
  EXPECT_FALSE(linked.Initialised());
  EXPECT_EQ(linked.Messages(),
            (std::vector<std::string>{"Refused '" + worlds + "/Link.ini': it lies outside the worlds folder '" +
                                      QDir(QString::fromStdString(worlds)).canonicalPath().toStdString() + "/'"}));

  Rows = Item("OUT", "out.xmc") + Item("OUTDIR", "outdir/thing.xmc") + Item("INNER", "inner.ENZ") +
         Item("ALIAS", "alias.x");
  TD3DWorldModel w;
  LoadOwn(w, "media/", "OUT,OUTDIR,INNER,ALIAS");
  ASSERT_TRUE(w.Initialised());
  EXPECT_TRUE(Says(w, "media/out.xmc': it lies outside"));
  EXPECT_TRUE(Says(w, "media/outdir/thing.xmc': it lies outside"));
  ASSERT_EQ(w.ModelItems().size(), 2u);
  EXPECT_EQ(w.ModelItems()[0]->Name(), "INNER");
  EXPECT_GT(w.ModelItems()[0]->Visual()->Mesh().TriangleCount(), 0u);
  EXPECT_TRUE(QFileInfo(QString::fromStdString(worlds + "/media/inner.x")).isSymLink());
  EXPECT_EQ(w.ModelItems()[1]->Name(), "ALIAS");
  EXPECT_EQ(w.ModelItems()[1]->Visual()->Mesh().TriangleCount(), 12u);
}

TEST_F(Confined, CachesAreWrittenInsideWholeAndAMediaFolderGivenInFullInsideIsKept) {
  WriteFile(worlds + "/media/deck.SRF", "SURFACE,0,1,0,1\nSURFACE,2,3,2,3\n");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(worlds + "/media/wreck.x"),
                          QString::fromStdString(worlds + "/media/hull.xmc")));
  Rows = Item("DECK", "deck.SRF") + Item("HULL", "hull.xmc");
  TD3DWorldModel w;
  LoadOwn(w, worlds + "/media/", "DECK,HULL");
  ASSERT_TRUE(w.Initialised());
  EXPECT_EQ(w.ModelItems().size(), 2u);
  for (const char *cache : {"/media/deck.x", "/media/hull.x"}) {
    TMeshBuilder b;
    EXPECT_TRUE(LoadXFile(worlds + cache, b)) << cache;
  }
  // No half-written file is left beside them.
  const QStringList left = QDir(QString::fromStdString(worlds + "/media")).entryList({"*.x.*"}, QDir::Files);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

} // namespace
