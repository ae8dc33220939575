/*
 * Lets the operator edit the video window's log options in place. The constructor has the window
 * read its options, builds the controls, fills them through RefreshControls and only then connects
 * the signals; the destructor has the window write the options out. In between the window's own
 * fields hold the state: a handler changes one of them, and where other controls depend on it,
 * reloads the popup from the window. Two guards keep loading apart from editing: ChangesEnabled
 * for the spin edits and initialising_ for the reloads.
 */
#include "video/PopupVideoSetupForm.h"

#include "sonar/popups/PopupControls.h"
#include "video/VideoForm.h"
#include "video/VideoFormatDialog.h"
#include "video/VideoTool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

TfrmPopupVideoSetup::TfrmPopupVideoSetup(QWidget *owner, QObject *data)
    : TfrmPopup(owner, data), form_(PopupData<TbaVideoForm>(data)) {
  setObjectName(QStringLiteral("frmPopupVideoSetup"));
  SetCaption(QStringLiteral("Log Options (.AVI)"));
  // Must come before RefreshControls below, which shows whatever the window's fields hold at that
  // moment.
  if (form_) form_->ReadLogOptions();
  QWidget *c = Client();
  auto *top = new QVBoxLayout(c);
  top->setContentsMargins(6, 6, 6, 6);
  ckbVideoLogEnabled = new QCheckBox(QStringLiteral("Enable Video Logging"), c);
  ckbVideoLogEnabled->setObjectName(QStringLiteral("ckbVideoLogEnabled"));
  ckbAudioLogEnabled = new QCheckBox(QStringLiteral("Enable Audio Logging (.WAV)"), c);
  ckbAudioLogEnabled->setObjectName(QStringLiteral("ckbAudioLogEnabled"));
  top->addWidget(ckbVideoLogEnabled);
  top->addWidget(ckbAudioLogEnabled);
  auto *sizeRow = new QHBoxLayout;
  Label24 = new QLabel(QStringLiteral("Max AVI Size"), c);
  seMaxSize = popupctl::Spin(c, "seMaxSize", "Max Log Size (0 is Unlimited)", 10, 2000);
  seMaxSize->setSingleStep(10);
  seMaxSize->setValue(2000);
  Label3 = new QLabel(QStringLiteral("MBytes  (1000 = 1GB)"), c);
  sizeRow->addWidget(Label24);
  sizeRow->addWidget(seMaxSize);
  sizeRow->addWidget(Label3);
  sizeRow->addStretch(1);
  top->addLayout(sizeRow);

  gbLogOptions = new QGroupBox(c);
  gbLogOptions->setObjectName(QStringLiteral("gbLogOptions"));
  // Lets the group box take the keyboard focus, which the codec and resolution handlers hand to it
  // after a choice.
  gbLogOptions->setFocusPolicy(Qt::StrongFocus);
  auto *lo = new QGridLayout(gbLogOptions);
  ckbCompression = new QCheckBox(QStringLiteral("Compression On"), gbLogOptions);
  ckbCompression->setObjectName(QStringLiteral("ckbCompression"));
  lo->addWidget(ckbCompression, 0, 0, 1, 2);
  gbCodec = new QGroupBox(QStringLiteral(" Select Codec "), gbLogOptions);
  gbCodec->setObjectName(QStringLiteral("gbCodec"));
  auto *cg = new QGridLayout(gbCodec);
  radDefault = new QRadioButton(QStringLiteral("Default (Recommended)"), gbCodec);
  radDefault->setObjectName(QStringLiteral("radDefault"));
  radDefault->setChecked(true);
  radOther = new QRadioButton(QStringLiteral("Other"), gbCodec);
  radOther->setObjectName(QStringLiteral("radOther"));
  butSetComp = new QPushButton(QStringLiteral("Set Codec"), gbCodec);
  butSetComp->setObjectName(QStringLiteral("butSetComp"));
  edComp = new QLineEdit(gbCodec);
  edComp->setObjectName(QStringLiteral("edComp"));
  edComp->setReadOnly(true);
  cg->addWidget(radDefault, 0, 0, 1, 2);
  cg->addWidget(radOther, 1, 0);
  cg->addWidget(butSetComp, 1, 1);
  cg->addWidget(edComp, 2, 0, 1, 2);
  lo->addWidget(gbCodec, 1, 0, 1, 2);
  labFrameRate = new QLabel(QStringLiteral("Log Frame Rate (fps)"), gbLogOptions);
  seFrameRate = popupctl::Spin(gbLogOptions, "seFrameRate", nullptr, 1, 30);
  seFrameRate->setValue(5);
  labLogFrameRes = new QLabel(QStringLiteral("Log Frame Resolution"), gbLogOptions);
  cmbLogRes = new QComboBox(gbLogOptions);
  cmbLogRes->setObjectName(QStringLiteral("cmbLogRes"));
  cmbLogRes->setMinimumWidth(150);
  lo->addWidget(labFrameRate, 2, 0);
  lo->addWidget(seFrameRate, 2, 1);
  lo->addWidget(labLogFrameRes, 3, 0);
  lo->addWidget(cmbLogRes, 3, 1);
  top->addWidget(gbLogOptions);
  popupctl::FitClient(this, top, 260, 260);

  // No signal is connected yet, so this first fill cannot run a handler.
  RefreshControls();
  initialising_ = false;
  connect(ckbVideoLogEnabled, &QCheckBox::clicked, this, [this] { ckbVideoLogEnabledClick(); });
  connect(ckbAudioLogEnabled, &QCheckBox::clicked, this, [this] { ckbAudioLogEnabledClick(); });
  connect(seFrameRate, &QSpinBox::valueChanged, this, [this] { seFrameRateChange(); });
  connect(seMaxSize, &QSpinBox::valueChanged, this, [this] { seMaxSizeChange(); });
  connect(butSetComp, &QPushButton::clicked, this, [this] { butSetCompClick(); });
  connect(ckbCompression, &QCheckBox::clicked, this, [this] { ckbCompressionClick(); });
  // activated reports only the operator's choices; currentIndexChanged would also fire while
  // RefreshControls clears and refills the list.
  connect(cmbLogRes, &QComboBox::activated, this, [this] { cmbLogResChange(); });
  connect(radDefault, &QRadioButton::clicked, this, [this] { radDefaultClick(); });
  connect(radOther, &QRadioButton::clicked, this, [this] { radOtherClick(); });
  // The default picker: it preselects row 1 when the window's codec is "MJPG" and row 0 otherwise,
  // then turns the accepted row into a codec code through TVideoTool. Being a replaceable
  // function, it can be answered without a dialog on screen.
  ChooseCodec = [this]() -> std::string {
    TVideoFormatDialog dlg(this);
    std::vector<std::string> names = {"None (uncompressed DIB)", "MJPEG"};
    dlg.SetChoices({}, -1, names, form_ && form_->Codec == "MJPG" ? 1 : 0);
    if (dlg.exec() != QDialog::Accepted) return {};
    return TVideoTool::CompressorCodec(dlg.CompressorIndex());
  };
}

void TfrmPopupVideoSetup::Loaded() {
  TfrmPopup::Loaded();
  // The spin edits were emptied: show the window's values again.
  initialising_ = true;
  // Loading the fields again also replaces whatever the emptied spin edits held, and none of it is
  // taken for an edit, as RefreshControls turns changes off meanwhile.
  RefreshControls();
  initialising_ = false;
}

// Closing is the only point here at which the options are written out; until then edits live in
// the window's fields.
TfrmPopupVideoSetup::~TfrmPopupVideoSetup() {
  if (form_) form_->WriteLogOptions();
}

// Copies the window's fields into the controls and works out which are usable. It turns changes on
// again at the end whatever their state was before, so a caller that needs them off must turn them
// off afterwards.
void TfrmPopupVideoSetup::RefreshControls() {
  if (!form_) return;
  // setValue emits valueChanged when the number differs; with changes off the spin edit handlers
  // drop it instead of writing a half-loaded state to the window.
  SetChangesEnabled(false);
  ckbVideoLogEnabled->setChecked(form_->VideoLogEnabled);
  // Sound logging can be switched only in a window that is not the second one; there the box still
  // shows the stored value, greyed.
  ckbAudioLogEnabled->setEnabled(!form_->SecondWindow());
  ckbAudioLogEnabled->setChecked(form_->AudioLogEnabled);
  const bool on = form_->VideoLogEnabled;
  for (QWidget *w : std::initializer_list<QWidget *>{seFrameRate, seMaxSize, cmbLogRes, ckbCompression})
    w->setEnabled(on);
  seFrameRate->setValue(form_->LogFrameRate);
  seMaxSize->setValue(form_->MaxAviSize);
  // The list is rebuilt on each refresh, because the window's format texts may differ from those
  // shown before.
  cmbLogRes->clear();
  for (const std::string &t : form_->LogFormatTexts()) cmbLogRes->addItem(QString::fromStdString(t));
  // An index past the end of the list, such as 4 with three formats, selects nothing; the window's
  // own index is left alone.
  cmbLogRes->setCurrentIndex(form_->LogFormatIndex < cmbLogRes->count() ? form_->LogFormatIndex : -1);
  ckbCompression->setChecked(form_->CompressionOn);
  radDefault->setEnabled(form_->CompressionOn);
  radOther->setEnabled(form_->CompressionOn);
  radDefault->setChecked(form_->UseDefaultCodec);
  radOther->setChecked(!form_->UseDefaultCodec);
  // Choosing a codec takes all three: video logging on, compression on and "Other" selected. With
  // compression on but logging off, the radio buttons stay usable while the button and the codec
  // field are greyed.
  const bool other = form_->CompressionOn && on && !form_->UseDefaultCodec;
  butSetComp->setEnabled(other);
  edComp->setEnabled(other);
  // The code is four characters long, so the trailing space belongs to the comparison.
  edComp->setText(form_->Codec == "DIB " ? QStringLiteral("None") : QString::fromStdString(form_->Codec));
  SetChangesEnabled(true);
}

void TfrmPopupVideoSetup::ckbVideoLogEnabledClick() {
  form_->VideoLogEnabled = ckbVideoLogEnabled->isChecked();
  RefreshControls();
}

void TfrmPopupVideoSetup::ckbAudioLogEnabledClick() { form_->AudioLogEnabled = ckbAudioLogEnabled->isChecked(); }

void TfrmPopupVideoSetup::seFrameRateChange() {
  if (ChangesEnabled()) form_->LogFrameRate = seFrameRate->value();
}

void TfrmPopupVideoSetup::seMaxSizeChange() {
  // A value outside 10 to 2000 leaves the window's limit as it was. The limit goes through the
  // window's setter, not straight into a field like the frame rate.
  if (ChangesEnabled() && seMaxSize->value() >= 10 && seMaxSize->value() <= 2000)
    form_->SetMaxAviSize(seMaxSize->value());
}

void TfrmPopupVideoSetup::butSetCompClick() {
  form_->Codec = ChooseCodec ? ChooseCodec() : std::string();
  // Moves the focus off the button before the refresh, which may disable it.
  gbLogOptions->setFocus();
  if (!initialising_) RefreshControls();
}

void TfrmPopupVideoSetup::ckbCompressionClick() {
  form_->CompressionOn = ckbCompression->isChecked();
  if (!initialising_) RefreshControls();
}

void TfrmPopupVideoSetup::cmbLogResChange() {
  form_->LogFormatIndex = cmbLogRes->currentIndex();
  if (!initialising_) {
    const int i = cmbLogRes->currentIndex();
    // The format's name is stored beside its index. The index is checked against the window's
    // current texts, not the combo box's count, as the lookup goes into those texts.
    if (i >= 0 && i < int(form_->LogFormatTexts().size())) form_->StoreFormatName(form_->LogFormatTexts()[size_t(i)]);
  }
  gbLogOptions->setFocus();
  if (!initialising_) RefreshControls();
}

void TfrmPopupVideoSetup::radDefaultClick() {
  // The codec button and field depend on this choice, so the popup is reloaded to enable or grey
  // them.
  form_->UseDefaultCodec = radDefault->isChecked();
  if (!initialising_) RefreshControls();
}

void TfrmPopupVideoSetup::radOtherClick() {
  // Reads the other button on purpose: the two exclude each other within their group box, so
  // picking "Other" has unchecked radDefault and this stores false.
  form_->UseDefaultCodec = radDefault->isChecked();
  if (!initialising_) RefreshControls();
}
