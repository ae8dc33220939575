// The navigation window in the default applications of a fresh install:
// the lower window of "Sonar" and the one of "Sonar Video Nav" are
// navigation windows on the positioning head's key.
#include "ShellFixtures.h"

#include "TestSupport.h"
#include "navigation/KorNavForm.h"
#include "positioning/ConKorNav.h"
#include "shell/AppClassTable.h"
#include "shell/DrosnaMainForm.h"
#include "shell/WindowClasses.h"

#include <QDockWidget>
#include <gtest/gtest.h>

using namespace shell_test;

namespace {

TbaKorNavForm *NavWindow(TDrosnaMainForm &main) {
  for (QDockWidget *d : main.AppDocks())
    if (auto *form = qobject_cast<TbaKorNavForm *>(d->widget())) return form;
  return nullptr;
}

TEST(NavApplication, TheDefaultApplicationsShowTheNavigationWindow) {
  testing_support::MessageRecorder boxes;
  DataModRig data;
  TAppClassTable classes;
  RegisterWindowClasses(classes, *data.dm);
  data.dm->AppReg()->WriteBool("\\", "firstRun", false);
  auto main = std::make_unique<TDrosnaMainForm>(*data.dm, classes, QStringList{});
  main->resize(1000, 700);
  for (const char *app : {"Sonar", "Sonar Video Nav"}) {
    main->OpenApp(app);
    ASSERT_EQ(main->OpenAppName(), app);
    TbaKorNavForm *nav = NavWindow(*main);
    ASSERT_NE(nav, nullptr) << app;
    EXPECT_EQ(nav->ConKorNav1()->Key(), "Heads\\KorNav 90");
    EXPECT_TRUE(nav->ConKorNav1()->Active());
    EXPECT_EQ(nav->ConKorNav1()->Node(), 90);
  }
}

} // namespace
