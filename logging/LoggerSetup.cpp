#include "logging/LoggerSetup.h"

#include "logging/Logger.h"
#include "platform/Paths.h"

#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeView>
#include <filesystem>

namespace {

bool FolderExists(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

QString Q(const std::string &s) { return QString::fromStdString(s); }

QLabel *AddLabel(QWidget *parent, const char *name, const char *text, int x, int y) {
  auto *label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromUtf8(name));
  label->move(x, y);
  return label;
}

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
  setFixedSize(440, 236);

  Label1 = AddLabel(this, "Label1", "Log Path", 8, 12);
  edLogFilePath = Named(new QLineEdit(this), "edLogFilePath");
  edLogFilePath->setGeometry(84, 8, 260, 22);
  btnBrowseLogPath = Named(new QPushButton(QStringLiteral("Browse"), this), "btnBrowseLogPath");
  btnBrowseLogPath->setGeometry(352, 7, 80, 24);

  Label24 = AddLabel(this, "Label24", "Max Log Size", 8, 44);
  seMaxSize = Named(new QSpinBox(this), "seMaxSize", QStringLiteral("Max Log Size (0 is Unlimited)"));
  seMaxSize->setRange(0, kMaxSizeMB);
  seMaxSize->setGeometry(84, 40, 80, 22);
  Label3 = AddLabel(this, "Label3", "MBytes (0 = Max 20GB, 1MB = Minimum)", 172, 44);

  grpAutoLog = Named(new QGroupBox(QStringLiteral("Auto Log Options"), this), "grpAutoLog");
  grpAutoLog->setGeometry(8, 72, 290, 84);
  Label6 = AddLabel(grpAutoLog, "Label6", "Base Name", 8, 26);
  edAutoLogBaseName = Named(new QLineEdit(grpAutoLog), "edAutoLogBaseName", QStringLiteral("Base Name for Log Files"));
  edAutoLogBaseName->setGeometry(100, 22, 180, 22);
  Label2 = AddLabel(grpAutoLog, "Label2", "Auto Log Name", 8, 56);
  radAutoLogBase = Named(new QRadioButton(QStringLiteral("Base Name"), grpAutoLog), "radAutoLogBase");
  radAutoLogBase->setGeometry(100, 52, 90, 22);
  radAutoLogBase->setChecked(true);
  radAutoLogDateTime = Named(new QRadioButton(QStringLiteral("Date/Time"), grpAutoLog), "radAutoLogDateTime");
  radAutoLogDateTime->setGeometry(192, 52, 90, 22);

  chkAutoLogOn = Named(new QCheckBox(QStringLiteral("Auto LogOn"), this), "chkAutoLogOn",
                       QStringLiteral("Start Logging on Startup"));
  chkAutoLogOn->setGeometry(312, 80, 120, 22);
  chkYerkF7On = Named(new QCheckBox(this), "chkYerkF7On", QStringLiteral("Start Logging on Startup"));
  chkYerkF7On->setGeometry(312, 116, 20, 22);
  Label4 = AddLabel(this, "Label4", "( Yerk 'F7' \n   Activate       )", 334, 110);

  grpTimeFormat = Named(new QGroupBox(QStringLiteral("Log Record Time Format"), this), "grpTimeFormat");
  grpTimeFormat->setGeometry(8, 164, 290, 60);
  radLocalTime = Named(new QRadioButton(QStringLiteral("Local Time"), grpTimeFormat), "radLocalTime");
  radLocalTime->setGeometry(12, 26, 100, 22);
  radLocalTime->setChecked(true);
  radUTCTime = Named(new QRadioButton(QStringLiteral("UTC"), grpTimeFormat), "radUTCTime");
  radUTCTime->setGeometry(130, 26, 100, 22);

  connect(seMaxSize, &QSpinBox::valueChanged, this, [this](int v) { seMaxSizeChange(v); });
  // Only the operator's click: opening the dialog must change no setting.
  connect(chkAutoLogOn, &QCheckBox::clicked, this, [this] { chkAutoLogOnClick(); });
  connect(edAutoLogBaseName, &QLineEdit::textChanged, this, [this](const QString &t) {
    if (ready_ && logger_) logger_->SetAutoLogBaseName(t.toStdString());
  });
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
  connect(edLogFilePath, &QLineEdit::textChanged, this, [this](const QString &t) {
    if (ready_ && logger_) logger_->SetLogPath(t.toStdString());
  });
  connect(btnBrowseLogPath, &QPushButton::clicked, this, [this] { btnBrowseLogPathClick(); });

  LoadControls();
}

void TfrmLoggerSetup::LoadControls() {
  if (!logger_) return;
  const TLogger &log = *logger_;
  ready_ = false;
  const int32_t maxSize = log.MaxSize();
  seMaxSize->setValue(maxSize >= 1 && maxSize <= 999 ? 1 : maxSize / 1000);
  edAutoLogBaseName->setText(Q(log.AutoLogBaseName()));
  edLogFilePath->setText(Q(log.LogPath()));
  chkAutoLogOn->setChecked(log.AutoLogOn());
  ready_ = true;
  radAutoLogBase->setChecked(log.AutoLogUseBase());
  radAutoLogDateTime->setChecked(!log.AutoLogUseBase());
  chkYerkF7On->setChecked(log.YerkF7On());
  radUTCTime->setChecked(log.UseUTCTime());
  radLocalTime->setChecked(!log.UseUTCTime());
}

void TfrmLoggerSetup::seMaxSizeChange(int value) {
  if (!ready_ || !logger_ || value < 0 || value > kMaxSizeMB) return;
  // A size below one megabyte shown as 1 becomes one megabyte first.
  const int32_t current = logger_->MaxSize();
  logger_->SetMaxSize(current >= 1 && current <= 999 ? 1000 : value * 1000);
}

void TfrmLoggerSetup::chkAutoLogOnClick() {
  if (!logger_) return;
  if (chkAutoLogOn->isChecked() && !FolderExists(logger_->LogPath())) {
    logger_->SetLogPath(QDir::currentPath().toStdString());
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
    QDir().mkpath(Q(data));
    logger_->SetLogPath(data);
  }
  browser.SelectPath(logger_->LogPath());
  if (browser.exec() == QDialog::Accepted && !browser.Path().empty()) {
    logger_->SetLogPath(browser.Path());
    const bool ready = ready_;
    ready_ = false;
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
  for (int c = 1; c < model_->columnCount(); ++c) ShellTreeView1->hideColumn(c);
  ShellTreeView1->header()->hide();
  ShellTreeView1->setGeometry(8, 8, 304, 324);
  btnOk = Named(new QPushButton(QStringLiteral("OK"), this), "btnOk");
  btnOk->setGeometry(148, 342, 78, 28);
  btnOk->setDefault(true);
  btnCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  btnCancel->setGeometry(234, 342, 78, 28);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShellTreeView1Change(); });
}

void TfrmShellBrowser::SelectPath(const std::string &path) {
  const QModelIndex index = model_->index(Q(path));
  if (!index.isValid()) return;
  ShellTreeView1->setCurrentIndex(index);
  ShellTreeView1->scrollTo(index);
  ShellTreeView1Change();
}

void TfrmShellBrowser::ShellTreeView1Change() {
  const QModelIndex index = ShellTreeView1->currentIndex();
  path_ = index.isValid() ? model_->filePath(index).toStdString() : std::string();
}
