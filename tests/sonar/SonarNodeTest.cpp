// The imaging node's configuration from the head (analogue, digital and
// multibeam heads), the multibeam record, the head compass, and its popups.
#include "SonarFixtures.h"

#include "core/binding/Prop.h"
#include "core/widgets/Popup.h"
#include "logging/ZephAttSenProcessor.h"

#include <gtest/gtest.h>

using namespace sonar_test;
using testing_support::Hex;
using testing_support::MessageRecorder;
using testing_support::ToHex;

namespace {

TConMsg HeadMsg(uint8_t type, const std::vector<uint8_t> &body) {
  TConMsg m(kMsgHdrLen + body.size());
  m.SetSrc(kSonar);
  m.SetDest(nodes::Link);
  m.SetType(type);
  m.SetSeq(kSeqLast);
  m.SetNode(kSonar);
  std::copy(body.begin(), body.end(), m.Data() + kMsgHdrLen);
  return m;
}

// Version and configuration records of a head of the given board and head
// type, the configuration edited by the caller.
struct HeadRecords {
  uint8_t board;
  std::vector<uint8_t> cfg = std::vector<uint8_t>(250, 0);
  HeadRecords(uint8_t boardType, uint8_t headType, uint16_t length) : board(boardType) {
    StoreLE<uint16_t>(MutableByteSpan(cfg), 4, length);
    cfg[6] = boardType;
    cfg[46] = headType;
  }
  void U16(size_t at, uint16_t v) { StoreLE(MutableByteSpan(cfg), at, v); }
  void U32(size_t at, uint32_t v) { StoreLE(MutableByteSpan(cfg), at, v); }
  // Switches the node on and hands it the records.
  template <class R> void Configure(R &rig) const {
    rig.node->SetActive(true);
    std::vector<uint8_t> ver(11, 0);
    StoreLE<uint32_t>(MutableByteSpan(ver), 0, 0x21u | uint32_t(board) << 8);
    ver[10] = kSonar;
    rig.FromHead(HeadMsg(mtVersionData, ver));
    rig.FromHead(HeadMsg(mtBBUserData, cfg));
    rig.link.received.clear();
  }
};

// A popup that records what the node tells it.
class RecordingPopup : public TfrmPopup, public TSonarPopupView {
public:
  RecordingPopup(QWidget *owner, QObject *data) : TfrmPopup(owner, data) {}
  void ReadNode() override { ++reads; }
  void RefreshStatus() override { ++statuses; }
  void SetConfigPayload(ByteSpan payload) override { payload_.assign(payload.begin(), payload.end()); }
  void SetCalibrationFile(const std::string &file) override { calFile = file; }
  void ShowRawAux(const std::string &text, bool inverted, TDateTime) override {
    rawTexts.push_back(text);
    rawInverted = inverted;
  }
  void ShowCompass(const TCompassRec &rec) override { compass.push_back(rec); }
  int reads = 0, statuses = 0;
  std::vector<uint8_t> payload_;
  std::string calFile;
  std::vector<std::string> rawTexts;
  bool rawInverted = false;
  std::vector<TCompassRec> compass;
};

} // namespace

TEST(SonarNodeConfig, AnalogueBoard) {
  MessageRecorder boxes;
  Rig<> rig;
  rig.settings.reg.WriteString("Sonar", "FreqDev", "3,-4");
  HeadRecords h(1, 0, 186);
  h.U16(88, 675); // transmit kHz, channel 0 and 1
  h.U16(90, 325);
  h.U16(92, 675); // receive base kHz
  h.U16(94, 325);
  for (size_t i = 0; i < 4; ++i) h.cfg[96 + i] = uint8_t(i == 0 ? 120 : i == 2 ? 140 : 0);
  h.cfg[178] = 40; // the head fixes channel 0's AD low
  h.Configure(rig);
  TConSonar &n = *rig.node;
  ASSERT_TRUE(n.ConfigValid);
  EXPECT_EQ(n.Params().HeadType(), 2);
  EXPECT_EQ(n.Params().ConfigFlag(), 1); // no tilt fitted (byte 82)
  EXPECT_EQ(n.Params().TxFreqWord(0), FreqToDdsWord(678000, 1));
  EXPECT_EQ(n.Params().TxFreqWord(1), FreqToDdsWord(321000, 1));
  EXPECT_EQ(n.Params().RxFreqWord(0), FreqToDdsWord(1133000, 1));
  EXPECT_EQ(n.Params().RxFreqWord(1), FreqToDdsWord(776000, 1));
  EXPECT_EQ(n.Params().Slope(0), 120);
  EXPECT_EQ(n.Params().Slope(1), 140);
  EXPECT_EQ(n.AdLow(0), 40);
  n.AdLow0Prop()->SetValue(100); // the head's value wins
  EXPECT_EQ(n.AdLow(0), 40);
  n.AdLow1Prop()->SetValue(100);
  EXPECT_EQ(n.AdLow(1), 100);
}

TEST(SonarNodeConfig, MultibeamHeadsAndTheirRecord) {
  MessageRecorder boxes;
  struct Row {
    uint8_t headType;
    uint32_t beams;
    uint16_t mode;
    bool is512;
    uint16_t left, right;
  } rows[] = {{38, 512, 33, true, 2142, 4262},
              {41, 512, 30, true, 2142, 4262},
              {43, 128, 31, true, 2400, 4000},
              {34, 256, 0, false, 2142, 4262}};
  for (const Row &r : rows) {
    Rig<> rig;
    HeadRecords h(15, r.headType, 88);
    h.U32(69, 400000);
    h.cfg[50] = 2;
    h.U16(59, 0x1234);
    h.Configure(rig);
    TConSonar &n = *rig.node;
    ASSERT_TRUE(n.IsMultibeam) << int(r.headType);
    EXPECT_EQ(n.Params().HeadType(), 24);
    EXPECT_EQ(n.Params().TxFreqWord(1), FreqToDdsWord(400000, 1));
    EXPECT_EQ(n.Params().RxFreqWord(0), FreqToDdsWord(400000, 1));
    EXPECT_EQ(n.TalmiraParams().Beams(), r.beams) << int(r.headType);
    EXPECT_EQ(n.TalmiraParams().BfMode(), r.mode);
    EXPECT_EQ(n.Is512Beam(), r.is512);
    EXPECT_EQ(n.Params().LeftLimit(), r.left);
    EXPECT_EQ(n.Params().RightLimit(), r.right);
    EXPECT_EQ(n.TalmiraSonarId(), 0x1234);
    if (r.headType != 38) continue;

    // A new speed of sound goes to the head at once in message 33.
    rig.globals.SetVOS(1480);
    std::vector<TConMsg> sent = Commands(rig.link.received);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(ToHex(sent.back().Vector()),
              ToHex(Hex("33 00  00 00 00 00 00 00 00 00  FF 02 13 80 02  21"
                        " D0 39  00  00 00 00 00  00  00 00  00  00  00  00  00  00 00  00  00  00  00  00"
                        " 34 12 00 00  21 00  00  00 02 00 00  00  01")));
    // The inter-ping selection is taken without a hand-over.
    rig.link.received.clear();
    rig.globals.SetTalmiraInterPingPeriod(3);
    EXPECT_EQ(n.TalmiraParams().Byte(talmiraparam::InterPing), 3);
    EXPECT_TRUE(Commands(rig.link.received).empty());
    // Pausing (byte 21) also goes at once; the speed word is unchanged.
    TTalmiraParamRec paused = n.TalmiraParams();
    paused.SetByte(talmiraparam::Paused, 1);
    n.SetTalmiraParams(paused);
    sent = Commands(rig.link.received);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][16 + talmiraparam::Paused], 1);
    // Saved without the pause.
    n.SaveSettings();
    TTalmiraParamRec stored;
    rig.settings.reg.ReadBinary("Sonar", "TalmiraParams", stored.Bytes.data(), stored.kSize);
    EXPECT_EQ(stored.Byte(talmiraparam::Paused), 0);
    EXPECT_EQ(stored.SpeedOfSound10(), 14800);
  }
}

// A ping configuration without a speed of sound pings at the link's cap:
// the multibeam record carries the speed in force from the node's making,
// through a stale copy an editor hands back and a reload of a record saved
// without one.
TEST(SonarNodeConfig, TheMultibeamRecordCarriesTheSpeedOfSoundInForce) {
  MessageRecorder boxes;
  Rig<> rig;
  TConSonar &n = *rig.node;
  EXPECT_EQ(n.TalmiraParams().SpeedOfSound10(), 15000);
  HeadRecords h(15, 34, 88);
  h.U16(59, 0x1234);
  h.Configure(rig);
  ASSERT_TRUE(n.IsMultibeamHead());
  EXPECT_EQ(n.TalmiraParams().SpeedOfSound10(), 15000);

  TTalmiraParamRec stale = n.TalmiraParams();
  stale.SetSpeedOfSound10(0);
  stale.SetByte(talmiraparam::FocusMode, 1);
  n.SetTalmiraParams(stale);
  EXPECT_EQ(n.TalmiraParams().SpeedOfSound10(), 15000);
  EXPECT_EQ(n.TalmiraParams().Byte(talmiraparam::FocusMode), 1);

  n.SaveSettings();
  TTalmiraParamRec stored;
  rig.settings.reg.ReadBinary("Sonar", "TalmiraParams", stored.Bytes.data(), stored.kSize);
  stored.SetSpeedOfSound10(0);
  rig.settings.reg.WriteBinary("Sonar", "TalmiraParams", stored.Bytes.data(), stored.kSize);
  ASSERT_TRUE(n.LoadSettings());
  EXPECT_EQ(n.TalmiraParams().SpeedOfSound10(), 15000);
  EXPECT_EQ(n.TalmiraParams().Byte(talmiraparam::FocusMode), 1);
}

TEST(SonarNodeConfig, HeadCompassCalibrationAndSentences) {
  MessageRecorder boxes;
  Rig<> rig;
  HeadRecords h(15, 1, 248);
  h.cfg[161] = 1;
  h.U32(206, 77);
  for (size_t i = 0; i < 6; ++i) {
    h.U16(170 + 2 * i, uint16_t(-100 - int(i)));
    h.U16(186 + 2 * i, uint16_t(100 + i));
  }
  h.U16(162, uint16_t(-300)); // X minimum
  h.U16(164, 310);            // X maximum
  h.U16(166, uint16_t(-320)); // Y minimum
  h.U16(168, 330);            // Y maximum
  h.Configure(rig);
  TConSonar &n = *rig.node;
  ASSERT_TRUE(n.Compass.AttSen);
  const TZephAttSenProcessor &s = *n.Compass.AttSen;
  EXPECT_EQ(s.ChannelMin[0], -100);
  EXPECT_EQ(s.ChannelMin[5], -105);
  EXPECT_EQ(s.ChannelMax[3], 103);
  EXPECT_EQ(s.MagXMin, -300);
  EXPECT_EQ(s.MagXMax, 310);
  EXPECT_EQ(s.MagYMin, -320);
  EXPECT_EQ(s.MagYMax, 330);

  // A compass sentence on the aux port: its values go into the aux values
  // and the head-compass list fires.
  int fired = 0;
  rig.globals.SonarAuxAttitudeNotifyList.Add(&rig.x, [&](QObject *) { ++fired; });
  auto aux = [&](const std::string &text) {
    std::vector<uint8_t> body(2 + text.size());
    StoreLE<uint16_t>(MutableByteSpan(body), 0, uint16_t(text.size()));
    std::copy(text.begin(), text.end(), body.begin() + 2);
    rig.FromHead(HeadMsg(mtAuxData, body));
  };
  aux("$ZURC123.4P-1.2*00\r\n");
  EXPECT_TRUE(n.LastAuxWasCompass);
  EXPECT_EQ(fired, 1);
  EXPECT_DOUBLE_EQ(n.AuxProc.Data.Heading.Value, 123.4);
  EXPECT_DOUBLE_EQ(n.AuxProc.Data.Pitch.Value, -1.2);
  EXPECT_EQ(n.AuxProc.Data.Present & (TAuxDataRec::apHeading | TAuxDataRec::apPitch | TAuxDataRec::apRoll),
            TAuxDataRec::apHeading | TAuxDataRec::apPitch);
  aux("123.5\r\n"); // an altimeter reading: no compass
  EXPECT_FALSE(n.LastAuxWasCompass);
  EXPECT_EQ(fired, 1);
  rig.globals.SonarAuxAttitudeNotifyList.RemoveComponent(&rig.x);
}

TEST(SonarNodePopups, ShowToggleAndWhatThePopupsAreTold) {
  MessageRecorder boxes;
  Rig<> rig;
  QWidget window;
  window.resize(800, 600);
  window.show();
  TConSonar &n = *rig.node;
  n.SetActive(true);
  std::vector<TSonarPopupKind> made;
  n.PopupFactory = [&](TSonarPopupKind kind, TConSonar &node, QWidget *owner, QPoint *pos) -> TfrmPopup * {
    made.push_back(kind);
    QPointer<RecordingPopup> form;
    return TfrmPopup::ShowPopup<RecordingPopup>(&node, owner, pos, form);
  };
  n.ShowSetupForm(true);
  EXPECT_FALSE(n.IsSetupFormVisible()); // no owner control yet
  n.OwnerControl = &window;
  n.ShowSetupForm(true);
  ASSERT_TRUE(n.IsSetupFormVisible());
  n.ShowSetupForm(true); // already open
  EXPECT_EQ(made.size(), 1u);
  n.ToggleSetupForm();
  EXPECT_FALSE(n.IsSetupFormVisible());
  n.ToggleSetupForm();
  auto *setup = dynamic_cast<RecordingPopup *>(n.Popup(TSonarPopupKind::Setup));
  ASSERT_TRUE(setup);

  n.SetCompassCalFile("/data/compass.cal");
  n.ShowCompassForm(true);
  auto *compass = dynamic_cast<RecordingPopup *>(n.Popup(TSonarPopupKind::Compass));
  ASSERT_TRUE(compass);
  EXPECT_EQ(compass->calFile, "/data/compass.cal");
  EXPECT_EQ(compass->payload_.size(), 250u);

  // The head's configuration: the setup popup reads the node again, the
  // compass popup gets the payload.
  rig.FromHead(rig.head.VersionReply());
  rig.FromHead(rig.head.UserCfgReply());
  EXPECT_GE(setup->reads, 1);
  EXPECT_EQ(compass->payload_[76], 0x30); // the head's band (670000 = 0x000A3930)
  // Each line refreshes the setup popup's status.
  const int before = setup->statuses;
  rig.FromHead(ScanReply(ReplyFields{}));
  EXPECT_EQ(setup->statuses, before + 1);
  // Compass records reach the popup only from the source it shows.
  TCompassRec rec;
  rec.Heading = 10;
  n.ShowShipCompass(rec);
  EXPECT_TRUE(compass->compass.empty());
  n.CompassSource = 1;
  n.ShowShipCompass(rec);
  n.ShowSubCompass(rec);
  EXPECT_EQ(compass->compass.size(), 1u);
  // A raw aux text that gave no value, while the popup shows the head compass.
  n.CompassSource = 0;
  std::vector<uint8_t> body = {4, 0, 'x', 'y', 'z', '!'};
  rig.FromHead(HeadMsg(mtAuxData, body));
  ASSERT_EQ(compass->rawTexts.size(), 1u);
  EXPECT_EQ(compass->rawTexts[0], "xyz!");

  // Positions and flags in the window's section; a node with a Tag prefixes
  // its component name.
  n.setObjectName("Son1");
  n.SetTag(1);
  setup->move(30, 40);
  n.PopupEnable[size_t(TSonarPopupKind::Config)] = false;
  n.SetScreenLock(true);
  n.SaveFormSettings(&rig.settings.reg, "Window");
  TRegistryCtrl &reg = rig.settings.reg;
  EXPECT_TRUE(reg.ReadBool("Window", "Son1SonarSetupFormVisible", false));
  EXPECT_TRUE(reg.ReadBool("Window", "Son1SonarCompassFormVisible", false));
  EXPECT_FALSE(reg.ReadBool("Window", "Son1SonarConfigFormEnable", true));
  EXPECT_EQ(reg.ReadPoint("Window", "Son1SonarSetupFormPosn", TPoint{}), (TPoint{30, 40}));
  EXPECT_FALSE(reg.ReadBool("Window", "Son1TalmiraSetupFormVisible", true));

  n.ShowSetupForm(false);
  n.ShowCompassForm(false);
  TConSonar other;
  other.setObjectName("Son1");
  other.SetTag(1);
  other.OwnerControl = &window;
  made.clear();
  other.PopupFactory = n.PopupFactory;
  other.LoadFormSettings(&reg, "Window");
  EXPECT_FALSE(other.PopupEnable[size_t(TSonarPopupKind::Config)]);
  EXPECT_EQ(other.PopupPos[size_t(TSonarPopupKind::Setup)], QPoint(30, 40));
  EXPECT_TRUE(other.ScreenLock);
  other.RestoreForms(&reg, "Window");
  EXPECT_EQ(made, (std::vector<TSonarPopupKind>{TSonarPopupKind::Setup, TSonarPopupKind::Compass}));
  EXPECT_TRUE(other.IsCompassFormVisible());
}
