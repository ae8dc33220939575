#include "shell/KeyDispatcher.h"

#include "appform/BasicAppForm.h"
#include "core/binding/Prop.h"
#include "core/globals/ConGlobals.h"
#include "heads/controls/HeadControls.h"
#include "logging/Logger.h"
#include "shell/AppList.h"
#include "shell/DataMod.h"
#include "shell/DrosnaMainForm.h"
#include "sonar/plot/BasicSonPlot.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace {

bool IsMultibeamSonar(TBasicAppForm *form) {
  const auto *plot = form ? form->findChild<TBasicSonPlot *>(QStringLiteral("SonPlotter")) : nullptr;
  return plot && plot->Multibeam();
}

} // namespace

TKeyDispatcher::TKeyDispatcher(TDrosnaMainForm &form) : QObject(&form), form_(form) {
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

TKeyDispatcher::~TKeyDispatcher() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool TKeyDispatcher::eventFilter(QObject *watched, QEvent *event) {
  // A key press goes to the window system's window first and from there to
  // the focused widget and its parents: taken at the window, it is seen
  // once.
  if (event->type() == QEvent::KeyPress && watched->isWindowType())
    return KeyDispatcher(*static_cast<QKeyEvent *>(event));
  return false;
}

bool TKeyDispatcher::TextEntryHasKeys() {
  QWidget *focus = QApplication::focusWidget();
  if (!focus) return false;
  if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus) ||
      qobject_cast<QAbstractSpinBox *>(focus))
    return true;
  const auto *combo = qobject_cast<QComboBox *>(focus);
  return combo && combo->isEditable();
}

void TKeyDispatcher::Step(TBasicAppForm *form, const char *panel, int delta) {
  if (!form) return;
  auto *spin = form->findChild<THeadSpinPanel *>(QString::fromLatin1(panel));
  if (!spin || !spin->DispProp) return;
  if (TIntProp *p = spin->DispProp->Prop()) p->SetValue(p->GetValue() + delta);
}

void TKeyDispatcher::StepSonar(const char *panel, int delta, int active, int ordinary, int multibeam) {
  TAppList &apps = form_.AppList();
  if (multibeam >= 0) {
    Step(apps.GetForm(active == ordinary ? ordinary : multibeam), panel, delta);
  } else if (ordinary >= 0) {
    TBasicAppForm *a = apps.GetForm(active);
    const bool otherSonar = a && a->AppClass() == atSonar && active != ordinary;
    Step(apps.GetForm(otherSonar ? active : ordinary), panel, delta);
  }
}

void TKeyDispatcher::LetterKey(int key, bool ctrl) {
  TAppList &apps = form_.AppList();
  // The active window: the first that reports itself active, else the first.
  int active = 0;
  for (int i = 0; i < apps.Count(); ++i)
    if (apps.GetForm(i) && apps.GetForm(i) == TBasicAppForm::ActiveAppForm()) {
      active = i;
      break;
    }
  TBasicAppForm *form = apps.GetForm(active);
  const TAppClasses cls = form ? form->AppClass() : atNull;
  const bool sonar = cls == atSonar, profiler = cls == atProfiler, sbp = cls == atSBProfiler,
             sidescan = cls == atSidescan, nav = cls == atKorNav;
  const bool multibeam = sonar && IsMultibeamSonar(form);
  const bool sonarLevels = sonar && (!multibeam || form_.DataMod().ConGlobals1()->ServiceMode());

  // In a vehicle mode gain and range follow the sonar windows: the last
  // ordinary and the last multibeam sonar window of the list.
  const bool vehicle = form_.VehicleMode();
  int ordinary = -1, multi = -1;
  if (vehicle)
    for (int i = 0; i < apps.Count(); ++i)
      if (TBasicAppForm *f = apps.GetForm(i); f && f->AppClass() == atSonar) (IsMultibeamSonar(f) ? multi : ordinary) = i;

  auto gain = [&](int d) {
    if (vehicle) return StepSonar("spGain", d, active, ordinary, multi);
    if (sonar || profiler) Step(form, "spGain", d);
    if (sbp) {
      Step(form, "spGainLF", d);
      Step(form, "spGainHF", d);
    }
    if (sidescan) {
      Step(form, "spGain0", d);
      Step(form, "spGain1", d);
    }
  };
  auto range = [&](int d) {
    if (vehicle) return StepSonar("spRange", d, active, ordinary, multi);
    if (sonar || profiler || sbp || sidescan || nav) Step(form, "spRange", d);
  };
  auto both = [&](bool on, const char *a, const char *b, int d) {
    if (!on) return;
    Step(form, a, d);
    Step(form, b, d);
  };

  switch (key) {
  case Qt::Key_A: return gain(1);
  case Qt::Key_Z: return gain(-1);
  case Qt::Key_D: return range(1);
  case Qt::Key_C:
    if (ctrl) {
      for (int i = 0; i < apps.Count(); ++i)
        if (auto *target = dynamic_cast<TNavKeyTarget *>(apps.GetForm(i))) target->ClearUnitTracks();
      return;
    }
    return range(-1);
  case Qt::Key_F:
  case Qt::Key_V:
    if (sonar || profiler) Step(form, "spDir", key == Qt::Key_F ? 1 : -1);
    return;
  case Qt::Key_G:
  case Qt::Key_B:
    if (sonar || profiler) Step(form, "spWidth", key == Qt::Key_G ? 1 : -1);
    return;
  case Qt::Key_J:
  case Qt::Key_M:
    if (sonar || profiler || sidescan) Step(form, "spResolution", key == Qt::Key_J ? 1 : -1);
    return;
  case Qt::Key_S:
  case Qt::Key_X: {
    const int d = key == Qt::Key_S ? 1 : -1;
    if (sonarLevels) Step(form, "spDynRange", d);
    both(sbp, "spDynRangeLF", "spDynRangeHF", d);
    both(sidescan, "spDynRange0", "spDynRange1", d);
    return;
  }
  case Qt::Key_H:
  case Qt::Key_N: {
    const int d = key == Qt::Key_H ? 1 : -1;
    if (sonarLevels) Step(form, "spADLow", d);
    both(sbp, "spAdLowLF", "spAdLowHF", d);
    return;
  }
  default:
    return;
  }
}

bool TKeyDispatcher::KeyDispatcher(const QKeyEvent &key) {
  // Keys with Alt are the menus' (Alt+F opens File): none of them is a
  // short-cut here.
  if (key.modifiers() & Qt::AltModifier) return false;
  // A modal dialog keeps every key to itself: the main window behind it
  // is not the operator's while the dialog waits (F2 edits a grid cell of
  // the job wizard; it must not zoom the windows behind the wizard).
  if (QApplication::activeModalWidget()) return false;
  TAppList &apps = form_.AppList();
  // The navigation window that is adding a marker or taking text keeps
  // every key to itself.
  TNavKeyTarget *lastNav = nullptr, *firstNav = nullptr;
  for (int i = 0; i < apps.Count(); ++i)
    if (auto *t = dynamic_cast<TNavKeyTarget *>(apps.GetForm(i))) {
      if (!firstNav) firstNav = t;
      lastNav = t;
    }
  if (lastNav && (lastNav->AddingMarker() || lastNav->TypingInConfig())) return false;

  const int code = key.key();
  const bool ctrl = key.modifiers() & Qt::ControlModifier;
  // What is typed into a text or number field is the field's: no letter,
  // and no L, + or - either (an "l" typed into a message must not open
  // Add Marker, a "-" typed into a number must not zoom the chart).
  const bool typing = TextEntryHasKeys();
  if (code >= Qt::Key_A && code <= Qt::Key_Z) {
    if (typing) return false;
    if (code == Qt::Key_L) {
      if (firstNav) firstNav->MarkVehicle();
    } else if (form_.UseShortCutKeys()) {
      LetterKey(code, ctrl);
    }
    return false;
  }
  TLogger &logger = *form_.DataMod().Logger();
  switch (code) {
  case Qt::Key_Plus:
  case Qt::Key_Equal:
  case Qt::Key_Minus:
    if (!typing && firstNav && firstNav->ChartShown() && !firstNav->AddingMarker())
      code == Qt::Key_Minus ? firstNav->ChartZoomOut() : firstNav->ChartZoomIn();
    return false;
  case Qt::Key_F1:
    form_.HandleControlCode(10);
    return true;
  case Qt::Key_F2:
    form_.HandleControlCode(9);
    return true;
  case Qt::Key_F5:
  case Qt::Key_F6:
    form_.MarkSonarPosition(code == Qt::Key_F6);
    return false;
  case Qt::Key_F7:
    if (logger.YerkF7On()) form_.ToggleLogging();
    return false;
  case Qt::Key_F8:
    if (logger.YerkF7On()) form_.ToggleRecording();
    return false;
  default:
    return false;
  }
}
