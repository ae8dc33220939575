// A start whose navigation window holds many saved markers with large
// pictures: both servers answer while the pictures are read, and the
// pictures shown are those a read of the markers in one go shows.
#include "ShellFixtures.h"

#include "TestSupport.h"
#include "core/exchange/ConExchange.h"
#include "core/exchange/ExchangePeers.h"
#include "core/remote/AppCommandRecords.h"
#include "core/remote/SocketPacketProcessor.h"
#include "navigation/window/KorNavForm.h"
#include "positioning/charts/ChartDisplay.h"
#include "positioning/charts/MarkerPictures.h"
#include "positioning/charts/TrackPoint.h"
#include "shell/AppClassTable.h"
#include "shell/AppCommandServer.h"
#include "shell/ProgramSeams.h"
#include "shell/WindowClasses.h"
#include "tools/picturegen/PictureGen.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace shell_test;

namespace {

// A peer that asks a server one question and notes what the window had read
// when the answer came: the record of the answer carries `code` at `codeAt`.
struct AskingPeer {
  AskingPeer(int port, const std::string &record, size_t codeAt, uint8_t code, std::function<size_t()> readSoFar)
      : codeAt_(codeAt), code_(code), readSoFar_(std::move(readSoFar)) {
    char head[8];
    std::snprintf(head, sizeof head, "#%04X", unsigned(record.size()));
    request_ = head + record;
    QObject::connect(&socket, &QTcpSocket::connected, [this] { socket.write(request_.data(), qint64(request_.size())); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
      in += socket.readAll().toStdString();
      while (in.size() >= 5) {
        const size_t len = std::stoul(in.substr(1, 4), nullptr, 16);
        if (in.size() < 5 + len) break;
        const std::string rec = in.substr(5, len);
        in.erase(0, 5 + len);
        if (!answered && rec.size() > codeAt_ && uint8_t(rec[codeAt_]) == code_) {
          answered = true;
          readWhenAnswered = readSoFar_();
        }
      }
    });
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
  }
  QTcpSocket socket;
  std::string request_, in;
  size_t codeAt_;
  uint8_t code_;
  std::function<size_t()> readSoFar_;
  bool answered = false;
  size_t readWhenAnswered = 0;
};

std::string TargetLine(int i, const std::string &file) {
  return "t" + std::to_string(i) + ",0,500000,6200000,0,V,30,9,40,,3,80FF0000,0,0,1,,0,90,1," + file;
}

} // namespace

// A hundred saved sonar targets, each with a 1024 x 1024 picture of its
// own: the window opens, a peer of each server asks its question at once,
// and both answers come while the pictures are still being read; once all
// are read, each shows or is refused as a read of them all in one go has it.
TEST(SavedMarkersStart, BothServersAnswerWhileTheSavedPicturesAreRead) {
  testing_support::TempRegistry settings;
  const std::string home = testing_support::TempDir();
  ScopedEnv homeEnv{"DROSNA_HOME", home};
  FakeWindow window;
  TDataMod dm(ProgramSeams());
  dm.TimerList()->SetExternalTicks(true);
  dm.SetMainWindow(&window);
  TRegistryCtrl &reg = *dm.AppReg();
  // The exchange's server on a port free now (the default one may be an
  // operator's).
  int freePort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    freePort = probe.serverPort();
  }
  reg.WriteInteger("System", "ExchangePort", freePort);
  reg.WriteInteger("System", "AppCommandPort", 0);
  dm.SwitchOnNodes(true);
  auto *server = dynamic_cast<TAppCommandServer *>(dm.AppCommsServer());
  ASSERT_TRUE(server && server->Open());
  const int commandPort = server->Socket()->ListeningPort();
  auto *exchange = dynamic_cast<TConExchange *>(dm.MainConnection());
  ASSERT_TRUE(exchange && exchange->ServerSocket());
  const int exchangePort = exchange->ServerSocket()->ServerPort();
  ASSERT_GT(exchangePort, 0);

  constexpr int kMarkers = 100;
  const QByteArray png = picturegen::Png(1024, 1024, 2);
  std::vector<std::string> lines;
  const std::string regPath = "Apps\\Start\\Nav";
  for (int i = 0; i < kMarkers; ++i) {
    const std::string file = home + "/p" + std::to_string(i) + ".png";
    testing_support::WriteBytes(file, std::vector<uint8_t>(png.begin(), png.end()));
    lines.push_back(TargetLine(i, file));
    reg.WriteString("NavV4\\Markers", "Marker" + std::to_string(i), lines.back());
  }

  TAppClassTable classes;
  RegisterWindowClasses(classes, dm);
  TAppFormArgs args;
  args.name = "Nav";
  args.regPath = regPath;
  args.settings = &reg;
  std::unique_ptr<TBasicAppForm> form(classes.FormClass(atKorNav)(args));
  auto *nav = dynamic_cast<TbaKorNavForm *>(form.get());
  ASSERT_NE(nav, nullptr);
  const TTrackPointManager &m = nav->ChartTrackerDisplay()->Manager();
  const auto read = [&m] { return m.Markers().size(); };
  // The peers ask as the window opens.
  const TConControlRec query = MakeControlRec(20, concmd::QueryClass);
  AskingPeer exchangePeer(exchangePort, std::string(query.begin(), query.end()), kCtlOffCommand, concmd::QueryClass,
                          read);
  AskingPeer commandPeer(commandPort, std::string("\x03\x00", 2) + char(appcmd::VOS + 1), appcmd::kOffCode,
                         appcmd::VOS, read);
  form->resize(1100, 760);
  form->show();
  form->LoadSettingsOnce();
  ASSERT_TRUE(testing_support::WaitFor([&] { return exchangePeer.answered && commandPeer.answered; }, 120000));
  EXPECT_LT(exchangePeer.readWhenAnswered, size_t(kMarkers));
  EXPECT_LT(commandPeer.readWhenAnswered, size_t(kMarkers));
  ASSERT_TRUE(testing_support::WaitFor([&] { return read() == size_t(kMarkers); }, 120000)) << read();

  // The same markers read in one go against a budget of their own, as
  // saved markers are: the same pictures show.
  TMarkerPictures pictures;
  std::vector<bool> expected;
  {
    const TMarkerPictures::TFileBudget budget(pictures, "the saved markers' pictures", true);
    for (const std::string &line : lines)
      expected.push_back(!TTrackPoint::CreateFromText(line, TCoordinateSystem(0), &pictures)->Picture().isNull());
  }
  int shown = 0;
  for (int i = 0; i < kMarkers; ++i) {
    const bool has = !m.Markers()[size_t(i)]->Picture().isNull();
    EXPECT_EQ(has, expected[size_t(i)]) << i;
    shown += has ? 1 : 0;
  }
  EXPECT_GT(shown, kMarkers / 2);
  form.reset();
  dm.SwitchOnNodes(false);
}
