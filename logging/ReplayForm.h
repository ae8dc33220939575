#pragma once
// TReplayForm: the small stay-on-top window of a replay. It shows the log's
// start and end time, the current record's time, the record count and the
// file size, and carries the controls: the speed bar (the replay interval
// in ms while sync is off), Pause, Loop and Sync, their speed buttons, and
// the track bar that seeks. The logger creates it when a replay starts and
// it stays as long as the replay: closing it ends the replay.
//
// The window runs no thread: the logger paces the steps on a single-shot
// timer (TLogger::StartReplaySteps), which the window starts when it is
// shown and stops when it closes.

#include "core/base/DateTime.h"
#include "core/widgets/ImageList.h"
#include "core/widgets/Panel.h"

#include <QPointer>
#include <QWidget>
#include <climits>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QScrollBar;
class QSlider;
class QToolButton;
class TLogger;

class TReplayForm : public QWidget {
  Q_OBJECT

public:
  static constexpr int kSpeedMin = 0;
  static constexpr int kSpeedMax = 150;

  TReplayForm(QWidget *owner, TLogger *logger);
  ~TReplayForm() override;

  // Stops the audio and the replay steps.
  void StopReplay();
  // Times, counts and size from the logger.
  void RefreshInfo();
  // The record just replayed: its time, and the track bar unless paused.
  void ShowRecord(TDateTime time);
  // A chained file was opened: the caption names it, the info follows.
  void FileChanged();

  TLogger *Logger() const { return logger_; }
  bool Dragging() const { return dragging_; }

  QLabel *lblStart, *lblEnd, *lblCur, *lblRecs, *lblSize, *lblKB;
  QLabel *lblSpeed;   // the speed bar's caption
  QLabel *lblSpeedMs; // the wait between records the bar sets, beside it
  TPanel *pStartTime, *pEndTime, *pCurTime, *pRecords, *pCurSize;
  QScrollBar *sbSpeed;
  QCheckBox *cbPause, *cbCont, *cbSync;
  QGroupBox *gpTrack;
  QSlider *tbCurrentRec1;
  QGroupBox *gbButtons;
  QToolButton *sbPause, *sbLoop, *sbSync;
  TImageList *ButtonImages;

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void FormCreate();
  void cbContClick();
  void cbPauseClick();
  void cbSyncClick();
  void sbSpeedScroll(int position);
  void sbPauseClick();
  void tbCurrentRec1Change();
  void ShowPauseImage();
  void SetSpeedPosition(int position);
  void ShowSpeed();

  QPointer<TLogger> logger_;
  bool dragging_ = false;
  bool mouseDown_ = false;
  bool placingTrack_ = false; // the window itself moves the track bar
  bool placingSpeed_ = false; // the window itself sets the speed bar
  bool closed_ = false;
  int64_t shownSecond_ = INT64_MIN; // the second pCurTime shows
};
