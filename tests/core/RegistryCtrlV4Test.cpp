// The application settings store: defaults file and saved configurations,
// applications and their listing, the application menu, window placement.

#include "core/settings/RegistryCtrlV4.h"

#include "core/settings/RegTransfer.h"

#include "TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <gtest/gtest.h>

using platform::RegKey;
using platform::RegRoot;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Gives each test its own registry and its own home directory. The TempRegistry base is
// constructed before the store member and destroyed after it, so the store never outlives the
// registry set up for it.
class AppStore : public ::testing::Test, protected testing_support::TempRegistry {
protected:
  void SetUp() override {
    home = testing_support::TempDir();
    // The environment belongs to the whole process, so the old value is kept for TearDown to put
    // back.
    oldHome = qgetenv("DROSNA_HOME");
    // The store member already exists at this point, yet its file names are expected under this
    // directory, so they have to be worked out after construction.
    qputenv("DROSNA_HOME", QByteArray::fromStdString(home));
    // Relative keys such as "Apps" are looked up below this path, and "\\" means the key at the
    // path itself. In exported files it appears under HKEY_CURRENT_USER.
    store.SetRegPath("\\SOFTWARE\\Brekkanso\\Drosna");
    store.SetProgramName("drosna");
  }
  void TearDown() override { qputenv("DROSNA_HOME", oldHome); }

  std::string home;
  QByteArray oldHome;
  TRegistryCtrlV4 store;
};

} // namespace

TEST_F(AppStore, FirstStartRebuildsAndImportsTheDefaults) {
  EXPECT_FALSE(store.SettingsKeyExists());
  // Number 0 is the plain file, without a digit; other numbers go in front of the extension.
  EXPECT_EQ(store.RegFileName(0), home + "/drosna.reg");
  EXPECT_EQ(store.RegFileName(3), home + "/drosna3.reg");
  EXPECT_FALSE(store.RegFileExists(0));
  // With neither a settings key nor a file, Loaded has to produce both: the defaults file is
  // written first and then imported, which the caption and the wizard flag below confirm.
  store.Loaded();
  EXPECT_TRUE(store.RegFileExists(0));
  EXPECT_TRUE(store.SettingsKeyExists());
  EXPECT_TRUE(store.RegistryLoaded());
  EXPECT_EQ(store.ReadString("\\", "Caption", ""), "Drosna");
  EXPECT_TRUE(store.ReadBool("Apps", "ShowAppWizard", false));
  EXPECT_TRUE(store.ValueExists("Locations", "LOCAL"));

  // A later start finds the tree and imports nothing.
  store.WriteString("\\", "Caption", "Mine");
  // A second store on the same path stands in for the next program start. Had it imported the
  // defaults again, the caption would be back to the default instead of "Mine".
  TRegistryCtrlV4 again;
  again.SetRegPath(store.RegPath());
  again.Loaded();
  EXPECT_TRUE(again.RegistryLoaded());
  EXPECT_EQ(again.ReadString("\\", "Caption", ""), "Mine");
}

TEST_F(AppStore, NoTreeNoFileNoResourceLeavesTheRegistryUnloaded) {
  // Without a resource of this name there is nothing to write the missing file from, so the
  // restore leaves no file and Loaded then has no source to import.
  store.SetDefaultsResource("NoSuchResource");
  store.RestoreFromRegFile(0);
  EXPECT_FALSE(store.RegFileExists(0));
  store.Loaded();
  EXPECT_FALSE(store.SettingsKeyExists());
  EXPECT_FALSE(store.RegistryLoaded());
}

TEST_F(AppStore, SavedConfigurationsRoundTrip) {
  store.WriteString("\\", "Caption", "Survey");
  store.WriteInteger("Log", "MaxSize", 100);
  store.CreateApp("Sonar");
  // View1 was never created explicitly; the write makes the key on the way. A byte is kept as one
  // byte of binary data and exported as hex:05, while the integer 100 becomes dword:00000064.
  store.WriteByte("Apps\\Sonar\\View1", "AppClass", 5);
  store.BackupToNumberedRegFile(3);
  ASSERT_TRUE(store.RegFileExists(3));
  // The exact text fixes the export format: CRLF line ends, a blank line before each key, a parent
  // before its subkeys, and siblings sorted, so Apps precedes Log although Log was written first.
  // Keys without values, such as Apps, still get their own header.
  EXPECT_EQ(ReadFile(store.RegFileName(3)),
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna]\r\n\"Caption\"=\"Survey\"\r\n"
            "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Apps]\r\n"
            "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Apps\\Sonar]\r\n"
            "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Apps\\Sonar\\View1]\r\n\"AppClass\"=hex:05\r\n"
            "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Log]\r\n\"MaxSize\"=dword:00000064\r\n"
            "\r\n");
  // Restoring adds and replaces; nothing is removed.
  store.WriteString("\\", "Caption", "Changed");
  // Three differences from the saved file are set up here: a changed value, a value the file does
  // not have, and a deleted application. The restore must undo the first and the last and leave
  // Extra alone.
  store.WriteInteger("Log", "Extra", 1);
  store.DeleteApp("Sonar");
  store.RestoreFromRegFile(3);
  EXPECT_EQ(store.ReadString("\\", "Caption", ""), "Survey");
  EXPECT_EQ(store.ReadInteger("Log", "Extra", 0), 1);
  EXPECT_EQ(store.ReadAppClass("Sonar", "View1"), 5);
  // A missing configuration is first written from the defaults.
  EXPECT_FALSE(store.RegFileExists(8));
  store.RestoreFromRegFile(8);
  EXPECT_TRUE(store.RegFileExists(8));
  EXPECT_TRUE(store.ReadBool("Apps", "ShowAppWizard", false));
  store.BackupToRegFile();
  // Searching backwards from position 0 can match only at the very start, so this checks the
  // file's first line.
  EXPECT_EQ(ReadFile(store.RegFileName(0)).rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);

  store.SetSavedConfigName(3, "Harbour survey");
  EXPECT_EQ(store.GetSavedConfigName(3), "Harbour survey");
  EXPECT_EQ(store.GetSavedConfigName(9), "");
  // Number 0 is the defaults file and takes no name: the write is dropped and reading gives an
  // empty string, as for number 9, which was never named.
  store.SetSavedConfigName(0, "ignored");
  EXPECT_EQ(store.GetSavedConfigName(0), "");
}

TEST_F(AppStore, ImportedFilesCannotReachOtherSettings) {
  RegKey k = 0;
  ASSERT_EQ(registry->CreateKey(registry->RootKey(RegRoot::CurrentUser), "SOFTWARE\\Other", k), platform::regOk);
  // The length of 5 includes the terminating zero in the stored data; ReadString returns the text
  // without it.
  registry->SetValue(k, "Secret", platform::regString, std::string("kept\0", 5));
  // One file holds a section inside the settings tree and one outside it. The first must take
  // effect and the second must be skipped, so a foreign section does not make the whole import
  // fail.
  WriteFile(store.RegFileName(2),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Log]\r\n\"MaxSize\"=dword:00000001\r\n"
            "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n\"Secret\"=\"overwritten\"\r\n");
  store.RestoreFromRegFile(2);
  EXPECT_EQ(store.ReadInteger("Log", "MaxSize", 0), 1);
  // A path with a leading backslash and a name starts at the current user's root, not below the
  // settings path, which lets the store read the other program's key.
  EXPECT_EQ(store.ReadString("\\SOFTWARE\\Other", "Secret", ""), "kept");
  // Files that are not registry-editor text are not imported at all.
  WriteFile(store.RegFileName(4), "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Log]\r\n\"MaxSize\"=dword:2\r\n");
  // The file lacks the header line. Importing it would have made MaxSize 2, so the 1 left by the
  // previous import shows that nothing was taken.
  store.RestoreFromRegFile(4);
  EXPECT_EQ(store.ReadInteger("Log", "MaxSize", 0), 1);
  // 16-bit files are read like 8-bit ones.
  TRegMemStream s;
  s.Write("Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_CURRENT_USER\\SOFTWARE\\Brekkanso\\Drosna\\Log]\r\n\"MaxSize\"=dword:00000003\r\n");
  // The second argument asks for 16-bit text; the content otherwise has the same form as the files
  // above.
  s.SaveToFile(store.RegFileName(5), true);
  store.RestoreFromRegFile(5);
  EXPECT_EQ(store.ReadInteger("Log", "MaxSize", 0), 3);
}

TEST_F(AppStore, ConvertingSixteenBitFiles) {
  const std::string wide = home + "/wide.reg", narrow = home + "/narrow.reg";
  // The length is given because the text contains zero bytes: 2 bytes of byte order mark plus five
  // 16-bit units make 12.
  WriteFile(wide, std::string("\xFF\xFE"
                              "R\0E\0G\0\xAC\x20\xE9\0",
                              12));
  TRegistryCtrlV4::ConvertUnicodeRegFile(wide);
  // The result is Windows-1252 text without the mark: the unit 20AC, the euro sign, becomes the
  // single byte 80, and 00E9 becomes E9.
  EXPECT_EQ(ReadFile(wide), "REG\x80\xE9");
  // No file with "tmp" added to the name may be left beside the converted one.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(wide + "tmp")));
  WriteFile(narrow, "REGEDIT4\r\n");
  // Without a byte order mark the file counts as 8-bit already and must come out unchanged.
  TRegistryCtrlV4::ConvertUnicodeRegFile(narrow);
  EXPECT_EQ(ReadFile(narrow), "REGEDIT4\r\n");
  // Nothing is asserted here; a missing file only has to be tolerated.
  TRegistryCtrlV4::ConvertUnicodeRegFile(home + "/missing.reg");
}

TEST_F(AppStore, Applications) {
  int changes = 0;
  store.OnChangeApp = [&](QObject *sender) {
    EXPECT_EQ(sender, &store);
    ++changes;
  };
  EXPECT_TRUE(store.CreateApp("Sonar"));
  // Application names are compared without regard to case, as registry key names are, so this one
  // is already taken.
  EXPECT_FALSE(store.CreateApp("sonar"));
  store.SetCurrentApp("Sonar");
  EXPECT_EQ(store.CurrentApp(), "Sonar");
  store.SetCurrentApp("Nowhere");
  EXPECT_EQ(store.CurrentApp(), "Sonar");
  // The handler was in place before both CreateApp calls and both SetCurrentApp calls; only the
  // total over these four is fixed here.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(store.property("CurrentApp").toString(), "Sonar");

  store.CreateKey("Apps\\Sonar", "Picture");
  store.CreateKey("Apps\\Sonar", "Nav");
  // Each subkey of the application is a view. Picture was created first, but the listing below is
  // sorted by name.
  EXPECT_EQ(store.CurrentAppViewCount(), 2);
  std::vector<std::string> views;
  store.ListAppViews("Sonar", views);
  EXPECT_EQ(views, (std::vector<std::string>{"Nav", "Picture"}));
  // The list still holds two views from the call before, so an empty application name must clear
  // it, not just add nothing.
  store.ListAppViews("", views);
  EXPECT_TRUE(views.empty());

  // Heads are named only when their key exists.
  store.WriteViewHead("Sonar", "Picture", "Sonar1");
  EXPECT_FALSE(store.ValueExists("Apps\\Sonar\\Picture", "Head"));
  store.CreateKey("Heads", "Sonar1");
  store.WriteViewHead("Sonar", "Picture", "Sonar1");
  // This writes the separate value Head3, so both heads can be stored in the same view.
  store.WriteViewHead3("Sonar", "Picture", "Sonar1");
  EXPECT_EQ(store.ReadString("Apps\\Sonar\\Picture", "Head", ""), "Sonar1");
  EXPECT_EQ(store.ReadString("Apps\\Sonar\\Picture", "Head3", ""), "Sonar1");

  store.WriteByte("Apps\\Sonar\\Picture", "AppClass", 7);
  store.CopyApp("Sonar", "Copy");
  EXPECT_EQ(store.ReadAppClass("Copy", "Picture"), 7);
  // Changing the source to 8 tells the two outcomes apart: the copy still reads 7 only if it is
  // independent of the source and the second CopyApp leaves it alone.
  store.WriteByte("Apps\\Sonar\\Picture", "AppClass", 8);
  store.CopyApp("Sonar", "Copy"); // to an existing application: nothing
  EXPECT_EQ(store.ReadAppClass("Copy", "Picture"), 7);
  // An empty or blank name must not be taken for the Apps key as a whole, which would remove Sonar
  // too.
  store.DeleteApp("");
  store.DeleteApp("  ");
  EXPECT_TRUE(store.AppExists("Sonar"));
  store.DeleteApp("Copy");
  EXPECT_FALSE(store.AppExists("Copy"));
}

TEST_F(AppStore, ListingAndMenu) {
  // The levels cover each listing rule: ordinary applications at 1 and 3, the service level 5, an
  // explicit 0, and Bare with no value, which reads as 0.
  const struct {
    const char *name;
    int access; // -1: no value
  } apps[] = {{"Zeta", 1}, {"Alpha", 3}, {"Service", 5}, {"Hidden", 0}, {"Bare", -1}, {"Setup", 1}};
  for (const auto &a : apps) {
    store.CreateApp(a.name);
    if (a.access >= 0) store.WriteAppAccess(a.name, uint8_t(a.access));
  }
  EXPECT_EQ(store.ReadAppAccess("Service"), 5);
  EXPECT_EQ(store.ReadAppAccess("Bare"), 0);
  std::vector<std::string> list;
  // ListAllApps leaves out level 0 and, without the service flag, level 5.
  store.ListAllApps(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "Setup", "Zeta"}));
  // The number is the lowest level to list: 2 drops Setup and Zeta at 1 and keeps Alpha at 3.
  // Service stays hidden although 5 is above the limit.
  store.ListApps(list, 2);
  EXPECT_EQ(list, std::vector<std::string>{"Alpha"});
  store.ListApps(list, 0);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "Bare", "Hidden", "Setup", "Zeta"}));
  bool service = true;
  // The lambda refers to a local variable, so the store may call it only while this test body
  // runs. With the flag on, level 5 joins the listing.
  store.SetServiceFlagSource([&] { return service; });
  store.ListAllApps(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "Service", "Setup", "Zeta"}));

  QMenu menu;
  std::vector<QString> clicked;
  store.BuildAppMenu(&menu, 1, [&](QAction *a) { clicked.push_back(a->text()); });
  const auto actions = menu.actions();
  // Each action is flattened to text, Tag, ImageIndex and a radio mark, so one comparison covers
  // the order and the properties together.
  std::vector<std::string> shape;
  for (QAction *a : actions)
    shape.push_back((a->isSeparator() ? std::string("-") : a->text().toStdString()) + "|" +
                    std::to_string(a->property("Tag").toInt()) + "|" +
                    std::to_string(a->property("ImageIndex").toInt()) + (a->isCheckable() ? "|radio" : ""));
  // Setup is taken out of the sorted list and placed before the separator with its own image. The
  // wizard and the separator carry Tags of their own and cannot be checked. Hidden and Bare are
  // below level 1 and do not appear.
  EXPECT_EQ(shape, (std::vector<std::string>{"Application Wizard|20|41", "Setup|0|40|radio", "-|21|0",
                                             "Alpha|0|31|radio", "Service|0|31|radio", "Zeta|0|31|radio"}));
  EXPECT_EQ(actions[0]->statusTip(), "Launch the application wizard to create your own display layout");
  EXPECT_EQ(actions[3]->statusTip(), "Alpha");
  // Positions count the separator at 2, so 3 is Alpha and 4 is Service.
  actions[3]->trigger();
  actions[4]->trigger();
  EXPECT_EQ(clicked, (std::vector<QString>{"Alpha", "Service"}));
  EXPECT_TRUE(actions[4]->isChecked());
  EXPECT_FALSE(actions[3]->isChecked()); // one radio group

  // The wizard flag comes from the live tree's absolute path.
  store.WriteBool("Apps", "ShowAppWizard", false);
  // The flag was written while the live path was set; the path is switched only now, so the menu
  // must look outside its current tree to find the flag turned off.
  store.SetRegPath("\\V4Log\\SOFTWARE\\Brekkanso\\Drosna");
  QMenu second;
  store.BuildAppMenu(&second, 1, nullptr);
  ASSERT_FALSE(second.actions().isEmpty());
  EXPECT_EQ(second.actions()[0]->text(), "Setup");
  // The two are Setup and the separator: Setup is offered even when the tree has no application of
  // that name.
  EXPECT_EQ(second.actions().size(), 2); // no applications in the replayed tree
}

TEST_F(AppStore, WindowPlacement) {
  // The expected positions are computed from the primary screen alone, so a second screen would
  // make them meaningless.
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  QWidget form;
  form.setWindowTitle("Untitled");
  // A size is held between 20 x 20 and the screen, then the position is moved until the window
  // fits. On a screen 1920 wide, a left of 1910 with width 100 becomes 1820, and -50 becomes 0.
  // State 2 means maximized; 0 and 1 both give a normal window.
  const struct {
    TRect stored; // left, top, width, height
    int state;
    QRect expect;
    Qt::WindowStates expectState;
  } cases[] = {
      {{-50, -10, 10, 5}, 0, QRect(0, 0, 20, 20), Qt::WindowNoState},
      {{30, 40, 300, 200}, 1, QRect(30, 40, 300, 200), Qt::WindowNoState},
      {{screen.width() - 10, 5, 100, 50}, 0, QRect(screen.width() - 100, 5, 100, 50), Qt::WindowNoState},
      {{0, 0, screen.width() + 500, screen.height() + 1}, 0, QRect(QPoint(0, 0), screen), Qt::WindowNoState},
      {{10, 20, 200, 100}, 2, QRect(10, 20, 200, 100), Qt::WindowMaximized},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.stored.Left) + "," + std::to_string(c.stored.Top));
    store.WriteRect("Apps\\Main", "Position", c.stored);
    store.WriteByte("Apps\\Main", "WindowState", uint8_t(c.state));
    store.LoadFormPlacement(&form, "Main");
    EXPECT_EQ(form.windowState(), c.expectState);
    // While a window is maximized, geometry() gives the maximized size; the stored placement is
    // then found in normalGeometry(), where the window returns when restored.
    if (c.expectState == Qt::WindowNoState)
      EXPECT_EQ(form.geometry(), c.expect);
    else
      EXPECT_EQ(form.normalGeometry(), c.expect);
  }
  // A maximized window that is to stay maximized does not leave the state
  // on the way (each change is a round trip to the window manager, and a
  // pair of them left the window painted at its old size).
  {
    QWidget shown;
    shown.showMaximized();
    int changes = 0;
    struct Watch : QObject {
      int &n;
      explicit Watch(int &count) : n(count) {}
      bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::WindowStateChange) ++n;
        // Returning false passes the event on, so watching does not alter how the window behaves.
        return false;
      }
    } watch(changes);
    // The filter goes in after showMaximized, so that it counts changes made by the placement and
    // not the first maximizing.
    shown.installEventFilter(&watch);
    store.WriteRect("Apps\\Main", "Position", TRect{10, 20, 200, 100});
    store.WriteByte("Apps\\Main", "WindowState", 2);
    store.LoadFormPlacement(&shown, "Main");
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(shown.isMaximized());
    shown.removeEventFilter(&watch);
  }
  // A shown window has its frame round it: a placement as large as the
  // screen or at its top left keeps the frame, title bar included, on the
  // screen's free part (the title bar stood above a small screen's top).
  {
    QWidget framed;
    framed.show();
    // The frame is added by the window system, so events have to run before its size can be known.
    QCoreApplication::processEvents();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    for (const TRect stored : {TRect{0, 0, screen.width(), screen.height()}, TRect{0, 0, 300, 200}}) {
      store.WriteRect("Apps\\Main", "Position", stored);
      store.WriteByte("Apps\\Main", "WindowState", 0);
      store.LoadFormPlacement(&framed, "Main");
      QCoreApplication::processEvents();
      // With no frame the two rectangles would be equal and the check below would prove nothing
      // about the title bar.
      ASSERT_NE(framed.frameGeometry(), framed.geometry()) << "the test's screen frames its windows";
      const QRect r = framed.frameGeometry();
      EXPECT_TRUE(free.contains(r)) << stored.Right << ": " << r.x() << "," << r.y() << " " << r.width() << "x"
                                    << r.height();
    }
  }
  // No placement stored (an application of the defaults file, or of a
  // replayed log's settings): the window stays as it is, not shrunk to the
  // stored default's 100 x 100; the caption stays; an icon file that is
  // gone is forgotten.
  store.DeleteKeyTree(store.RegPath() + "\\Apps\\Main");
  store.WriteString("\\", "Icon", home + "/gone.ico");
  form.setWindowState(Qt::WindowNoState);
  form.setGeometry(40, 50, 640, 480);
  store.LoadFormPlacement(&form, "Main");
  EXPECT_EQ(form.geometry(), QRect(40, 50, 640, 480));
  EXPECT_EQ(form.windowState(), Qt::WindowNoState);
  EXPECT_EQ(form.windowTitle(), "Untitled");
  EXPECT_EQ(store.IconFile(), "");
  // The byte B7 is the middle dot in 8-bit text and is not valid UTF-8 by itself; the window title
  // must show it as U+00B7.
  store.WriteString("\\", "Caption", "Drosna \xB7 survey");
  const std::string icon = home + "/drosna.png";
  // A real image is needed, since the file must exist to be accepted and must load for the window
  // icon to be set.
  QImage(16, 16, QImage::Format_ARGB32).save(QString::fromStdString(icon));
  store.SetIconFile(home + "/missing.png");
  // SetIconFile refuses a path without a file and keeps the old value. That value is still
  // gone.ico, so forgetting the icon during the load did not rewrite the registry.
  EXPECT_EQ(store.ReadString("\\", "Icon", ""), home + "/gone.ico");
  store.SetIconFile(icon);
  store.LoadFormPlacement(&form, "Main");
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Drosna \u00B7 survey"));
  EXPECT_EQ(store.IconFile(), icon);
  EXPECT_FALSE(form.windowIcon().isNull());

  form.setGeometry(12, 34, 345, 210);
  store.SaveFormPlacement(&form, "Main");
  // The last two fields hold width and height, not the right and bottom edges.
  EXPECT_EQ(store.ReadRect("Apps\\Main", "Position", {}), (TRect{12, 34, 345, 210}));
  // The default of 9 differs from the expected 0, so a state that was never saved would show up.
  EXPECT_EQ(store.ReadByte("Apps\\Main", "WindowState", 9), 0);
  // A location is a value under the Locations key, with its name as the value name and the address
  // as text.
  store.WriteLocation("Ship", "10.0.0.2");
  EXPECT_EQ(store.ReadString("Locations", "Ship", ""), "10.0.0.2");
}
