/*
 * Builds the source dialog, fills its boxes from the caller's list functions and carries the
 * choice back into the caller's record. ShowVideoConfig drives it: it presets the widgets from the
 * record, runs the dialog and writes to the record only after OK. Entries are found by their shown
 * text, so the record holds the trimmed and numbered names from VideoDisplayNames, not the raw
 * ones.
 */
#include "video/VideoConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

std::string Trim(const std::string &s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

void Fill(QComboBox *box, const std::function<std::vector<std::string>()> &list) {
  // A list function may be left unset, and its box then stays empty; calling an empty
  // std::function would throw.
  if (!list) return;
  for (const std::string &n : VideoDisplayNames(list())) box->addItem(QString::fromStdString(n));
}

// A name that is not listed gives way to the first entry, and an empty box gets -1. After OK the
// record therefore names the first entry in place of a device that is gone.
void SelectByName(QComboBox *box, const std::string &name) {
  const int i = box->findText(QString::fromStdString(name), Qt::MatchExactly);
  box->setCurrentIndex(i >= 0 ? i : (box->count() > 0 ? 0 : -1));
}

} // namespace

std::vector<std::string> VideoDisplayNames(const std::vector<std::string> &friendlyNames) {
  std::vector<std::string> shown, kept;
  for (const std::string &raw : friendlyNames) {
    const std::string name = Trim(raw);
    if (name.empty()) continue;
    // Repeats are counted among the trimmed names, not the numbered ones: "Cam", " Cam ", "" and
    // "Cam" become "Cam", "Cam (2)" and "Cam (3)".
    int n = 1;
    for (const std::string &k : kept)
      if (k == name) ++n;
    kept.push_back(name);
    shown.push_back(n > 1 ? name + " (" + std::to_string(n) + ")" : name);
  }
  return shown;
}

TfrmVideoConfig::TfrmVideoConfig(const TVideoConfigLists &lists, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmVideoConfig"));
  setWindowTitle(QStringLiteral("Set Video Source"));
  auto *top = new QVBoxLayout(this);
  auto *sources = new QGroupBox(QStringLiteral(" Capture Sources "), this);
  auto *sg = new QGridLayout(sources);
  cbVSources = new QComboBox(sources);
  cbVFormat = new QComboBox(sources);
  sg->addWidget(new QLabel(QStringLiteral("Video"), sources), 0, 0);
  sg->addWidget(cbVSources, 0, 1);
  sg->addWidget(new QLabel(QStringLiteral("Format"), sources), 1, 0);
  sg->addWidget(cbVFormat, 1, 1);
  sg->setColumnStretch(1, 1);
  auto *comps = new QGroupBox(QStringLiteral(" Compressors "), this);
  auto *cg = new QGridLayout(comps);
  cbVComps = new QComboBox(comps);
  cbCompEnable = new QCheckBox(QStringLiteral("Enable"), comps);
  cg->addWidget(new QLabel(QStringLiteral("Video"), comps), 0, 0);
  cg->addWidget(cbVComps, 0, 1);
  cg->addWidget(cbCompEnable, 1, 1);
  cg->setColumnStretch(1, 1);
  top->addWidget(sources);
  top->addWidget(comps);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(buttons);
  for (QComboBox *b : {cbVSources, cbVFormat, cbVComps}) b->setMinimumWidth(240);
  Fill(cbVSources, lists.Sources);
  Fill(cbVComps, lists.Compressors);
  Fill(cbVFormat, lists.Formats);
  connect(cbCompEnable, &QCheckBox::clicked, this, [this] { cbCompEnableClick(); });
}

// The enabled state is more than looks: ShowVideoConfig takes the compressor name only from an
// enabled box.
void TfrmVideoConfig::cbCompEnableClick() {
  cbVComps->setEnabled(cbVComps->currentIndex() >= 0 && cbCompEnable->isChecked());
}

bool ShowVideoConfig(TVidConfig &config, const TVideoConfigLists &lists, QWidget *parent,
                     const std::function<int(TfrmVideoConfig &)> &run) {
  TfrmVideoConfig dlg(lists, parent);
  dlg.cbCompEnable->setChecked(config.CompressorEnabled);
  SelectByName(dlg.cbVSources, config.SourceName);
  SelectByName(dlg.cbVComps, config.CompressorName);
  SelectByName(dlg.cbVFormat, config.FormatName);
  // Set here because setChecked does not emit clicked, so cbCompEnableClick has not run for the
  // preset value.
  dlg.cbVComps->setEnabled(dlg.cbVComps->currentIndex() >= 0 && config.CompressorEnabled);
  // A run function stands in for the modal loop and must return a QDialog result code; anything
  // but Accepted leaves the record untouched.
  const int result = run ? run(dlg) : dlg.exec();
  if (result != QDialog::Accepted) return false;
  config.CompressorEnabled = dlg.cbCompEnable->isChecked();
  config.SourceName = dlg.cbVSources->currentText().toStdString();
  config.FormatName = dlg.cbVFormat->currentText().toStdString();
  // With compression off, or no compressor listed, the record keeps its earlier name, which is
  // then preset the next time.
  if (dlg.cbVComps->isEnabled()) config.CompressorName = dlg.cbVComps->currentText().toStdString();
  return true;
}
