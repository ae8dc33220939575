// The short-cut keys, pressed through the window system's windows as an
// operator's keyboard would: letter keys step the active window's spin
// panels only with "UseShortCutKeys" on and never while a text field has the
// keys; L, + and - reach the navigation window; F1 cycles once whether the
// main window or another window has the keys; F7 toggles logging only with
// "YerkF7On"; in a vehicle mode gain follows the sonar window.

#include "ShellFixtures.h"
#include "core/binding/Prop.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrlV4.h"
#include "heads/controls/HeadControls.h"
#include "logging/Logger.h"
#include "shell/DrosnaMainForm.h"
#include "sonar/plot/SonPlot.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace shell_test;

namespace {

// The values a window's spin panels are bound to.
class KeyValues : public QObject {
  Q_OBJECT
  Q_PROPERTY(TIntProp *Gain READ Gain)
  Q_PROPERTY(TIntProp *Range READ Range)
  Q_PROPERTY(TIntProp *DynRange READ DynRange)

public:
  KeyValues() {
    auto make = [this](int &v) { return TIntProp::CreateBasic(this, [&v] { return v; }, [&v](int32_t x) { v = x; }); };
    gainP_ = make(gain);
    rangeP_ = make(range);
    dynP_ = make(dynRange);
  }
  TIntProp *Gain() const { return gainP_; }
  TIntProp *Range() const { return rangeP_; }
  TIntProp *DynRange() const { return dynP_; }
  int gain = 10, range = 5, dynRange = 20;

private:
  TIntProp *gainP_, *rangeP_, *dynP_;
};

// An instrument window with bound spin panels and a text field.
class KeyInstrumentWindow : public TBasicAppForm {
public:
  explicit KeyInstrumentWindow(const TAppFormArgs &args) : TBasicAppForm(args) {
    auto *layout = new QVBoxLayout(this);
    for (auto [panel, value] : {std::pair{"spGain", "Gain"}, {"spRange", "Range"}, {"spDynRange", "DynRange"}}) {
      auto *spin = new THeadSpinPanel(this);
      spin->setObjectName(QString::fromLatin1(panel));
      spin->DispProp->SetIntParam(value);
      spin->DispProp->SetControl(&values);
      layout->addWidget(spin);
    }
    edit = new QLineEdit(this);
    layout->addWidget(edit);
    // The plot the position marks read; not shown.
    plot = new TSonPlot(this);
    plot->setObjectName(QStringLiteral("SonPlotter"));
    plot->hide();
  }
  KeyValues values;
  QLineEdit *edit;
  TSonPlot *plot;
};

class KeyNavWindow : public TBasicAppForm, public TNavKeyTarget {
public:
  explicit KeyNavWindow(const TAppFormArgs &args) : TBasicAppForm(args) {}
  bool AddingMarker() const override { return adding; }
  bool TypingInConfig() const override { return false; }
  bool ChartShown() const override { return true; }
  void ChartZoomIn() override { calls.push_back("zoom in"); }
  void ChartZoomOut() override { calls.push_back("zoom out"); }
  void ClearUnitTracks() override { calls.push_back("clear"); }
  void MarkVehicle() override { calls.push_back("mark"); }
  void ShowPositionOnChart(double lat, double lon, bool modal) override {
    calls.push_back("position");
    if (onPosition) onPosition(lat, lon, modal);
  }
  std::function<void(double, double, bool)> onPosition;
  bool adding = false;
  std::vector<std::string> calls;
};

// The default application (a sonar window above a navigation window).
struct KeyRig {
  DataModRig data;
  TAppClassTable classes;
  std::unique_ptr<TDrosnaMainForm> main;

  explicit KeyRig(const QStringList &arguments = {}) {
    classes.Register(atSonar, [](const TAppFormArgs &a) { return new KeyInstrumentWindow(a); });
    classes.Register(atKorNav, [](const TAppFormArgs &a) { return new KeyNavWindow(a); });
    data.dm->AppReg()->WriteBool("\\", "firstRun", false);
    main = std::make_unique<TDrosnaMainForm>(*data.dm, classes, arguments);
    main->resize(1000, 700);
    main->show();
    main->activateWindow();
    QCoreApplication::processEvents();
  }
  template <class T> T *Window() const {
    for (int i = 0; i < main->AppList().Count(); ++i)
      if (auto *w = dynamic_cast<T *>(main->AppList().GetForm(i))) return w;
    return nullptr;
  }
  void ShortCutKeys(bool on) {
    data.dm->AppReg()->WriteBool("Utilities", "UseShortCutKeys", on);
    main->LoadUtilitySettings("Utilities");
  }
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget *in = nullptr) {
    QTest::keyClick((in ? in : main.get())->windowHandle(), key, mods);
    QCoreApplication::processEvents();
  }
};

} // namespace

TEST(KeyDispatcher, LetterKeysStepTheActiveWindowOnlyWhenAskedAndNotWhileTyping) {
  KeyRig r;
  auto *sonar = r.Window<KeyInstrumentWindow>();
  auto *nav = r.Window<KeyNavWindow>();
  ASSERT_TRUE(sonar && nav);
  sonar->Activate();
  // Off: letters do nothing, L and the chart keys still act.
  r.Press(Qt::Key_A);
  EXPECT_EQ(sonar->values.gain, 10);
  r.Press(Qt::Key_L);
  r.Press(Qt::Key_Plus);
  r.Press(Qt::Key_Minus);
  EXPECT_EQ(nav->calls, (std::vector<std::string>{"mark", "zoom in", "zoom out"}));

  r.ShortCutKeys(true);
  r.Press(Qt::Key_A);
  r.Press(Qt::Key_A, Qt::ShiftModifier);
  r.Press(Qt::Key_C);
  r.Press(Qt::Key_S);
  r.Press(Qt::Key_E); // no binding
  EXPECT_EQ(sonar->values.gain, 12);
  EXPECT_EQ(sonar->values.range, 4);
  EXPECT_EQ(sonar->values.dynRange, 21);
  nav->calls.clear();
  r.Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(nav->calls, (std::vector<std::string>{"clear"}));
  EXPECT_EQ(sonar->values.range, 4);

  // A text field with the keys keeps its letters.
  sonar->edit->setFocus();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), sonar->edit);
  r.Press(Qt::Key_A);
  EXPECT_EQ(sonar->edit->text(), "a");
  EXPECT_EQ(sonar->values.gain, 12);

  // While the navigation window adds a marker every key passes by.
  sonar->setFocus();
  nav->adding = true;
  nav->calls.clear();
  r.Press(Qt::Key_A);
  r.Press(Qt::Key_L);
  EXPECT_EQ(sonar->values.gain, 12);
  EXPECT_TRUE(nav->calls.empty());
}

// F1 cycles once per press, from the main window (its menu short-cut) and
// from a window of its own (the dispatcher, which then keeps the key).
TEST(KeyDispatcher, FunctionKeysCycleOnceAndToggleLoggingWhenAllowed) {
  KeyRig r;
  TAppList &apps = r.main->AppList();
  ASSERT_EQ(apps.Count(), 2);
  const int before = apps.CurrentIndex();
  r.Press(Qt::Key_F1);
  EXPECT_EQ(apps.CurrentIndex(), (before + 1) % 2);

  QWidget other;
  auto *edit = new QLineEdit(&other);
  other.show();
  other.activateWindow();
  edit->setFocus();
  QCoreApplication::processEvents();
  r.Press(Qt::Key_F1, Qt::NoModifier, &other);
  EXPECT_EQ(apps.CurrentIndex(), before);

  // F7 toggles automatic logging only with "YerkF7On".
  TLogger &logger = *r.data.dm->Logger();
  r.Press(Qt::Key_F7);
  EXPECT_FALSE(logger.AutoLogOn());
  logger.SetYerkF7On(true);
  r.Press(Qt::Key_F7);
  EXPECT_TRUE(logger.AutoLogOn()); // the logger opens a log on its next tick
  // F8 outside a vehicle mode does nothing.
  r.Press(Qt::Key_F8);
  EXPECT_FALSE(logger.IsLogging());
}

// In a vehicle mode gain and range follow the ordinary sonar window even
// while another window is active.
TEST(KeyDispatcher, InAVehicleModeGainFollowsTheSonarWindow) {
  KeyRig r({"/ZKW"});
  ASSERT_TRUE(r.main->VehicleMode());
  auto *sonar = r.Window<KeyInstrumentWindow>();
  auto *nav = r.Window<KeyNavWindow>();
  ASSERT_TRUE(sonar && nav);
  r.ShortCutKeys(true);
  nav->Activate();
  r.Press(Qt::Key_A);
  r.Press(Qt::Key_D);
  EXPECT_EQ(sonar->values.gain, 11);
  EXPECT_EQ(sonar->values.range, 6);
}

// The hand controller's codes: 10 cycles, 9 zooms, 11 toggles logging
// with "YerkF7On". F5 and F6 mark nothing outside a vehicle mode.
TEST(KeyDispatcher, HandControllerCodesAndNoPositionMarksOutsideAVehicleMode) {
  KeyRig r;
  auto *sonar = r.Window<KeyInstrumentWindow>();
  auto *nav = r.Window<KeyNavWindow>();
  ASSERT_TRUE(sonar && nav);
  sonar->plot->SetSonarPosition(TLLRec{50.5, -4.25, 0});
  r.Press(Qt::Key_F5);
  r.Press(Qt::Key_F6);
  EXPECT_TRUE(nav->calls.empty());

  TAppList &apps = r.main->AppList();
  const int before = apps.CurrentIndex();
  r.main->HandleControlCode(10);
  EXPECT_EQ(apps.CurrentIndex(), (before + 1) % 2);
  r.main->HandleControlCode(9);
  EXPECT_TRUE(apps.Zoomed());
  r.main->HandleControlCode(9);
  EXPECT_FALSE(apps.Zoomed());
  TLogger &logger = *r.data.dm->Logger();
  r.main->HandleControlCode(11);
  EXPECT_FALSE(logger.AutoLogOn());
  logger.SetYerkF7On(true);
  r.main->HandleControlCode(11);
  EXPECT_TRUE(logger.AutoLogOn());
  r.main->HandleControlCode(12); // no binding
  EXPECT_TRUE(logger.AutoLogOn());
}

// In a vehicle mode F5 hands the ordinary sonar's position to the
// navigation window without blocking, with quick print, the target
// snapshot and the mark flag set for that call only; F6 looks for a
// multibeam sonar and finds none.
TEST(KeyDispatcher, F5MarksTheSonarPositionOnTheChartInAVehicleMode) {
  KeyRig r({"/VZKW"});
  ASSERT_TRUE(r.main->VehicleMode());
  auto *sonar = r.Window<KeyInstrumentWindow>();
  auto *nav = r.Window<KeyNavWindow>();
  ASSERT_TRUE(sonar && nav);
  sonar->plot->SetSonarPosition(TLLRec{50.5, -4.25, 0});
  nav->setObjectName(QStringLiteral("baKorNavForm")); // the name it is found by
  const bool quickPrint = r.main->QuickPrint();
  struct Seen {
    double lat, lon;
    bool modal, quickPrint, target, marking;
  };
  std::vector<Seen> seen;
  nav->onPosition = [&](double lat, double lon, bool modal) {
    seen.push_back({lat, lon, modal, r.main->QuickPrint(), r.main->TargetSnapshot(), r.main->MarkingSonarPosition()});
  };
  r.Press(Qt::Key_F6);
  EXPECT_TRUE(seen.empty());
  r.Press(Qt::Key_F5);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_DOUBLE_EQ(seen[0].lat, 50.5);
  EXPECT_DOUBLE_EQ(seen[0].lon, -4.25);
  EXPECT_FALSE(seen[0].modal);
  EXPECT_TRUE(seen[0].quickPrint);
  EXPECT_TRUE(seen[0].target);
  EXPECT_TRUE(seen[0].marking);
  EXPECT_EQ(r.main->QuickPrint(), quickPrint);
  EXPECT_FALSE(r.main->TargetSnapshot());
  EXPECT_FALSE(r.main->MarkingSonarPosition());
}

// A multibeam sonar window's dynamic range is left to its own controls
// unless in service mode; in a vehicle mode gain follows the multibeam
// sonar whichever window is active, and F6 marks its position.
TEST(KeyDispatcher, AMultibeamSonarKeepsItsLevelsAndLeadsInAVehicleMode) {
  {
    KeyRig r;
    auto *sonar = r.Window<KeyInstrumentWindow>();
    ASSERT_TRUE(sonar);
    sonar->plot->SetMultibeam(true);
    r.ShortCutKeys(true);
    sonar->Activate();
    r.Press(Qt::Key_S);
    r.Press(Qt::Key_A);
    EXPECT_EQ(sonar->values.dynRange, 20);
    EXPECT_EQ(sonar->values.gain, 11);
    r.data.dm->ConGlobals1()->SetServiceMode(true);
    r.Press(Qt::Key_S);
    EXPECT_EQ(sonar->values.dynRange, 21);
  }
  KeyRig r({"/ZKW"});
  auto *sonar = r.Window<KeyInstrumentWindow>();
  auto *nav = r.Window<KeyNavWindow>();
  ASSERT_TRUE(sonar && nav);
  sonar->plot->SetMultibeam(true);
  sonar->plot->SetSonarPosition(TLLRec{-33.5, 151.25, 0});
  nav->setObjectName(QStringLiteral("baKorNavForm"));
  r.ShortCutKeys(true);
  nav->Activate();
  r.Press(Qt::Key_Z);
  EXPECT_EQ(sonar->values.gain, 9);
  std::vector<std::pair<double, double>> marked;
  nav->onPosition = [&](double lat, double lon, bool) { marked.emplace_back(lat, lon); };
  r.Press(Qt::Key_F5); // no ordinary sonar
  r.Press(Qt::Key_F6);
  EXPECT_EQ(marked, (std::vector<std::pair<double, double>>{{-33.5, 151.25}}));
}

// While a modal dialog is open the letters are the dialog's; with Alt
// they are the menus'.
TEST(KeyDispatcher, LettersStepNothingUnderAModalDialog) {
  KeyRig r;
  auto *sonar = r.Window<KeyInstrumentWindow>();
  ASSERT_TRUE(sonar);
  r.ShortCutKeys(true);
  sonar->Activate();
  {
    QDialog dialog(r.main.get());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    r.Press(Qt::Key_A, Qt::NoModifier, &dialog);
    EXPECT_EQ(sonar->values.gain, 10);
  }
  QCoreApplication::processEvents();
  r.Press(Qt::Key_A);
  EXPECT_EQ(sonar->values.gain, 11);

  // Keys with Alt are the menus' (in a window without menus too).
  QWidget plain;
  plain.show();
  QCoreApplication::processEvents();
  r.Press(Qt::Key_A, Qt::AltModifier, &plain);
  EXPECT_EQ(sonar->values.gain, 11);
  r.Press(Qt::Key_A, Qt::NoModifier, &plain);
  EXPECT_EQ(sonar->values.gain, 12);
}

// No short-cut of the main window acts while a modal dialog (application
// or window modal) has the keys: every key is the dialog's. F2 edits the
// dialog's grid cell, as it does in the job wizard, and zooms nothing.
TEST(KeyDispatcher, NoShortCutActsWhileAModalDialogHasTheKeys) {
  testing_support::MessageRecorder boxes;
  testing_support::FileAnswers files;
  KeyRig r({"/ZKW"});
  ASSERT_TRUE(r.main->VehicleMode());
  auto *sonar = r.Window<KeyInstrumentWindow>();
  auto *nav = r.Window<KeyNavWindow>();
  ASSERT_TRUE(sonar && nav);
  nav->setObjectName(QStringLiteral("baKorNavForm"));
  sonar->plot->SetSonarPosition(TLLRec{50.5, -4.25, 0});
  r.ShortCutKeys(true);
  TLogger &logger = *r.data.dm->Logger();
  logger.SetYerkF7On(true);
  sonar->Activate();
  TAppList &apps = r.main->AppList();
  // Every menu item with a short-cut of its own (File > Snapshot, Print,
  // Windows > Cycle and Zoom) counts its runs.
  int menuRuns = 0;
  for (QAction *a : r.main->findChildren<QAction *>())
    if (!a->shortcut().isEmpty()) QObject::connect(a, &QAction::triggered, [&menuRuns] { ++menuRuns; });
  struct TKey {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  };
  std::vector<TKey> keys;
  for (Qt::Key k : {Qt::Key_A, Qt::Key_Z, Qt::Key_D, Qt::Key_C, Qt::Key_F, Qt::Key_V, Qt::Key_G, Qt::Key_B, Qt::Key_J,
                    Qt::Key_M, Qt::Key_S, Qt::Key_X, Qt::Key_H, Qt::Key_N, Qt::Key_L, Qt::Key_Plus, Qt::Key_Minus,
                    Qt::Key_F1, Qt::Key_F2, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8})
    keys.push_back({k, Qt::NoModifier});
  for (Qt::Key k : {Qt::Key_C, Qt::Key_F, Qt::Key_P}) keys.push_back({k, Qt::ControlModifier});

  for (Qt::WindowModality modality : {Qt::ApplicationModal, Qt::WindowModal}) {
    SCOPED_TRACE(modality == Qt::ApplicationModal ? "application modal" : "window modal");
    const int current = apps.CurrentIndex();
    QDialog dialog(r.main.get());
    dialog.setWindowModality(modality);
    auto *grid = new QTableWidget(2, 2, &dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(grid);
    dialog.show();
    dialog.activateWindow();
    grid->setFocus();
    grid->setCurrentCell(0, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    // F2 is the grid's: it edits the current cell.
    r.Press(Qt::Key_F2, Qt::NoModifier, &dialog);
    QWidget *editor = QApplication::focusWidget();
    EXPECT_TRUE(qobject_cast<QLineEdit *>(editor) && grid->isAncestorOf(editor)) << "the cell's editor has the keys";
    r.Press(Qt::Key_Escape, Qt::NoModifier, &dialog);
    for (const TKey &k : keys) r.Press(k.key, k.mods, &dialog);
    EXPECT_EQ(sonar->values.gain, 10);
    EXPECT_EQ(sonar->values.range, 5);
    EXPECT_EQ(sonar->values.dynRange, 20);
    EXPECT_EQ(nav->calls, std::vector<std::string>{});
    EXPECT_EQ(apps.CurrentIndex(), current);
    EXPECT_FALSE(apps.Zoomed());
    EXPECT_FALSE(logger.AutoLogOn());
    EXPECT_FALSE(logger.IsLogging());
    EXPECT_EQ(menuRuns, 0);
    EXPECT_TRUE(files.requests.empty());
  }
  // Without the dialog the same keys act again.
  QCoreApplication::processEvents();
  r.Press(Qt::Key_F2);
  EXPECT_TRUE(apps.Zoomed());
  r.Press(Qt::Key_A);
  EXPECT_EQ(sonar->values.gain, 11);
}

#include "KeyDispatcherTest.moc"
