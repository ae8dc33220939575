/*
 * Two dialogs through which the operator edits the logger's settings and picks the log folder.
 * Edits take effect at once: each control's signal calls a setter of the logger, so the setup
 * dialog has no OK or Cancel button. Values travel the other way in LoadControls, and the shared
 * flag ready_ tells the handlers that test it whether a change is an edit or only the program
 * filling in a control. The folder browser keeps its current choice in path_, which the setup
 * dialog reads back after an accepted run.
 */
#include "logging/LoggerSetup.h"

#include "core/widgets/IntEdit.h"
#include "logging/Logger.h"
#include "platform/Paths.h"

#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeView>
#include <algorithm>
#include <filesystem>

namespace {

// Uses the error_code overload, so an unreadable path gives false instead of an exception. An
// empty path and a path that names a plain file also give false.
bool FolderExists(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

QString Q(const std::string &s) { return QString::fromStdString(s); }

// The designed size; larger only when the font needs more room.
constexpr int kWidth = 440, kHeight = 236;

QLabel *AddLabel(QWidget *parent, const char *name, const char *text) {
  auto *label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromUtf8(name));
  return label;
}

// Returns the widget in its own type, so that creating, naming and storing it fit in one
// expression. An empty hint leaves the tooltip unset.
template <class W> W *Named(W *w, const char *name, const QString &hint = QString()) {
  w->setObjectName(QString::fromUtf8(name));
  if (!hint.isEmpty()) w->setToolTip(hint);
  return w;
}

} // namespace

TfrmLoggerSetup::TfrmLoggerSetup(TLogger *logger, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), logger_(logger) {
  setWindowTitle(tr("Logger Setup (.V4Log)"));
  setModal(true);

  // Path and size on top, the automatic logging options with the two start
  // switches beside them, the time format below.
  auto *grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  grid->setColumnStretch(2, 1);

  Label1 = AddLabel(this, "Label1", "Log Path");
  edLogFilePath = Named(new QLineEdit(this), "edLogFilePath");
  btnBrowseLogPath = Named(new QPushButton(QStringLiteral("Browse"), this), "btnBrowseLogPath");
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(edLogFilePath, 0, 1, 1, 2);
  grid->addWidget(btnBrowseLogPath, 0, 3);

  Label24 = AddLabel(this, "Label24", "Max Log Size");
  seMaxSize = NewIntSpin(this, "seMaxSize", 0, kMaxSizeMB, QStringLiteral("Max Log Size (0 is Unlimited)"));
  seMaxSize->setMinimumWidth(80);
  Label3 = AddLabel(this, "Label3", "MBytes (0 = Max 20GB, 1MB = Minimum)");
  grid->addWidget(Label24, 1, 0);
  grid->addWidget(seMaxSize, 1, 1);
  grid->addWidget(Label3, 1, 2, 1, 2);

  grpAutoLog = Named(new QGroupBox(QStringLiteral("Auto Log Options"), this), "grpAutoLog");
  auto *autoLog = new QGridLayout(grpAutoLog);
  autoLog->setContentsMargins(6, 4, 6, 6);
  autoLog->setHorizontalSpacing(4);
  autoLog->setVerticalSpacing(4);
  Label6 = AddLabel(grpAutoLog, "Label6", "Base Name");
  edAutoLogBaseName = Named(new QLineEdit(grpAutoLog), "edAutoLogBaseName", QStringLiteral("Base Name for Log Files"));
  Label2 = AddLabel(grpAutoLog, "Label2", "Auto Log Name");
  // Qt makes radio buttons with the same parent exclusive. Each pair therefore has its own group
  // box as parent; with the dialog as parent, choosing a time format would clear the choice of log
  // name.
  radAutoLogBase = Named(new QRadioButton(QStringLiteral("Base Name"), grpAutoLog), "radAutoLogBase");
  // Set before the signals are connected, so this default does not reach the logger. It stays
  // visible when there is no logger to load from.
  radAutoLogBase->setChecked(true);
  radAutoLogDateTime = Named(new QRadioButton(QStringLiteral("Date/Time"), grpAutoLog), "radAutoLogDateTime");
  autoLog->addWidget(Label6, 0, 0);
  autoLog->addWidget(edAutoLogBaseName, 0, 1, 1, 2);
  autoLog->addWidget(Label2, 1, 0);
  autoLog->addWidget(radAutoLogBase, 1, 1);
  autoLog->addWidget(radAutoLogDateTime, 1, 2);
  grid->addWidget(grpAutoLog, 2, 0, 1, 3);

  chkAutoLogOn = Named(new QCheckBox(QStringLiteral("Auto LogOn"), this), "chkAutoLogOn",
                       QStringLiteral("Start Logging on Startup"));
  chkYerkF7On = Named(new QCheckBox(this), "chkYerkF7On", QStringLiteral("Start Logging on Startup"));
  Label4 = AddLabel(this, "Label4", "( Yerk 'F7' \n   Activate       )");
  auto *starts = new QGridLayout;
  starts->addWidget(chkAutoLogOn, 0, 0, 1, 2);
  starts->addWidget(chkYerkF7On, 1, 0);
  starts->addWidget(Label4, 1, 1);
  starts->setRowStretch(2, 1);
  grid->addLayout(starts, 2, 3);

  grpTimeFormat = Named(new QGroupBox(QStringLiteral("Log Record Time Format"), this), "grpTimeFormat");
  auto *timeFormat = new QHBoxLayout(grpTimeFormat);
  timeFormat->setContentsMargins(8, 4, 8, 6);
  radLocalTime = Named(new QRadioButton(QStringLiteral("Local Time"), grpTimeFormat), "radLocalTime");
  radLocalTime->setChecked(true);
  radUTCTime = Named(new QRadioButton(QStringLiteral("UTC"), grpTimeFormat), "radUTCTime");
  timeFormat->addWidget(radLocalTime);
  timeFormat->addWidget(radUTCTime);
  timeFormat->addStretch(1);
  grid->addWidget(grpTimeFormat, 3, 0, 1, 3);
  // The empty row below the last group takes any spare height, so the rows above stay together at
  // the top.
  grid->setRowStretch(4, 1);

  // The designed size, or what the font needs.
  const QSize need = grid->minimumSize();
  // Must follow the filling of the grid, since the minimum is measured from its contents. Each
  // side is decided separately: a need of 460 by 220 gives 460 by 236.
  setFixedSize(std::max(kWidth, need.width()), std::max(kHeight, need.height()));

  connect(seMaxSize, &QSpinBox::valueChanged, this, [this](int v) { seMaxSizeChange(v); });
  // Only the operator's click: opening the dialog must change no setting.
  connect(chkAutoLogOn, &QCheckBox::clicked, this, [this] { chkAutoLogOnClick(); });
  connect(edAutoLogBaseName, &QLineEdit::textChanged, this, [this](const QString &t) {
    if (ready_ && logger_) logger_->SetAutoLogBaseName(t.toStdString());
  });
  // A switch within a pair makes both buttons emit toggled. Testing "on" lets only the newly
  // chosen one write, here and in the three handlers like it. They do not test ready_, so
  // LoadControls also passes through them, storing the value it has just read.
  connect(radAutoLogBase, &QRadioButton::toggled, this, [this](bool on) {
    if (on && logger_) logger_->SetAutoLogUseBase(true);
  });
  connect(radAutoLogDateTime, &QRadioButton::toggled, this, [this](bool on) {
    if (on && logger_) logger_->SetAutoLogUseBase(false);
  });
  connect(radLocalTime, &QRadioButton::toggled, this, [this](bool on) {
    if (on && logger_) logger_->SetUseUTCTime(false);
  });
  connect(radUTCTime, &QRadioButton::toggled, this, [this](bool on) {
    if (on && logger_) logger_->SetUseUTCTime(true);
  });
  connect(chkYerkF7On, &QCheckBox::toggled, this, [this](bool on) {
    if (ready_ && logger_) logger_->SetYerkF7On(on);
  });
  // Runs for every change of the text, so the logger also receives the half-typed paths on the way
  // to the final one.
  connect(edLogFilePath, &QLineEdit::textChanged, this, [this](const QString &t) {
    if (ready_ && logger_) logger_->SetLogPath(t.toStdString());
  });
  connect(btnBrowseLogPath, &QPushButton::clicked, this, [this] { btnBrowseLogPathClick(); });

  // Comes after the connections, so the handlers already run while the controls are filled.
  LoadControls();
}

// Copies the logger's settings into the controls; without a logger they keep their defaults. While
// ready_ is false the size, name and path handlers store nothing. Otherwise rounding for display
// would alter the setting: a stored 2500 is shown as 2 and would come back as 2000.
void TfrmLoggerSetup::LoadControls() {
  if (!logger_) return;
  const TLogger &log = *logger_;
  ready_ = false;
  const int32_t maxSize = log.MaxSize();
  // The logger counts 1000 to the megabyte. Sizes 1 to 999 are shown as 1, because plain division
  // would give 0, which stands for no limit. So 0 shows 0, 500 shows 1 and 2500 shows 2.
  seMaxSize->setValue(maxSize >= 1 && maxSize <= 999 ? 1 : maxSize / 1000);
  edAutoLogBaseName->setText(Q(log.AutoLogBaseName()));
  edLogFilePath->setText(Q(log.LogPath()));
  chkAutoLogOn->setChecked(log.AutoLogOn());
  ready_ = true;
  radAutoLogBase->setChecked(log.AutoLogUseBase());
  // Qt does not let the checked button of an exclusive pair be unchecked directly. With Date/Time
  // stored, the line above has no effect and this one makes the switch.
  radAutoLogDateTime->setChecked(!log.AutoLogUseBase());
  chkYerkF7On->setChecked(log.YerkF7On());
  radUTCTime->setChecked(log.UseUTCTime());
  radLocalTime->setChecked(!log.UseUTCTime());
}

// Ignores changes made by LoadControls and values outside the box's range. Ordinarily 5 in the box
// is stored as 5000.
void TfrmLoggerSetup::seMaxSizeChange(int value) {
  if (!ready_ || !logger_ || value < 0 || value > kMaxSizeMB) return;
  // A size below one megabyte shown as 1 becomes one megabyte first.
  const int32_t current = logger_->MaxSize();
  logger_->SetMaxSize(current >= 1 && current <= 999 ? 1000 : value * 1000);
}

// When switching on with a missing log folder, the path is replaced by the default before
// automatic logging is enabled. Switching off leaves the path alone.
void TfrmLoggerSetup::chkAutoLogOnClick() {
  if (!logger_) return;
  if (chkAutoLogOn->isChecked() && !FolderExists(logger_->LogPath())) {
    logger_->SetLogPath(TLogger::DefaultLogFolder());
    // The earlier value is put back rather than true, so a call made while ready_ is false does
    // not enable the handlers early.
    const bool ready = ready_;
    ready_ = false; // showing the path is not an edit of it
    edLogFilePath->setText(Q(logger_->LogPath()));
    ready_ = ready;
  }
  if (ready_) logger_->SetAutoLogOn(chkAutoLogOn->isChecked());
}

void TfrmLoggerSetup::btnBrowseLogPathClick() {
  if (!logger_) return;
  TfrmShellBrowser browser(this);
  if (!FolderExists(logger_->LogPath())) {
    // The program's data folder stands in for a missing log folder.
    const std::string data = platform::DataFolder();
    // The folder has to exist before the browser opens, because SelectPath ignores a path the file
    // system model cannot find.
    QDir().mkpath(Q(data));
    logger_->SetLogPath(data);
  }
  // Selecting before exec also fills the browser's path, so pressing OK at once returns the
  // current log folder.
  browser.SelectPath(logger_->LogPath());
  if (browser.exec() == QDialog::Accepted && !browser.Path().empty()) {
    logger_->SetLogPath(browser.Path());
    const bool ready = ready_;
    ready_ = false;
    // Shows the path as the logger now holds it, with ready_ off so that the text handler does not
    // store it again.
    edLogFilePath->setText(Q(logger_->LogPath()));
    ready_ = ready;
  }
}

// ---------------------------------------------------------------------------

TfrmShellBrowser::TfrmShellBrowser(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(tr("Browse for Folder"));
  setModal(true);
  resize(320, 380);
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  ShellTreeView1 = Named(new QTreeView(this), "ShellTreeView1");
  ShellTreeView1->setModel(model_);
  ShellTreeView1->setRootIsDecorated(false);
  // Column 0 holds the folder name; the model's other columns are hidden.
  for (int c = 1; c < model_->columnCount(); ++c) ShellTreeView1->hideColumn(c);
  ShellTreeView1->header()->hide();
  ShellTreeView1->setGeometry(8, 8, 304, 324);
  btnOk = Named(new QPushButton(QStringLiteral("OK"), this), "btnOk");
  btnOk->setGeometry(148, 342, 78, 28);
  btnOk->setDefault(true);
  btnCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  // The positions are fixed, without a layout: 234 + 78 = 312 lines up with the tree's right edge
  // at 8 + 304.
  btnCancel->setGeometry(234, 342, 78, 28);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The view gets its selection model from setModel, so this connection must come after it, and
  // setting another model would lose it. currentChanged covers the keyboard as well as the mouse.
  connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShellTreeView1Change(); });
}

// A path unknown to the model leaves the selection and the stored path as they were.
void TfrmShellBrowser::SelectPath(const std::string &path) {
  const QModelIndex index = model_->index(Q(path));
  if (!index.isValid()) return;
  ShellTreeView1->setCurrentIndex(index);
  ShellTreeView1->scrollTo(index);
  // Called directly because currentChanged is not emitted when the index is already the current
  // one.
  ShellTreeView1Change();
}

// With no current folder the path becomes empty, which the setup dialog takes as no choice even
// after OK.
void TfrmShellBrowser::ShellTreeView1Change() {
  const QModelIndex index = ShellTreeView1->currentIndex();
  path_ = index.isValid() ? model_->filePath(index).toStdString() : std::string();
}
