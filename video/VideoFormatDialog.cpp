/*
 * Offers a capture format and a recording codec in two drop-down lists. SetChoices refills both
 * lists and preselects a row in each, and the index getters hand back the current rows. OK and
 * Cancel only close the dialog, so applying the choice is left to the caller.
 */
#include "video/VideoFormatDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

TVideoFormatDialog::TVideoFormatDialog(QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Video Format"));
  auto *form = new QFormLayout(this);
  cmbFormat = new QComboBox(this);
  cmbCodec = new QComboBox(this);
  form->addRow(QStringLiteral("Format"), cmbFormat);
  form->addRow(QStringLiteral("Codec"), cmbCodec);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

void TVideoFormatDialog::SetChoices(const std::vector<TVideoFormat> &formats, int format,
                                    const std::vector<std::string> &codecs, int codec) {
  cmbFormat->clear();
  for (const TVideoFormat &f : formats) cmbFormat->addItem(QString::fromStdString(f.Text()));
  // An index outside the list falls back to the first row, so 7 with three formats selects row 0.
  // An empty list gets -1, which FormatIndex then returns.
  cmbFormat->setCurrentIndex(format >= 0 && format < int(formats.size()) ? format : (formats.empty() ? -1 : 0));
  cmbFormat->setEnabled(!formats.empty());
  cmbCodec->clear();
  for (const std::string &c : codecs) cmbCodec->addItem(QString::fromStdString(c));
  cmbCodec->setCurrentIndex(codec >= 0 && codec < int(codecs.size()) ? codec : 0);
}

int TVideoFormatDialog::FormatIndex() const { return cmbFormat->currentIndex(); }
int TVideoFormatDialog::CompressorIndex() const { return cmbCodec->currentIndex(); }
