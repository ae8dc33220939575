// The world generator as an operator runs it: options are never taken for
// a folder, and a folder gets its world.

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct WorldGenRun {
  int code = -1;
  std::string out, err;
};

WorldGenRun RunWorldGen(const QString &cwd, const QStringList &arguments, const QString &home = QString()) {
  QProcess p;
  if (!home.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DROSNA_HOME"), home);
    p.setProcessEnvironment(env);
  }
  p.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/../../tools/worldgen/drosna-worldgen"));
  p.setArguments(arguments);
  p.setWorkingDirectory(cwd);
  p.start();
  WorldGenRun r;
  if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) return r;
  r.code = p.exitCode();
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

TEST(WorldGenTool, OptionsAreNotFoldersAndAFolderGetsItsWorld) {
  const QString cwd = QString::fromStdString(testing_support::TempDir());
  struct Case {
    QStringList args;
    int code;
  };
  const Case cases[] = {{{"--help"}, 0}, {{"-h"}, 0}, {{"--grid", "9"}, 2},
                        {{"w", "many"}, 2}, {{"w", "1"}, 2}, {{"w", "100000"}, 2}, {{"w", "9", "x"}, 2}};
  for (const Case &c : cases) {
    const WorldGenRun r = RunWorldGen(cwd, c.args);
    EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << r.err;
    EXPECT_NE((c.code == 0 ? r.out : r.err).find("usage: drosna-worldgen"), std::string::npos) << r.out << r.err;
  }
  // Nothing was written for any of them.
  EXPECT_EQ(QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});

  const WorldGenRun ok = RunWorldGen(cwd, {"w", "9"});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_TRUE(QFileInfo(cwd + "/w/World.ini").isFile());
  EXPECT_TRUE(QFileInfo(cwd + "/w/media").isDir());

  // Without a folder the world goes where the program looks for worlds:
  // the worlds folder of the data folder the program uses.
  const WorldGenRun home = RunWorldGen(cwd, {}, cwd + "/home");
  EXPECT_EQ(home.code, 0) << home.err;
  EXPECT_TRUE(QFileInfo(cwd + "/home/Worlds/World.ini").isFile()) << home.out;
}

} // namespace
