#pragma once
// TfrmPopupKorNavTestGraph ("Test Graph"): the engineer's view of the
// positioning head's raw hydrophone data. It plots the four receive
// channels of each raw-data reply and, on the top graph, one processing
// stage of the USBL processor (band-pass output, ZIS, I/Q amplitude, or the
// band-pass, XISF and I/Q filter coefficients). It keeps the samples of the
// latest reply, at most 10000 a channel, and saves them as a CSV file in
// the log folder; a cancelled save writes nothing.
//
// The navigation window makes and releases it (TKorNavTest) and feeds it
// while it shows.

#include "core/widgets/PopupResize.h"

#include <QDateTime>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class QChart;
class QChartView;
class QCheckBox;
#include <QFileDialog>
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

class TfrmPopupKorNavTestGraph : public TfrmPopupResize {
  Q_OBJECT

public:
  static constexpr int kMaxSamples = 10000;
  // The stage selector's items.
  enum TStage { stBPF, stZIS, stIQAmp, stBPFCoeff, stXISFCoeff, stIQCoeff, kStages };

  TfrmPopupKorNavTestGraph(QWidget *owner, QObject *data);

  // count samples a channel, channel after channel.
  void ShowRawChannels(std::span<const int16_t> samples, int count);
  void ShowRawText(const QString &text1, const QString &text2);
  void ShowDebugText(const QString &text1, const QString &text2);
  void ShowBandPass(std::span<const double> values, int first, int last);
  void ShowZIS(std::span<const double> values, int first, int last);
  void ShowIQAmplitude(const std::array<std::span<const double>, 4> &values, int first, int last);
  void ShowBandPassCoeffs(std::span<const double> values, int count);
  void ShowXISFCoeffs(std::span<const double> values, int count);
  void ShowIQCoeffs(std::span<const double> i, std::span<const double> q, int count);

  // An item of the stage selector ticked or unticked by the operator.
  void cg_OtherChange(int item);
  // Offers the save dialog (window-modal, in the folder); the file is
  // written only when the dialog is confirmed.
  void btnSaveToCSVClick();
  // The samples kept, one line a sample index: channels 1..4, CR LF.
  bool WriteCsv(const QString &path, QString &error) const;
  // "ddd_dd_mmm_hh_mm" of a time (English names).
  static QString DefaultFileName(const QDateTime &when);

  const std::array<std::array<int16_t, kMaxSamples>, 4> &Stored() const { return stored_; }
  QLineSeries *RawSeries(int channel) const { return raw_[size_t(channel)]; }
  QLineSeries *TopSeries(int i) const { return top_[size_t(i)]; }
  QValueAxis *TopAxisY() const { return topY_; }
  QCheckBox *Other(int item) const { return other_[size_t(item)]; }
  QCheckBox *RxChan(int channel) const { return rxChans_[size_t(channel)]; }
  QFileDialog *SaveDialog() const { return saveDialog_; }
  // The folder the save dialog starts in (the log folder).
  QString Folder;
  // The time the default file name is made from; unset: now.
  std::function<QDateTime()> Now;

  QLabel *lbl_RawHsData, *lbl_RawHsData2, *lbl_Dbg1, *lbl_Dbg2;
  QChartView *chtScope, *chtScope2;
  QPushButton *btnSaveToCSV;

private:
  void ClearTop();
  void Plot(QLineSeries *series, std::span<const double> values, int first, int last);
  void DrawCoeffs(int item);
  void SaveChosen(const QString &path);

  std::array<std::array<int16_t, kMaxSamples>, 4> stored_{};
  std::array<QLineSeries *, 4> raw_{}, top_{};
  QValueAxis *topY_ = nullptr;
  std::array<QCheckBox *, kStages> other_{};
  std::array<QCheckBox *, 4> rxChans_{};
  std::vector<double> bpfCoeffs_, xisfCoeffs_, iCoeffs_, qCoeffs_;
  int bpfCount_ = 0;
  int sharedCount_ = 9;
  bool reentry_ = false;
  QPointer<QFileDialog> saveDialog_;
};
