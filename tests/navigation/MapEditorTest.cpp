// The overlay chart editor: pictures, world files, INI lists, checks,
// saving and deleting definitions.

#include "navigation/mapeditor/MapEditorForm.h"

#include "LayoutCheck.h"
#include "TestSupport.h"
#include "logging/Geodesy.h"
#include "platform/Memory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace map_editor_test {

using testing_support::FileAnswers;
using testing_support::MessageRecorder;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The trailing backslash lets Key() append a chart name directly and get the full path of that
// chart's registry key.
constexpr const char *kCharts = "\\SOFTWARE\\Brekkanso\\Drosna\\Charts\\";

// Stands in for the program around the editor and only writes down what it is told. The name
// reported shows how a dialog ended: the chart's name after a save, "Delete" after a deletion, an
// empty string after Cancel.
struct RecordingHost : TMapEditorHost {
  std::vector<std::pair<int, int>> relativeCharts;
  std::vector<std::string> names;
  void CreateRelativeChart(int width, int height) override { relativeCharts.push_back({width, height}); }
  void SetNewChartName(const std::string &name) override { names.push_back(name); }
};

// An editor on a settings file of its own, saving into a folder of its own;
// message boxes and file dialogs answered by the test.
struct EditorRig {
  // The order of the members matters. They are destroyed from the last to the first, so the editor
  // goes before the registry, the host and the library it was given pointers to.
  testing_support::TempRegistry file;
  TRegistryCtrl reg;
  MessageRecorder messages;
  FileAnswers files;
  RecordingHost host;
  std::string dir = TempDir();
  // Built from dir, which must therefore be declared above it. The rig only makes up this path; a
  // test that needs a file in the folder beforehand has to create the folder itself.
  std::string save = dir + "/save/";
  TBsbLibrary bsb{DROSNA_BSB_LIBRARY};
  std::unique_ptr<TMapEditorForm> editor;

  explicit EditorRig(bool create = true) {
    // The registry has to be attached before Open() hands it to the editor.
    reg.SetRegistry(file.registry);
    reg.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
    if (create) Open(true, false, false);
  }
  // Replaces the editor but keeps the registry, the recorded messages and the host, so one test
  // can go through several dialogs in a row. Chart values the editor is to show must be written to
  // the registry before this call, because the chart is selected here.
  void Open(bool newMode, bool update, bool remove, const std::vector<std::string> &list = {},
            const std::string &select = "") {
    editor = std::make_unique<TMapEditorForm>(nullptr, &host, &bsb);
    editor->SetRegistry(&reg);
    editor->SetNewMode(newMode);
    editor->SetUpdateMode(update);
    editor->SetDeleteMode(remove);
    // A new chart has nothing to select, so list and select are ignored in new mode.
    // LayoutOfEachMode relies on this when it passes the same list in each mode.
    if (update || remove) {
      editor->SetChartList(list);
      editor->SelectChart(select);
    }
    editor->SetImperial(false);
    editor->SetSaveFolder(save);
  }

  // Writes a picture of one plain colour and returns its path. The file format follows from the
  // extension in the name, so "p.png" and "RelativeChart.bmp" give different kinds of file.
  std::string Picture(const std::string &name, int w, int h, QColor colour = QColor(10, 20, 30)) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = dir + "/" + name;
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile
    // in a function returning a string.
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }
  // Only the texts, in the order shown. Comparing the whole list also catches a message too many
  // or one in the wrong place.
  std::vector<QString> MessageTexts() const {
    std::vector<QString> texts;
    for (const auto &m : messages.messages) texts.push_back(m.text);
    return texts;
  }
  std::string Key(const std::string &name) const { return std::string(kCharts) + name; }
};

TEST(MapEditor, WorldFilesChooseGridOrDegreesByTheirCorner) {
  // The corner as easting and northing, or as longitude and latitude. 250000 and 6200000 cannot be
  // degrees, while 3.5 and 56.25 can, and this alone decides which fields are filled.
  struct Case {
    const char *c, *f;
    bool grid;
  } cases[] = {{"250000", "6200000", true}, {"3.5", "56.25", false}};
  for (const Case &c : cases) {
    EditorRig rig;
    const std::string picture = rig.Picture("map.png", 100, 50);
    // The six lines of a world file: pixel width, two rotation terms, pixel height (negative, as
    // rows run southwards), then x and y of the corner. With 100 x 50 pixels this gives 100 * 2 =
    // 200.00 long and 50 * 3 = 150.00 high, the sign dropped.
    WriteFile(rig.dir + "/map.pgw", std::string("2\n0\n0\n-3\n") + c.c + "\n" + c.f + "\n");
    rig.files.names = {QString::fromStdString(picture)};
    rig.editor->btnImportClick();
    EXPECT_TRUE(rig.messages.messages.empty());
    ASSERT_TRUE(rig.editor->WorldDataLoaded());
    EXPECT_EQ(rig.files.requests.at(0).title, "Import World File...");
    EXPECT_EQ(rig.editor->EditLength->text(), "200.00");
    EXPECT_EQ(rig.editor->EditHeight->text(), "150.00");
    EXPECT_EQ(rig.editor->RadioButton3->isChecked(), c.grid) << c.c;
    EXPECT_EQ(rig.editor->RadioButton1->isChecked(), !c.grid) << c.c;
    if (c.grid) {
      EXPECT_EQ(rig.editor->EditEasting->text(), c.c);
      EXPECT_EQ(rig.editor->EditNorthing->text(), c.f);
    } else {
      // The x line of the file is the longitude and the y line the latitude, so the two values
      // swap places against the order in which they are read.
      EXPECT_EQ(rig.editor->EditLatWholeNumber->text(), c.f);
      EXPECT_EQ(rig.editor->EditLongWholeNumber->text(), c.c);
    }
    EXPECT_EQ(rig.editor->cmbCoordPosition->currentText(), "Top Left Corner");
  }
}

TEST(MapEditor, AWorldFileFindsItsPicture) {
  EditorRig rig;
  rig.Picture("scan.tiff", 40, 20);
  WriteFile(rig.dir + "/scan.tfw", "1\n0\n0\n-1\n300000\n6100000\n");
  // Here the world file is chosen instead of the picture. The editor must find scan.tiff beside
  // it, although .tfw could as well belong to a .tif.
  rig.files.names = {QString::fromStdString(rig.dir + "/scan.tfw")};
  rig.editor->btnImportClick();
  EXPECT_TRUE(rig.messages.messages.empty());
  EXPECT_EQ(rig.editor->PictureSize(), QSize(40, 20));
  EXPECT_EQ(rig.editor->EditLength->text(), "40.00");
  // No partner: the message; a world file that does not read: not loaded.
  WriteFile(rig.dir + "/alone.jgw", "1\n0\n0\n-1\n300000\n");
  // The same editor still holds the data of scan.tfw, so this also checks that a failed import
  // drops what was loaded before. The file has five of the six lines and no picture next to it.
  rig.files.names = {QString::fromStdString(rig.dir + "/alone.jgw")};
  rig.editor->btnImportClick();
  EXPECT_EQ(rig.MessageTexts(), std::vector<QString>{"Error loading image. Check image file is valid and exists!"});
  EXPECT_FALSE(rig.editor->WorldDataLoaded());
  // The partner is looked up by extension, in both directions and whatever its case: a picture
  // gives its world file, a world file its picture, and an unknown extension an empty string.
  EXPECT_EQ(TMapEditorForm::WorldFilePartner("/a/b.JPEG"), "/a/b.jgw");
  EXPECT_EQ(TMapEditorForm::WorldFilePartner("/a/b.bpw"), "/a/b.bmp");
  EXPECT_EQ(TMapEditorForm::WorldFilePartner("/a/b.txt"), "");
}

// A machine of that much memory, in place of this one.
struct EditorTestMemory : platform::Memory {
  int64_t bytes;
  // The object makes itself the active memory for as long as it lives. The destructor sets nullptr
  // and does not put back an earlier object, so two of these must not be nested.
  explicit EditorTestMemory(int64_t b) : bytes(b) { platform::SetActiveMemory(this); }
  ~EditorTestMemory() override { platform::SetActiveMemory(nullptr); }
  int64_t PhysicalBytes() const override { return bytes; }
};

// A picture larger than the machine can hold is refused when it is chosen,
// with the reason, and leaves no picture to save a chart with (nor the one
// chosen before it).
TEST(MapEditor, APictureTooLargeForTheMachineIsRefusedWhenChosen) {
  EditorRig rig;
  const std::string small = rig.Picture("small.png", 200, 150);
  const std::string large = rig.Picture("large.png", 2000, 1500); // 12 MB of pixels
  // Loaded while the real memory still counts, so that there is an earlier picture for the refusal
  // to drop.
  ASSERT_TRUE(rig.editor->LoadImage(small));
  // An eighth of 64 MiB is 8,388,608 bytes. The large picture takes 2000 * 1500 * 4 = 12,000,000
  // bytes and is over the limit; the small one, with 120,000, would fit.
  const EditorTestMemory machine(int64_t(64) << 20);                // 8 MB for a chart picture
  rig.files.names = {QString::fromStdString(large)};
  rig.editor->btnBitmapFileClick();
  EXPECT_EQ(rig.MessageTexts(), std::vector<QString>{"The chart picture is 2000 x 1500 pixels and needs 12 MB; this "
                                                     "computer can hold chart pictures of at most 8 MB (an eighth of "
                                                     "its memory)."});
  // A default QSize is the invalid size, meaning no picture at all. 200 x 150 here would mean the
  // earlier picture had stayed.
  EXPECT_EQ(rig.editor->PictureSize(), QSize());
  rig.messages.messages.clear();
  rig.editor->edtChartName->setText("Large");
  // Name, length and height are filled in properly, so the missing picture is the only fault left
  // for the save to report.
  rig.editor->EditLength->setText("2000");
  rig.editor->EditHeight->setText("1500");
  rig.editor->BtnSaveClick();
  EXPECT_EQ(rig.MessageTexts(), std::vector<QString>{"No image. please select a valid image!"});
  EXPECT_FALSE(rig.reg.KeyExists(kCharts, "Large"));
}

TEST(MapEditor, TheSizeMustKeepThePicturesProportions) {
  // The picture is 2:1, so a length of 2000 calls for a height of 1000. 1100 is 10 % off and
  // refused, 1040 is 4 % off and accepted; the tolerance lies somewhere between.
  for (auto [height, accepted] : {std::pair{"1100", false}, std::pair{"1040", true}}) {
    EditorRig rig;
    ASSERT_TRUE(rig.editor->LoadImage(rig.Picture("p.png", 1000, 500)));
    rig.editor->EditLength->setText("2000");
    rig.editor->EditHeight->setText(height);
    EXPECT_EQ(rig.editor->Validate(), accepted) << height;
    if (!accepted) {
      EXPECT_EQ(rig.MessageTexts(), std::vector<QString>{"Chart Length and Height don't match Bitmap dimensions"});
      EXPECT_EQ(rig.editor->EditLength->palette().color(QPalette::Base), TMapEditorForm::InvalidColour());
    }
  }
}

// The number edits leave a number on its way as typed (a point or a sign
// alone, "1e"), so ".5" and "-.25" can be typed; a text no key makes a
// number is cleared.
TEST(MapEditor, ANumberOnItsWayStaysAsTyped) {
  EditorRig rig;
  ASSERT_TRUE(rig.editor->LoadImage(rig.Picture("p.png", 100, 50)));
  struct Case {
    const char *keys;
    const char *shown;
  };
  // The last case loses the whole text and not just the x, since "4x" cannot become a number
  // whatever is typed after it.
  const Case cases[] = {{".5", ".5"}, {"-.25", "-.25"}, {"1e3", "1e3"}, {"-", "-"}, {"12.", "12."}, {"4x", ""}};
  for (QLineEdit *edit : {rig.editor->EditLength, rig.editor->EditHeight, rig.editor->EditAngle})
    for (const Case &c : cases) {
      // A disabled edit takes no keys, and the comparison below would then fail for the wrong
      // reason.
      ASSERT_TRUE(edit->isEnabled()) << edit->objectName().toStdString();
      edit->clear();
      // Keys are sent one at a time, so the edit's check runs on each beginning of the text: "1e3"
      // passes through "1e", which must survive for the 3 to arrive. Setting the text in one go
      // would skip these steps.
      QTest::keyClicks(edit, QString::fromLatin1(c.keys));
      EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown)) << edit->objectName().toStdString() << ", " << c.keys;
    }
}

TEST(MapEditor, ChecksShowEveryFault) {
  EditorRig rig;
  rig.editor->SetSaveFolder("");
  // Chooses the position by easting, northing and zone, so that the zone is among the things
  // checked.
  rig.editor->RadioButtonClick(2);
  rig.editor->EditZone->setText("3x0");
  // One call reports four faults in a fixed order. Validate() goes on after a fault, so the user
  // sees them together.
  EXPECT_FALSE(rig.editor->Validate());
  EXPECT_EQ(rig.MessageTexts(),
            (std::vector<QString>{"Invalid path!. please enter a valid path or directory",
                                  "No image. please select a valid image!",
                                  "Length or height must be positive and greater than 0!", "Zone is invalid!"}));
  // Editing a field makes it white again.
  rig.editor->EditZone->setText("30U");
  rig.editor->EditZoneChange();
  EXPECT_EQ(rig.editor->EditZone->palette().color(QPalette::Base), TMapEditorForm::ValidColour());
  TUTMZoneRec zone;
  // A zone needs its number before the letter: "30U" splits into 30 and U, while a letter alone or
  // an empty text is refused.
  EXPECT_TRUE(TMapEditorForm::ParseZone("30U", zone));
  EXPECT_EQ(zone.Zone, 30);
  EXPECT_EQ(zone.Band, 'U');
  EXPECT_FALSE(TMapEditorForm::ParseZone("U", zone));
  EXPECT_FALSE(TMapEditorForm::ParseZone("", zone));
}

// The letter of a zone typed with a grid position is a latitude band and
// says which hemisphere the northing is counted in. Checked against the
// position on saving: "56S" typed for a chart in Sydney's harbour (zone 56
// south, as it is often written; band S lies at 32 to 40 N) is saved as
// 56H, with a word, as is another band's letter in the right hemisphere; a
// letter that is no band, or a position no band holds, is refused; one that
// fits (band S in the north too) is saved without a word.
TEST(MapEditor, ATypedZoneLetterIsCheckedAgainstThePosition) {
  const struct {
    const char *zone;
    // A southern northing counts from 10,000,000 at the equator. 6251925 thus lies 3,748,075 m
    // south of it, at 33.86 S in band H; counted from the equator northwards it would lie at about
    // 56.4 N, outside band S as well. That is why "56S" can only be meant as south.
    double east, north;
    const char *saved; // nullptr: refused
    // Empty when the chart is to be saved without a message.
    QString said;
  } cases[] = {
      {"56H", 334416, 6251925, "H", {}},
      {"56S", 334416, 6251925, "H",
       QString::fromUtf8("Zone 56S: band S lies from 32\u00B0 N to 40\u00B0 N, which this position does not reach; "
                         "counted in the southern hemisphere (\"S\" for south) it lies at 33.86\u00B0 S, in band H. "
                         "The zone is taken as 56H.")},
      {"54S", 387761, 3946947, "S", {}}, // Tokyo Bay: band S, in the north
      {"30U", 500000, 6700000, "V",
       QString::fromUtf8("Zone 30U: band U lies from 48\u00B0 N to 56\u00B0 N; this position lies at 60.44\u00B0 N, "
                         "in band V. The zone is taken as 30V.")},
      {"56Z", 334416, 6251925, nullptr,
       "Zone is invalid!\nZ is no latitude band letter (C to X, without I and O)."},
      {"30N", 500000, 9500000, nullptr,
       QString::fromUtf8("Zone is invalid!\nAt this easting and northing zone 30N lies outside the latitudes of UTM "
                         "zones (80\u00B0 S to 84\u00B0 N).")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zone);
    EditorRig rig;
    ASSERT_TRUE(rig.editor->LoadImage(rig.Picture("Harbour.png", 200, 100)));
    // 400 x 200 keeps the 2:1 shape of the picture, so only the zone can be at fault.
    rig.editor->EditLength->setText("400");
    rig.editor->EditHeight->setText("200");
    rig.editor->RadioButtonClick(2);
    // Format 'f' without decimals writes 6251925 in full; the default format would turn it into
    // 6.25192e+06.
    rig.editor->EditEasting->setText(QString::number(c.east, 'f', 0));
    rig.editor->EditNorthing->setText(QString::number(c.north, 'f', 0));
    rig.editor->EditZone->setText(c.zone);
    // Goes through the button itself, so its connection to the save is tested too, which a direct
    // call of BtnSaveClick() would pass over.
    rig.editor->BtnSave->click();
    EXPECT_EQ(rig.MessageTexts(), c.said.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.said});
    const std::string key = rig.Key("Harbour");
    // A refusal must leave three traces: the dialog is not accepted, the registry has no key for
    // the chart, and the zone edit is coloured as invalid.
    if (!c.saved) {
      EXPECT_NE(rig.editor->result(), QDialog::Accepted);
      EXPECT_FALSE(rig.reg.KeyExists("\\SOFTWARE\\Brekkanso\\Drosna\\Charts", "Harbour")) << "nothing written";
      EXPECT_EQ(rig.editor->EditZone->palette().color(QPalette::Base), TMapEditorForm::InvalidColour());
      continue;
    }
    EXPECT_EQ(rig.editor->result(), QDialog::Accepted);
    EXPECT_EQ(rig.reg.ReadString(key, "ZoneP", ""), c.saved);
    // Correcting the letter must not move the chart: easting and northing are stored unchanged,
    // only the band differs.
    EXPECT_DOUBLE_EQ(rig.reg.ReadFloat(key, "OriginY", 0), c.north) << "the position as typed";
    // The corner's latitude counted in the hemisphere the zone now names.
    double south = 0, north = 0;
    ASSERT_TRUE(BandLatitudes(c.saved[0], south, north));
    const double lat = rig.reg.ReadFloat(key, "LatDeg", 0);
    // A degree of slack is allowed on each side. A latitude counted in the wrong hemisphere still
    // falls far outside: for band H, 32 to 40 S, it would be about 56 N.
    EXPECT_GE(lat, south - 1) << lat;
    EXPECT_LE(lat, north + 1) << lat;
  }
}

TEST(MapEditor, TheLastChartLineOfAnIniFileWins) {
  EditorRig rig;
  // QImage::save creates no folders, so the folder must exist first.
  QDir().mkpath(QString::fromStdString(rig.save));
  QImage(30, 20, QImage::Format_RGB32).save(QString::fromStdString(rig.save + "second.png"));
  // Both lines have the key CHART1 but differ in each value checked below, so a value kept from
  // the first line would show. Only second.png exists; its 30 x 20 pixels prove that the picture
  // too comes from the last line.
  WriteFile(rig.dir + "/charts.ini", "[Charts]\r\nCHART1=1,first.png,100,200,300000,6000000,x,y,3,-10.5,20.25,31N\r\n"
                                     "OTHER=0\r\nCHART1=2,second.png,300,200,400000,6100000,x,y,7,-40.5,-3.25,30U\r\n");
  rig.files.names = {QString::fromStdString(rig.dir + "/charts.ini")};
  rig.editor->BtnOpenClick();
  EXPECT_EQ(rig.files.requests.at(0).filter, "INI|*.ini");
  EXPECT_EQ(rig.editor->EditLength->text(), "300.00");
  EXPECT_EQ(rig.editor->EditEasting->text(), "400000");
  EXPECT_EQ(rig.editor->ComboBoxEllipsoid->currentIndex(), 7);
  EXPECT_EQ(rig.editor->EditZone->text(), "30U");
  // The sign goes into the hemisphere lists and the numbers are shown without it: -40.5 becomes S,
  // 40 degrees and 30 minutes.
  EXPECT_EQ(rig.editor->ComboBoxNorthSouth->currentText(), "S");
  EXPECT_EQ(rig.editor->ComboBoxEastWest->currentText(), "W");
  EXPECT_EQ(rig.editor->EditLatitudeNumber1->text(), "40");
  EXPECT_EQ(rig.editor->EditLatitudeNumber2->text(), "30");
  EXPECT_EQ(rig.editor->PictureSize(), QSize(30, 20));
  // A position from an INI file is that of the bottom left corner, unlike one from a world file,
  // which is the top left.
  EXPECT_EQ(rig.editor->cmbCoordPosition->currentText(), "Bottom Left Corner");
}

TEST(MapEditor, SavingANewChart) {
  EditorRig rig;
  ASSERT_TRUE(rig.editor->LoadImage(rig.Picture("Harbour.png", 200, 100)));
  rig.editor->EditLength->setText("400");
  rig.editor->EditHeight->setText("200");
  rig.editor->RadioButtonClick(2);
  rig.editor->EditEasting->setText("500000");
  rig.editor->EditNorthing->setText("6200000");
  rig.editor->EditZone->setText("30U");
  // The registry stores the top left corner, so the height is added to the northing on saving:
  // 6200000 + 200 = 6200200. The easting stays, as both corners are on the left edge.
  rig.editor->cmbCoordPosition->setCurrentIndex(1); // the bottom left corner given
  rig.editor->BtnSaveClick();
  EXPECT_TRUE(rig.messages.messages.empty());
  EXPECT_EQ(rig.editor->result(), QDialog::Accepted);
  // The name was left empty, so the picture's file name without its extension is used.
  EXPECT_EQ(rig.host.names, std::vector<std::string>{"Harbour"}) << "named after the picture";
  const std::string key = rig.Key("Harbour");
  EXPECT_EQ(rig.reg.ReadString(key, "BmpPath", ""), rig.save + "Harbour.png");
  // The picture is copied, and the editor has to create the save folder, since this test never
  // does.
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(rig.save + "Harbour.png")));
  EXPECT_EQ(rig.reg.ReadFloat(key, "OriginX", 0), 500000);
  EXPECT_EQ(rig.reg.ReadFloat(key, "OriginY", 0), 6200200) << "the top left corner";
  EXPECT_EQ(rig.reg.ReadFloat(key, "SizeX", 0), 400);
  EXPECT_EQ(rig.reg.ReadString(key, "ZoneP", ""), "U");
  EXPECT_EQ(rig.reg.ReadInteger(key, "ZoneM", 0), 30);
  EXPECT_EQ(rig.reg.ReadInteger(key, "Ellipsoid", 0), 9);
  // The default passed to ReadBool is the opposite of the expected value, here and on the next
  // line, so a value that was never written fails the check.
  EXPECT_TRUE(rig.reg.ReadBool(key, "HaveGeogs", false));
  EXPECT_FALSE(rig.reg.ReadBool(key, "IsBSB", true));
  // Easting 500000 is the central meridian of a zone, which for zone 30 is 30 * 6 - 183 = -3
  // degrees.
  EXPECT_NEAR(rig.reg.ReadFloat(key, "LonDeg", 0), -3, 1e-6);
}

TEST(MapEditor, CornersTurnIntoTheTopLeft) {
  EditorRig rig;
  TENRec p;
  p.East = 1000;
  p.North = 2000;
  p.Band = 'U';
  p.Zone = 30;
  // The index says which corner p is: 0 top left, 1 bottom left, 2 top right, 3 bottom right. For
  // a chart 10 wide and 20 high, the top left is reached by going 20 north from a bottom corner
  // and 10 west from a right one.
  const std::pair<int, std::pair<double, double>> cases[] = {
      {0, {1000, 2000}}, {1, {1000, 2020}}, {2, {990, 2000}}, {3, {990, 2020}}};
  for (auto [corner, expected] : cases) {
    rig.editor->cmbCoordPosition->setCurrentIndex(corner);
    const TENRec t = rig.editor->ShiftCorner(p, 10, 20);
    EXPECT_DOUBLE_EQ(t.East, expected.first) << corner;
    EXPECT_DOUBLE_EQ(t.North, expected.second) << corner;
  }
  // Skewed 90 degrees, the bottom left corner's shift turns about it.
  rig.editor->SetSkewAngle(90);
  rig.editor->cmbCoordPosition->setCurrentIndex(1);
  const TENRec t = rig.editor->ShiftCorner(p, 10, 20);
  // Without skew the shift is 20 to the north. Turned by 90 degrees it points west, so the easting
  // falls to 980 and the northing stays.
  EXPECT_NEAR(t.East, 980, 1e-9);
  EXPECT_NEAR(t.North, 2000, 1e-9);
  int d = 0, m = 0;
  double s = 0;
  // The sign is dropped, as the hemisphere is kept elsewhere. 3.5125 gives 3 degrees; 0.5125 * 60
  // = 30.75 gives 30 minutes; 0.75 * 60 gives 45 seconds.
  TMapEditorForm::SplitDegrees(-3.5125, d, m, s);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(m, 30);
  EXPECT_NEAR(s, 45, 1e-9);
  // A position from a file far beyond any degree (the fuzzer's find).
  TMapEditorForm::SplitDegrees(2.3e9, d, m, s);
  // 2.3e9 is more than an int can hold, and converting it directly would be undefined in C++. The
  // degrees stop at the largest int, with no minutes left over.
  EXPECT_EQ(d, INT32_MAX);
  EXPECT_EQ(m, 0);
}

TEST(MapEditor, ChartNamesMayNotBeKeyPathsOrEmpty) {
  // The name becomes part of a registry path, so both kinds of slash are refused, and two dots in
  // a row even inside a name. Blanks alone count as empty.
  for (const char *bad : {"", "  ", "a\\b", "a/b", "..", "x..y"})
    EXPECT_NE(TMapEditorForm::ChartNameFault(bad), "") << bad;
  EXPECT_EQ(TMapEditorForm::ChartNameFault("Harbour 2"), "");
  EditorRig rig;
  ASSERT_TRUE(rig.editor->LoadImage(rig.Picture("p.png", 20, 10)));
  rig.editor->EditLength->setText("20");
  rig.editor->EditHeight->setText("10");
  rig.editor->edtChartName->setText("..\\..\\System");
  rig.editor->BtnSaveClick();
  // Picture and size are in order, so the one message is about the name.
  EXPECT_EQ(rig.messages.messages.size(), 1u);
  EXPECT_TRUE(rig.host.names.empty());
  std::vector<std::string> keys;
  rig.reg.GetKeyNames("\\SOFTWARE\\Brekkanso\\Drosna\\Charts", keys);
  EXPECT_TRUE(keys.empty()) << "nothing written";
  EXPECT_FALSE(rig.reg.KeyExists("\\SOFTWARE\\Brekkanso\\Drosna", "System"));
}

TEST(MapEditor, APictureAlreadyInTheSaveFolder) {
  EditorRig rig;
  QDir().mkpath(QString::fromStdString(rig.save));
  const std::string picture = rig.Picture("same.png", 20, 10);
  QFile::copy(QString::fromStdString(picture), QString::fromStdString(rig.save + "same.png"));
  // Each save gets a new editor but the same registry, folder and message list. An ASSERT that
  // fails in here leaves only the lambda, not the test.
  const auto saveAs = [&](const std::string &name, const std::string &path) {
    rig.Open(true, false, false);
    ASSERT_TRUE(rig.editor->LoadImage(path));
    rig.editor->EditLength->setText("20");
    rig.editor->EditHeight->setText("10");
    rig.editor->edtChartName->setText(QString::fromStdString(name));
    rig.editor->BtnSaveClick();
  };
  // The same picture: kept, nothing asked.
  saveAs("One", picture);
  EXPECT_TRUE(rig.messages.messages.empty());
  EXPECT_EQ(rig.reg.ReadString(rig.Key("One"), "BmpPath", ""), rig.save + "same.png");
  // Another picture of that name: asked; kept under a new name on No.
  const std::string other = TempDir() + "/same.png";
  // The same size and file name as the first picture, so only the contents can tell the two apart.
  QImage different(20, 10, QImage::Format_RGB32);
  different.fill(QColor(200, 0, 0));
  different.save(QString::fromStdString(other));
  rig.messages.answers = {platform::mbNo};
  saveAs("Two", other);
  // The first save showed nothing, so the only message in the list is the question asked by this
  // one.
  ASSERT_EQ(rig.messages.messages.size(), 1u);
  EXPECT_EQ(rig.messages.messages[0].buttons, unsigned(platform::mbYes | platform::mbNo));
  EXPECT_EQ(rig.reg.ReadString(rig.Key("Two"), "BmpPath", ""), rig.save + "same (2).png");
  // Compared byte for byte: the number goes into the new file's name, and the file already there
  // must stay untouched.
  EXPECT_EQ(ReadFile(rig.save + "same.png"), ReadFile(picture)) << "the first chart keeps its picture";
  EXPECT_EQ(ReadFile(rig.save + "same (2).png"), ReadFile(other));
  // Replaced on Yes.
  rig.messages.answers = {platform::mbYes};
  saveAs("Three", other);
  EXPECT_EQ(rig.reg.ReadString(rig.Key("Three"), "BmpPath", ""), rig.save + "same.png");
  EXPECT_EQ(ReadFile(rig.save + "same.png"), ReadFile(other));
}

TEST(MapEditor, TheRelativeChartIsCentredOnItsOrigin) {
  EditorRig rig;
  rig.reg.WriteString(rig.Key("RelativeChart"), "BmpPath", rig.Picture("RelativeChart.bmp", 40, 40));
  rig.reg.WriteFloat(rig.Key("RelativeChart"), "SizeX", 40);
  rig.reg.WriteFloat(rig.Key("RelativeChart"), "SizeY", 40);
  rig.Open(false, true, false, {"Survey", "RelativeChart"}, "RelativeChart");
  // The stored picture is square, and 60 x 30 would be refused for an ordinary chart. For this one
  // the host is asked to make a picture of the new size instead.
  rig.editor->EditLength->setText("60");
  rig.editor->EditHeight->setText("30");
  // Typed only to show that it is ignored. The origin stored is the top left corner of a chart
  // centred on 0, 0: -60 / 2 = -30 and 30 / 2 = 15.
  rig.editor->EditEasting->setText("123");
  rig.editor->BtnSaveClick();
  EXPECT_EQ(rig.host.relativeCharts, (std::vector<std::pair<int, int>>{{60, 30}})) << "out of proportion: remade";
  EXPECT_EQ(rig.reg.ReadFloat(rig.Key("RelativeChart"), "OriginX", 0), -30);
  EXPECT_EQ(rig.reg.ReadFloat(rig.Key("RelativeChart"), "OriginY", 0), 15);
  EXPECT_FALSE(rig.editor->EditEasting->isEnabled()) << "no position for the relative chart";
}

TEST(MapEditor, UpdatingShowsCornersAndWritesHemispheresAtOnce) {
  EditorRig rig;
  const std::string key = rig.Key("Survey");
  rig.reg.WriteFloat(key, "SizeX", 1000);
  rig.reg.WriteFloat(key, "SizeY", 500);
  rig.reg.WriteFloat(key, "OriginX", 500000);
  rig.reg.WriteFloat(key, "OriginY", 6200000);
  rig.reg.WriteString(key, "ZoneP", "U");
  rig.reg.WriteInteger(key, "ZoneM", 30);
  rig.reg.WriteFloat(key, "LatDeg", 56.0);
  // Three degrees east, although zone 30 lies west of Greenwich. Switching the hemisphere to west
  // further down puts this right.
  rig.reg.WriteFloat(key, "LonDeg", 3.0);
  rig.Open(false, true, false, {"Survey"}, "Survey");
  EXPECT_EQ(rig.editor->BtnSave->text(), "Update Chart");
  EXPECT_EQ(rig.editor->EditLength->text(), "1000.00");
  EXPECT_EQ(rig.editor->EditEasting->text(), "500000.00");
  EXPECT_EQ(rig.editor->EditLatWholeNumber->text(), "56.00000000");
  // Only the shown position moves, from the stored top left corner to the bottom right one: 500000
  // + 1000 and 6200000 - 500.
  rig.editor->cmbCoordPosition->setCurrentIndex(3);
  rig.editor->cmbCoordPositionChange();
  EXPECT_EQ(rig.editor->EditEasting->text(), "501000.00");
  EXPECT_EQ(rig.editor->EditNorthing->text(), "6199500.00");
  rig.editor->ComboBoxEastWest->setCurrentIndex(1);
  rig.editor->ComboBoxEastWestChange();
  // Read back without a save: changing the hemisphere writes the longitude to the registry at
  // once, and easting and zone are worked out again from it.
  EXPECT_EQ(rig.reg.ReadFloat(key, "LonDeg", 0), -3.0);
  TENRec west;
  LatLongToUTM(west, TLLRec{56, -3, 0}, WorldwideEllipsoid);
  EXPECT_DOUBLE_EQ(rig.reg.ReadFloat(key, "OriginX", 0), west.East);
  EXPECT_EQ(rig.reg.ReadInteger(key, "ZoneM", 0), west.Zone);
  // Imperial: lengths shown in feet.
  rig.editor->SetImperial(true);
  // 1000 m / 0.3048 = 3280.84 feet. Switching the unit converts the length already shown.
  EXPECT_EQ(rig.editor->EditLength->text(), "3280.84");
  EXPECT_EQ(rig.editor->lblLength->text(), "Length (feet)");
  rig.editor->BtnCancelClick();
  EXPECT_EQ(rig.host.names, std::vector<std::string>{""});
}

// A chart stored as "56S" in the southern hemisphere, or stored without a
// letter, opened for an update: its corner shows in the zone and at the
// latitude the chart display reads it at (56H, 33.86 S), so that saving it
// unchanged keeps it there.
TEST(MapEditor, UpdatingAChartReadsItsZoneAsTheChartIsDrawn) {
  for (const char *letter : {"S", ""}) {
    SCOPED_TRACE(*letter ? letter : "no letter");
    EditorRig rig;
    const std::string key = rig.Key("Harbour");
    rig.reg.WriteString(key, "BmpPath", rig.Picture("Harbour.png", 200, 100));
    rig.reg.WriteFloat(key, "SizeX", 400);
    rig.reg.WriteFloat(key, "SizeY", 200);
    rig.reg.WriteFloat(key, "OriginX", 334416);
    rig.reg.WriteFloat(key, "OriginY", 6251925);
    rig.reg.WriteString(key, "ZoneP", letter);
    rig.reg.WriteInteger(key, "ZoneM", 56);
    // Counted in the north where the letter was S; the latitude's own sign
    // where there was none.
    rig.reg.WriteFloat(key, "LatDeg", *letter ? 56.382901640 : -33.860003187);
    rig.reg.WriteFloat(key, "LonDeg", *letter ? 150.318089588 : 151.209995675);
    rig.Open(false, true, false, {"Harbour"}, "Harbour");
    EXPECT_EQ(rig.editor->EditZone->text(), "56H");
    EXPECT_NEAR(rig.editor->EditLatWholeNumber->text().toDouble(), -33.860003, 1e-6);
    EXPECT_NEAR(rig.editor->EditLongWholeNumber->text().toDouble(), 151.209996, 1e-6);
    EXPECT_EQ(rig.editor->ComboBoxNorthSouth->currentText(), "S");
    // Nothing is edited before this save, so any change in the registry comes from reading the
    // chart and writing it back.
    rig.editor->BtnSave->click();
    EXPECT_EQ(rig.MessageTexts(), std::vector<QString>{});
    EXPECT_EQ(rig.reg.ReadString(key, "ZoneP", ""), "H");
    EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginX", 0), 334416, 0.01);
    EXPECT_NEAR(rig.reg.ReadFloat(key, "OriginY", 0), 6251925, 0.01);
  }
}

TEST(MapEditor, Deleting) {
  EditorRig rig;
  // One value is enough to make the chart's key exist.
  rig.reg.WriteFloat(rig.Key("Old"), "SizeX", 1);
  rig.reg.WriteFloat(rig.Key("Keep"), "SizeX", 1);
  rig.Open(false, false, true, {"Old", "Keep"}, "Old");
  EXPECT_FALSE(rig.editor->EditPanel->isEnabled());
  // Answers the first click only. The dialog is still accepted then, but the chart stays; the
  // second click deletes it.
  rig.messages.answers = {platform::mbCancel};
  rig.editor->BtnSaveClick();
  EXPECT_EQ(rig.editor->result(), QDialog::Accepted);
  EXPECT_TRUE(rig.reg.KeyExists("\\SOFTWARE\\Brekkanso\\Drosna\\Charts", "Old"));
  EXPECT_EQ(rig.messages.messages.at(0).text, "Are you you sure you want to delete the chart Old");
  rig.editor->BtnSaveClick();
  EXPECT_FALSE(rig.reg.KeyExists("\\SOFTWARE\\Brekkanso\\Drosna\\Charts", "Old"));
  EXPECT_TRUE(rig.reg.KeyExists("\\SOFTWARE\\Brekkanso\\Drosna\\Charts", "Keep"));
  // One entry after two clicks: the cancelled attempt told the host nothing.
  EXPECT_EQ(rig.host.names, std::vector<std::string>{"Delete"});
  // With no chart in the list nothing can be deleted, least of all them all.
  rig.Open(false, false, true, {});
  // An empty name appended to the charts path would give the key that holds all the charts, so the
  // editor must do nothing here, and the host hears nothing either.
  rig.editor->BtnSaveClick();
  EXPECT_TRUE(rig.reg.KeyExists("\\SOFTWARE\\Brekkanso\\Drosna\\Charts", "Keep"));
  EXPECT_EQ(rig.host.names.size(), 1u);
}

TEST(MapEditor, LayoutOfEachMode) {
  EditorRig rig;
  for (int mode = 0; mode < 3; ++mode) {
    // The mode counter sets exactly one of the three flags: 0 new, 1 update, 2 delete.
    rig.Open(mode == 0, mode == 1, mode == 2, {"Survey"}, "Survey");
    if (mode == 0) {
      // Fills the form with the preview, the BSB and convergence parts and a long label text, so
      // that the layout is checked when space is tight.
      rig.editor->LoadImage(rig.Picture("preview.png", 300, 200, QColor(40, 120, 200)));
      rig.editor->SetBSBMode(true);
      rig.editor->SetConvergence(true);
      // As after an import.
      rig.editor->lblReferenceMiss->setText("Reference points within 12345.6 m");
      rig.editor->lblReferenceMiss->show();
    }
    // Shown before the check, because Qt gives widgets their final places only when the window is
    // shown.
    rig.editor->show();
    // Compared with an empty list and not just tested for being empty, so that a failure prints
    // the faults found.
    EXPECT_EQ(testing_support::LayoutFaults(rig.editor.get()), std::vector<std::string>{}) << mode;
    rig.editor->close();
  }
}

} // namespace map_editor_test
