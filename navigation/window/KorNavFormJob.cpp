// The current navigation job spread over the processors and displays, and
// the speed of sound: the system's or the job's, the two edits that show
// and set it, and the job's value kept in step with what the head uses.

#include "navigation/window/KorNavForm.h"
#include "navigation/popups/PopupKorNavConfigForm.h"
#include "navigation/window/NavControlRules.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "core/settings/RegistryCtrl.h"
#include "core/widgets/FloatSpinEdit.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/head/ConKorNav.h"
#include "positioning/processing/USBLProcessor.h"
#include "sonar/plot/SonPlot.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

void TbaKorNavForm::ApplyCurrentJob() {
  applyingJob_ = true;
  if (debugFileOpen_ && UsblDebugRecorder) UsblDebugRecorder(fx::DebugAction::Close);
  debugFileOpen_ = false;
  ClearNavJob(CurrentJob);
  TRegistryCtrl *reg = WindowSettings();
  // A job is current only with its folder.
  const std::string path = reg->ReadString("NavV4", "CurrentPath", "");
  const std::string name = path.empty() ? std::string() : reg->ReadString("NavV4", "CurrentJob", "");
  CurrentJob.Path = path;
  CurrentJob.Name = name;
  jobKey_ = name.empty() ? std::string() : NavJobKey(name);
  CurrentJob.Key = jobKey_;
  if (!name.empty()) {
    QString title = QStringLiteral("Chart Display -  Job : ") + QString::fromStdString(name);
    if (LogReplaying()) title += QStringLiteral(" - Chart Path: ") + QString::fromStdString(chart_->ChartPath());
    gbChart_->setTitle(title);
  } else {
    gbChart_->setTitle(QStringLiteral("Chart Display -  No Job Created/Loaded!!"));
    setWindowTitle(gbChart_->title());
  }
  sbDisplayChart_->setVisible(true);
  if (!jobKey_.empty()) ReadNavJob(CurrentJob, reg, jobKey_);
  CurrentJob.Name = name;
  CurrentJob.Path = path;
  CurrentJob.Valid = CurrentJob.GPSRead && CurrentJob.PlatformRead;
  const TNavJobRec &job = CurrentJob;
  TKORNAVCalcProcessor &calc = conKorNav1_->KorNavCalcProc();
  if (job.Valid) {
    if (!job.Platform.Vessel.Name.empty()) chart_->SetShipName(job.Platform.Vessel.Name);
    if (navrules::JobSoundVelocityUsable(job.Acoustic.UseVOS) && !useSystemVOS_) {
      ShowVOSInEdits(job.Acoustic.UseVOS);
      settingVOS_ = true;
      SetUSBLSoundVelocity(job.Acoustic.UseVOS);
      SelectVOSSource();
    }
    calc.Ellipsoid = job.GPS.Ellipsoid;
    // The byte after the ellipsoid names the national grid of an OSGB job.
    calc.NationalGrid = job.GPS.VertDatum;
    chart_->SetChartEllipsoid(job.GPS.Ellipsoid);
    calc.SetGridConversionOn(job.GPS.LLtoEN);
    calc.SetForceUTM(job.GPS.IsUTM);
    // A vessel on GPS whose position has come in stays where its GPS put
    // it (worked out again below with the job's offsets); the job's datum
    // is a fixed platform's place, or the only one there is before the
    // first GPS position.
    const bool keepGpsShip = job.Platform.PlatformType != 0 && job.Platform.HaveGPS && shipGpsArrived_;
    if (!keepGpsShip) calc.SetShipCoord(job.Platform.Datum);
    calc.GPSAntennaOffset = job.Platform.AntennaOffset;
    if (keepGpsShip) calc.SetShipGPSPosition(calc.GPSGeo.Lat, calc.GPSGeo.Lon, calc.GPSGeo.Height);
    if (cbAutoCentre_->currentIndex() == 1) cb_AutoCentreChange();
    const TNAVOffset &c = job.Platform.CompassOffset;
    calc.SetCompassAlignment(c.Roll, c.Pitch, c.Heading);
    const TNAVOffset &x = job.Acoustic.XdcrOffset;
    calc.SetTransducerOffsets(TNavPose{TENRec{x.X, x.Y, x.Z, 0, 0}, x.Roll, x.Pitch, x.Heading});
    // The PPI is georeferenced afresh in the job's datum.
    ppi_->ReferencePosition.Valid = false;
    ppi_->ReferencePosition.Ellipsoid = job.GPS.Ellipsoid;
    UpdateWorldTrackAvailable();
    ApplyVesselOutline();
    UpdateShipNorthLabel();
    // The relative frame is the ship's on a vessel, the datum's on a fixed
    // platform.
    // The type the operator chose, not a relative frame it fell back to.
    const int index = trackedTypeChoice_;
    if (job.Platform.PlatformType != 0) {
      cbTrackedPosType_->setItemText(1, QStringLiteral("Relative Position [ship]"));
      panShipPos_->setText(QStringLiteral("SHIP"));
    } else {
      UseFixedDatum();
      if (QTableWidgetItem *h = grShipPos_->horizontalHeaderItem(0)) h->setText(QStringLiteral("Fixed Datum"));
      cbTrackedPosType_->setItemText(1, QStringLiteral("Relative Position [datum]"));
      panShipPos_->setText(QStringLiteral("Datum"));
    }
    cbTrackedPosType_->setCurrentIndex(index);
    cb_TrackedPosTypeChange();
  }
  WindowGlobals().SetNavJob(job.Valid ? &jobInfo_ : nullptr);
  chartMode_ = sbDisplayChart_->isChecked();
  ApplyChartMode();
  gbDatumPos_->setVisible(job.PlatformRead);
  UpdateWorldTrackAvailable();
  UpdateShipOutlineOn();
  if (job.Platform.PlatformType == 1) chart_->SetShipParams(job.Platform.Vessel);
  const TNavVehicleRec &v = job.Vehicle;
  settings_.VehicleDisplayEnabled =
      v.VehicleType != 0 && ((v.DepthGaugeSource >= 1 && v.DepthGaugeSource <= 4) || v.CompassSource != 0);
  // An open display configuration offers the vehicle group as the new job
  // allows it.
  if (TfrmPopupKorNavConfig *config = chartConfig_.data(); config && config->isVisible()) {
    config->SetVehicleAvailable(settings_.VehicleDisplayEnabled);
    if (context_.VZKWMode) config->gbVDD->setVisible(false);
  }
  UpdateVehiclePanel();
  dockCaption_ = name.empty() ? QStringLiteral("Nav (No Job Loaded)")
                              : QStringLiteral("Nav (Job Loaded): ") + QString::fromStdString(name);
  ShowDockCaption();
  chart_->Manager().VehicleSlot = job.VehicleRead ? int32_t(job.Vehicle.VehicleUnitId) : -1;
  if (conKorNav1_->Active()) {
    conKorNav1_->SaveSettings();
    conKorNav1_->SetActive(false);
    conKorNav1_->SetActive(true);
    if (conKorNav1_->OnNavJobChanged) conKorNav1_->OnNavJobChanged(conKorNav1_);
  }
  if (pmSetFixedPos_) pmSetFixedPos_->setVisible(job.Valid && job.Platform.PlatformType == 0);
  applyingJob_ = false;
}

void TbaKorNavForm::ShowDockCaption() {
  QDockWidget *dock = DockingControl();
  if (!dock) return;
  dock->setWindowTitle(dockCaption_);
  dock->setToolTip(CurrentJob.Name.empty() ? QStringLiteral("No Job")
                                           : QStringLiteral("Job Loaded: ") + QString::fromStdString(CurrentJob.Name));
}

// --- Speed of sound ---

void TbaKorNavForm::ShowVOSInEdits(double vos) {
  const QString text = QString::fromStdString(FormatFixed(vos, 1));
  for (QLineEdit *edit : {sbChartVOS_, edtPPIVOS_})
    if (edit->text() != text) edit->setText(text);
}

void TbaKorNavForm::SetUSBLSoundVelocity(double vos) {
  usblSoundVelocity_ = vos;
  ShowVOSInEdits(vos);
  ApplyVOS();
}

void TbaKorNavForm::ShowVOSSourceLabels() {
  const QString source = useSystemVOS_ ? QStringLiteral("System VOS") : QStringLiteral("Job VOS");
  for (const char *name : {"lblChartVOSUsed", "lblPPIVOSUsed"})
    if (QLabel *l = findChild<QLabel *>(QString::fromLatin1(name))) l->setText(source);
}

void TbaKorNavForm::ApplyVOS() {
  conKorNav1_->SetSoundVelocity(usblSoundVelocity_);
  // The job keeps the speed the head uses while it is the job's.
  TAcoNavRec &aco = CurrentJob.Acoustic;
  if (!useSystemVOS_ && CurrentJob.Valid && !jobKey_.empty() && aco.UseVOS != usblSoundVelocity_) {
    aco.UseVOS = usblSoundVelocity_;
    WriteJobAcousticCorrections(aco, WindowSettings(), jobKey_);
  }
  ShowVOSSourceLabels();
}

void TbaKorNavForm::SelectVOSSource() {
  settingVOS_ = true;
  ShowVOSSourceLabels();
  const double system = WindowGlobals().VOS();
  const double job = CurrentJob.Acoustic.UseVOS;
  SetUSBLSoundVelocity(useSystemVOS_ || !navrules::JobSoundVelocityUsable(job) ? system : job);
  settingVOS_ = false;
  ApplyVOS();
}

void TbaKorNavForm::SystemVOSChanged() {
  if (!useSystemVOS_) return;
  settingVOS_ = true;
  SetUSBLSoundVelocity(WindowGlobals().VOS());
  settingVOS_ = false;
  ApplyVOS();
}

void TbaKorNavForm::VOSEditChange(TFloatEdit *edit) {
  if (settingVOS_) return;
  QLineEdit *other = edit == sbChartVOS_ ? edtPPIVOS_ : sbChartVOS_;
  // Only a finished speed within the edit's limits comes here; the edit
  // puts back its speed when left with any other text.
  double v = 0;
  if (!edit->Value(v)) return;
  // The edit typed in keeps its text; the other one follows it.
  usblSoundVelocity_ = v;
  settingVOS_ = true;
  other->setText(edit->text());
  settingVOS_ = false;
  ApplyVOS();
  if (useSystemVOS_) WindowGlobals().SetVOS(usblSoundVelocity_);
  if (QLabel *water = findChild<QLabel *>(QStringLiteral("lbl_VOSWater")))
    water->setText(QString::fromStdString(FormatFixed(conKorNav1_->USBLProc().VOSWater, 1) + "m/s"));
}

void TbaKorNavForm::SetUseSystemVOS(bool system) {
  useSystemVOS_ = system;
  SelectVOSSource();
}

void TbaKorNavForm::BuildVOSControls(QVBoxLayout *column) {
  // The speed of sound: in the column's "VOS" group beside the PPI, on the
  // chart's control strip beside the chart; both edits show one value.
  auto *group = new QGroupBox(QStringLiteral("VOS"), column->parentWidget());
  group->setObjectName(QStringLiteral("GroupBoxVOS"));
  group->setProperty("Tag", 40);
  auto *gl = new QHBoxLayout(group);
  gl->setContentsMargins(2, 2, 2, 2);
  const auto edit = [this](QWidget *parent, const char *name) {
    auto *e = new TFloatEdit(kVOSEditMin, kVOSEditMax, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaximumWidth(70);
    // A squeezed strip must still show the whole speed ("1475.0").
    e->setMinimumWidth(std::min(70, e->fontMetrics().horizontalAdvance(QStringLiteral("0000.0")) + 14));
    // A speed is taken once typed to the end (Enter, or leaving the edit):
    // "1455" on the way to "14555" never reaches the head.
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      if (!e->isModified()) return;
      e->setModified(false);
      VOSEditChange(e);
    });
    return e;
  };
  const auto label = [](QWidget *parent, const char *name, const char *text) {
    auto *l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  edtPPIVOS_ = edit(group, "edtPPIVOS");
  gl->addWidget(edtPPIVOS_);
  gl->addWidget(label(group, "lblPPIVOSUsed", "System VOS"));
  gl->addWidget(label(group, "lbl_VOSWater", ""));
  column->addWidget(group);
  // On the strip the caption and its edit wrap as one, never a line apart.
  QWidget *switches = Panel("pan_ChartSwitches");
  auto *chartVOS = new QWidget(switches);
  chartVOS->setObjectName(QStringLiteral("pan_ChartVOS"));
  auto *pair = new QHBoxLayout(chartVOS);
  pair->setContentsMargins(0, 0, 0, 0);
  pair->setSpacing(4);
  pair->addWidget(label(chartVOS, "lblChartVOSUsed", "System VOS"));
  sbChartVOS_ = edit(chartVOS, "sbChartVOS");
  pair->addWidget(sbChartVOS_);
  switches->layout()->addWidget(chartVOS);
  ShowVOSInEdits(usblSoundVelocity_);
}

void TbaKorNavForm::SetVOSControlsVisible(bool show, bool chartShown) {
  Panel("GroupBoxVOS")->setVisible(show && !chartShown);
  Panel("lblChartVOSUsed")->setVisible(show && chartShown);
  sbChartVOS_->setVisible(show && chartShown);
  Panel("pan_ChartVOS")->setVisible(show && chartShown);
}

bool TbaKorNavForm::IsVOSShown() const {
  return !Panel("lblChartVOSUsed")->isHidden() || !Panel("GroupBoxVOS")->isHidden();
}
