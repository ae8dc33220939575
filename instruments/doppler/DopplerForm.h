#pragma once
// TbaDopplerForm ("Basic Doppler"): the engineering window of the four-beam
// Doppler log. Every record from its TConDoppler goes through the window's
// TDopplerProcessor; the window shows the raw counts, the beam frequencies
// and velocities, the tracker's results, the solved velocity, the
// integrated position on a track plot, the frequency deviations on a strip
// chart, and the slant ranges and altitude.

#include "appform/BasicAppForm.h"
#include "core/base/DateTime.h"
#include "instruments/doppler/DopplerProcessor.h"

#include <QColor>
#include <QPointer>
#include <array>
#include <memory>
#include <string>

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTableWidget;
class TAttitudeDisplay;
class TConDoppler;
class TConExchange;
class TLED;
class TLogicalPanel;
class TTimeNow;
class TTimerList;

struct TDopplerFormContext {
  TConExchange *Connection = nullptr;
  TTimerList *TimerList = nullptr;
  TTimeNow *TimeNow = nullptr;
};

class TbaDopplerForm : public TBasicAppForm {
  Q_OBJECT

public:
  static constexpr int kMaxStepMs = 1000;
  static constexpr int64_t kDayMs = 86400000;

  TbaDopplerForm(const TAppFormArgs &args, const TDopplerFormContext &context);
  ~TbaDopplerForm() override;

  void SaveSettings() override;

  TConDoppler *DopplerClient() const { return node_; }
  TDopplerProcessor *Processor() const { return processor_.get(); }

  // The interval from the last accepted message time to t, in ms: the
  // difference of two times of day, across midnight; 0 when t does not lie
  // after the last time by at most a second (nothing then moves).
  static int64_t StepMs(uint32_t last, uint32_t t);
  // "hh:nn:ss.zzz" of milliseconds of the day.
  static QString TimeOfDayText(uint32_t ms);

  // --- Handlers (public for the tests) ---
  void DopplerClientDopData(const TDopplerData &data);
  void DopplerClientParams();
  void DopplerClientBBUser(ByteSpan record);
  void DopplerClientMaster(TNodes nd);
  void bt_PosResetClick();
  void sb_PositionScaleChange(int p);
  void lp_PositionLogicalMouseMove(double x, double y);
  void ledMasterClick();

  // --- Parts ---
  TLED *MasterLED = nullptr;
  TAttitudeDisplay *AttitudeDisplay1 = nullptr;
  QTableWidget *gr_DopplerWorlVel = nullptr, *gr_RawData = nullptr, *gr_CalcData = nullptr, *gr_DoppTimes = nullptr,
               *gr_Filt = nullptr, *gr_SWData = nullptr;
  std::array<QProgressBar *, 4> pb_DopFreq{};
  std::array<QCheckBox *, 4> cgPlot{};
  QCheckBox *cbPlotAll = nullptr, *ck_PlotFilt = nullptr, *ck_AccFilt = nullptr;
  QDoubleSpinBox *se_FiltGain = nullptr;
  QPushButton *bt_PosReset = nullptr;
  QLabel *pan_FiltPos = nullptr, *pan_FiltAcc = nullptr, *lbl_PositionScale = nullptr;
  TLogicalPanel *lp_Position = nullptr, *lpFreqData = nullptr;
  QScrollBar *sb_PositionScale = nullptr;
  QMenu *DopplerMenu = nullptr;

  uint32_t LastMsgTime = 0;
  double TravelledDistance = 0;
  TDateTime StartTime = 0;
  std::array<QColor, 4> BeamColours{QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::black)};

private:
  void CreateControls();
  static QTableWidget *Grid(QWidget *parent, const char *name, const QStringList &rows, const QStringList &cols);
  static void Cell(QTableWidget *g, int row, int col, const QString &text);

  TDopplerFormContext context_;
  TConDoppler *node_ = nullptr;
  std::unique_ptr<TDopplerProcessor> processor_;
  bool haveLastTime_ = false;
};
