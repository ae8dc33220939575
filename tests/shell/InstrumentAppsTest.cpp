// The sidescan and sub-bottom profiler applications on a new operator's
// program: both are in the Applications menu of a fresh install and open
// their windows, laid out whole.

#include "ShellFixtures.h"

#include "LayoutCheck.h"
#include "instruments/SBProfilerForm.h"
#include "instruments/SidescanForm.h"
#include "shell/AppClassTable.h"
#include "shell/DrosnaMainForm.h"
#include "shell/WindowClasses.h"

#include <QDockWidget>
#include <gtest/gtest.h>

using namespace shell_test;

TEST(InstrumentApps, SidescanAndSubBottomOpenFromAFreshInstall) {
  for (const char *app : {"Sidescan", "Sub-Bottom Profiler"}) {
    testing_support::MessageRecorder boxes;
    DataModRig data;
    TAppClassTable classes;
    RegisterWindowClasses(classes, *data.dm);
    TDrosnaMainForm main(*data.dm, classes, {QString::fromLatin1(app)});
    main.resize(1000, 700);
    main.show();
    EXPECT_EQ(main.OpenAppName(), app);
    QWidget *window = nullptr;
    for (QDockWidget *d : main.AppDocks())
      if (qobject_cast<TbaSidescanForm *>(d->widget()) || qobject_cast<TbaSBProfilerForm *>(d->widget()))
        window = d->widget();
    ASSERT_NE(window, nullptr) << app;
    EXPECT_EQ(testing_support::LayoutFaults(window), std::vector<std::string>{}) << app;
    const QString folder = qEnvironmentVariable("INSTRUMENT_SHOTS");
    if (!folder.isEmpty()) window->grab().save(folder + "/" + QString::fromLatin1(app) + ".png");
    EXPECT_TRUE(boxes.messages.empty()) << app;
  }
}
