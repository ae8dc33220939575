// Palette pictures and the control that shows them: stored row order, the
// Indexed8 view, conversion to the screen, and palette changes that recolour
// a picture without writing a pixel.

#include "core/widgets/V4Bitmap.h"
#include "core/widgets/V4BitmapControl.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Checks that drawing stores palette indices and that colours come in only when the picture is
// shown. The first tests work on a bare TV4Bitmap through its canvas, raw bytes and Indexed8 view;
// the later ones use a control that is sized and then loaded, some with a colour set attached. A
// colour change travels from TestColours through its listener list to the control, which refreshes
// the palette its bitmap reads. Ramp makes the index readable from the colour: entry 200 of
// Ramp(1, 0) is (200, 0, 55).
TLogPalette Ramp(int redStep, int greenStep) {
  TLogPalette p;
  for (int i = 0; i < 256; ++i)
    p[i] = TPaletteEntry{uint8_t(i * redStep), uint8_t(i * greenStep), uint8_t(255 - i), PaletteEntryFlags};
  return p;
}

TEST(V4Bitmap, SizeRowOrderAndReplacePixel) {
  TV4Bitmap bmp;
  EXPECT_EQ(bmp.Bits(), nullptr);
  bmp.SetSize(5, 3);
  ASSERT_NE(bmp.Bits(), nullptr);
  // Rows are padded to a multiple of four bytes: 5 pixels take 8, so three rows fill the 24 bytes
  // checked below.
  EXPECT_EQ(bmp.ScanlineBytes(), 8);
  EXPECT_EQ(bmp.Canvas().Owner(), &bmp);
  EXPECT_EQ(bmp.Canvas().Bits(), bmp.Bits());
  for (int i = 0; i < 24; ++i) EXPECT_EQ(bmp.Bits()[i], 0);

  bmp.Canvas().PenColor = 9;
  bmp.Canvas().SetPixel(1, 0); // top row: the last in memory
  EXPECT_EQ(bmp.Bits()[2 * 8 + 1], 9);

  struct Case {
    QPoint point;
    uint8_t newIndex, oldIndex;
    bool changes;
  };
  // The cases run in order on one picture: the second fails to match because the first has already
  // turned the 9 into a 4. The points outside ask for old index 0, which the zeroed padding would
  // match, so a missing check on x would show as a changed byte.
  const Case cases[] = {
      {{1, 0}, 4, 9, true},  {{1, 0}, 5, 9, false}, // no longer 9
      {{2, 2}, 6, 0, true},  {{-1, 0}, 1, 0, false}, {{5, 0}, 1, 0, false},
      {{0, 3}, 1, 0, false}, {{0, -1}, 1, 0, false},
  };
  for (const Case &c : cases) {
    // Takes the padding too: x = 5 in the top row would land on byte 2 * 8 + 5, which no pixel
    // read would reveal.
    const std::vector<uint8_t> before(bmp.Bits(), bmp.Bits() + 24);
    bmp.ReplacePixel(c.point, c.newIndex, c.oldIndex);
    const std::vector<uint8_t> after(bmp.Bits(), bmp.Bits() + 24);
    EXPECT_EQ(before != after, c.changes) << c.point.x() << "," << c.point.y();
    if (c.changes) {
      EXPECT_EQ(bmp.Canvas().Pixel(c.point.x(), c.point.y()), c.newIndex);
    }
  }
  EXPECT_EQ(bmp.Bits()[0 * 8 + 2], 6); // (2, 2) is the bottom row

  bmp.SetSize(0, 7);
  EXPECT_EQ(bmp.Bits(), nullptr);
  EXPECT_TRUE(bmp.View().isNull());
}

TEST(V4Bitmap, ViewAndScreenShowThePaletteWithoutCopyingPixels) {
  TV4Bitmap bmp;
  auto palette = std::make_shared<TLogPalette>(Ramp(1, 0));
  bmp.SetPalette(palette);
  // 37 pixels are padded to 40 bytes, so a conversion that ignored the row length would shear the
  // picture.
  bmp.SetSize(37, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 37; ++x) *bmp.Canvas().PixelAddr(x, y) = uint8_t(x * 7 + y * 3);

  const QImage &view = bmp.View();
  EXPECT_EQ(view.format(), QImage::Format_Indexed8);
  EXPECT_EQ(view.constBits(), bmp.Bits());
  EXPECT_EQ(view.bytesPerLine(), bmp.ScanlineBytes());
  EXPECT_EQ(view.colorTable().size(), 256);
  EXPECT_EQ(view.color(200), qRgb(200, 0, 55));
  EXPECT_EQ(view.pixelIndex(3, 0), bmp.Canvas().Pixel(3, 19)); // memory order: bottom row first

  QImage screen;
  bmp.ToScreen(screen, QRect(0, 0, 37, 20));
  ASSERT_EQ(screen.format(), QImage::Format_RGB32);
  // The view starts with the bottom row, so it is flipped before it is compared with the screen
  // picture, which starts with the top one.
  EXPECT_EQ(screen, view.mirrored().convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(screen.pixel(5, 2), bmp.ColourTable()[bmp.Canvas().Pixel(5, 2)]);

  // A palette change recolours the view with no pixel written.
  const std::vector<uint8_t> pixels(bmp.Bits(), bmp.Bits() + bmp.ScanlineBytes() * 20);
  // Shares its data with the view until one of them changes. Qt detaches a shared QImage before
  // modifying it, which copies the pixels, so the pointer check after the update also proves that
  // the view still sits on the bitmap's own memory.
  const QImage before = bmp.View();
  *palette = Ramp(0, 1);
  bmp.UpdateColourTable();
  EXPECT_EQ(bmp.View().constBits(), bmp.Bits());
  EXPECT_EQ(bmp.View().color(200), qRgb(0, 200, 55));
  EXPECT_EQ(before.color(200), qRgb(200, 0, 55)); // a copy keeps its table
  EXPECT_EQ(std::vector<uint8_t>(bmp.Bits(), bmp.Bits() + pixels.size()), pixels);

  // A copy of the view outlives a resize.
  bmp.SetSize(8, 8);
  // Row 19 of the view is canvas row 0, so the value is 36 * 7 + 0 * 3 = 252, read from the pixels
  // as they were before the resize.
  EXPECT_EQ(before.pixelIndex(36, 19), uint8_t(36 * 7));

  // Only the asked rectangle is converted.
  QImage part(8, 8, QImage::Format_RGB32);
  part.fill(qRgb(1, 2, 3));
  bmp.Canvas().Clear(10);
  bmp.ToScreen(part, QRect(2, 2, 3, 3));
  EXPECT_EQ(part.pixel(2, 2), qRgb(0, 10, 245));
  // The rectangle covers 2 to 4 in both directions; 5 is the first pixel past it and keeps the
  // fill.
  EXPECT_EQ(part.pixel(5, 5), qRgb(1, 2, 3));
}

// A colour set for the tests: a QObject with its entries and listeners.
class TestColours : public QObject, public TPaletteColours {
public:
  TLogPalette entries = Ramp(1, 1);
  TMethodList listeners;
  const TLogPalette &PaletteEntries() const override { return entries; }
  void AddListener(QObject *control, TMethodList::Method method) override { listeners.Add(control, method); }
  void RemoveListener(QObject *control) override { listeners.RemoveOwner(control); }
  void Changed() { listeners.CallAll(this); }
};

// A zoom view: shares the palette of its parent plot.
class ZoomView : public TV4BitmapControl {
public:
  // The palette pointer goes to both the control and its bitmap, so entries changed in place by
  // either control are the ones this picture is drawn with.
  explicit ZoomView(TV4BitmapControl &plot, std::shared_ptr<TLogPalette> shared) {
    OwnPalette = false;
    Palette = std::move(shared);
    Bitmap().SetPalette(Palette);
    (void)plot;
  }
  std::shared_ptr<TLogPalette> SharedPalette() const { return Palette; }
};

class Plot : public TV4BitmapControl {
public:
  std::shared_ptr<TLogPalette> OwnedPalette() const { return Palette; }
};

// Renders the widget off screen through its paint code, so it also works for a control that was
// never shown.
QRgb ShownAt(QWidget &w, int x, int y) { return w.grab().toImage().pixel(x, y); }

TEST(V4BitmapControl, WithoutAColourSetThePaletteStaysBlack) {
  Plot plot;
  plot.resize(20, 10);
  plot.Loaded();
  ASSERT_TRUE(plot.Ready());
  EXPECT_EQ(plot.Bitmap().Width(), 20);
  ASSERT_TRUE(plot.OwnedPalette());
  for (const TPaletteEntry &e : *plot.OwnedPalette()) EXPECT_EQ(e, (TPaletteEntry{0, 0, 0, 5}));
  plot.Canvas().PenColor = 200;
  plot.Canvas().Line(0, 5, 19, 5);
  // The stored index is 200, but its entry is black like the rest.
  EXPECT_EQ(ShownAt(plot, 4, 5), qRgb(0, 0, 0));
}

TEST(V4BitmapControl, ColourChangesRecolourWithoutWritingPixels) {
  TestColours colours;
  Plot plot;
  plot.SetColours(&colours);
  plot.resize(40, 30);
  EXPECT_TRUE(colours.listeners.Count() == 0); // not before it is loaded
  plot.Loaded();
  plot.Loaded(); // registers once
  ASSERT_EQ(colours.listeners.Count(), 1);
  EXPECT_EQ((*plot.OwnedPalette())[100], colours.entries[100]);

  plot.Canvas().PenColor = 100;
  plot.Canvas().Line(0, 7, 39, 7);
  EXPECT_EQ(ShownAt(plot, 10, 7), qRgb(100, 100, 155));
  EXPECT_EQ(ShownAt(plot, 10, 8), qRgb(0, 0, 255));

  // 40 is already a multiple of four, so 40 * 30 bytes are the whole picture with no padding.
  const std::vector<uint8_t> pixels(plot.Bitmap().Bits(), plot.Bitmap().Bits() + 40 * 30);
  // Alters only the colour set; the plot's palette follows when the listeners are called.
  colours.entries[100] = TPaletteEntry{1, 2, 3, 5};
  colours.Changed();
  EXPECT_EQ(ShownAt(plot, 10, 7), qRgb(1, 2, 3));
  EXPECT_EQ(std::vector<uint8_t>(plot.Bitmap().Bits(), plot.Bitmap().Bits() + 40 * 30), pixels);

  // Resizing once ready gives a fresh picture of the client size.
  plot.show();
  // A hidden widget gets its resize event only once it is shown, so the plot is shown first and
  // the new size takes effect at once.
  plot.resize(50, 20);
  EXPECT_EQ(plot.Bitmap().Width(), 50);
  EXPECT_EQ(plot.Bitmap().Height(), 20);
  EXPECT_EQ(plot.Canvas().Pixel(10, 7), 0);
}

TEST(V4BitmapControl, SharedPaletteAndColourSetLifetimes) {
  TestColours colours;
  auto plot = std::make_unique<Plot>();
  plot->SetColours(&colours);
  plot->resize(10, 10);
  plot->Loaded();
  {
    // The inner scope destroys the zoom while the plot and the colour set still live, so its
    // listener must go and the shared palette must stay.
    ZoomView zoom(*plot, plot->OwnedPalette());
    zoom.SetColours(&colours);
    zoom.resize(10, 10);
    zoom.Loaded();
    EXPECT_EQ(zoom.SharedPalette(), plot->OwnedPalette());
    EXPECT_EQ(colours.listeners.Count(), 2);
    zoom.Canvas().PenColor = 30;
    zoom.Canvas().Clear(30);
    colours.entries[30] = TPaletteEntry{9, 8, 7, 5};
    colours.Changed();
    EXPECT_EQ(ShownAt(zoom, 1, 1), qRgb(9, 8, 7));
  } // the zoom goes first
  EXPECT_EQ(colours.listeners.Count(), 1);
  EXPECT_EQ((*plot->OwnedPalette())[30], (TPaletteEntry{9, 8, 7, 5}));
  plot->Canvas().Clear(30);
  EXPECT_EQ(ShownAt(*plot, 1, 1), qRgb(9, 8, 7));

  // A destroyed colour set is forgotten.
  auto gone = std::make_unique<TestColours>();
  // The plot is already loaded, so changing sets moves its registration at once, unlike the call
  // before Loaded in the earlier test.
  plot->SetColours(gone.get());
  EXPECT_TRUE(colours.listeners.Count() == 0);
  EXPECT_EQ(gone->listeners.Count(), 1);
  gone.reset();
  // The set's listener list is destroyed before its QObject base, so a control told of the end by
  // QObject must drop the pointer without calling RemoveListener.
  EXPECT_EQ(plot->Colours(), nullptr);
  plot.reset(); // must not reach the destroyed colour set
}

TEST(V4BitmapControl, PercentCoordinates) {
  Plot plot;
  // Odd sizes put the centre on a half pixel, (100.5, 50.5), which brings out the rounding.
  plot.resize(201, 101);
  EXPECT_EQ(plot.PixelToPercent(QPoint(100, 50)), QPoint(0, 0));
  EXPECT_EQ(plot.PixelToPercent(QPoint(0, 0)), QPoint(-50, 50));
  // One past the last pixel is the full 50 percent; y grows downwards in pixels and upwards in
  // percent.
  EXPECT_EQ(plot.PixelToPercent(QPoint(201, 101)), QPoint(50, -50));
  EXPECT_EQ(plot.PercentToPixel(QPoint(0, 0)), QPoint(100, 50));
  EXPECT_EQ(plot.PercentToPixel(QPoint(-50, 50)), QPoint(0, 0)); // -100.5 and -50.5 truncate
  // 100.5 truncates to 100 and is added to the centre 100, giving 200, the last column. The edge
  // at 201 therefore does not survive the round trip.
  EXPECT_EQ(plot.PercentToPixel(QPoint(50, -50)), QPoint(200, 100));
  const QPointF f = plot.PixelToPercentF(QPointF(0, 101));
  EXPECT_DOUBLE_EQ(f.x(), -50);
  EXPECT_DOUBLE_EQ(f.y(), -50);

  Plot empty;
  empty.resize(0, 0);
  EXPECT_EQ(empty.PixelToPercent(QPoint(7, 9)), QPoint(0, 0));
  // With no size to divide by, the whole-number form gives the origin and the floating-point form
  // hands the point back unchanged.
  EXPECT_EQ(empty.PixelToPercentF(QPointF(7, 9)), QPointF(7, 9));
}

} // namespace
