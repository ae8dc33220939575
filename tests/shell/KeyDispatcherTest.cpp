// The short-cut keys, pressed through the window system's windows as an
// operator's keyboard would: letter keys step the active window's spin
// panels only with "UseShortCutKeys" on and never while a text field has the
// keys; L, + and - reach the navigation window; F1 cycles once whether the
// main window or another window has the keys; F7 toggles logging only with
// "YerkF7On"; in a vehicle mode gain follows the sonar window.

#include "ShellFixtures.h"
#include "core/binding/Prop.h"
#include "core/settings/RegistryCtrlV4.h"
#include "heads/HeadControls.h"
#include "logging/Logger.h"
#include "shell/DrosnaMainForm.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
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
  }
  KeyValues values;
  QLineEdit *edit;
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
  void ShowPositionOnChart(double, double, bool) override { calls.push_back("position"); }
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

#include "KeyDispatcherTest.moc"
