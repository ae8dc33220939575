#include "shell/SysInfoForm.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget *Page(QTabWidget *tabs, const QString &title, const QString &heading, QVBoxLayout *&layout) {
  auto *page = new QWidget(tabs);
  layout = new QVBoxLayout(page);
  auto *h = new QLabel(heading, page);
  QFont f = h->font();
  f.setBold(true);
  h->setFont(f);
  layout->addWidget(h);
  tabs->addTab(page, title);
  return page;
}

QTableWidget *Table(QWidget *parent, const QStringList &headers) {
  auto *t = new QTableWidget(0, int(headers.size()), parent);
  t->setHorizontalHeaderLabels(headers);
  t->verticalHeader()->hide();
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

void SetRow(QTableWidget *t, int row, const QStringList &cells) {
  for (int c = 0; c < cells.size(); ++c) t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

QString Kb(uint64_t kb) { return QString::number(kb) + QStringLiteral(" kBytes"); }

} // namespace

TfrmTLMDSysInfo::TfrmTLMDSysInfo(QWidget *owner, TSysInfoSources sources) : QDialog(owner), sources_(std::move(sources)) {
  setWindowTitle(QStringLiteral("System Information"));
  setObjectName(QStringLiteral("frmTLMDSysInfo"));
  pcPages = new QTabWidget(this);
  pcPages->setObjectName(QStringLiteral("pcPages"));
  QVBoxLayout *l = nullptr;

  Page(pcPages, QStringLiteral("System"), QStringLiteral("System-Information"), l);
  auto *form = new QFormLayout;
  l->addLayout(form);
  l->addStretch(1);
  for (const char *c : {"Computername", "Current User", "Processors", "Processor-Type", "Operating System", "- Version",
                        "- Build Number"})
    AddValue(form, QString::fromUtf8(c));

  Page(pcPages, QStringLiteral("Additional"), QStringLiteral("Additional Information"), l);
  form = new QFormLayout;
  l->addLayout(form);
  l->addStretch(1);
  for (const char *c : {"Screenwidth", "Screenheight", "Colordepth", "Default Language", "Timezone",
                        "Time-difference to UTC", "Program-Directory", "Temporary Directory"})
    AddValue(form, QString::fromUtf8(c));

  QWidget *memory = Page(pcPages, QStringLiteral("Memory"), QStringLiteral("Memory"), l);
  const char *bars[3] = {"free physical memory", "free virtual memory", "free page memory"};
  for (size_t i = 0; i < pbMemory.size(); ++i) {
    l->addWidget(new QLabel(QString::fromUtf8(bars[i]), memory));
    pbMemory[i] = new QProgressBar(memory);
    pbMemory[i]->setTextVisible(true);
    l->addWidget(pbMemory[i]);
  }
  l->addStretch(1);

  QWidget *disks = Page(pcPages, QStringLiteral("Disks"), QStringLiteral("Mounted Disks"), l);
  grDisks = Table(disks, {QStringLiteral("Mounted on"), QStringLiteral("Device"), QStringLiteral("File system"),
                          QStringLiteral("Free"), QStringLiteral("Size")});
  l->addWidget(grDisks, 1);

  QWidget *network = Page(pcPages, QStringLiteral("Network"), QStringLiteral("Network Interfaces"), l);
  lbNetwork = new QListWidget(network);
  l->addWidget(lbNetwork, 1);

  QWidget *versions = Page(pcPages, QStringLiteral("Versions"), QStringLiteral("Program and Libraries"), l);
  grVersions = Table(versions, {QStringLiteral("Name"), QStringLiteral("Version")});
  l->addWidget(grVersions, 1);

  QWidget *fonts = Page(pcPages, QStringLiteral("Fonts"), QStringLiteral("Installed Fonts"), l);
  lbFonts = new QListWidget(fonts);
  l->addWidget(lbFonts, 1);

  QWidget *printers = Page(pcPages, QStringLiteral("Printers"), QStringLiteral("Installed Printers"), l);
  lbPrinters = new QListWidget(printers);
  l->addWidget(lbPrinters, 1);

  QWidget *env = Page(pcPages, QStringLiteral("Environment"), QStringLiteral("Environment String"), l);
  lbEnvironment = new QListWidget(env);
  l->addWidget(lbEnvironment, 1);

  Page(pcPages, QStringLiteral("Locale"), QStringLiteral("Locale"), l);
  locale_ = new QFormLayout;
  l->addLayout(locale_);
  l->addStretch(1);

  auto *ok = new QPushButton(QStringLiteral("OK"), this);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pcPages, 1);
  layout->addWidget(ok, 0, Qt::AlignRight);
  pcPages->setUsesScrollButtons(false); // every page's tab shows
  resize(std::max(560, minimumSizeHint().width()), 440);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  LiveTimer = new QTimer(this);
  LiveTimer->setObjectName(QStringLiteral("LiveTimer"));
  LiveTimer->setInterval(kLiveMs);
  connect(LiveTimer, &QTimer::timeout, this, [this] { LiveRefresh(); });
  connect(pcPages, &QTabWidget::currentChanged, this, [this] { FullRefresh(); });
  FullRefresh();
  LiveTimer->start();
}

QLabel *TfrmTLMDSysInfo::AddValue(QFormLayout *form, const QString &caption) {
  auto *value = new QLabel(form->parentWidget());
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(caption, value);
  values_[caption] = value;
  return value;
}

void TfrmTLMDSysInfo::SetValue(const QString &caption, const QString &text) {
  const auto it = values_.find(caption);
  if (it != values_.end()) it->second->setText(text);
}

QString TfrmTLMDSysInfo::Value(const QString &caption) const {
  const auto it = values_.find(caption);
  return it == values_.end() ? QString() : it->second->text();
}

void TfrmTLMDSysInfo::FillList(QListWidget *list, const QStringList &items) {
  list->clear();
  list->addItems(items);
}

QString TfrmTLMDSysInfo::MemoryText(const TMemoryFigures &m) {
  return QStringLiteral("%1 / %2 kBytes").arg(m.freeKb).arg(m.totalKb);
}

void TfrmTLMDSysInfo::FullRefresh() {
  const TSystemInfo s = sources_.info();
  SetValue(QStringLiteral("Computername"), s.computerName);
  SetValue(QStringLiteral("Current User"), s.currentUser);
  SetValue(QStringLiteral("Processors"), QString::number(s.processors));
  SetValue(QStringLiteral("Processor-Type"), s.processorType);
  SetValue(QStringLiteral("Operating System"), s.operatingSystem);
  SetValue(QStringLiteral("- Version"), s.osVersion);
  SetValue(QStringLiteral("- Build Number"), s.osBuild);
  SetValue(QStringLiteral("Screenwidth"), QStringLiteral("%1 Pixel").arg(s.screenWidth));
  SetValue(QStringLiteral("Screenheight"), QStringLiteral("%1 Pixel").arg(s.screenHeight));
  SetValue(QStringLiteral("Colordepth"), QStringLiteral("%1 bit").arg(s.colorDepth));
  SetValue(QStringLiteral("Default Language"), s.defaultLanguage);
  SetValue(QStringLiteral("Timezone"), s.timeZone);
  SetValue(QStringLiteral("Time-difference to UTC"), QStringLiteral("%1 min").arg(s.utcDifferenceMinutes));
  SetValue(QStringLiteral("Program-Directory"), s.programDirectory);
  SetValue(QStringLiteral("Temporary Directory"), s.tempDirectory);

  grDisks->setRowCount(int(s.disks.size()));
  for (size_t i = 0; i < s.disks.size(); ++i) {
    const TDiskInfo &d = s.disks[i];
    SetRow(grDisks, int(i), {d.root, d.device, d.fileSystem, Kb(d.freeKb), Kb(d.totalKb)});
  }
  FillList(lbNetwork, s.network);
  grVersions->setRowCount(int(s.versions.size()));
  for (size_t i = 0; i < s.versions.size(); ++i)
    SetRow(grVersions, int(i), {s.versions[i].first, s.versions[i].second});
  FillList(lbFonts, s.fonts);
  FillList(lbPrinters, s.printers);
  FillList(lbEnvironment, s.environment);
  for (const QString &name : localeNames_) values_.erase(name);
  localeNames_.clear();
  while (locale_->rowCount() > 0) locale_->removeRow(0);
  for (const auto &[name, value] : s.locale) {
    AddValue(locale_, name)->setText(value);
    localeNames_.push_back(name);
  }
  LiveRefresh();
}

void TfrmTLMDSysInfo::LiveRefresh() {
  const TMemoryInfo m = sources_.memory();
  const TMemoryFigures figures[3] = {m.physical, m.virt, m.page};
  for (size_t i = 0; i < pbMemory.size(); ++i) {
    // The bar counts in MiB so that large memories fit its int range.
    const TMemoryFigures &f = figures[i];
    pbMemory[i]->setRange(0, int(std::min<uint64_t>(f.totalKb / 1024, INT32_MAX)));
    pbMemory[i]->setValue(int(std::min<uint64_t>(f.freeKb / 1024, INT32_MAX)));
    pbMemory[i]->setFormat(MemoryText(f));
  }
}
