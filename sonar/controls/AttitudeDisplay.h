#pragma once
// The heading and attitude instruments: TAttitudeDisplay, an attitude ball
// with a pitch ladder under a heading tape, and TCompassDisplay, a compass
// card that turns so that the heading stays at the top. Each draws into a
// picture of its own size and shows it; the drawing itself is a pair of
// functions on any 32-bit picture, so that the plotter overlay draws the
// same instruments into its layers.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

// How an attitude picture looks.
struct TAttitudeLook {
  QColor Color{Qt::lightGray}; // the background
  QColor SkyColor{Qt::blue};
  QColor GroundColor{128, 128, 0}; // olive
  QColor CompassBackColor{Qt::lightGray};
  QColor TickColor{Qt::red};
  QColor TargetBrgColor{Qt::red};
  QColor FontColor{Qt::black};
  QFont Font;
  bool CompassOn = true, TargetBrgOn = true, PitchRollOn = true;
};

// Angles in degrees.
struct TAttitude {
  double Compass = 0, Pitch = 0, Roll = 0, TargetBrg = 0;
};

// The height of the heading tape: one line of the font and 11 pixels.
int HeadingTapeHeight(const QFont &font);
// The whole picture: background, ball (PitchRollOn), tape (CompassOn).
void PaintAttitude(QImage &image, const TAttitudeLook &look, const TAttitude &a);
void PaintHeadingTape(QImage &image, const TAttitudeLook &look, const TAttitude &a);
// Where the heading tape of a picture of that size puts its degree labels
// and its heading box (none of the labels under the box).
QList<QRect> HeadingTapeTextBoxes(QSize size, const TAttitudeLook &look, const TAttitude &a);
QRect HeadingTapeHeadingBox(QSize size, const TAttitudeLook &look, const TAttitude &a);
void PaintAttitudeBall(QImage &image, const TAttitudeLook &look, const TAttitude &a);

enum TCompassView : uint8_t { cvFull, cvHalf };

struct TCompassLook {
  TCompassView View = cvFull;
  QColor BackColor{0, 0, 128};   // navy
  QColor TickColor{0, 255, 255}; // aqua
  QColor NorthColor{Qt::red};
  QColor NorthFontColor{Qt::white};
  QColor SouthColor{Qt::white};
  QColor SouthFontColor{Qt::red};
  QColor ArrowColor{Qt::red};
  QFont Font;
};

// Fills with the back colour and draws the card for a heading.
void PaintCompassCard(QImage &image, const TCompassLook &look, double compass);
// Where the card of a picture of that size puts its texts: the heading and
// the labels it shows whole by design (a half card, the labels on or above
// its horizon; those below it slide out of sight as the card turns).
QList<QRect> CompassCardTextBoxes(QSize size, const TCompassLook &look, double compass);
// A whole number of degrees as "%3d°" with zeros for the blanks ("090°").
QString DegreesLabel(int degrees);

// An instrument: its picture, of the control's size, drawn again on every
// change and on resizing, copied to the screen when painted.
class TInstrumentControl : public QWidget {
  Q_OBJECT

public:
  const QImage &Bitmap() const { return bitmap_; }

protected:
  explicit TInstrumentControl(QWidget *parent);
  void Redraw();
  virtual void DrawPicture(QImage &picture) = 0;
  // The control's font changed.
  virtual void FontChanged() {}

  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  QImage bitmap_;
};

class TAttitudeDisplay : public TInstrumentControl {
  Q_OBJECT

public:
  explicit TAttitudeDisplay(QWidget *parent = nullptr);

  double Compass() const { return a_.Compass; }
  void SetCompass(double v);
  double TargetBrg() const { return a_.TargetBrg; }
  void SetTargetBrg(double v);
  double Pitch() const { return a_.Pitch; }
  void SetPitch(double v);
  double Roll() const { return a_.Roll; }
  void SetRoll(double v);
  void SetAttitude(double compass, double roll, double pitch);

  // Colours and switches: set, then the picture is drawn again.
  const TAttitudeLook &Look() const { return look_; }
  void SetLook(const TAttitudeLook &look);
  // Where the picture puts its texts, in the control's coordinates.
  Q_INVOKABLE QList<QRect> TextBoxes() const { return HeadingTapeTextBoxes(size(), look_, a_); }

protected:
  void DrawPicture(QImage &picture) override { PaintAttitude(picture, look_, a_); }
  void FontChanged() override { look_.Font = font(); }

private:
  TAttitude a_;
  TAttitudeLook look_;
};

class TCompassDisplay : public TInstrumentControl {
  Q_OBJECT

public:
  explicit TCompassDisplay(QWidget *parent = nullptr);

  double Compass() const { return compass_; }
  void SetCompass(double v);
  const TCompassLook &Look() const { return look_; }
  void SetLook(const TCompassLook &look);
  // Where the picture puts its texts, in the control's coordinates.
  Q_INVOKABLE QList<QRect> TextBoxes() const { return CompassCardTextBoxes(size(), look_, compass_); }

protected:
  void DrawPicture(QImage &picture) override { PaintCompassCard(picture, look_, compass_); }
  void FontChanged() override { look_.Font = font(); }

private:
  double compass_ = 0;
  TCompassLook look_;
};
