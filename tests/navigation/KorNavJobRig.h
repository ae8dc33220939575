#pragma once
// The job popup's surroundings for the tests of the job dialogs: a settings
// store of its own, recorded message boxes, a global state, the positioning
// node the popup edits for, and an owner to show it in.
#include "navigation/jobs/KorNavSetupForm.h"

#include "TestSettings.h"
#include "TestSupport.h"
#include "core/globals/ConGlobals.h"
#include "positioning/head/ConKorNav.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

namespace kornav_test {

struct JobPopupRig {
  QTemporaryDir home;
  testing_support::TempSettings settings;
  testing_support::MessageRecorder boxes;
  TConGlobals globals;
  TScopedCurrentGlobals current{&globals};
  TConKorNav node;
  QWidget owner;
  QPointer<TfrmPopupKorNavSetup> setup;
  QPoint pos{0, 0};

  JobPopupRig() {
    node.SetRegCtrl(&settings.reg);
    owner.resize(1200, 900);
  }
  // The "Edit Job" popup as the window opens it.
  TfrmPopupKorNavSetup &OpenSetup() {
    TfrmPopup::ShowPopup(&node, &owner, &pos, setup);
    owner.show();
    return *setup;
  }
};

} // namespace kornav_test
