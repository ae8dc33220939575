#pragma once
// The compact panels of the sonar window in the vehicle modes, which take
// the toolbar's place: range and gain track bars with their values
// (pan_Control), the cursor's range and bearing (pan_Control2), and the
// sector, speed and direction buttons with a second master lamp
// (pan_Sector). The panels only show and report; the window binds them to
// its head controls and runs the sector and resolution controls.

#include <QObject>
#include <QSlider>
#include <QToolButton>

class TLED;
class TPanel;

// A track bar framed in the picture's background colour: after its own
// painting it draws four one-pixel frames over its border, each one pixel
// inside the one before, so the bar sits on the plot without a border of
// the style's colour.
class TSonarTrackBar : public QSlider {
  Q_OBJECT

public:
  explicit TSonarTrackBar(QWidget *parent = nullptr);

  QColor FrameColour() const { return frameColour_; }
  void SetFrameColour(const QColor &colour);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor frameColour_ = Qt::black;
};

// The direction button: one of four arrows (image 0 right, 1 down, 2 left,
// 3 up), the direction of the sector the compact sector control shows.
class TSonarDirButton : public QToolButton {
  Q_OBJECT

public:
  explicit TSonarDirButton(QWidget *parent = nullptr);

  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);

private:
  int imageIndex_ = 3;
};

class TSonarCompactPanels : public QObject {
  Q_OBJECT

public:
  // pan_Control and pan_Control2 are made on controlParent (the overlay
  // display of a multibeam head, else the plot), pan_Sector on
  // sectorParent.
  TSonarCompactPanels(QWidget *controlParent, QWidget *sectorParent, QObject *owner = nullptr);

  // The palette's background (colour 5) behind every panel, its colour 1
  // for their text; the track bars are framed in the background.
  void SetColours(const QColor &background, const QColor &font);
  // The shown panels to the right edge of their parents, the cursor panel
  // at the bottom.
  void Place();
  void SetVisible(bool on);

  TPanel *pan_Control, *pan_Range, *pan_RangeVal, *pan_Gain, *pan_GainVal;
  TSonarTrackBar *tb_Range, *tb_Gain;
  TPanel *pan_Control2, *pan_CursRng, *pan_RngVal, *pan_CursBrg, *pan_BrgVal;
  TPanel *pan_Sector, *pan_SectLab, *pan_FastLab;
  QToolButton *sbSect, *sbRes;
  TSonarDirButton *but_Dir;
  TLED *LED1;

private:
  QList<TPanel *> Panels() const;
};
