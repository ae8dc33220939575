// The resizable popup: opened in the owner's rectangle, which follows its
// moves and resizes; its frame sizes it from an edge or corner while it is
// sizeable; hosted in a window it fills that window without a frame.

#include "core/widgets/PopupResize.h"

#include "TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class TfrmSizedPopup : public TfrmPopupResize {
public:
  TfrmSizedPopup(QWidget *owner, QObject *data) : TfrmPopupResize(owner, data) {}
};

} // namespace

TEST(PopupResize, BoundsFollowTheFrameAndTheOwner) {
  QWidget owner;
  owner.resize(400, 300);
  owner.show();
  TRect bounds{40, 30, 120, 90};
  QPointer<TfrmSizedPopup> form;
  TfrmSizedPopup *p = TfrmPopupResize::ShowResizePopup(&owner, &owner, form, &bounds);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->geometry(), QRect(40, 30, 120, 90));

  // The bottom-right corner dragged 30 right and 20 down.
  const QPoint corner(p->width() - 1, p->height() - 1);
  EXPECT_EQ(p->SizingEdges(corner), 4 | 8);
  QTest::mousePress(p, Qt::LeftButton, {}, corner);
  QTest::mouseMove(p, corner + QPoint(30, 20));
  QTest::mouseRelease(p, Qt::LeftButton, {}, corner + QPoint(30, 20));
  EXPECT_EQ(p->size(), QSize(150, 110));
  EXPECT_EQ(bounds, (TRect{40, 30, 150, 110}));
  // The left edge moves the left side only.
  QTest::mousePress(p, Qt::LeftButton, {}, QPoint(1, 50));
  QTest::mouseMove(p, QPoint(-9, 50));
  QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(-9, 50));
  EXPECT_EQ(bounds, (TRect{30, 30, 160, 110}));

  // Not sizeable: the frame is only a frame.
  p->SetSizeable(false);
  EXPECT_EQ(p->SizingEdges(QPoint(p->width() - 1, p->height() - 1)), 0);

  // Hosted: the client fills the host and follows it; the kept bounds stay.
  QWidget host(&owner);
  host.setGeometry(200, 100, 100, 80);
  host.show();
  QPointer<TfrmSizedPopup> hosted;
  TfrmSizedPopup *h = TfrmPopupResize::ShowResizePopup(&owner, &host, hosted, &bounds, false);
  h->SetFillsOwner(true);
  h->show();
  EXPECT_EQ(QRect(h->Client()->mapTo(&host, QPoint(0, 0)), h->Client()->size()), host.rect());
  host.resize(140, 60);
  EXPECT_EQ(h->Client()->size(), QSize(140, 60));
  EXPECT_EQ(h->SizingEdges(QPoint(h->width() - 1, h->height() - 1)), 0);
  EXPECT_EQ(bounds, (TRect{30, 30, 160, 110}));
  delete h;
  delete p;
}
