#include "core/widgets/Popup.h"
#include "core/widgets/FloatSpinEdit.h"

#include "TestSupport.h"
#include "WheelInput.h"
#include "WidgetTestUtil.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace widget_test;

namespace {

// The object a test popup edits.
class TTestNode : public QObject {
public:
  int gain = 4;
  int writes = 0;
  void SetGain(int v) {
    gain = v;
    ++writes;
  }
};

// A popup written the way the system's popups are: node from data,
// controls built into the client, filled with changes disabled.
class TfrmTestPopup : public TfrmPopup {
public:
  TfrmTestPopup(QWidget *owner, QObject *data) : TfrmPopup(owner, data), node(PopupData<TTestNode>(data)) {
    SetCaption(QStringLiteral("Test settings"));
    SetClientSize(150, 90);
    auto *label = new QLabel(QStringLiteral("Gain"), Client());
    label->move(8, 8);
    spnGain = new QSpinBox(Client());
    spnGain->setObjectName(QStringLiteral("spnGain"));
    spnGain->setRange(1, 10);
    spnGain->move(60, 6);
    connect(spnGain, &QSpinBox::valueChanged, this, [this](int v) { spnGainChange(v); });
  }
  void Fill() {
    SetChangesEnabled(false);
    spnGain->setValue(node->gain);
    SetChangesEnabled(true);
  }
  void spnGainChange(int v) {
    if (ChangesEnabled() && node) node->SetGain(v);
  }
  TTestNode *node;
  QSpinBox *spnGain;
};

struct PopupFixture : ::testing::Test {
  QWidget owner;
  TTestNode node;
  QPoint remembered{40, 30};
  QPointer<TfrmTestPopup> form;
  testing_support::MessageRecorder messages;

  PopupFixture() {
    owner.resize(400, 300);
    owner.show();
  }
  TfrmTestPopup *Open() { return TfrmPopup::ShowPopup(&node, &owner, &remembered, form); }
  // Drags the caption bar so that the popup's top left would come to pos.
  void DragTo(TfrmPopup *p, QPoint pos) {
    const QPoint grip(30, 10);
    QTest::mousePress(p, Qt::LeftButton, {}, grip);
    QTest::mouseMove(p, grip + (pos - p->pos()));
    QTest::mouseRelease(p, Qt::LeftButton, {}, p->mapFromParent(pos + grip));
  }
  static void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

TEST_F(PopupFixture, OpensAtTheRememberedPlaceWithItsCaption) {
  TfrmTestPopup *p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(form.data(), p);
  EXPECT_TRUE(p->isVisible());
  EXPECT_EQ(p->parentWidget(), &owner);
  EXPECT_EQ(p->pos(), QPoint(40, 30));
  EXPECT_EQ(p->Caption(), QStringLiteral("Test settings"));
  EXPECT_EQ(p->SavedClientWidth(), 150);
  EXPECT_EQ(p->SavedClientHeight(), 90);
  EXPECT_FALSE(p->RolledUp());
  EXPECT_TRUE(p->CaptionActive());
  EXPECT_EQ(PixelAt(p, 120, 3), TfrmChildForm::ActiveCaptionColour().rgb());
}

TEST_F(PopupFixture, DataOfTheWrongClassOpensNothing) {
  QObject other;
  TfrmTestPopup *p = TfrmPopup::ShowPopup(&other, &owner, &remembered, form);
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(owner.findChildren<TfrmPopup *>().isEmpty());
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, QStringLiteral("Invalid class typecast"));
}

TEST_F(PopupFixture, ClosingEitherWayFreesThePopupAndEmptiesTheOwnersVariable) {
  TfrmTestPopup *p = Open();
  QTest::mouseClick(p, Qt::LeftButton, {}, p->CloseButtonRect().center());
  EXPECT_FALSE(p->isVisible());
  RunDeferredDeletes();
  EXPECT_TRUE(form.isNull());

  Open(); // the owner's toggle: open while empty, release to close
  ASSERT_FALSE(form.isNull());
  form->Release();
  RunDeferredDeletes();
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(owner.findChildren<TfrmPopup *>().isEmpty());
}

TEST_F(PopupFixture, SnapsToTheParentsEdgesWithinTwentyPixels) {
  TfrmTestPopup *p = Open();
  const int w = p->width(), h = p->height(); // 154 x 112
  struct Case {
    QPoint to, ends;
  } cases[] = {
      {{19, 100}, {0, 100}},                      // left edge 19 from the parent's
      {{20, 100}, {20, 100}},                     // 20 stays
      {{100, 19}, {100, 0}},                      // top
      {{400 - 20 - w, 100}, {400 - 20 - w, 100}}, // right edge at width - 20 stays
      {{400 - 19 - w, 100}, {400 - w, 100}},      // beyond: onto the right edge
      {{100, 300 - 20 - h}, {100, 300 - 20 - h}}, // bottom edge at height - 20 stays
      {{100, 300 - 19 - h}, {100, 300 - h}},      // beyond: onto the bottom edge
      {{5, 290 - h}, {0, 300 - h}},               // a corner
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.to.x() << "," << c.to.y());
    p->PlaceAt(QPoint(100, 100));
    DragTo(p, c.to);
    EXPECT_EQ(p->pos(), c.ends);
    EXPECT_EQ(remembered, c.ends) << "the owner's point follows";
  }
}

TEST_F(PopupFixture, APopupWiderThanItsParentShowsItsLeftPartNearTheLeftEdge) {
  TfrmTestPopup *p = Open();
  p->SetClientSize(500, 90);
  p->PlaceAt(QPoint(10, 50));
  EXPECT_EQ(p->pos(), QPoint(0, 50));
  p->PlaceAt(QPoint(-50, 50));
  EXPECT_EQ(p->pos(), QPoint(0, 50));
  p->PlaceAt(QPoint(30, 50));
  EXPECT_EQ(p->x(), 400 - p->width());
}

TEST_F(PopupFixture, OpensInsideItsParent) {
  remembered = QPoint(350, 250);
  TfrmTestPopup *p = Open();
  EXPECT_EQ(p->geometry().right(), 399);
  EXPECT_EQ(p->geometry().bottom(), 299);
  EXPECT_EQ(remembered, p->pos());
}

// A parent too small for the popup (a docked window at its default size)
// must leave every control reachable: the popup shows what fits and scrolls
// the rest, and takes its whole size again once the parent grows.
TEST_F(PopupFixture, AParentTooSmallScrollsThePopupUntilItGrows) {
  owner.resize(400, 80);
  TfrmTestPopup *p = Open();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->geometry().bottom(), 79);
  EXPECT_EQ(p->y(), 0);
  EXPECT_TRUE(p->Clipped());
  EXPECT_EQ(p->Client()->size(), QSize(150, 90)) << "the controls keep their places";
  auto *view = qobject_cast<QAbstractScrollArea *>(p->Client()->parentWidget()->parentWidget());
  ASSERT_NE(view, nullptr);
  QCoreApplication::processEvents();
  ASSERT_GT(view->verticalScrollBar()->maximum(), 0);
  // Scrolled to the bottom, the lowest control shows inside the parent.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  const QRect bottom(p->Client()->mapTo(&owner, QPoint(0, 90 - 1)), QSize(1, 1));
  EXPECT_TRUE(owner.rect().contains(bottom)) << bottom.y();

  owner.resize(400, 300);
  EXPECT_FALSE(p->Clipped());
  EXPECT_EQ(p->ClientWidth(), 150);
  EXPECT_EQ(p->ClientHeight(), 90);
  EXPECT_EQ(p->Client()->size(), QSize(150, 90));
}

// Cut in height, the popup is wider by its scroll bar: the bar covers
// nothing of the client's right edge (no second bar, nothing cut off).
TEST_F(PopupFixture, AScrollBarTakesNoWidthFromTheClient) {
  owner.resize(400, 80);
  TfrmTestPopup *p = Open();
  ASSERT_TRUE(p->Clipped());
  auto *view = qobject_cast<QAbstractScrollArea *>(p->Client()->parentWidget()->parentWidget());
  ASSERT_NE(view, nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(view->verticalScrollBar()->isVisible());
  EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
  EXPECT_GE(view->viewport()->width(), p->Client()->width());
  owner.resize(400, 300);
  EXPECT_FALSE(p->Clipped());
  EXPECT_EQ(p->ClientWidth(), 150);
}

// In a popup that scrolls, the wheel over a number box scrolls the popup;
// the box takes the wheel only once the operator has clicked into it.
TEST_F(PopupFixture, TheWheelScrollsThePopupUnlessTheBoxHasTheFocus) {
  owner.resize(400, 80);
  TfrmTestPopup *p = Open();
  p->Fill();
  auto *view = qobject_cast<QAbstractScrollArea *>(p->Client()->parentWidget()->parentWidget());
  ASSERT_NE(view, nullptr);
  QCoreApplication::processEvents();
  QScrollBar *bar = view->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const QPoint middle = p->spnGain->rect().center();
  testing_support::RollWheel(p->spnGain, middle, -1);
  EXPECT_EQ(p->spnGain->value(), 4);
  EXPECT_EQ(node.writes, 0);
  EXPECT_GT(bar->value(), 0) << "the popup scrolled";
  QTest::mouseClick(p->spnGain, Qt::LeftButton, {}, QPoint(4, p->spnGain->height() / 2));
  ASSERT_TRUE(p->spnGain->hasFocus());
  testing_support::RollWheel(p->spnGain, QPoint(4, p->spnGain->height() / 2), 1);
  EXPECT_EQ(p->spnGain->value(), 5);
  EXPECT_EQ(node.writes, 1);
}

// A box that has the focus the window handed it takes no wheel until the
// operator clicks into it; a click then counts, though the focus does not
// move (the wheel never turned the first control of a window that opened).
TEST_F(PopupFixture, AClickIntoTheBoxThatHasTheFocusGivesItTheWheel) {
  owner.resize(400, 80);
  TfrmTestPopup *p = Open();
  p->Fill();
  QCoreApplication::processEvents();
  p->spnGain->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(p->spnGain->hasFocus());
  const QPoint text(4, p->spnGain->height() / 2);
  testing_support::RollWheel(p->spnGain, text, 1);
  EXPECT_EQ(p->spnGain->value(), 4) << "the window's focus is no choice";
  QTest::mouseClick(p->spnGain->findChild<QLineEdit *>(), Qt::LeftButton, {}, text);
  testing_support::RollWheel(p->spnGain, text, 1);
  EXPECT_EQ(p->spnGain->value(), 5);
}

TEST_F(PopupFixture, CaptionDoubleClickRollsUpAndBackToTheDesignedSize) {
  TfrmTestPopup *p = Open();
  const QPoint caption(40, 10);
  QTest::mouseDClick(p, Qt::LeftButton, {}, caption);
  EXPECT_TRUE(p->RolledUp());
  EXPECT_EQ(p->ClientWidth(), 100);
  EXPECT_EQ(p->ClientHeight(), 0);
  EXPECT_EQ(p->height(), TfrmChildForm::kCaptionHeight + 2 * TfrmChildForm::kBorder);
  QTest::mouseDClick(p, Qt::LeftButton, {}, caption);
  EXPECT_FALSE(p->RolledUp());
  EXPECT_EQ(p->ClientWidth(), 150);
  EXPECT_EQ(p->ClientHeight(), 90);

  QTest::mouseDClick(p, Qt::LeftButton, {}, p->Client()->geometry().center());
  EXPECT_FALSE(p->RolledUp()) << "only the caption rolls";

  p->SetRollUpEnabled(false);
  QTest::mouseDClick(p, Qt::LeftButton, {}, caption);
  EXPECT_FALSE(p->RolledUp());
}

TEST_F(PopupFixture, RollingDownNearTheBottomPullsThePopupBackInside) {
  TfrmTestPopup *p = Open();
  p->SetRolledUp(true);
  DragTo(p, QPoint(100, 300 - p->height()));
  ASSERT_EQ(p->y(), 300 - p->height());
  p->SetRolledUp(false);
  EXPECT_EQ(p->ClientHeight(), 90);
  EXPECT_EQ(p->y(), 300 - p->height());
  EXPECT_EQ(remembered, p->pos());
}

TEST_F(PopupFixture, SpinEditsStartEmptyUntilGivenAValue) {
  TfrmTestPopup *p = Open();
  QSpinBox *spin = p->spnGain;
  EXPECT_EQ(spin->value(), 0) << "one below the minimum";
  EXPECT_TRUE(spin->text().trimmed().isEmpty());

  p->Fill();
  EXPECT_EQ(spin->value(), 4);
  EXPECT_EQ(spin->minimum(), 1) << "the range is back";
  EXPECT_EQ(node.writes, 0) << "filling is not an edit";

  spin->setFocus();
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(node.gain, 5);
  EXPECT_EQ(node.writes, 1);
  for (int i = 0; i < 6; ++i) QTest::keyClick(spin, Qt::Key_Down);
  EXPECT_EQ(node.gain, 1) << "the operator cannot reach the empty value";
}

TEST_F(PopupFixture, AnEmptySpinEditTakesAValueFromTheKeyboard) {
  TfrmTestPopup *p = Open();
  QSpinBox *spin = p->spnGain;
  spin->setFocus();
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(spin->value(), 1);
  EXPECT_EQ(spin->minimum(), 1);
  EXPECT_EQ(node.gain, 1);
}

namespace {

// A popup that fills its decimal edits as it is built, as the vehicle and
// altimeter set-ups do: one given 0 (the value a new edit holds), one 2.5,
// and one left alone.
class TfrmFilledPopup : public TfrmPopup {
public:
  TfrmFilledPopup(QWidget *owner, QObject *data) : TfrmPopup(owner, data) {
    SetClientSize(150, 90);
    for (TFloatSpinEdit **e : {&seZero, &seFilled, &seEmpty}) {
      *e = new TFloatSpinEdit(Client());
      (*e)->SetLimits(-10, 10);
      (*e)->SetIncrement(0.5);
    }
    seFilled->move(0, 30);
    seEmpty->move(0, 60);
    seZero->setValue(0);
    seFilled->setValue(2.5);
  }
  TFloatSpinEdit *seZero, *seFilled, *seEmpty;
};

} // namespace

TEST_F(PopupFixture, DecimalEditsFilledAsThePopupIsBuiltShowTheirValues) {
  QPointer<TfrmFilledPopup> filled;
  TfrmFilledPopup *p = TfrmPopup::ShowPopup(&node, &owner, &remembered, filled);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->seZero->text(), "0") << "given the value it held";
  EXPECT_EQ(p->seFilled->text(), "2.5");
  EXPECT_TRUE(p->seEmpty->text().trimmed().isEmpty()) << "never given a value";
  // A step starts from the value shown, not from the lower limit.
  p->seZero->setFocus();
  QTest::keyClick(p->seZero, Qt::Key_Up);
  EXPECT_EQ(p->seZero->text(), "0.5");
  p->seEmpty->setFocus();
  QTest::keyClick(p->seEmpty, Qt::Key_Up);
  EXPECT_EQ(p->seEmpty->text(), "-10") << "from the empty state, the nearer limit";
}

namespace {

class TCountingChild : public TfrmChildForm {
public:
  using TfrmChildForm::TfrmChildForm;
  std::vector<bool> sent;
  void NCActivate(bool active) override {
    sent.push_back(active);
    TfrmChildForm::NCActivate(active);
  }
};

} // namespace

TEST(ChildForm, ClickingOneChildMakesItActiveAndItsSiblingsInactive) {
  QWidget area;
  area.resize(600, 300);
  QWidget elsewhere;
  TCountingChild a(&area), b(&area), c(&area), stranger(&elsewhere);
  a.move(0, 0);
  b.move(200, 0);
  c.move(400, 0);
  area.show();
  elsewhere.show();
  for (TCountingChild *f : {&a, &b, &c, &stranger}) f->sent.clear();

  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(50, 60));
  EXPECT_EQ(TfrmChildForm::ActiveChild(), &b);
  EXPECT_EQ(b.sent, (std::vector<bool>{true}));
  EXPECT_EQ(a.sent, (std::vector<bool>{false}));
  EXPECT_EQ(c.sent, (std::vector<bool>{false}));
  EXPECT_TRUE(stranger.sent.empty()) << "only siblings";
  const QImage pic = Picture(&area);
  EXPECT_EQ(pic.pixel(340, 3), TfrmChildForm::ActiveCaptionColour().rgb());
  EXPECT_EQ(pic.pixel(140, 3), TfrmChildForm::InactiveCaptionColour().rgb());
  EXPECT_EQ(pic.pixel(540, 3), TfrmChildForm::InactiveCaptionColour().rgb());

  for (TCountingChild *f : {&a, &b, &c}) f->sent.clear();
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(60, 60));
  QTest::mouseClick(&b, Qt::RightButton, {}, QPoint(60, 60));
  for (TCountingChild *f : {&a, &b, &c}) EXPECT_TRUE(f->sent.empty()) << "nothing sent for the active form";

  QTest::mouseMove(&c, QPoint(30, 5)); // a move over the caption activates too
  EXPECT_EQ(TfrmChildForm::ActiveChild(), &c);
  EXPECT_EQ(b.sent, (std::vector<bool>{false}));
}

// Popups of one parent open where they cover none of the others (the free
// place nearest to the remembered one), inside the parent, and inside the
// part of it they are told to keep to.
TEST_F(PopupFixture, PopupsOpenBesideEachOtherAndInsideTheirArea) {
  QPoint a{40, 30}, b{40, 30}, c{390, 290};
  QPointer<TfrmTestPopup> fa, fb, fc;
  TfrmTestPopup *pa = TfrmPopup::ShowPopup(&node, &owner, &a, fa);
  TfrmTestPopup *pb = TfrmPopup::ShowPopup(&node, &owner, &b, fb);
  TfrmTestPopup *pc = TfrmPopup::ShowPopup(&node, &owner, &c, fc);
  EXPECT_EQ(pa->pos(), QPoint(40, 30));
  for (TfrmPopup *p : {pa, pb, pc}) EXPECT_TRUE(owner.rect().contains(p->geometry())) << p->pos().x();
  EXPECT_FALSE(pb->geometry().intersects(pa->geometry()));
  EXPECT_FALSE(pc->geometry().intersects(pa->geometry()));
  EXPECT_FALSE(pc->geometry().intersects(pb->geometry()));
  // The nearest free place: right beside the first.
  EXPECT_LE((pb->pos() - QPoint(40, 30)).manhattanLength(), pa->width() + 8);

  // Kept to a part of the parent (a main window's docking site), it moves
  // there and snaps to that part's edges.
  const QRect site(50, 40, 300, 250);
  pc->KeepWithin(site);
  EXPECT_TRUE(site.contains(pc->geometry()));
  pc->move(site.left() + 5, site.top() + 100);
  EXPECT_EQ(pc->x(), site.left());
}

// A popup a window opens again as it reads its settings goes where the
// operator left it, over another popup; a window smaller for now (shown at
// its normal size before it is maximised) moves it in but keeps its place,
// stored and gone back to once the window has room. A popup the operator
// opens looks for a free place, and one the operator moves has a new place.
TEST_F(PopupFixture, APopupLeftOpenComesBackToItsPlaceAndKeepsItThroughASmallerParent) {
  QPoint a{250, 180};
  QPointer<TfrmTestPopup> fa;
  TfrmTestPopup *pa = TfrmPopup::ShowPopup(&node, &owner, &a, fa);
  ASSERT_EQ(pa->pos(), a);

  owner.resize(240, 170);
  owner.setProperty(TfrmPopup::kRestoringProperty, true);
  remembered = QPoint(200, 140); // over the first one's caption
  TfrmTestPopup *p = Open();
  owner.setProperty(TfrmPopup::kRestoringProperty, QVariant());
  EXPECT_EQ(p->geometry().bottomRight(), QPoint(239, 169)) << "inside the smaller parent";
  EXPECT_EQ(remembered, QPoint(200, 140));
  EXPECT_EQ(p->Place(), QPoint(200, 140));
  owner.resize(400, 300);
  EXPECT_EQ(p->pos(), QPoint(200, 140)) << "back at its place, over the other";
  EXPECT_EQ(remembered, QPoint(200, 140));

  // Moved by the operator in a smaller parent: that is its place now.
  owner.resize(300, 250);
  DragTo(p, QPoint(60, 70));
  EXPECT_EQ(remembered, QPoint(60, 70));
  owner.resize(400, 300);
  EXPECT_EQ(p->pos(), QPoint(60, 70));

  // Opened by the operator over another popup: a free place.
  QPoint c = a;
  QPointer<TfrmTestPopup> fc;
  TfrmTestPopup *pc = TfrmPopup::ShowPopup(&node, &owner, &c, fc);
  EXPECT_FALSE(pc->geometry().intersects(pa->geometry()));
  EXPECT_EQ(c, pc->pos());
}

namespace {

// A popup of a given size: the client size comes with the data.
struct TPopupSize : QObject {
  explicit TPopupSize(QSize s) : client(s) {}
  QSize client;
};

class TfrmGivenSizePopup : public TfrmPopup {
public:
  TfrmGivenSizePopup(QWidget *owner, QObject *data) : TfrmPopup(owner, data) {
    const QSize client = PopupData<TPopupSize>(data)->client;
    SetCaption(QStringLiteral("Sized"));
    SetClientSize(client.width(), client.height());
  }
};

// A window with a plot, and a panel of the window held over the plot.
struct PlotWithPanel {
  QWidget top;
  QWidget *plot = new QWidget(&top);
  TfrmChildForm *panel = new TfrmChildForm(&top);
  PlotWithPanel(QRect plotRect, QRect panelRect) {
    top.resize(800, 600);
    plot->setGeometry(plotRect);
    panel->setGeometry(panelRect);
    top.show();
    panel->raise();
  }
  // A popup's caption bar in the window's coordinates.
  QRect CaptionInTop(const TfrmPopup *p) const {
    return QRect(p->mapTo(&top, p->CaptionBarRect().topLeft()), p->CaptionBarRect().size());
  }
};

} // namespace

// A popup wider than its plot, with a panel of the window over the plot's
// top: it opens below the panel, its caption in view, rather than at its
// remembered place under the panel; it scrolls sideways in the plot.
TEST(PopupPlaces, APopupWiderThanItsPlotOpensClearOfThePanelOverIt) {
  PlotWithPanel w(QRect(100, 150, 300, 200), QRect(100, 150, 300, 70));
  TPopupSize size(QSize(360, 80));
  QPoint remembered(10, 10);
  QPointer<TfrmGivenSizePopup> form;
  TfrmGivenSizePopup *p = TfrmPopup::ShowPopup(&size, w.plot, &remembered, form);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(w.plot->rect().contains(p->geometry())) << p->x() << "," << p->y() << " " << p->width();
  EXPECT_TRUE(p->Clipped());
  EXPECT_FALSE(w.CaptionInTop(p).intersects(w.panel->geometry())) << "its caption under the panel at " << p->y();
}

// A popup opened later, with no free place beside the earlier one, never
// hides the earlier one's caption with its close button: below the
// earlier one rather than over its caption where it would cover less, and
// beside it when it is taller than the plot rather than over it whole.
TEST(PopupPlaces, ALaterPopupLeavesTheEarlierOnesCaptionInView) {
  struct Case {
    const char *what;
    QSize plot;
    QSize earlier; // client sizes
    QPoint earlierAt;
    QSize later;
  };
  const Case cases[] = {{"covering less over its caption", {300, 300}, {296, 98}, {0, 100}, {196, 128}},
                        {"taller than the plot", {500, 300}, {146, 58}, {0, 0}, {246, 378}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QWidget plot;
    plot.resize(c.plot);
    plot.show();
    TPopupSize first(c.earlier), second(c.later);
    QPoint a = c.earlierAt, b(0, 0);
    QPointer<TfrmGivenSizePopup> fa, fb;
    TfrmGivenSizePopup *pa = TfrmPopup::ShowPopup(&first, &plot, &a, fa);
    ASSERT_EQ(pa->pos(), c.earlierAt);
    TfrmGivenSizePopup *pb = TfrmPopup::ShowPopup(&second, &plot, &b, fb);
    ASSERT_NE(pb, nullptr);
    EXPECT_TRUE(plot.rect().contains(pb->geometry()));
    const QRect caption = pa->CaptionBarRect().translated(pa->pos());
    EXPECT_FALSE(pb->geometry().intersects(caption))
        << pb->x() << "," << pb->y() << " " << pb->width() << "x" << pb->height();
    // What lies on top at the earlier one's close button is that popup.
    EXPECT_EQ(plot.childAt(pa->mapTo(&plot, pa->CloseButtonRect().center())), pa);
  }
}
