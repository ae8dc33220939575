// The layout check every window test uses: it must find each way a control
// can be lost to the operator, and nothing else.

#include "LayoutCheck.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testing_support::LayoutFaults;

namespace {

// The faults that name a control and say a word.
int Count(const std::vector<std::string> &faults, const std::string &name, const std::string &word) {
  int n = 0;
  for (const std::string &f : faults) n += f.rfind(name + " ", 0) == 0 && f.find(word) != std::string::npos;
  return n;
}

} // namespace

TEST(LayoutCheck, FindsClippedOverlappingAndCutControls) {
  QWidget window;
  window.resize(200, 100);
  auto *group = new QGroupBox(QStringLiteral("Group"), &window);
  group->setGeometry(0, 0, 200, 60);
  auto *onTitle = new QLineEdit(group); // over the group's title
  onTitle->setObjectName("edOnTitle");
  onTitle->setGeometry(4, 0, 100, 22);
  auto *fine = new QLineEdit(group);
  fine->setObjectName("edFine");
  fine->setGeometry(4, 30, 100, 22);
  auto *cut = new QLabel(QStringLiteral("A label far longer than its room"), &window);
  cut->setObjectName("lblCut");
  cut->setGeometry(4, 64, 40, 16);
  auto *over = new QLineEdit(&window); // over the label
  over->setObjectName("edOver");
  over->setGeometry(30, 62, 60, 22);
  auto *out = new QCheckBox(QStringLiteral("Out"), &window); // past the window's corner
  out->setObjectName("ckbOut");
  out->setGeometry(150, 90, 60, 20);
  auto *hidden = new QLabel(QStringLiteral("hidden"), &window);
  hidden->setGeometry(300, 300, 10, 10);
  hidden->hide();
  window.show();

  const std::vector<std::string> faults = LayoutFaults(&window);
  EXPECT_EQ(Count(faults, "edOnTitle", "outside QGroupBox \"Group\""), 1);
  EXPECT_EQ(Count(faults, "lblCut", "too small for its text"), 1);
  EXPECT_EQ(Count(faults, "lblCut", "overlaps edOver"), 1);
  EXPECT_EQ(Count(faults, "ckbOut", "outside"), 1);
  EXPECT_EQ(faults.size(), 4u) << ::testing::PrintToString(faults);

  // A panel shown over everything on purpose is checked inside itself only.
  auto *panel = new QGroupBox(QStringLiteral("Panel"), &window);
  panel->setObjectName("gbPanel");
  panel->setGeometry(0, 0, 200, 100);
  auto *inPanel = new QLineEdit(panel);
  inPanel->setObjectName("edInPanel");
  inPanel->setGeometry(190, 40, 40, 22);
  panel->show();
  const std::vector<std::string> withPanel = LayoutFaults(&window, {panel});
  EXPECT_EQ(withPanel.size(), 6u) << ::testing::PrintToString(withPanel);
  EXPECT_EQ(Count(withPanel, "edInPanel", "outside gbPanel"), 1);
  EXPECT_EQ(Count(withPanel, "edInPanel", "outside the window"), 1);
}
