/*
 * A paged dialog that either describes a new application, as a window list text plus one record
 * per window, or collects the names of applications to remove. The constructor builds the pages in
 * index order; NextClick and PreviousClick pass over those the ticked devices do not need, and
 * ShowPage switches to the one chosen. The widgets themselves hold the choices: WindowCount,
 * WindowNames and Result read them afresh on each call, so no copy has to be kept in step when the
 * user goes back and changes something.
 */
#include "shell/AppWizard.h"

#include "core/base/Text.h"
#include "core/settings/RegistryCtrlV4.h"
#include "core/widgets/IntEdit.h"
#include "platform/Prompt.h"
#include "shell/AppLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Both ends are included: Range(15, 18) gives 15, 16, 17, 18. A from above to gives an empty list.
std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The number is stored as the item's data as well as its text, because findData here and NodeOf
// below work on the data. A selected value that is not among the choices falls back to the first
// one.
void Fill(QComboBox *box, const std::vector<int> &choices, int selected) {
  box->clear();
  for (int c : choices) box->addItem(QString::number(c), c);
  const int at = box->findData(selected);
  box->setCurrentIndex(at >= 0 ? at : 0);
}

int NodeOf(const QComboBox *box) { return box->currentData().toInt(); }

// "Sonar" for one, "Sonar1" .. "SonarN" for more.
void Numbered(std::vector<std::string> &names, const std::string &base, int count) {
  if (count == 1) {
    names.push_back(base);
    return;
  }
  for (int i = 1; i <= count; ++i) names.push_back(base + std::to_string(i));
}

const char *const kLayouts[] = {"Vertical Split",    "Horizontal Split",      "Vertical Split Down",
                                "Vertical Split Up", "Horizontal Split Left", "Horizontal Split Right",
                                "4 Way Split"};
// Goes row by row with kLayouts, so the two must be changed together. What a code means depends on
// the window count in DefaultDockPlan: "Vertical Split" gives 2, which puts the second of two
// windows to the right of the first, while 0 puts it below. From four windows up the plan does not
// look at the code.
constexpr int kLayoutCodes[] = {2, 0, 0, 1, 2, 3, 0};

} // namespace

TAppWizardFrm::TAppWizardFrm(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AppWizardFrm"));
  setWindowTitle(QStringLiteral("Application Setup Wizard"));
  auto *outer = new QVBoxLayout(this);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_, 1);

  // 0: add or remove.
  QWidget *p = AddPage(QStringLiteral("Add or Remove Applications..."));
  // Radio buttons with the same parent exclude one another, so this pair and the profiler kinds on
  // their own page do not disturb each other.
  rbAdd = new QRadioButton(QStringLiteral("Add Application"), p);
  rbRemove = new QRadioButton(QStringLiteral("Remove Application"), p);
  rbAdd->setChecked(true);
  p->layout()->addWidget(rbAdd);
  p->layout()->addWidget(rbRemove);

  // 1: devices (adding) or the applications to remove.
  p = AddPage(QString());
  // This page and the next carry two panels each, one for adding and one for removing; ShowPage
  // shows the one that fits the choice on the first page.
  devicesAdd_ = new QWidget(p);
  auto *devices = new QVBoxLayout(devicesAdd_);
  devices->addWidget(new QLabel(QStringLiteral("Choose the Device(s)..."), devicesAdd_));
  auto check = [&](const char *text) {
    auto *c = new QCheckBox(QString::fromLatin1(text), devicesAdd_);
    devices->addWidget(c);
    return c;
  };
  cbSonar = check("Sonar");
  cbProfiler = check("Profiler");
  cbSBProfiler = check("Sub-Bottom Profiler");
  cbVideo = check("Video");
  cbSidescan = check("Sidescan");
  cbNav = check("PellixNav");
  cbTalmira = check("Talmira");
  cbBathy = check("Bathy");
  cbAltimeter = check("Altimeter");
  cbSpectrum = check("Spectrum Analyser");
  cbDoppler = check("Doppler Log");
  cbVehicle = check("Trevanix vZKW Control");
  // Stays hidden until SetVehicleMode turns the vehicle mode on.
  cbVehicle->setVisible(false);
  p->layout()->addWidget(devicesAdd_);
  devicesRemove_ = new QWidget(p);
  auto *remove = new QVBoxLayout(devicesRemove_);
  remove->addWidget(new QLabel(QStringLiteral("Select the Application(s) you want to remove..."), devicesRemove_));
  lbRemove = new QListWidget(devicesRemove_);
  lbRemove->setSelectionMode(QAbstractItemView::MultiSelection);
  remove->addWidget(lbRemove);
  p->layout()->addWidget(devicesRemove_);

  // 2: sonars (adding) or the confirmation (removing).
  p = AddPage(QString());
  sonarAdd_ =
      CountedPanel(p, QStringLiteral("Sonar Setup..."), QStringLiteral("Sonar"), QStringLiteral("sonars"), seSonars, 8,
                   cbSonarNode.data(), cbSonarNode.size(), Join(Range(2, 9), Range(20, 29)), {2, 3, 4, 5, 6, 7, 8, 9});
  p->layout()->addWidget(sonarAdd_);
  sureRemove_ = new QWidget(p);
  auto *sure = new QVBoxLayout(sureRemove_);
  sure->addWidget(new QLabel(QStringLiteral(" Are you sure?"), sureRemove_));
  sure->addWidget(new QLabel(QStringLiteral("The Application will be lost forever."), sureRemove_));
  sure->addWidget(new QLabel(QStringLiteral("Click 'Finish' to delete the Application."), sureRemove_));
  p->layout()->addWidget(sureRemove_);

  // 3: profilers.
  p = AddPage(QStringLiteral("Profiler Setup..."));
  rbSingle = new QRadioButton(QStringLiteral("Single Profiler"), p);
  rbDual = new QRadioButton(QStringLiteral("Dual Profiler"), p);
  rbQuad = new QRadioButton(QStringLiteral("Quad Profiler"), p);
  rbDual->setChecked(true);
  for (QWidget *w : std::initializer_list<QWidget *>{rbSingle, rbDual, rbQuad}) p->layout()->addWidget(w);
  // These rows are laid out by hand instead of by CountedPanel, because the spin box counts dual
  // profilers only and the node choices change with the kind. The boxes stay empty until
  // ProfilerKindChanged fills them.
  auto *profilerRows = new QGridLayout;
  seDualProfilers = NewIntSpin(p, "seDualProfilers", 1, 2);
  profilerRows->addWidget(new QLabel(QStringLiteral("Number of dual profilers:"), p), 0, 0);
  profilerRows->addWidget(seDualProfilers, 0, 1);
  for (size_t i = 0; i < cbProfilerNode.size(); ++i) {
    cbProfilerNode[i] = new QComboBox(p);
    lblProfilerNode_[i] = new QLabel(QStringLiteral("Profiler %1 node:").arg(i + 1), p);
    profilerRows->addWidget(lblProfilerNode_[i], int(i) + 1, 0);
    profilerRows->addWidget(cbProfilerNode[i], int(i) + 1, 1);
  }
  profilerRows->setColumnStretch(2, 1);
  // AddPage gives each page a QVBoxLayout, which makes the cast valid; addLayout and addStretch
  // are not members of the plain QLayout that layout() returns.
  static_cast<QVBoxLayout *>(p->layout())->addLayout(profilerRows);
  static_cast<QVBoxLayout *>(p->layout())->addStretch(1);
  // Connected only after rbDual was checked above: the handler ends in ShowNodeBoxes, which
  // touches the boxes of pages that are not built yet at this point.
  for (QRadioButton *rb : {rbSingle, rbDual, rbQuad})
    connect(rb, &QRadioButton::toggled, this, [this] { ProfilerKindChanged(); });

  // 4-7: the counted devices.
  auto counted = [&](const char *title, const char *device, const char *plural, QSpinBox *&spin, int most,
                     QComboBox **boxes, size_t n, const std::vector<int> &choices, const std::vector<int> &defaults) {
    QWidget *page = AddPage(QString());
    page->layout()->addWidget(CountedPanel(page, QString::fromLatin1(title), QString::fromLatin1(device),
                                           QString::fromLatin1(plural), spin, most, boxes, n, choices, defaults));
  };
  counted("SBProfiler Setup...", "Sub-bottom profiler", "sub-bottom profilers", seSBProfilers, 4,
          cbSBProfilerNode.data(), 4, Range(15, 18), {15, 16, 17, 18});
  counted("Sidescan Setup...", "Sidescan", "sidescans", seSidescans, 4, cbSidescanNode.data(), 4, Range(10, 13),
          {10, 11, 12, 13});
  counted("Bathy Setup...", "Bathy", "bathy sensors", seBathys, 2, cbBathyNode.data(), 2, {40, 41}, {40, 41});
  // This device has no node boxes, hence the null array and the zero; Result derives its nodes
  // from the window's position.
  counted("Talmira Setup...", "Talmira", "multibeam sonars", seTalmiras, 4, nullptr, 0, {}, {});

  // 8: the vehicle's data; 9: its cameras.
  p = AddPage(QStringLiteral("vZKW Setup..."));
  cbVZKWData = new QCheckBox(QStringLiteral("Display vZKW Data"), p);
  cbTMSData = new QCheckBox(QStringLiteral("Display TMS Data"), p);
  p->layout()->addWidget(cbVZKWData);
  p->layout()->addWidget(cbTMSData);
  p = AddPage(QStringLiteral("Video Setup..."));
  cbVZKWCamera = new QCheckBox(QStringLiteral("Display vZKW Camera"), p);
  cbTMSCamera = new QCheckBox(QStringLiteral("Display TMS Camera"), p);
  p->layout()->addWidget(cbVZKWCamera);
  p->layout()->addWidget(cbTMSCamera);

  // 10: the layout; 11: the name.
  p = AddPage(QStringLiteral(" Choose Layout..."));
  lbLayout = new QListWidget(p);
  for (const char *l : kLayouts) {
    // Giving the list as parent appends the item, so the row number equals the index into kLayouts
    // and kLayoutCodes.
    auto *item = new QListWidgetItem(QString::fromLatin1(l), lbLayout);
    item->setSizeHint(QSize(200, 40));
  }
  p->layout()->addWidget(lbLayout);
  p = AddPage(QStringLiteral(" Save Layout..."));
  p->layout()->addWidget(new QLabel(QStringLiteral("Layout name:"), p));
  edName = new QLineEdit(p);
  p->layout()->addWidget(edName);
  lblNameRefused = new QLabel(p);
  lblNameRefused->setObjectName(QStringLiteral("lblNameRefused"));
  lblNameRefused->setWordWrap(true);
  lblNameRefused->setStyleSheet(QStringLiteral("color: #b00000"));
  // Room for the reason (a few lines) whether or not one is shown.
  lblNameRefused->setMinimumHeight(4 * lblNameRefused->fontMetrics().lineSpacing());
  p->layout()->addWidget(lblNameRefused);
  static_cast<QVBoxLayout *>(p->layout())->addStretch(1);
  // textEdited fires for the user's typing but not for setText, so the reason goes away as soon as
  // the name is changed by hand.
  connect(edName, &QLineEdit::textEdited, lblNameRefused, &QLabel::clear);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnPrevious = new QPushButton(QStringLiteral("< Previous"), this);
  btnNext = new QPushButton(QStringLiteral("Next >"), this);
  btnFinish = new QPushButton(QStringLiteral("Finish"), this);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  for (QPushButton *b : {btnPrevious, btnNext, btnFinish, btnCancel}) buttons->addWidget(b);
  outer->addLayout(buttons);
  connect(btnPrevious, &QPushButton::clicked, this, [this] { PreviousClick(); });
  connect(btnNext, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(btnFinish, &QPushButton::clicked, this, [this] { FinishClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // seTalmiras is left out since no node boxes depend on it.
  for (QSpinBox *s : {seSonars, seDualProfilers, seSBProfilers, seSidescans, seBathys})
    connect(s, &QSpinBox::valueChanged, this, [this] { ShowNodeBoxes(); });
  // Must wait until the panels exist. It fills the profiler boxes for the dual kind and sets the
  // first visibility of the node boxes on the other pages too.
  ProfilerKindChanged();
  ShowPage(pgAddRemove);
  // Room for the caption in the title bar (window managers draw it bold,
  // its icon and buttons beside it), and one size for every page.
  QFont titleFont = font();
  titleFont.setBold(true);
  setMinimumWidth(std::max(minimumSizeHint().width(), QFontMetrics(titleFont).horizontalAdvance(windowTitle()) +
                                                          3 * fontMetrics().height() + 120));
  resize(std::max(minimumSizeHint().width(), minimumWidth()), sizeHint().height());
}

// Builds the title, the count spin box and n node boxes, handing the spin box back through count
// and the boxes through the array. defaults needs at least n entries, as box i starts at
// defaults[i]. The largest count must not exceed the number of boxes where there are some, because
// Result reads one box per counted device. With n = 0 the array is not touched and may be null.
QWidget *TAppWizardFrm::CountedPanel(QWidget *parent, const QString &title, const QString &device,
                                     const QString &plural, QSpinBox *&count, int most, QComboBox **boxes, size_t n,
                                     const std::vector<int> &choices, const std::vector<int> &defaults) {
  auto *panel = new QWidget(parent);
  auto *column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new QLabel(title, panel));
  auto *rows = new QGridLayout;
  count = NewIntSpin(panel, "", 1, most);
  auto *countLabel = new QLabel(QStringLiteral("Number of %1:").arg(plural), panel);
  countLabel->setBuddy(count);
  rows->addWidget(countLabel, 0, 0);
  rows->addWidget(count, 0, 1);
  for (size_t i = 0; i < n; ++i) {
    boxes[i] = new QComboBox(panel);
    Fill(boxes[i], choices, defaults[i]);
    auto *label = new QLabel(QStringLiteral("%1 %2 node:").arg(device).arg(i + 1), panel);
    label->setBuddy(boxes[i]);
    rows->addWidget(label, int(i) + 1, 0);
    rows->addWidget(boxes[i], int(i) + 1, 1);
    // Remembered so that ShowNodeBoxes can hide a label together with its box.
    nodeLabels_.push_back({boxes[i], label});
  }
  rows->setColumnStretch(2, 1);
  column->addLayout(rows);
  column->addStretch(1);
  return panel;
}

// The page's index is its place in the order of the calls, and the pg constants rely on it: a page
// added in between shifts those after it. An empty title adds no label, for pages whose panels
// bring their own.
QWidget *TAppWizardFrm::AddPage(const QString &title) {
  auto *page = new QWidget(pages_);
  auto *layout = new QVBoxLayout(page);
  if (!title.isEmpty()) layout->addWidget(new QLabel(title, page));
  pages_->addWidget(page);
  return page;
}

// Hiding the vehicle box does not untick it, which is why the code that reads it also asks for
// vehicleMode_.
void TAppWizardFrm::SetVehicleMode(bool on) {
  vehicleMode_ = on;
  cbVehicle->setVisible(on);
  cbAltimeter->setText(on ? QStringLiteral("Altimeter (ZKW Only)") : QStringLiteral("Altimeter"));
}

void TAppWizardFrm::SetApplications(const std::vector<std::string> &apps) {
  lbRemove->clear();
  // The list shows the display form of the stored names; Result turns the selected ones back with
  // StoredName.
  for (const std::string &a : apps) lbRemove->addItem(TRegistryCtrlV4::NameText(a));
}

bool TAppWizardFrm::Adding() const { return rbAdd->isChecked(); }

// ---------------------------------------------------------------------------
// Pages

bool TAppWizardFrm::DeviceTicked(int page) const {
  switch (page) {
  case pgSonar:
    return cbSonar->isChecked();
  case pgProfiler:
    return cbProfiler->isChecked();
  case pgSBProfiler:
    return cbSBProfiler->isChecked();
  case pgSidescan:
    return cbSidescan->isChecked();
  case pgBathy:
    return cbBathy->isChecked();
  case pgTalmira:
    return cbTalmira->isChecked();
  case pgVehicle:
    // The tick alone is not enough, since it can outlast the vehicle mode.
    return cbVehicle->isChecked() && vehicleMode_;
  default:
    // Pages that belong to no device box are not skipped on this account.
    return true;
  }
}

void TAppWizardFrm::NextClick() {
  const QString needOne = QStringLiteral("At least ONE Check Box needs to be ticked to proceed!");
  // Both pages start with nothing ticked, so the user has to make a choice before going on. Going
  // back is not held up by this.
  if ((page_ == pgVehicle && !cbVZKWData->isChecked() && !cbTMSData->isChecked()) ||
      (page_ == pgVideo && !cbVZKWCamera->isChecked() && !cbTMSCamera->isChecked())) {
    platform::ShowMessage(needOne);
    return;
  }
  // The tests run in page order, so a single pass can skip several pages. With one sonar as the
  // only device, Next on page 2 tries 3, finds pages 3 to 8 unticked, passes the video page 9 and
  // the layout page 10, and lands on 11. With two sonars it stops at 10, as there is something to
  // arrange.
  int page = page_ + 1;
  if (Adding()) {
    for (int p = pgSonar; p <= pgVehicle; ++p)
      if (page == p && !DeviceTicked(p)) ++page;
    if (page == pgVideo && !(vehicleMode_ && cbVideo->isChecked())) ++page;
    if (page == pgLayout && WindowCount() <= 1) ++page;
  }
  ShowPage(std::min(page, int(kPages) - 1));
}

void TAppWizardFrm::PreviousClick() {
  // Next's tests in the opposite order, which lets one pass run down through neighbouring pages.
  // With one sonar only, Previous on page 11 goes from 10 past 9 and 8 to 3 and stops at 2; with
  // no device ticked it ends on page 1.
  int page = std::max(page_ - 1, 0);
  if (Adding()) {
    if (page == pgLayout && WindowCount() <= 1) --page;
    // The video page only ever shows in a vehicle mode with Video ticked, as
    // Next has it.
    if (page == pgVideo && !(vehicleMode_ && cbVideo->isChecked())) --page;
    for (int p = pgVehicle; p >= pgSonar; --p)
      if (page == p && !DeviceTicked(p)) --page;
  }
  ShowPage(std::max(page, 0));
}

void TAppWizardFrm::FinishClick() {
  // A new application may not take the name of one that is listed: the
  // name page stays with the reason.
  const QString refusal = NameRefusal();
  // Set even when there is no refusal, which wipes the reason left by an earlier try.
  lblNameRefused->setText(refusal);
  if (!refusal.isEmpty()) {
    edName->setFocus();
    edName->selectAll();
    return;
  }
  accept();
}

QString TAppWizardFrm::NameRefusal() const {
  // The removing path also ends in Finish, but on the confirmation page, where no name is being
  // given.
  if (!Adding() || page_ != pgSave) return QString();
  const QString typed = edName->text().trimmed();
  if (typed.isEmpty()) return QString();
  // Comes before the lookup so that StoredName is given only text that fits the character set the
  // settings use.
  if (const QString fault = AppNameFault(typed); !fault.isEmpty()) return fault;
  const std::string name = TRegistryCtrlV4::StoredName(typed);
  // Only a listed application blocks a typed name. ProposedName is stricter and passes over names
  // that are in use in some other way as well. Without a lookup function no name counts as taken.
  if (!nameUse_ || nameUse_(name) != nuListed) return QString();
  return QStringLiteral("An application named \"%1\" exists already: choose another name, or remove that "
                        "application first.")
      .arg(typed);
}

QString TAppWizardFrm::AppNameFault(const QString &name) {
  // The name is a key of the settings: a backslash would make it a key
  // inside another application's (never listed, never removable), a control
  // character would break the saved configuration files, and the settings
  // keep names in Windows-1252.
  if (name.contains(QLatin1Char('\\')))
    return QStringLiteral("An application name cannot hold \\: it would become a part of another application.");
  for (const QChar c : name)
    if (c.unicode() < 32 || c.unicode() == 127)
      return QStringLiteral("An application name cannot hold control characters.");
  // Converts the name there and back and compares position by position, so the message can quote
  // the first character that did not survive. The size test covers a result that came back
  // shorter.
  const QString kept = FromCp1252(ToCp1252(name));
  for (qsizetype i = 0; i < name.size(); ++i)
    if (i >= kept.size() || kept.at(i) != name.at(i)) {
      // A character outside the basic plane takes two QChars; quoting just the first would show
      // half of it.
      const QString c = name.at(i).isHighSurrogate() ? name.mid(i, 2) : name.mid(i, 1);
      return QStringLiteral("An application name cannot hold \"%1\": names are kept in the Western European character "
                            "set (Windows-1252).")
          .arg(c);
    }
  return QString();
}

std::string TAppWizardFrm::ProposedName() const {
  std::string base;
  for (const std::string &w : WindowNames()) base += (base.empty() ? "" : " ") + w;
  if (!nameUse_ || base.empty()) return base;
  std::string name = base;
  // If "Sonar Nav" is not free, "Sonar Nav 2" is tried, then "Sonar Nav 3" and so on. The search
  // ends at 999, and that last name is returned without being looked up; FinishClick still checks
  // whatever stands in the field.
  for (int n = 2; nameUse_(name) != nuFree && n < 1000; ++n) name = base + " " + std::to_string(n);
  return name;
}

void TAppWizardFrm::ShowPage(int page) {
  page_ = page;
  pages_->setCurrentIndex(page);
  const bool adding = Adding();
  devicesAdd_->setVisible(adding);
  devicesRemove_->setVisible(!adding);
  sonarAdd_->setVisible(adding);
  sureRemove_->setVisible(!adding);
  // Removing takes just three pages, and its confirmation shares the page index of the sonar
  // setup.
  const bool last = adding ? page == pgSave : page == pgSonar;
  btnPrevious->setEnabled(page > 0);
  btnNext->setVisible(!last);
  btnFinish->setVisible(last);
  if (page == pgSave) {
    // The name, prefilled with the window names (numbered while an
    // application has it).
    edName->setText(TRegistryCtrlV4::NameText(ProposedName()));
    // Needed because the setText above does not emit textEdited.
    lblNameRefused->clear();
    btnFinish->setFocus();
  }
  ShowNodeBoxes();
}

// Refills the node boxes for the chosen kind, which puts them back to their defaults. Switching
// kinds toggles two radio buttons, so this runs twice per switch; the second run gives the same
// result.
void TAppWizardFrm::ProfilerKindChanged() {
  seDualProfilers->setEnabled(rbDual->isChecked());
  switch (ProfilerKind()) {
  case pkSingle:
    Fill(cbProfilerNode[0], Join(Range(20, 31), Range(2, 5)), 20);
    break;
  case pkDual:
    for (size_t i = 0; i < 2; ++i)
      Fill(cbProfilerNode[i], {20, 22, 24, 26, 28, 30, 2, 3, 21, 23, 25, 27, 29}, i == 0 ? 20 : 22);
    break;
  case pkQuad:
    // A quad takes four nodes in a row from the chosen one: 28, the highest choice, reaches 31.
    Fill(cbProfilerNode[0], {20, 22, 24, 26, 28}, 20);
    break;
  }
  ShowNodeBoxes();
}

// Shows box i while i is below the device's count: a count of 3 leaves boxes 0, 1 and 2. It covers
// every page, not just the current one, so it can be called after any change.
void TAppWizardFrm::ShowNodeBoxes() {
  for (size_t i = 0; i < cbSonarNode.size(); ++i) cbSonarNode[i]->setVisible(int(i) < seSonars->value());
  cbProfilerNode[0]->setVisible(true);
  cbProfilerNode[1]->setVisible(ProfilerKind() == pkDual && seDualProfilers->value() >= 2);
  for (size_t i = 0; i < 4; ++i) {
    cbSBProfilerNode[i]->setVisible(int(i) < seSBProfilers->value());
    cbSidescanNode[i]->setVisible(int(i) < seSidescans->value());
  }
  for (size_t i = 0; i < 2; ++i) cbBathyNode[i]->setVisible(int(i) < seBathys->value());
  // isHidden tells whether the box itself was hidden. isVisible would also be false for boxes on a
  // page that is not showing, and their labels would then be hidden by mistake.
  for (size_t i = 0; i < 2; ++i) lblProfilerNode_[i]->setVisible(!cbProfilerNode[i]->isHidden());
  for (auto [box, label] : nodeLabels_) label->setVisible(!box->isHidden());
}

TAppWizardFrm::TProfilerKind TAppWizardFrm::ProfilerKind() const {
  // Dual is the answer whenever neither of the other two is checked.
  return rbSingle->isChecked() ? pkSingle : rbQuad->isChecked() ? pkQuad : pkDual;
}

// Single and quad profilers take one window whatever their number of heads; only dual ones are
// counted.
int TAppWizardFrm::ProfilerWindows() const { return ProfilerKind() == pkDual ? seDualProfilers->value() : 1; }

// ---------------------------------------------------------------------------
// The result

int TAppWizardFrm::WindowCount() const {
  int n = 0;
  if (cbSonar->isChecked()) n += seSonars->value();
  if (cbBathy->isChecked()) n += seBathys->value();
  if (cbProfiler->isChecked()) n += ProfilerWindows();
  if (cbSBProfiler->isChecked()) n += seSBProfilers->value();
  if (cbSidescan->isChecked()) n += seSidescans->value();
  if (cbTalmira->isChecked()) n += seTalmiras->value();
  if (cbVideo->isChecked()) {
    const int cameras = int(cbVZKWCamera->isChecked()) + int(cbTMSCamera->isChecked());
    // With no camera ticked, as before the video page has been reached, Video is still one window,
    // and WindowNames then gives a plain "Video".
    n += cameras > 0 ? cameras : 1;
  }
  if (cbAltimeter->isChecked()) ++n;
  n += int(cbSpectrum->isChecked()) + int(cbDoppler->isChecked());
  if (cbNav->isChecked()) ++n;
  if (cbVehicle->isChecked() && vehicleMode_) {
    const int data = int(cbVZKWData->isChecked()) + int(cbTMSData->isChecked());
    n += data > 0 ? data : 1;
  }
  return n;
}

// The order here becomes the order of the names in the configuration text. Result lists its
// windows in another order (sidescans come after the vehicle there), so the two must not be paired
// by position.
std::vector<std::string> TAppWizardFrm::WindowNames() const {
  std::vector<std::string> names;
  if (cbSonar->isChecked()) Numbered(names, "Sonar", seSonars->value());
  if (cbBathy->isChecked()) Numbered(names, "Bathy", seBathys->value());
  if (cbProfiler->isChecked()) Numbered(names, "Profiler", ProfilerWindows());
  if (cbSBProfiler->isChecked()) Numbered(names, "SBProfiler", seSBProfilers->value());
  if (cbVideo->isChecked()) {
    const bool cameras = vehicleMode_ && (cbVZKWCamera->isChecked() || cbTMSCamera->isChecked());
    if (!cameras) names.push_back("Video");
    if (cameras && cbVZKWCamera->isChecked()) names.push_back("Video(vZKW)");
    if (cameras && cbTMSCamera->isChecked()) names.push_back("Video(TMS)");
  }
  if (cbAltimeter->isChecked()) names.push_back("Altimeter");
  if (cbSpectrum->isChecked()) names.push_back("Spectrum");
  if (cbDoppler->isChecked()) names.push_back("Doppler");
  if (cbSidescan->isChecked()) Numbered(names, "Sidescan", seSidescans->value());
  if (cbNav->isChecked()) names.push_back("Nav");
  if (cbTalmira->isChecked()) Numbered(names, "Talmira", seTalmiras->value());
  if (cbVehicle->isChecked() && vehicleMode_) {
    const bool any = cbVZKWData->isChecked() || cbTMSData->isChecked();
    // A ticked vehicle gives at least one window: "vZKW" stands in when neither data box is
    // ticked, but not when only TMS is.
    if (!any || cbVZKWData->isChecked()) names.push_back("vZKW");
    if (cbTMSData->isChecked()) names.push_back("TMS");
  }
  return names;
}

int TAppWizardFrm::LayoutCode() const {
  const int row = lbLayout->currentRow();
  // With no row selected currentRow is -1 and the code is 0, which is also the case when the
  // layout page was skipped and never used.
  return row >= 0 && row < int(std::size(kLayoutCodes)) ? kLayoutCodes[row] : 0;
}

// For Sonar and Nav with "Vertical Split" selected this is "2,2,50,Sonar,Nav": two windows, code
// 2, one split, then the names.
std::string TAppWizardFrm::ConfigText() const { return TAppConfig::Build(WindowNames(), LayoutCode()); }

TAppWizardResult TAppWizardFrm::Result() const {
  TAppWizardResult r;
  r.adding = Adding();
  // Trimmed as in NameRefusal, so the name handed out is the one that was checked.
  r.name = TRegistryCtrlV4::StoredName(edName->text().trimmed());
  r.configText = ConfigText();
  if (!r.adding || r.name.empty()) {
    r.adding = false;
    for (const QListWidgetItem *item : lbRemove->selectedItems()) r.remove.push_back(TRegistryCtrlV4::StoredName(item->text()));
    return r;
  }
  auto window = [&](const std::string &templ, const std::string &key, std::array<std::string, 4> heads = {}) {
    TWizardWindow w;
    w.templateName = templ;
    w.key = key;
    w.heads = heads;
    r.windows.push_back(w);
    // The pointer holds only until the next call, as another push_back may move the elements. The
    // profiler cases below therefore set headVisible before they add a further window.
    return &r.windows.back();
  };
  // Uses the same numbering as WindowNames, so two sonars have the keys "Sonar1" and "Sonar2" in
  // both places, and a single one is plain "Sonar".
  auto numberedKeys = [](const std::string &base, int count) {
    std::vector<std::string> keys;
    Numbered(keys, base, count);
    return keys;
  };
  if (cbSonar->isChecked()) {
    const auto keys = numberedKeys("Sonar", seSonars->value());
    for (size_t i = 0; i < keys.size(); ++i)
      window("Sonar", keys[i], {"Sonar " + std::to_string(NodeOf(cbSonarNode[i]))});
  }
  if (cbBathy->isChecked()) {
    const auto keys = numberedKeys("Bathy", seBathys->value());
    for (size_t i = 0; i < keys.size(); ++i)
      window("Bathy", keys[i], {"Bathy " + std::to_string(NodeOf(cbBathyNode[i]))});
  }
  if (cbProfiler->isChecked()) {
    auto head = [](int node) { return "Profiler " + std::to_string(node); };
    const int first = NodeOf(cbProfilerNode[0]);
    switch (ProfilerKind()) {
    case pkSingle: {
      TWizardWindow *w = window("Profiler", "Profiler", {head(first), "", "", ""});
      // The flags go by position with the four heads: only the first is shown, matching the three
      // empty names.
      w->headVisible = {1, 0, 0, 0};
      break;
    }
    case pkQuad: {
      // One window with four neighbouring nodes: 20 gives "Profiler 20" to "Profiler 23".
      TWizardWindow *w =
          window("Profiler", "Profiler", {head(first), head(first + 1), head(first + 2), head(first + 3)});
      w->headVisible = {1, 1, 1, 1};
      break;
    }
    case pkDual: {
      const auto keys = numberedKeys("Profiler", seDualProfilers->value());
      for (size_t i = 0; i < keys.size(); ++i) {
        const int node = NodeOf(cbProfilerNode[i]);
        // Two dual profilers on 20 and 22 give "Profiler1" with heads 20 and 21, and "Profiler2"
        // with 22 and 23.
        TWizardWindow *w = window("Profiler", keys[i], {head(node), head(node + 1), "", ""});
        w->headVisible = {1, 1, 0, 0};
      }
      break;
    }
    }
  }
  if (cbSBProfiler->isChecked()) {
    const auto keys = numberedKeys("SBProfiler", seSBProfilers->value());
    for (size_t i = 0; i < keys.size(); ++i)
      window("SBProfiler", keys[i], {"SBProfiler " + std::to_string(NodeOf(cbSBProfilerNode[i]))});
  }
  if (cbVideo->isChecked()) {
    const bool cameras = vehicleMode_ && (cbVZKWCamera->isChecked() || cbTMSCamera->isChecked());
    if (!cameras) window("Video", "Video");
    if (cameras && cbVZKWCamera->isChecked()) window("Video", "Video(vZKW)");
    if (cameras && cbTMSCamera->isChecked()) window("Video", "Video(TMS)", {"Video 151"});
  }
  if (cbAltimeter->isChecked()) window("Altimeter", "Altimeter", {"Altimeter 226"});
  if (cbSpectrum->isChecked()) window("Spectrum", "Spectrum");
  if (cbDoppler->isChecked()) window("Doppler", "Doppler", {"Doppler 70"});
  if (cbVehicle->isChecked() && vehicleMode_) {
    // The same choice as in WindowNames, so that the records and the names agree on the vehicle's
    // windows.
    const bool any = cbVZKWData->isChecked() || cbTMSData->isChecked();
    if (!any || cbVZKWData->isChecked()) window("vZKW", "vZKW");
    if (cbTMSData->isChecked()) window("TMS", "TMS");
  }
  if (cbSidescan->isChecked()) {
    const int count = seSidescans->value();
    const auto keys = count == 1 ? std::vector<std::string>{"SideScan"} : numberedKeys("Sidescan", count);
    for (size_t i = 0; i < keys.size(); ++i)
      window("SideScan", keys[i], {"Sidescan " + std::to_string(NodeOf(cbSidescanNode[i]))});
  }
  if (cbNav->isChecked()) window("Nav", "Nav", {"KorNav 90"});
  if (cbTalmira->isChecked()) {
    const auto keys = numberedKeys("Talmira", seTalmiras->value());
    // The node follows from the position, counting from 100: "Talmira1" gets 100 and "Talmira2"
    // gets 101.
    for (size_t i = 0; i < keys.size(); ++i) window("Talmira", keys[i], {"Talmira " + std::to_string(100 + i)});
  }
  return r;
}
