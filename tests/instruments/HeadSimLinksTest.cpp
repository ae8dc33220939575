// The simulator's terminal links as an operator uses them: a bare name in
// the user's runtime folder, a path as given, and no link left behind when
// the simulator ends.

#include "HeadSimProgram.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(HeadSimLinks, EachKindKeepsItsLinkWhileItRunsAndRemovesItAtTheEnd) {
  const std::string dir = testing_support::TempDir();
  const std::string runtime = dir + "/runtime";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(runtime)));
  const std::string script = dir + "/altimeter-lines.txt";
  testing_support::WriteFile(script, "12.34m\r\n");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
  struct Case {
    QStringList arguments;
    std::string link; // where the link must be
  };
  const Case cases[] = {
      // The text device took no notice of --link before.
      {{"--text", QString::fromStdString(script), "--link", "drosna-altimeter"}, runtime + "/drosna-altimeter"},
      {{"--kind", "sonar", "--link", "drosna-sonar"}, runtime + "/drosna-sonar"},
      {{"--kind", "sonar", "--link", QString::fromStdString(dir + "/own-sonar")}, dir + "/own-sonar"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    THeadSimProgram sim(c.arguments, env);
    ASSERT_FALSE(sim.Path().empty()) << sim.Error();
    EXPECT_EQ(sim.NextLine(), "link " + c.link);
    const QString link = QString::fromStdString(c.link);
    EXPECT_EQ(QFileInfo(link).symLinkTarget().toStdString(), sim.Path());
    ASSERT_TRUE(sim.Terminate());
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "left dangling";
  }
}

TEST(HeadSimLinks, ALinkTakenOverByANewerStartIsLeftToIt) {
  const std::string dir = testing_support::TempDir();
  const QString link = QString::fromStdString(dir + "/shared");
  THeadSimProgram first({"--kind", "sonar", "--link", link});
  ASSERT_FALSE(first.Path().empty()) << first.Error();
  THeadSimProgram second({"--kind", "sonar", "--link", link});
  ASSERT_FALSE(second.Path().empty()) << second.Error();
  EXPECT_EQ(second.NextLine(), "link " + link.toStdString());
  ASSERT_TRUE(first.Terminate());
  EXPECT_EQ(QFileInfo(link).symLinkTarget().toStdString(), second.Path());
  ASSERT_TRUE(second.Terminate());
  EXPECT_FALSE(QFileInfo(link).isSymLink());
}
