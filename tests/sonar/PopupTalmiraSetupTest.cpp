/*
 * Tests the setup popup of a multibeam head together with the node behind it. The rig brings a
 * node up, gives it a known parameter record and lets it open the popup on its plot. From there an
 * edit runs from the control through the popup's working copy and the node's record to one command
 * holding the whole record, which the tests pick out of the flushed messages. In the other
 * direction, replies built here are fed in as if from the head and must update caption, panels and
 * visible controls. Messages are flushed before an edit is judged, so that earlier traffic is not
 * counted.
 */
#include "sonar/popups/PopupTalmiraSetup.h"

#include "LayoutCheck.h"
#include "PopupTestSupport.h"
#include "SonarFixtures.h"
#include "core/widgets/Panel.h"
#include "heads/controls/HeadControls.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/SonarPopupFactory.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace popup_test;
using namespace sonar_test;
using testing_support::LayoutFaults;
using Faults = std::vector<std::string>;

namespace {

namespace tp = talmiraparam;

// A multibeam head of a configured type behind a brought-up master node,
// the popup opened by the node on its plot.
struct TalmiraRig {
  // Must come before node, which refers to the node this rig owns. The plot is a child of the
  // host's window and is deleted with it.
  Rig<> rig;
  PopupHost host;
  TSonPlot *plot = new TSonPlot(&host.window);
  TConSonar &node;

  explicit TalmiraRig(uint8_t headType = 41, uint16_t firmware = 9000, bool service = true) : node(*rig.node) {
    rig.BringUp();
    rig.globals.SetServiceMode(service);
    // Head type, firmware and service mode decide which controls the popup shows or enables, so
    // they are set here, before a test can open it.
    node.Payload[46] = headType;
    node.TalmiraFirmwareVersion = firmware;
    node.IsMultibeam = true;
    TTalmiraParamRec r;
    // The values differ from what an untouched control would mostly show, so a control that is not
    // filled stands out. The start range of 55 is no multiple of ten and so also shows the
    // rounding.
    r.SetByte(tp::InterPing, 1);
    r.SetUserInterPing(500);
    StoreLE<uint16_t>(r.Span(), tp::StartRange, 55);
    r.SetByte(tp::DataSize, 1);
    r.SetByte(tp::FocusMode, 1);
    r.SetByte(tp::BfDelayOff, 0);
    StoreLE<uint16_t>(r.Span(), tp::TxBeamAngle, 20);
    r.SetByte(tp::AutoGain, 1);
    r.SetByte(tp::TargetGain, 3);
    r.SetByte(tp::BaseGain, 2);
    r.SetBeams(256);
    r.SetByte(tp::Chirp, 1);
    node.SetTalmiraParams(r);
    plot->setGeometry(0, 0, 640, 520);
    plot->show();
    node.OwnerControl = plot;
    node.PopupFactory = MakeSonarPopup;
    // Sends whatever the set-up left waiting, the record included, so a test starts with no
    // multibeam record pending.
    rig.Flush();
  }
  // Opens the popup through the node and its factory, as the program does, then fetches it. The
  // cast gives null if the node has no popup or one of another class.
  TfrmPopupTalmiraSetup *Open() {
    node.ShowTalmiraSetupForm(true);
    return qobject_cast<TfrmPopupTalmiraSetup *>(node.Popup(TSonarPopupKind::TalmiraSetup));
  }
  // The multibeam command the next flush sends, or an empty message.
  TConMsg SentRecord() {
    // Each call flushes and drops other messages, so a test should call it once per edit and keep
    // the result. The size is checked before the command byte is read, as a message may be no
    // longer than its header.
    for (const TConMsg &m : rig.Flush())
      if (m.Size() > kMsgHdrLen && m[kMsgHdrLen] == sonarcmd::TalmiraParams) return m;
    return TConMsg();
  }
};

struct TalmiraPopup : ::testing::Test, TalmiraRig {};

} // namespace

TEST_F(TalmiraPopup, OpensOnTheNodesRecordWithoutHandingAnythingOver) {
  ASSERT_FALSE(node.Pending().Talmira);
  // Copied before the popup opens, so that any change made by merely filling the controls would
  // show.
  const TTalmiraParamRec before = node.TalmiraParams();
  TfrmPopupTalmiraSetup *p = Open();
  EXPECT_EQ(node.TalmiraParams(), before);
  EXPECT_FALSE(node.Pending().Talmira) << "opening is not an edit";
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Caption(), QStringLiteral("Talmira Setup"));
  EXPECT_EQ(p->cbInterPingPeriod->currentIndex(), 1);
  EXPECT_EQ(p->seStartRange->value(), 6) << "55 tenths of a line, rounded";
  EXPECT_EQ(p->cbDataSize->currentIndex(), 1);
  EXPECT_FALSE(p->cbDataSize->isEnabled());
  EXPECT_EQ(p->cbFocusMode->currentIndex(), 1);
  // The record's byte means delay off while the box means delay on, so 0 gives a checked box and
  // unchecking it stores 1.
  EXPECT_TRUE(p->cbBFTimeDelay->isChecked());
  EXPECT_EQ(p->seTxAngle->value(), 20);
  EXPECT_TRUE(p->cbAutoGainEn->isChecked());
  EXPECT_EQ(p->cbTargetGain->currentIndex(), 3);
  EXPECT_EQ(p->cbBaseGain->currentIndex(), 2);
  EXPECT_EQ(p->cbChirp->currentIndex(), 1);
  EXPECT_EQ(p->cbBeams->currentIndex(), 0);
  EXPECT_FALSE(p->seUserPeriod->isVisible());
  EXPECT_FALSE(p->tb_GainBoost->isEnabled());
  EXPECT_FALSE(p->tb_GainClamp->isEnabled());
}

TEST_F(TalmiraPopup, EachEditChangesItsFieldAndHandsTheWholeRecordOver) {
  TfrmPopupTalmiraSetup *p = Open();
  rig.Flush();
  // The steps run in order on one popup and build on each other. The target gain is changed before
  // auto gain is switched off, because that disables the target gain box. The beams go to 512 and
  // back, as the record starts at 256 and choosing that first would change nothing.
  struct Step {
    const char *what;
    std::function<void()> edit;
    // Offset and new value of each byte. Words are stored low byte first: a start range of 5 is 50
    // tenths, bytes 50 and 0, and 512 beams is 0x0200, bytes 0x00 and 0x02.
    std::vector<std::pair<size_t, uint8_t>> bytes; // the bytes that change
  } steps[] = {
      {"inter-ping 500msec", [&] { Choose(p->cbInterPingPeriod, 3); }, {{tp::InterPing, 3}}},
      {"start range 5", [&] { EnterInto(p->seStartRange, "5"); }, {{tp::StartRange, 50}, {tp::StartRange + 1, 0}}},
      {"tx angle 33", [&] { EnterInto(p->seTxAngle, "33"); }, {{tp::TxBeamAngle, 33}, {tp::TxBeamAngle + 1, 0}}},
      {"focus disable", [&] { Choose(p->cbFocusMode, 2); }, {{tp::FocusMode, 2}}},
      {"B/F delay off", [&] { Click(p->cbBFTimeDelay); }, {{tp::BfDelayOff, 1}}},
      {"target gain 96%", [&] { Choose(p->cbTargetGain, 7); }, {{tp::TargetGain, 7}}},
      {"auto gain off", [&] { Click(p->cbAutoGainEn); }, {{tp::AutoGain, 0}}},
      {"chirp auto", [&] { Choose(p->cbChirp, 2); }, {{tp::Chirp, 2}}},
      {"512 beams", [&] { Choose(p->cbBeams, 1); }, {{tp::Beams, 0x00}, {tp::Beams + 1, 0x02}}},
      {"256 beams", [&] { Choose(p->cbBeams, 0); }, {{tp::Beams, 0x00}, {tp::Beams + 1, 0x01}}},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    const TTalmiraParamRec before = node.TalmiraParams();
    s.edit();
    // Built from the record before the edit, so a change to a byte the step does not list fails as
    // well.
    TTalmiraParamRec expected = before;
    for (const auto &[at, v] : s.bytes) expected.Bytes[at] = v;
    EXPECT_EQ(node.TalmiraParams(), expected);
    EXPECT_EQ(p->WorkingCopy(), expected);
    const TConMsg sent = SentRecord();
    ASSERT_EQ(sent.Size(), size_t(sonarcmd::TalmiraParamsLen));
    EXPECT_TRUE(std::equal(expected.Bytes.begin(), expected.Bytes.end(), sent.Data() + sonarcmd::BodyOffset))
        << "the whole record, byte for byte";
  }
  EXPECT_EQ(rig.globals.TalmiraInterPingPeriod(), 3) << "the global selection follows";
  EXPECT_FALSE(p->cbTargetGain->isEnabled()) << "auto gain off";
  // Beyond the edits' limits nothing goes.
  const TTalmiraParamRec before = node.TalmiraParams();
  EnterInto(p->seStartRange, "41");
  EnterInto(p->seTxAngle, "0");
  EXPECT_EQ(node.TalmiraParams(), before);
  // The units are the node's.
  Choose(p->cbUnits, 2);
  EXPECT_EQ(node.RangeUnits(), 2);
}

// Typed key by key, a start range commands the head only once finished: "41"
// sends no record with 40 on the way, and finished beyond 1..40 ("41",
// "-5") it sends nothing; "12" sends one record, with 120, at Enter.
TEST_F(TalmiraPopup, ATypedStartRangeCommandsTheHeadWhenFinished) {
  TfrmPopupTalmiraSetup *p = Open();
  rig.Flush();
  // The size of an empty message, which is what SentRecord returns when no record was sent.
  const size_t none = TConMsg().Size();
  const TTalmiraParamRec before = node.TalmiraParams();
  TypeKeys(p->seStartRange, QStringLiteral("41"));
  EXPECT_EQ(node.TalmiraParams(), before) << "while typing";
  EXPECT_EQ(SentRecord().Size(), none) << "while typing";
  QTest::keyClick(p->seStartRange, Qt::Key_Return);
  EXPECT_EQ(node.TalmiraParams(), before) << "41 is beyond 1..40";
  EXPECT_EQ(SentRecord().Size(), none);
  // A minus typed before the number is part of it: "-5" is beyond 1..40,
  // never a start range of 5.
  TypeKeys(p->seStartRange, QStringLiteral("-5"));
  EXPECT_EQ(p->seStartRange->text(), "-5") << "the minus stays while typing";
  QTest::keyClick(p->seStartRange, Qt::Key_Return);
  EXPECT_EQ(node.TalmiraParams(), before) << "-5 is beyond 1..40";
  EXPECT_EQ(SentRecord().Size(), none);
  EXPECT_EQ(p->seStartRange->text(), "6") << "the box shows the start range again";
  TypeKeys(p->seStartRange, QStringLiteral("12"));
  EXPECT_EQ(SentRecord().Size(), none) << "while typing";
  QTest::keyClick(p->seStartRange, Qt::Key_Return);
  // The record holds tenths of a line, so 12 is stored as 120; the same number must be in the
  // command sent.
  EXPECT_EQ(GetLE<uint16_t>(node.TalmiraParams().Span(), tp::StartRange), 120);
  const TConMsg sent = SentRecord();
  ASSERT_EQ(sent.Size(), size_t(sonarcmd::TalmiraParamsLen));
  EXPECT_EQ(GetLE<uint16_t>(sent.Bytes(), sonarcmd::BodyOffset + tp::StartRange), 120);
}

TEST(TalmiraSetupPopup, ShowsOnlyTheControlsTheHeadTypeHas) {
  // Chirp never shows for type 34, shows for 38 and 41 in these rows, and for 43 depends on the
  // firmware: 9000 has it, 8194 has not. Beams show for 38 only outside service mode, for 41 only
  // with the newer firmware, and for 43 in neither row.
  struct Case {
    uint8_t headType;
    uint16_t firmware;
    bool service;
    bool chirp, beams;
  } cases[] = {
      {34, 9000, true, false, false}, {34, 9000, false, false, false}, {38, 9000, false, true, true},
      {38, 9000, true, true, false},  {41, 9000, false, true, true},   {41, 8194, false, true, false},
      {43, 9000, false, true, false}, {43, 8194, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.headType) << " fw " << c.firmware << " service " << c.service);
    // Each row gets a rig of its own, since the popup is to be opened on that head type, firmware
    // and mode from the start.
    TalmiraRig r(c.headType, c.firmware, c.service);
    TfrmPopupTalmiraSetup *p = r.Open();
    EXPECT_EQ(p->cbChirp->isVisible(), c.chirp);
    EXPECT_EQ(p->labChirp->isVisible(), c.chirp);
    EXPECT_EQ(p->cbBeams->isVisible(), c.beams);
    EXPECT_EQ(p->labBeams->isVisible(), c.beams);
    // The rig's record has chirp 1, so index 0 shows that the hidden box is forced to Off for this
    // head.
    if (c.headType == 34) {
      EXPECT_EQ(p->cbChirp->currentIndex(), 0) << "Off";
    }
    EXPECT_EQ(p->cbFocusMode->isEnabled(), c.service);
    EXPECT_EQ(p->cbAutoGainEn->isEnabled(), c.service);
    EXPECT_EQ(p->AutoModeCheckBox->isEnabled(), c.service);
    EXPECT_TRUE(p->cbUnits->isEnabled());
    EXPECT_EQ(LayoutFaults(p), Faults{});
  }
}

TEST(TalmiraSetupPopup, AHead43In_ServiceModeWithAnUnknownBeamCountGets512) {
  TalmiraRig r(43, 9000, true);
  TTalmiraParamRec unknown = r.node.TalmiraParams();
  // 300 is neither of the two counts the list offers. Here, unlike in the tests above, opening
  // does change the record: the popup falls back to 512 and sends it.
  unknown.SetBeams(300);
  r.node.SetTalmiraParams(unknown);
  // Sends the record with 300 beams now, so that the one SentRecord finds later was caused by
  // opening the popup.
  r.rig.Flush();
  TfrmPopupTalmiraSetup *p = r.Open();
  EXPECT_EQ(p->cbBeams->currentText(), QStringLiteral("512"));
  EXPECT_EQ(r.node.TalmiraParams().Beams(), 512u);
  const TConMsg sent = r.SentRecord();
  ASSERT_EQ(sent.Size(), size_t(sonarcmd::TalmiraParamsLen));
  EXPECT_EQ(GetLE<uint32_t>(sent.Body(), 1 + tp::Beams), 512u);
}

TEST_F(TalmiraPopup, APlotsFlipInvertAndAutomaticRange) {
  plot->SetTalmiraFlipped(true);
  TfrmPopupTalmiraSetup *p = Open();
  EXPECT_TRUE(p->CheckBoxFlipped->isChecked());
  EXPECT_FALSE(p->chkInvert->isChecked());
  EXPECT_TRUE(plot->TalmiraFlipped());
  Click(p->CheckBoxFlipped);
  EXPECT_FALSE(plot->TalmiraFlipped());
  // The bit is read before the click and compared inverted after it, so the test does not depend
  // on how the head controls start out.
  const bool invertBit = node.Params().HeadControls() & 0x08;
  Click(p->chkInvert);
  EXPECT_EQ(bool(node.Params().HeadControls() & 0x08), !invertBit) << "the head's invert bit";
  EXPECT_EQ(plot->TalmiraInverted(), p->chkInvert->isChecked());
  Click(p->AutoModeCheckBox);
  EXPECT_TRUE(plot->AutoMode());
}

TEST_F(TalmiraPopup, ASelectionMadeElsewhereIsNotUndoneByTheNextEdit) {
  TfrmPopupTalmiraSetup *p = Open();
  // Changed behind the open popup's back. Every edit sends the whole record, so the popup must
  // take the 4 into its working copy, or the focus edit below would send the old inter-ping value
  // again.
  rig.globals.SetTalmiraInterPingPeriod(4);
  EXPECT_EQ(p->cbInterPingPeriod->currentIndex(), 4);
  Choose(p->cbFocusMode, 0);
  EXPECT_EQ(node.TalmiraParams().Byte(tp::InterPing), 4);
  EXPECT_EQ(node.TalmiraParams().Byte(tp::FocusMode), 0);
  p->Release();
  RunDeferredDeletes();
  // A popup that stayed subscribed after its deletion would be called through a dangling pointer
  // at the next change of the selection.
  EXPECT_EQ(rig.globals.TalmiraInterPingNotifyList.Count(), 1) << "only the node's own subscription stays";
}

// ---------------------------------------------------------------------------

namespace {

// A multibeam image reply from the node's head: step byte 0 (an image row),
// word 18 the row, and the multibeam sub-header (tag 16) after the samples.
TConMsg MultibeamReply(uint16_t row, uint16_t sonarId, uint16_t version, uint8_t chirp, uint8_t step = 0) {
  ReplyFields f;
  f.headType = 24;
  f.step = step;
  f.word18 = row;
  f.dataBytes = 32;
  // The 24 bytes of the sub-header count as samples here, on top of the 32 real ones, so 56 in
  // all.
  f.sampleBytes = 32 + 24;
  TConMsg m = ScanReply(f);
  // The sub-header starts after the message header, 31 bytes of reply header and the 32 samples.
  // It is written over the finished reply, so this has to follow ScanReply.
  const MutableByteSpan sub = m.MutableBytes().subspan(kMsgHdrLen + 31 + 32, 24);
  sub[0] = 16;
  StoreLE<uint16_t>(sub, 1, sonarId);
  StoreLE<uint16_t>(sub, 3, version);
  sub[23] = chirp;
  return m;
}

} // namespace

// The expected figures fit high byte times low byte times 0.0675, summed over both words. 0x0A14
// gives 10 * 20 * 0.0675 = 13.5, twice that is 27. In 0xFF02 the high byte counts as -1, so -1 * 2
// * 0.0675 = -0.135.
TEST(TalmiraLink, RateOfTwoStatusWords) {
  EXPECT_DOUBLE_EQ(TfrmPopupTalmiraSetup::LinkRate(0x0A14, 0x0A14), 27.0);
  EXPECT_DOUBLE_EQ(TfrmPopupTalmiraSetup::LinkRate(0x0A14, 0), 13.5);
  EXPECT_DOUBLE_EQ(TfrmPopupTalmiraSetup::LinkRate(0xFF02, 0), -0.135) << "bytes are signed";
}

TEST_F(TalmiraPopup, StatusShowsSamplesIdentifierLinkAndCounts) {
  TfrmPopupTalmiraSetup *p = Open();
  EXPECT_EQ(p->panDataBins->GetCaption(), QStringLiteral("0"));
  node.TalmiraStatusFlags = 1; // VDSL
  // The first and third figures make one rate, the second and fourth the other: 13.5 + 13.5 = 27,
  // and 0x0505 gives 25 * 0.0675 = 1.6875, twice that is 3.375. They are set before the reply,
  // which is what makes the popup refresh.
  node.TalmiraLinkFigures = {0x0A14, 0x0505, 0x0A14, 0x0505};
  rig.FromHead(MultibeamReply(7, 0x1234, 9000, 2));
  EXPECT_EQ(p->panDataBins->GetCaption(), QStringLiteral("7")) << "the row word of an image reply";
  // 4660 is 0x1234 in decimal.
  EXPECT_EQ(p->Caption(), QStringLiteral("Talmira Setup [ID = 4660]")) << "from the sub-header";
  EXPECT_EQ(p->panLinkType->GetCaption(), QStringLiteral(" VDSL"));
  EXPECT_EQ(p->panLinkSpeed->GetCaption(), QStringLiteral(" 27 / 3.375 Mbps"));
  EXPECT_EQ(p->panLinkCounts->GetCaption(), QStringLiteral(" 0 / 0 / 0"));
  // A link's rates of four decimals fit their panel (the last digits and
  // "Mbps" were cut off).
  node.TalmiraLinkFigures = {0x1F2F, 0x1F2F, 0, 0};
  rig.FromHead(MultibeamReply(7, 0x1234, 9000, 2));
  EXPECT_EQ(p->panLinkSpeed->GetCaption(), QStringLiteral(" 98.3475 / 98.3475 Mbps"));
  EXPECT_GE(p->panLinkSpeed->contentsRect().width(),
            p->panLinkSpeed->fontMetrics().horizontalAdvance(p->panLinkSpeed->GetCaption()));
  // A line reply (step set) shows the decoder's samples.
  node.TalmiraStatusFlags = 0;
  rig.FromHead(MultibeamReply(7, 0x1234, 9000, 2, 3));
  EXPECT_EQ(p->panDataBins->GetCaption(), QString::number(node.Decoder.Bins));
  EXPECT_EQ(p->panLinkSpeed->GetCaption(), QStringLiteral(" 100Mbps"));
  EXPECT_EQ(p->panLinkType->GetCaption(), QStringLiteral(" Ethernet"));
}

TEST_F(TalmiraPopup, TheGlobalSelectionDecidesTheCaption) {
  TfrmPopupTalmiraSetup *p = Open();
  TTalmiraSelection sel{};
  // With a selection made, its identifier goes into the caption in place of the 0x1234 the reply
  // carries. An identifier of 0 in the same entry, further down, removes the number and empties
  // the status panels.
  sel[3] = {77, kSonar, 0};
  rig.globals.SetTalmiraSelection(sel);
  rig.FromHead(MultibeamReply(7, 0x1234, 9000, 2));
  EXPECT_EQ(p->Caption(), QStringLiteral("Talmira Setup [ID = 77]"));
  sel[3].Id = 0;
  rig.globals.SetTalmiraSelection(sel);
  rig.FromHead(MultibeamReply(7, 0x1234, 9000, 2));
  EXPECT_EQ(p->Caption(), QStringLiteral("Talmira Setup"));
  for (TPanel *panel : {p->panDataBins, p->panLinkType, p->panLinkSpeed, p->panLinkCounts})
    EXPECT_EQ(panel->GetCaption(), QString()) << panel->objectName().toStdString();
}

TEST(TalmiraSetupPopup, ChirpOfAHead43FollowsTheReportedFirmware) {
  // The node starts with firmware 8000, too old for chirp on this head. The replies carry the
  // version in their sub-header, and the box must appear and vanish with each one while the popup
  // stays open.
  TalmiraRig r(43, 8000, false);
  TfrmPopupTalmiraSetup *p = r.Open();
  EXPECT_FALSE(p->cbChirp->isVisible());
  r.rig.FromHead(MultibeamReply(7, 1, 9000, 1));
  EXPECT_TRUE(p->cbChirp->isVisible()) << "the sub-header's version";
  r.rig.FromHead(MultibeamReply(7, 1, 8000, 1));
  EXPECT_FALSE(p->cbChirp->isVisible());
}

TEST(TalmiraSetupPopup, OnTheZoomViewThePlotShowsTheReportedChirp) {
  TalmiraRig r(41, 9000, true);
  // The popup tells the zoom view by this object name, so it is set before opening.
  r.plot->setObjectName(QStringLiteral("SonZoomPlot"));
  TfrmPopupTalmiraSetup *p = r.Open();
  r.rig.FromHead(MultibeamReply(7, 1, 9000, 2));
  EXPECT_FALSE(p->cbChirp->isEnabled());
  EXPECT_EQ(p->cbChirp->currentIndex(), 2);
  // The reply reports chirp 2 and the box shows it, but the node's record keeps the rig's 1.
  // Otherwise watching a reply would change what is next sent to the head.
  EXPECT_EQ(r.node.TalmiraParams().Byte(tp::Chirp), 1) << "shown, not edited";
  EXPECT_EQ(p->panLinkType->GetCaption(), QString()) << "no link on the zoom view";
}

TEST_F(TalmiraPopup, ShowsWholeAndDrawsItsLinkPanels) {
  TfrmPopupTalmiraSetup *p = Open();
  EXPECT_EQ(LayoutFaults(p), Faults{});
  // A reply has to arrive first, as it fills the link speed panel whose text is looked for below.
  rig.FromHead(MultibeamReply(7, 1, 9000, 2));
  const QImage pic = Grab(p);
  bool text = false;
  // Walks along the panel's middle line, leaving out three pixels at each end for the edge, and
  // stops at the first pixel that is not the face colour.
  for (int x = 3; x < p->panLinkSpeed->width() - 3 && !text; ++x)
    text = PopupPixel(pic, p, p->panLinkSpeed, QPoint(x, p->panLinkSpeed->height() / 2)) != TPanel::BtnFace().rgb();
  EXPECT_TRUE(text) << "the link speed is drawn";
  EXPECT_EQ(PopupPixel(pic, p, p, QPoint(100, 4)), TfrmChildForm::ActiveCaptionColour().rgb());
}
