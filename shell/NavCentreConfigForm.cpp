/*
 * Builds a popup with four check lists of data sources in a two by two grid, a filter box under
 * each list and a Close button in the last row. The constructor does all the work: SourceGroup
 * makes each group and hands back its list and filter box for the public members. The client area
 * is measured once the layout is full.
 */
#include "shell/NavCentreConfigForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A group with a check list of sources and a filter box.
QListWidget *SourceGroup(QWidget *parent, QGridLayout *grid, int row, int col, const QString &title,
                         const QStringList &sources, const QString &filter, QCheckBox *&filterBox) {
  auto *group = new QGroupBox(title, parent);
  auto *l = new QVBoxLayout(group);
  auto *list = new QListWidget(group);
  for (const QString &s : sources) {
    auto *item = new QListWidgetItem(s, list);
    // A check box needs both the flag, so that the operator can tick it, and an initial state.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // Makes the list tall enough to show its rows without scrolling. The items must be in already,
  // as the row height is taken from row 0: three rows of 17 with a frame of 1 give 51 + 2 + 4 =
  // 57.
  list->setMinimumHeight(list->sizeHintForRow(0) * int(sources.size()) + 2 * list->frameWidth() + 4);
  filterBox = new QCheckBox(filter, group);
  l->addWidget(list);
  l->addWidget(filterBox);
  grid->addWidget(group, row, col);
  return list;
}

} // namespace

TfrmPopupNavCentreConfig::TfrmPopupNavCentreConfig(QWidget *owner, QObject *data) : TfrmPopup(owner, data) {
  SetCaption(QStringLiteral("frmPopupNavCentreConfigure"));
  QWidget *client = Client();
  auto *grid = new QGridLayout(client);
  clShipPosition =
      SourceGroup(client, grid, 0, 0, QStringLiteral("Ship Position Source"), {"Ship GPS", "GPS Compass", "Ship IMU"},
                  QStringLiteral("Ship Pos Filter"), chkShipPosFilter);
  clShipAttitude = SourceGroup(client, grid, 0, 1, QStringLiteral("Ship Attitude Source"),
                               {"Ship Compass", "ZephAttSen", "GPS Compass", "Ship AHRS/IMU"},
                               QStringLiteral("Ship Att Filter"), chkShipAttFilter);
  clSubPosition = SourceGroup(client, grid, 1, 0, QStringLiteral("Sub Position Source"),
                              {"USBL", "Sub Depth", "Sub IMU"}, QStringLiteral("Sub Pos Filter"), chkSubPosFilter);
  clSubAttitude =
      SourceGroup(client, grid, 1, 1, QStringLiteral("Sub Attitude Source"),
                  {"Sub Compass", "Sub AHRS/IMU", "Sub ZephAttSen"}, QStringLiteral("Sub Att Filter"), chkSubAttFilter);
  auto *usbl = new QGroupBox(QStringLiteral("Sub USBL"), client);
  usbl->setMinimumHeight(40);
  grid->addWidget(usbl, 2, 0, 1, 2);
  btnClose = new QPushButton(QStringLiteral("Close"), client);
  grid->addWidget(btnClose, 3, 1, Qt::AlignRight);
  // Read after the last addWidget, so that the minimum covers each group and the button.
  const QSize need = grid->minimumSize();
  SetClientSize(need.width(), need.height());
  connect(btnClose, &QPushButton::clicked, this, [this] { Release(); });
}
