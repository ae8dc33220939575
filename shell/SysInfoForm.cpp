/*
 * Builds a tabbed dialog and fills it from the functions held in sources_. The constructor creates
 * all the widgets first, then connects the page change and the timer and runs one FullRefresh, so
 * the refresh methods can rely on every pointer being set. FullRefresh rewrites the texts, tables,
 * lists and Locale rows from one snapshot and ends in LiveRefresh, which redoes just the memory
 * bars and the lock key lamps. Captioned values are reached through values_, a map from caption to
 * label. A slider or check box moved by the user goes out through a setter in sources_, while the
 * refreshes block those widgets' signals so that showing a value does not write it back.
 */
#include "shell/SysInfoForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Hands the new page's layout back through the reference, so the caller goes on adding below the
// bold heading. The constructor reuses one variable for it, which therefore means the page made
// last. The tabs own the page and the page owns the rest.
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

// Starts with no rows: FullRefresh sets the row count before it fills the cells.
QTableWidget *Table(QWidget *parent, const QStringList &headers) {
  auto *t = new QTableWidget(0, int(headers.size()), parent);
  t->setHorizontalHeaderLabels(headers);
  t->verticalHeader()->hide();
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

// The row must exist already, as setItem does not add one. The table takes each item over and
// deletes the one it replaces, so refilling a row leaves nothing behind.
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
  // The form joins the page's layout before AddValue runs, because AddValue takes the labels'
  // parent from form->parentWidget(), which is null for a layout that is in no widget yet.
  auto *form = new QFormLayout;
  l->addLayout(form);
  l->addStretch(1);
  // These captions are also the keys that FullRefresh passes to SetValue. The spelling must match
  // exactly, including the leading "- ", or the value stays blank without any error.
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
  // The order of the bars is that of the figures array in LiveRefresh, and index 2 has a text of
  // its own in MemoryBarText.
  for (size_t i = 0; i < pbMemory.size(); ++i) {
    l->addWidget(new QLabel(QString::fromUtf8(bars[i]), memory));
    pbMemory[i] = new QProgressBar(memory);
    pbMemory[i]->setTextVisible(true);
    l->addWidget(pbMemory[i]);
  }
  l->addStretch(1);

  QWidget *keyboard = Page(pcPages, QStringLiteral("Keyboard"), QStringLiteral("Keyboard"), l);
  auto *states = new QGroupBox(QStringLiteral("KeyStates"), keyboard);
  auto *row = new QHBoxLayout(states);
  const char *keys[3] = {"NumLock", "CapsLock", "ScrollLock"};
  // ShowKeyStates fills the lamps by index, so this order must stay that of its on array.
  for (size_t i = 0; i < shKeyStates.size(); ++i) {
    QLabel *&lamp = shKeyStates[i];
    lamp = new QLabel(states);
    lamp->setObjectName(QStringLiteral("sh") + QString::fromLatin1(keys[i]));
    lamp->setFixedSize(14, 14);
    lamp->setFrameShape(QFrame::Box);
    // The lamp's colour is its palette's Window colour, which a label paints only when it fills
    // its own background.
    lamp->setAutoFillBackground(true);
    row->addWidget(lamp);
    row->addWidget(new QLabel(QString::fromLatin1(keys[i]), states));
    row->addSpacing(12);
  }
  row->addStretch(1);
  l->addWidget(states);
  // Adds to whatever page l points to at the call, so it must be used before the next Page call.
  // The maximum is the last position: 3 gives four steps and 31 gives 32, as the conversions in
  // SystemInfo.cpp expect. The inner handler captures slider by value because it runs long after
  // this lambda's locals are gone.
  auto bar = [&](const char *name, const char *caption, int maximum, const char *low, const char *high) {
    l->addWidget(new QLabel(QString::fromLatin1(caption), keyboard));
    auto *line = new QHBoxLayout;
    auto *slider = new QSlider(Qt::Horizontal, keyboard);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setRange(0, maximum);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    line->addWidget(new QLabel(QString::fromLatin1(low), keyboard));
    line->addWidget(slider, 1);
    line->addWidget(new QLabel(QString::fromLatin1(high), keyboard));
    l->addLayout(line);
    connect(slider, &QSlider::valueChanged, this, [this, slider] { KeyRepeatChanged(slider); });
    return slider;
  };
  tbKeyboardDelay = bar("tbKeyboardDelay", "KeyboardDelay", 3, "short", "long");
  tbKeyboardSpeed = bar("tbKeyboardSpeed", "KeyboardSpeed", 31, "slow", "fast");
  lblKeyboardNote = new QLabel(keyboard);
  lblKeyboardNote->setObjectName(QStringLiteral("lblKeyboardNote"));
  lblKeyboardNote->setWordWrap(true);
  l->addWidget(lblKeyboardNote);
  l->addStretch(1);

  QWidget *settings = Page(pcPages, QStringLiteral("Settings"), QStringLiteral("System Settings"), l);
  cbScreensaver = new QCheckBox(QStringLiteral("Screensaver Enabled"), settings);
  cbScreensaver->setObjectName(QStringLiteral("cbScreensaver"));
  cbWarningBeep = new QCheckBox(QStringLiteral("Warning Beep"), settings);
  cbWarningBeep->setObjectName(QStringLiteral("cbWarningBeep"));
  l->addWidget(cbScreensaver);
  auto *delayForm = new QFormLayout;
  l->addLayout(delayForm);
  lblScreensaverDelay = new QLabel(settings);
  lblScreensaverDelay->setObjectName(QStringLiteral("lblScreensaverDelay"));
  delayForm->addRow(QStringLiteral("Screensaver Delay"), lblScreensaverDelay);
  l->addWidget(cbWarningBeep);
  lblSettingsNote = new QLabel(settings);
  lblSettingsNote->setObjectName(QStringLiteral("lblSettingsNote"));
  lblSettingsNote->setWordWrap(true);
  l->addWidget(lblSettingsNote);
  l->addStretch(1);
  // Reads the settings back after writing, so the box shows what the source reports and not merely
  // what was clicked: if the setter fails or is empty, the box returns to the real state. The
  // warning beep below works the same way.
  connect(cbScreensaver, &QCheckBox::toggled, this, [this](bool on) {
    if (sources_.setScreensaver) sources_.setScreensaver(on);
    ShowDesktopSettings();
  });
  connect(cbWarningBeep, &QCheckBox::toggled, this, [this](bool on) {
    if (sources_.setWarningBeep) sources_.setWarningBeep(on);
    ShowDesktopSettings();
  });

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
  // With scroll buttons off, the tab bar's width counts toward the minimum, so the hint can exceed
  // 560. It is asked for once the layout holds the tabs.
  resize(std::max(560, minimumSizeHint().width()), 440);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  LiveTimer = new QTimer(this);
  LiveTimer->setObjectName(QStringLiteral("LiveTimer"));
  LiveTimer->setInterval(kLiveMs);
  connect(LiveTimer, &QTimer::timeout, this, [this] { LiveRefresh(); });
  // Connected after the pages are in place: adding the first tab already changes the current page,
  // and a refresh at that moment would use widgets that do not exist yet.
  connect(pcPages, &QTabWidget::currentChanged, this, [this] { FullRefresh(); });
  FullRefresh();
  LiveTimer->start();
}

// Registers the label under its caption for SetValue and Value. A caption used twice keeps both
// rows, but the map then reaches the newer label alone. The map does not own the labels, so
// whoever removes a row must erase its entry too.
QLabel *TfrmTLMDSysInfo::AddValue(QFormLayout *form, const QString &caption) {
  auto *value = new QLabel(form->parentWidget());
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(caption, value);
  values_[caption] = value;
  return value;
}

// An unknown caption is ignored.
void TfrmTLMDSysInfo::SetValue(const QString &caption, const QString &text) {
  const auto it = values_.find(caption);
  if (it != values_.end()) it->second->setText(text);
}

// Gives an empty string for an unknown caption, which looks the same as a known one with no text.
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

// The text follows the total and not the free amount: free 0 of 2048 reads "0 / 2048 kBytes",
// while a total of 0 reads as no swap for bar 2 and "None" for the others.
QString TfrmTLMDSysInfo::MemoryBarText(int bar, const TMemoryFigures &m) {
  if (m.totalKb > 0) return MemoryText(m);
  return bar == 2 ? QStringLiteral("No swap: this computer has no page memory") : QStringLiteral("None");
}

// Without a readable keyboard all three lamps go dark and are disabled, whatever the flags in k
// say.
void TfrmTLMDSysInfo::ShowKeyStates(const platform::KeyboardState &k) {
  const bool on[3] = {k.numLock, k.capsLock, k.scrollLock};
  for (size_t i = 0; i < shKeyStates.size(); ++i) {
    QPalette p = shKeyStates[i]->palette();
    // Setting the role without a colour group covers all groups, so a disabled lamp takes the
    // colour as well.
    p.setColor(QPalette::Window, QColor::fromRgb(k.available && on[i] ? kKeyOn : kKeyOff));
    shKeyStates[i]->setPalette(p);
    shKeyStates[i]->setEnabled(k.available);
  }
}

void TfrmTLMDSysInfo::KeyRepeatChanged(const QSlider *moved) {
  // Each bar sets its own half of the repeat; the other half stays as the
  // server has it now.
  const platform::KeyboardState now = sources_.keyboard();
  // Without a known current repeat there is no value for the half that was not moved, so nothing
  // is sent. The setters may be empty functions, but keyboard is called unchecked and must be set.
  if (!now.available || !now.repeatKnown || !sources_.setKeyRepeat) return;
  const int delay = moved == tbKeyboardDelay ? KeyboardDelayMs(tbKeyboardDelay->value()) : now.repeatDelayMs;
  // The other half comes from the source and not from its bar, since a position is rounded: an
  // interval of 40 ms sits at position 25, which converts back to 41 ms. Moving the delay bar to 2
  // thus sends 750 ms and the 40 ms unchanged.
  const int interval =
      moved == tbKeyboardSpeed ? KeyboardRepeatIntervalMs(tbKeyboardSpeed->value()) : now.repeatIntervalMs;
  sources_.setKeyRepeat(delay, interval);
}

void TfrmTLMDSysInfo::ShowDesktopSettings() {
  const platform::DesktopSettings d = sources_.desktop();
  {
    // Without the blockers setChecked would raise toggled, whose handler writes the setting and
    // calls this method again. They end with the inner block.
    const QSignalBlocker saverQuiet(cbScreensaver), beepQuiet(cbWarningBeep);
    cbScreensaver->setChecked(d.available && d.screensaverEnabled);
    cbWarningBeep->setChecked(d.available && d.warningBeep);
  }
  cbScreensaver->setEnabled(d.available);
  cbWarningBeep->setEnabled(d.available);
  // Whole minutes, rounded down: 630 s shows "10 min" and 45 s shows "0 min".
  lblScreensaverDelay->setText(QStringLiteral("%1 min").arg(d.screensaverDelayS / 60));
  lblSettingsNote->setText(d.why);
  lblSettingsNote->setVisible(!d.why.isEmpty());
}

// Takes info once, so the values drawn from it on all pages belong to the same moment. It runs in
// the constructor and again on each page change, so each step must replace what the last run left
// and not add to it.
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

  // Sets the row count before SetRow needs the rows. When a disk has gone, the surplus rows at the
  // end are dropped with their items.
  grDisks->setRowCount(int(s.disks.size()));
  for (size_t i = 0; i < s.disks.size(); ++i) {
    const TDiskInfo &d = s.disks[i];
    SetRow(grDisks, int(i), {d.root, d.device, d.fileSystem, Kb(d.freeKb), Kb(d.totalKb)});
  }
  const platform::KeyboardState k = sources_.keyboard();
  {
    // The bars show rounded positions. With signals on, a delay of 660 ms would move its bar to
    // position 2, and KeyRepeatChanged would then set 750 ms just because the window was opened.
    const QSignalBlocker delayQuiet(tbKeyboardDelay), speedQuiet(tbKeyboardSpeed);
    tbKeyboardDelay->setValue(KeyboardDelayPosition(k.repeatDelayMs));
    tbKeyboardSpeed->setValue(KeyboardSpeedPosition(k.repeatIntervalMs));
  }
  tbKeyboardDelay->setEnabled(k.available && k.repeatKnown);
  tbKeyboardSpeed->setEnabled(k.available && k.repeatKnown);
  lblKeyboardNote->setText(k.why);
  lblKeyboardNote->setVisible(!k.why.isEmpty());
  ShowDesktopSettings();
  FillList(lbNetwork, s.network);
  grVersions->setRowCount(int(s.versions.size()));
  for (size_t i = 0; i < s.versions.size(); ++i)
    SetRow(grVersions, int(i), {s.versions[i].first, s.versions[i].second});
  FillList(lbFonts, s.fonts);
  FillList(lbPrinters, s.printers);
  FillList(lbEnvironment, s.environment);
  // removeRow deletes the labels of the old Locale rows, so their names leave values_ together
  // with them. A name absent from the new list would otherwise keep a dangling pointer that Value
  // could follow.
  for (const QString &name : localeNames_) values_.erase(name);
  localeNames_.clear();
  while (locale_->rowCount() > 0) locale_->removeRow(0);
  // These names share values_ with the fixed captions, so none may equal one of those: it would
  // take over the entry, and the next refresh would erase it.
  for (const auto &[name, value] : s.locale) {
    AddValue(locale_, name)->setText(value);
    localeNames_.push_back(name);
  }
  LiveRefresh();
}

// LiveTimer calls this twice a second in the window's thread, so the memory and keyboard sources
// need to answer quickly. The slower lists, such as fonts and printers, are left to FullRefresh.
void TfrmTLMDSysInfo::LiveRefresh() {
  const TMemoryInfo m = sources_.memory();
  const TMemoryFigures figures[3] = {m.physical, m.virt, m.page};
  for (size_t i = 0; i < pbMemory.size(); ++i) {
    // The bar counts in MiB so that large memories fit its int range.
    // A bar of range 0..0 is a busy bar without text: a total under a
    // mebibyte (none at all on a computer without swap) keeps a range of
    // one.
    const TMemoryFigures &f = figures[i];
    // For 16777216 kB the range is 0 to 16384. A total of 0 or 500 kB becomes 0 in the division
    // and is raised to 1.
    pbMemory[i]->setRange(0, int(std::clamp<uint64_t>(f.totalKb / 1024, 1, INT32_MAX)));
    // Set after the range, because a progress bar ignores a value outside the range it has. The
    // text comes from the kilobyte figures, so it stays exact where the bar is rounded down.
    pbMemory[i]->setValue(int(std::min<uint64_t>(f.freeKb / 1024, INT32_MAX)));
    pbMemory[i]->setFormat(MemoryBarText(int(i), f));
  }
  ShowKeyStates(sources_.keyboard());
}
