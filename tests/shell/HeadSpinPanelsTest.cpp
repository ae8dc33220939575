// Every spin panel of every head window on a new operator's program: the
// sonar window's tool bar, tilt and hand panel and its frequency pop-up,
// the navigation window's range and rate, the sidescan, sub-bottom and
// profiler windows' tool bars and hand panels. Each shows its caption whole
// in its caption box, lies on top where the operator clicks it, and
// answers a click at each end, given through the main window as the
// window system gives it.

#include "LayoutCheck.h"
#include "ShellFixtures.h"

#include "core/base/SysDefs.h"
#include "heads/controls/HeadControls.h"
#include "instruments/profiler/ConProfiler.h"
#include "instruments/profiler/ProfilerForm.h"
#include "instruments/sidescan/SidescanForm.h"
#include "instruments/subbottom/SBProfilerForm.h"
#include "navigation/window/KorNavForm.h"
#include "sonar/node/ConSidescan.h"
#include "sonar/node/ConSonar.h"
#include "sonar/window/SonarForm.h"
#include "tests/heads/PauseRoad.h"

#include <QApplication>
#include <QSet>
#include <gtest/gtest.h>
#include <tuple>
#include <utility>

using namespace shell_test;

namespace {

// Clicks each panel at its right end, then at its left end.
void SweepPanels(TDrosnaMainForm &main, const QList<THeadSpinPanel *> &panels, QSet<QString> &swept) {
  QCoreApplication::processEvents();
  for (THeadSpinPanel *p : panels) {
    const QString name = p->objectName();
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(p->isVisible());
    EXPECT_TRUE(p->isEnabled());
    const QRect box = p->CaptionRect();
    ASSERT_FALSE(box.isEmpty()) << "no caption box: no buttons";
    EXPECT_LE(p->fontMetrics().horizontalAdvance(p->GetCaption()), box.width())
        << "\"" << p->GetCaption().toStdString() << "\" is cut in a box " << box.width() << " wide";
    const QPoint left(2, p->height() / 2), right(p->width() - 3, p->height() / 2);
    for (QPoint at : {left, right}) {
      const QWidget *top = main.childAt(pause_road::InWindow(p, at));
      EXPECT_EQ(top, p) << "covered at " << at.x() << " by " << (top ? top->objectName().toStdString() : "");
    }
    std::vector<TBut> spins;
    p->OnSpin = [&](QObject *, TBut b) { spins.push_back(b); };
    pause_road::Click(p, right);
    pause_road::Click(p, left);
    p->OnSpin = nullptr;
    EXPECT_EQ(spins, (std::vector<TBut>{bRight, bLeft}));
    swept.insert(name);
  }
}

// Shows what the operator reveals on the way (a head with a tilt axis, a
// setting, the other frequency): the panel and its hidden parents.
void Reveal(THeadSpinPanel *p, QWidget *form) {
  std::vector<QWidget *> hidden;
  for (QWidget *w = p; w && w != form; w = w->parentWidget())
    if (w->isHidden()) hidden.push_back(w);
  for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) (*it)->show();
}

} // namespace

TEST(HeadSpinPanels, EveryPanelOfEveryHeadWindowSpinsBothWays) {
  const struct {
    const char *app;
    std::vector<const char *> panels; // every spin panel the application's windows hold
  } cases[] = {
      {"Sonar",
       {"spGain", "spDynRange", "spRange", "spResolution", "spTilt", "spDir", "spWidth", "spADLow", "spFreqDev",
        "spRange", "spRate"}},
      {"Sidescan",
       {"spGain0", "spDynRange0", "spGain1", "spDynRange1", "spRange", "spResolution", "spADLowLF", "spADLowHF"}},
      {"Sub-Bottom Profiler",
       {"spGainLF", "spAdLowLF", "spDynRangeLF", "spRange", "spGainHF", "spAdLowHF", "spDynRangeHF"}},
      {"Profiler", {"spGain", "spRange", "spResolution", "spTilt", "spDir", "spWidth"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.app);
    testing_support::MessageRecorder boxes;
    NewOperator program;
    TDrosnaMainForm &main = program.Start({QString::fromLatin1(c.app)});
    main.show();
    ASSERT_EQ(main.OpenAppName(), c.app);
    QSet<QString> swept;
    std::vector<QWidget *> forms;
    for (QDockWidget *d : main.AppDocks())
      if (QWidget *f = TBasicAppForm::FormOf(d)) forms.push_back(f);
    // Each window as it opens: laid out whole, its grab kept when asked for.
    QCoreApplication::processEvents();
    const QString shots = qEnvironmentVariable("INSTRUMENT_SHOTS");
    for (QWidget *f : forms) {
      // The sonar window's tool bar lies over its picture, and the panel
      // behind the picture under it: each is checked inside itself.
      std::vector<const QWidget *> overlays;
      if (qobject_cast<TbaSonarForm *>(f))
        for (const char *name : {"tbMain", "panBack"})
          if (const auto *w = f->findChild<QWidget *>(QString::fromLatin1(name))) overlays.push_back(w);
      EXPECT_EQ(testing_support::LayoutFaults(f, overlays), std::vector<std::string>{})
          << f->objectName().toStdString();
      if (!shots.isEmpty()) f->grab().save(shots + "/spins-" + f->objectName() + ".png");
    }
    // The hand panels as their windows show them.
    for (QWidget *f : forms) {
      // A key of the hand controller the window has no use for shows the
      // panel as any key does.
      if (auto *sonar = qobject_cast<TbaSonarForm *>(f)) sonar->HandleControlKey(12, 0);
      if (auto *profiler = qobject_cast<TbaProfilerForm *>(f)) profiler->ShowYerkPanel();
      if (auto *sbp = qobject_cast<TbaSBProfilerForm *>(f)) sbp->SetShowHF(true);
    }
    QList<THeadSpinPanel *> panels;
    for (QWidget *f : forms)
      for (THeadSpinPanel *p : f->findChildren<THeadSpinPanel *>()) {
        Reveal(p, f);
        panels << p;
      }
    SweepPanels(main, panels, swept);
    // The frequency pop-up over the sonar window.
    if (TbaSonarForm *sonar = program.Window<TbaSonarForm>()) {
      // The hand panel has gone, as it does once the mouse left it.
      sonar->findChild<QWidget *>(QStringLiteral("panYerk"))->hide();
      sonar->SonClient()->ShowFrequencyForm(true);
      QList<THeadSpinPanel *> more;
      for (THeadSpinPanel *p : sonar->findChildren<THeadSpinPanel *>())
        if (!panels.contains(p)) more << p;
      ASSERT_EQ(more.size(), 1);
      SweepPanels(main, more, swept);
    }
    for (const char *name : c.panels) EXPECT_TRUE(swept.contains(QString::fromLatin1(name))) << name;
    if (!shots.isEmpty())
      for (QWidget *f : forms) f->grab().save(shots + "/spins-" + f->objectName() + "-revealed.png");
  }
}

// The Sidescan application as it opens: each channel's gain and dynamic
// range panel reads what the head holds, the starboard ones too, and a
// click on a panel's right end moves it and the head together.
TEST(HeadSpinPanels, TheSidescansChannelCaptionsReadTheHeadFromTheStart) {
  testing_support::MessageRecorder boxes;
  NewOperator program;
  TDrosnaMainForm &main = program.Start({QStringLiteral("Sidescan")});
  main.show();
  QCoreApplication::processEvents();
  auto *form = program.Window<TbaSidescanForm>();
  ASSERT_NE(form, nullptr);
  TConSidescan *node = form->SidescanClient();
  ASSERT_NE(node, nullptr);
  const auto caption = [form](const char *name) {
    return form->findChild<THeadSpinPanel *>(QString::fromLatin1(name))->GetCaption().toStdString();
  };
  const struct {
    const char *panel;
    TIntProp *prop;
    const char *unit;
  } cases[] = {{"spDynRange0", node->DynRange0Prop(), "dB"},
               {"spDynRange1", node->DynRange1Prop(), "dB"},
               {"spGain0", node->Gain0Prop(), "%"},
               {"spGain1", node->Gain1Prop(), "%"}};
  for (const auto &c : cases) EXPECT_EQ(caption(c.panel), std::to_string(c.prop->GetValue()) + c.unit) << c.panel;
  THeadSpinPanel *starboard = form->findChild<THeadSpinPanel *>(QStringLiteral("spDynRange1"));
  const int before = node->DynRange1Prop()->GetValue();
  pause_road::Click(starboard, QPoint(starboard->width() - 3, starboard->height() / 2));
  EXPECT_EQ(node->DynRange1Prop()->GetValue(), before + 1);
  EXPECT_EQ(caption("spDynRange1"), std::to_string(before + 1) + "dB");
}

// A head whose range unit is feet says feet on its window's range panel
// from the start of the program, and after a click on the panel's right end
// that steps the range: in every head window with a range panel. (The
// sonar window's read "M" while its head ranged in feet.)
TEST(HeadSpinPanels, TheRangePanelSaysTheUnitInForceFromTheStart) {
  for (const char *app : {"Sonar", "Sidescan", "Sub-Bottom Profiler", "Profiler"}) {
    SCOPED_TRACE(app);
    testing_support::MessageRecorder boxes;
    NewOperator program;
    program.PastFirstStart();
    program.Start({QString::fromLatin1(app)}).show();
    QCoreApplication::processEvents();
    // The head window, its head and its range panel.
    auto head = [&program]() -> std::pair<TConBasicSonar *, THeadSpinPanel *> {
      for (QDockWidget *d : program.main->AppDocks()) {
        TBasicAppForm *f = TBasicAppForm::FormOf(d);
        TConBasicSonar *node = nullptr;
        if (auto *w = qobject_cast<TbaSonarForm *>(f)) node = w->SonClient();
        if (auto *w = qobject_cast<TbaSidescanForm *>(f)) node = w->SidescanClient();
        if (auto *w = qobject_cast<TbaSBProfilerForm *>(f)) node = w->SidescanClient();
        if (auto *w = qobject_cast<TbaProfilerForm *>(f)) node = w->PrfClient();
        if (node) return {node, f->findChild<THeadSpinPanel *>(QStringLiteral("spRange"))};
      }
      return {nullptr, nullptr};
    };
    auto [node, range] = head();
    ASSERT_TRUE(node && range);
    // The operator's choice of feet (a head's set-up pop-up sets it so).
    node->SetRangeUnits(unitFeet);
    EXPECT_EQ(range->GetCaption().toStdString(), std::to_string(node->RangeScale() / 10) + "ft") << "as it changes";

    program.Restart({QString::fromLatin1(app)});
    QCoreApplication::processEvents();
    std::tie(node, range) = head();
    ASSERT_TRUE(node && range);
    ASSERT_EQ(node->RangeUnits(), unitFeet);
    EXPECT_EQ(range->GetCaption().toStdString(), std::to_string(node->RangeScale() / 10) + "ft") << "after a restart";
    const uint32_t before = node->RangeScale();
    Reveal(range, range->window());
    pause_road::Click(range, QPoint(range->width() - 3, range->height() / 2));
    EXPECT_GT(node->RangeScale(), before) << "the click steps the range";
    EXPECT_EQ(range->GetCaption().toStdString(), std::to_string(node->RangeScale() / 10) + "ft") << "after a click";
    EXPECT_LE(range->fontMetrics().horizontalAdvance(range->GetCaption()), range->CaptionRect().width())
        << "the caption shows whole";
  }
}
