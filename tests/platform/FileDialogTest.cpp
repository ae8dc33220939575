// The toolkit's file dialog as the operator meets it (Log > Play's "Select
// Replay File"): the size and date of every file show whole.
#include "platform/Prompt.h"

#include "TestSupport.h"
#include "WhenModal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <gtest/gtest.h>

TEST(FileDialog, SizesAndDatesShowWhole) {
  const QString folder = QString::fromStdString(testing_support::TempDir());
  // The toolkit keeps the dialog's column widths among the user's settings:
  // none here, as on a new operator's computer.
  testing_support::ScopedEnv config("XDG_CONFIG_HOME", folder.toStdString() + "/config");
  // resize sets a file's length without writing its bytes, so a ten-digit size needs no long
  // write; the long name competes with the other columns for width.
  for (const auto &[name, bytes] : {std::pair{"Survey.V4LOG", qint64(76543)}, std::pair{"Positioning.V4LOG", qint64(19876)},
                                    std::pair{"Long survey of the northern pipeline route.V4LOG", qint64(1234567890)}}) {
    QFile f(folder + "/" + QString::fromLatin1(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(bytes));
  }
  // With an empty handler ChooseFile opens the dialog itself; the old handler goes back once the
  // call has returned.
  const platform::FileHandler old = platform::SetFileHandler({});
  std::vector<std::string> cut;
  int rows = 0;
  // Set up before ChooseFile, which blocks until the dialog closes; both ways out of this callback
  // reject the dialog, or that call would not return.
  testing_support::WhenModal<QFileDialog>([&](QFileDialog *d) {
    auto *details = d->findChild<QTreeView *>(QStringLiteral("treeView"));
    // Without the tree, rows stays 0 and the check for 3 fails.
    if (!details) {
      d->reject();
      return;
    }
    QElapsedTimer wait;
    wait.start();
    // The dialog's model lists the folder in the background and adds rows through events, so these
    // are pumped until three rows are there or 10 s have passed.
    while (details->model()->rowCount(details->rootIndex()) < 3 && wait.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    const QAbstractItemModel *model = details->model();
    rows = model->rowCount(details->rootIndex());
    // Column 0 is left out: a long name may be cut short, and the column has its own check below.
    for (int c = 1; c < model->columnCount(details->rootIndex()); ++c) {
      if (details->isColumnHidden(c)) continue;
      // A width equal to the need passes. Misfits are gathered as texts, so the final comparison
      // with an empty list prints them together.
      auto fits = [&](const QString &text, int needs) {
        if (needs > details->columnWidth(c))
          cut.push_back(text.toStdString() + " needs " + std::to_string(needs) + ", has " +
                        std::to_string(details->columnWidth(c)));
      };
      fits(model->headerData(c, Qt::Horizontal).toString(), details->header()->sectionSizeHint(c));
      for (int r = 0; r < rows; ++r) {
        const QModelIndex at = model->index(r, c, details->rootIndex());
        fits(at.data().toString(), details->sizeHintForIndex(at).width());
      }
    }
    // The name keeps room of its own.
    if (details->columnWidth(0) < details->fontMetrics().horizontalAdvance(QStringLiteral("Survey.V4LOG")))
      cut.push_back("names: " + std::to_string(details->columnWidth(0)));
    d->reject();
  });
  platform::FileRequest r;
  r.title = QStringLiteral("Select Replay File");
  r.filter = QStringLiteral("Log files (*.V4LOG)|*.V4LOG");
  r.folder = folder;
  r.defaultExtension = QStringLiteral("V4LOG");
  QString chosen;
  EXPECT_FALSE(platform::ChooseFile(r, chosen));
  platform::SetFileHandler(old);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cut, std::vector<std::string>{});
}
