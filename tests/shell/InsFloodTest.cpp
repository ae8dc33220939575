// An INS on Ethernet that sends faster than the program reads never holds
// up the main thread: while it floods the INS link with frames, the
// exchange server and the application command server answer programs on
// other computers at once; and so they do while a peer loads a hostile 3-D
// world and the operator replays a log beside a hostile video file, and
// while a peer loads a world of one model of many small meshes (once, and
// in a burst of loads and backs), a world of pictures far larger than a
// texture may be, and a world whose terrain file takes most of the bytes a
// world may read.
// Everything over real loopback sockets: the flooding INS and the two
// clients are threads of their own with plain blocking sockets, so that
// only the program's main thread is measured. What is measured is the
// processor time the main thread spends before a question is answered, not
// the wall clock: on a loaded machine the main thread gets the processor
// late and every answer comes later, which says nothing of the program; a
// main thread that holds on to its work spends that work's time whatever
// the machine does. And the time it spends blocked (on a lock, a file, a
// socket) meanwhile: neither working nor waiting for a processor, which a
// loaded machine does not make longer either.
#include "ShellFixtures.h"
#include "core/remote/SocketPacketProcessor.h"
#include "ins/ConSolvaneComms.h"
#include "ins/SolvaneDefs.h"
#include "ins/SolvaneFrame.h"
#include "links/ConQelGroup.h"
#include "platform/Paths.h"
#include "shell/AppCommandServer.h"
#include "shell/ProgramSeams.h"
#include "tools/videoctl/VideoCtlClient.h"
#include "tools/worldgen/WorldGen.h"
#include "tools/worldgen/XForms.h"
#include "video/ConVideoControl.h"
#include "video/Video3DSimForm.h"
#include "video/VideoControlMsgs.h"
#include "video/VideoForm.h"
#include "video/world/WorldLimits.h"
#include "video/world/WorldModel.h"
#include "video/world/XFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace shell_test;

namespace {

using FloodClock = std::chrono::steady_clock;

// The processor time a thread has spent, in ms.
double ThreadCpuMs(clockid_t thread) {
  timespec t{};
  if (::clock_gettime(thread, &t) != 0) return 0;
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The main thread's processor clock (this is called on it).
clockid_t MainThreadCpuClock() {
  clockid_t c{};
  if (::pthread_getcpuclockid(::pthread_self(), &c) != 0) return CLOCK_THREAD_CPUTIME_ID;
  return c;
}

// The time (ms) a thread of this process has been runnable, on a processor
// or waiting in the queue for one, by the scheduler's own count; negative
// where the system keeps no such count. The wall time it was not runnable
// is the time it was blocked.
double ThreadRunnableMs(pid_t thread) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/task/%d/schedstat", int(thread));
  std::FILE *f = std::fopen(name, "r");
  if (!f) return -1;
  unsigned long long onCpu = 0, queued = 0;
  const int got = std::fscanf(f, "%llu %llu", &onCpu, &queued);
  std::fclose(f);
  return got == 2 ? double(onCpu + queued) / 1e6 : -1;
}

// A question counts as unanswered once the main thread has spent this much
// processor time without answering it, or has been blocked this long
// meanwhile (a main thread that waits rather than works), or, whatever it
// did, once this much wall time has passed.
constexpr double kUnansweredCpuMs = 2000;
constexpr double kUnansweredBlockedMs = 2000;
constexpr auto kUnansweredWall = std::chrono::seconds(30);

int FloodListen(uint16_t &port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// A port nobody listens on just now, for a server whose setting cannot ask
// the system for one.
uint16_t FloodFreePort() {
  uint16_t port = 0;
  const int fd = FloodListen(port);
  if (fd >= 0) ::close(fd);
  return port;
}

// The INS: takes every connection (the link's and its reachability
// probes) and writes 244-byte frames into each as fast as it will take them.
class FloodingIns {
public:
  FloodingIns() {
    listen_ = FloodListen(port_);
    const std::vector<uint8_t> payload(233, 0x40);
    const std::string frame = solvane::BuildFrameBytes(solvane::msgNavSoln, 0, 16, 0, ByteSpan(payload));
    for (int i = 0; i < 64; ++i) block_ += frame;
    if (listen_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~FloodingIns() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }
  uint16_t Port() const { return port_; }
  uint64_t Sent() const { return sent_; }
  // Takes connections from the start, writes only once told to.
  void Flood() { flooding_ = true; }

private:
  struct Peer {
    int fd;
    size_t at;
  };
  void Run() {
    std::vector<Peer> peers;
    while (!stop_) {
      std::vector<pollfd> p{{listen_, POLLIN, 0}};
      for (const Peer &peer : peers) p.push_back({peer.fd, POLLOUT, 0});
      if (::poll(p.data(), flooding_ ? nfds_t(p.size()) : 1, 20) <= 0) continue;
      if (p[0].revents & POLLIN) {
        const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) peers.push_back({c, 0});
      }
      for (size_t i = 1; i < p.size() && flooding_; ++i) {
        if (!(p[i].revents & (POLLOUT | POLLERR | POLLHUP))) continue;
        Peer &peer = peers[i - 1];
        const ssize_t w =
            ::send(peer.fd, block_.data() + peer.at, block_.size() - peer.at, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w < 0) {
          ::close(peer.fd);
          peer.fd = -1;
          continue;
        }
        sent_ += uint64_t(w);
        peer.at = (peer.at + size_t(w)) % block_.size();
      }
      std::erase_if(peers, [](const Peer &peer) { return peer.fd < 0; });
    }
    for (const Peer &peer : peers) ::close(peer.fd);
  }

  int listen_ = -1;
  uint16_t port_ = 0;
  std::string block_;
  std::atomic<bool> stop_{false}, flooding_{false};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

// A program on another computer: asks its question every 20 ms and, for
// each answer (a control frame whose record carries `code` at `codeAt`),
// notes the processor time the program's main thread spent meanwhile, and
// the time it was blocked.
class AskingProgram {
public:
  AskingProgram(uint16_t port, std::string request, size_t codeAt, uint8_t code, clockid_t mainThread, pid_t mainTask)
      : request_(std::move(request)), codeAt_(codeAt), code_(code), mainThread_(mainThread), mainTask_(mainTask) {
    thread_ = std::thread([this, port] { Run(port); });
  }
  ~AskingProgram() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Asks no more once the question out has its answer (the program's event
  // loop must run meanwhile).
  void Stop() { stop_ = true; }
  bool Done() const { return done_; }
  // The main thread's processor time (ms) before each answer; a question
  // left unanswered counts kUnansweredCpuMs.
  std::vector<double> Times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  // The longest the main thread was blocked before an answer (ms); negative
  // where the system does not tell.
  double LongestBlocked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return longestBlocked_;
  }
  bool Connected() const { return connected_; }
  size_t Answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(std::count_if(times_.begin(), times_.end(), [](double t) { return t < kUnansweredCpuMs; }));
  }

private:
  void Run(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      if (fd >= 0) ::close(fd);
      done_ = true;
      return;
    }
    connected_ = true;
    std::string in;
    while (!stop_) {
      const auto asked = FloodClock::now();
      const double askedCpu = ThreadCpuMs(mainThread_), askedRunnable = ThreadRunnableMs(mainTask_);
      // The wall time the main thread was not runnable since the question.
      const auto blocked = [&] {
        const double runnable = ThreadRunnableMs(mainTask_);
        if (runnable < 0 || askedRunnable < 0) return -1.0;
        const double wall = std::chrono::duration<double, std::milli>(FloodClock::now() - asked).count();
        return wall - (runnable - askedRunnable);
      };
      if (::send(fd, request_.data(), request_.size(), MSG_NOSIGNAL) != ssize_t(request_.size())) break;
      bool answered = false;
      while (!answered && ThreadCpuMs(mainThread_) - askedCpu < kUnansweredCpuMs && blocked() < kUnansweredBlockedMs &&
             FloodClock::now() - asked < kUnansweredWall) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char buf[4096];
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) break;
        in.append(buf, size_t(r));
        // Whole frames: a marker, four hex digits of the length, the record.
        while (in.size() >= kFrameHdrLen) {
          const size_t len = std::stoul(in.substr(1, 4), nullptr, 16);
          if (in.size() < kFrameHdrLen + len) break;
          const std::string rec = in.substr(kFrameHdrLen, len);
          in.erase(0, kFrameHdrLen + len);
          if (rec.size() > codeAt_ && uint8_t(rec[codeAt_]) == code_) answered = true;
        }
      }
      const double cpu = ThreadCpuMs(mainThread_) - askedCpu, wasBlocked = blocked();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        times_.push_back(answered ? std::min(cpu, kUnansweredCpuMs - 1) : kUnansweredCpuMs);
        longestBlocked_ = std::max(longestBlocked_, wasBlocked);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
    done_ = true;
  }

  std::string request_;
  size_t codeAt_;
  uint8_t code_;
  clockid_t mainThread_;
  pid_t mainTask_;
  std::atomic<bool> stop_{false}, connected_{false}, done_{false};
  std::mutex mutex_;
  std::vector<double> times_;
  double longestBlocked_ = -1;
  std::thread thread_;
};

std::string ControlFrame(const std::string &record) {
  char head[8];
  std::snprintf(head, sizeof head, "#%04X", unsigned(record.size()));
  return head + record;
}

class InsLineCount : public TConNode {
public:
  explicit InsLineCount(TBasicConExchange *x) {
    SetNode(120);
    SetPriority(1);
    SetEnabled(true);
    SetConnection(x);
    SetActive(true);
  }
  ~InsLineCount() override { SetActive(false); }
  void Write(const TConMsg &msg) override {
    if (msg.Type() == mtSolvaneData) ++lines;
  }
  uint64_t lines = 0;
};

// The two servers asked every 20 ms for a while, the main thread's
// processor time before each answer noted.
struct ServerAnswers {
  std::vector<double> exchange, commands;
  // The longest answer of both.
  double Longest() const {
    double m = 0;
    for (const auto *v : {&exchange, &commands})
      for (double t : *v) m = std::max(m, t);
    return m;
  }
  // Every question of both servers answered (none waited while the main
  // thread spent 2 s of processor time, or was blocked 2 s).
  void ExpectAllAnswered(const char *meanwhile) const {
    for (const auto &[name, times] : {std::pair{"exchange server", &exchange}, std::pair{"command server", &commands}})
      EXPECT_EQ(std::count(times->begin(), times->end(), kUnansweredCpuMs), 0)
          << name << ": questions left without an answer " << meanwhile;
  }
};

// Asks for `seconds` and on until each server has answered three
// questions (a loaded machine answers fewer in the time) and the work
// asked of the program meanwhile is `done` (on a loaded machine it takes
// longer than the seconds, and is measured to its end all the same).
ServerAnswers AskBothServers(uint16_t exchangePort, uint16_t commandPort, int seconds,
                             const std::function<bool()> &done = {}) {
  const clockid_t mainThread = MainThreadCpuClock();
  const pid_t mainTask = ::gettid();
  TConControlRec query = MakeControlRec(20, concmd::QueryClass);
  AskingProgram exchange(exchangePort, ControlFrame(std::string(query.begin(), query.end())), kCtlOffCommand,
                         concmd::QueryClass, mainThread, mainTask);
  AskingProgram commands(commandPort, ControlFrame(std::string("\x03\x00", 2) + char(appcmd::VOS + 1)),
                         appcmd::kOffCode, appcmd::VOS, mainThread, mainTask);
  const auto start = FloodClock::now();
  testing_support::WaitFor(
      [&] {
        if (exchange.Done() || commands.Done()) return true;
        return FloodClock::now() - start > std::chrono::seconds(seconds) && exchange.Answered() >= 3 &&
               commands.Answered() >= 3 && (!done || done());
      },
      120000);
  exchange.Stop();
  commands.Stop();
  // The last questions out are answered while the event loop runs.
  EXPECT_TRUE(testing_support::WaitFor([&] { return exchange.Done() && commands.Done(); }));
  EXPECT_TRUE(exchange.Connected());
  EXPECT_TRUE(commands.Connected());
  ServerAnswers a{exchange.Times(), commands.Times()};
  const double blocked[] = {exchange.LongestBlocked(), commands.LongestBlocked()};
  int i = 0;
  for (const auto &[name, times] :
       {std::pair{"exchange server", &a.exchange}, std::pair{"command server", &a.commands}}) {
    std::vector<double> sorted = *times;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_GE(sorted.size(), 3u) << name;
    if (!sorted.empty())
      std::printf("%s: %zu answers, main thread's processor time before an answer: median %.1f ms, 90%% %.1f "
                  "ms, longest %.1f ms; longest blocked %.1f ms\n",
                  name, sorted.size(), sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10], sorted.back(),
                  blocked[i]);
    ++i;
  }
  return a;
}

// A world whose two models are one face of four million corners each: a
// file of some 40 KB that, built, would be millions of triangles.
void WriteHostileWorld(const std::string &worlds) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(worlds + "/media")));
  std::vector<uint32_t> face{1, 4u << 20};
  face.resize(face.size() + (size_t(4) << 20), 0);
  const std::vector<uint8_t> model = worldgen::CompressXFile(worldgen::BinaryXMesh(3, face));
  ASSERT_LT(model.size(), 100000u);
  testing_support::WriteBytes(worlds + "/media/hostile.x", model);
  testing_support::WriteFile(worlds + "/Hostile.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=WRECK1,WRECK2\n"
                                                      "WRECK1=hostile.x,0,1,1,1,0,0,0,0,1,0,0,0,1,Wreck\n"
                                                      "WRECK2=hostile.x,0,2,2,2,9,0,0,0,1,0,0,0,1,Wreck\n");
}

// A world whose one model is a packed text file of 8,000 small meshes
// (octahedra: 64,000 triangles in some 8 KB), which held a release build's
// main thread about 3 s while each mesh moved every face read before it.
// The sanitizers' build reads 16,000 in close to the 2 s a question waits
// here on a loaded machine; the 65,000 of 60 KB that a model may hold are
// the benchmark's (bench/WorldBench.cpp).
void WriteManyMeshesWorld(const std::string &worlds) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(worlds + "/media")));
  const std::string text = worldgen::TextXMeshes(worldgen::Octahedron(), 8000);
  const std::vector<uint8_t> model = worldgen::CompressXFile(std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_LT(model.size(), 100000u);
  testing_support::WriteBytes(worlds + "/media/parts.x", model);
  testing_support::WriteFile(worlds + "/Parts.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=PARTS\n"
                                                    "PARTS=parts.x,0,1,1,1,0,0,0,0,1,0,0,0,1,Parts\n");
}

// A world of six models, each naming a PNG picture of 5600 x 5600 pixels
// (a few hundred kilobytes each, within the image reader's own limit),
// which held the main thread 41.7 s and took 1.3 GB when the view decoded,
// mirrored and made mipmaps of each.
void WriteTexturesWorld(const std::string &worlds) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(worlds + "/media")));
  QImage picture(5600, 5600, QImage::Format_RGB32);
  picture.fill(QColor(40, 90, 160));
  std::string items, rows;
  ASSERT_TRUE(picture.save(QString::fromStdString(worlds + "/media/huge0.png")));
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) {
      ASSERT_TRUE(QFile::copy(QString::fromStdString(worlds + "/media/huge0.png"),
                              QString::fromStdString(worlds + "/media/huge" + n + ".png")));
    }
    ASSERT_TRUE(SaveXFile(worlds + "/media/square" + n + ".x", worldgen::TexturedQuad("huge" + n + ".png")));
    items += (i ? "," : "") + std::string("SQUARE") + n;
    rows += "SQUARE" + n + "=square" + n + ".x,0,1,1,1," + n + ",0,0,0,1,0,0,0,1,Square" + n + "\n";
  }
  testing_support::WriteFile(worlds + "/Textures.ini",
                             "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=" + items + "\n" + rows);
}

// A world whose seabed and sonar seabed are one terrain file of 31 MB (a
// grid of 512 x 512 points listed three times over), within the bytes a
// terrain file may hold: read whole and every field made a string of its
// own, a file of such points held the main thread seconds. A terrain at
// its limits (the most points it may list) is the benchmark's
// (bench/WorldBench.cpp): its load takes this build longer than a
// question waits here.
void WriteTerrainWorld(const std::string &worlds) {
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(worlds + "/media")));
  worldgen::TWorldGenOptions o;
  o.GridPoints = 512;
  o.CellSize = 1;
  const std::string text = worldgen::TerrainText(o, 3);
  ASSERT_GT(text.size(), size_t(24) << 20);
  ASSERT_LE(text.size(), worldlimits::kTerrainBytes);
  testing_support::WriteFile(worlds + "/media/limit.ENZ", text);
  QFile::remove(QString::fromStdString(worlds + "/media/limit.x"));
  const std::string seabed = "limit.ENZ,0,1,1,1,-256,-256,-30,0,1,0,0,0,1,Seabed,0,0,limit.ENZ,FALSE";
  testing_support::WriteFile(worlds + "/Terrain.ini", "[MODEL]\nMEDIAFILEPATH=media/\nMODELITEMS=SEABED\nSEABED=" +
                                                      seabed + "\nSONARSEABED=" + seabed + "\n");
}

// The process's resident size in megabytes, printed beside the answers.
double ResidentMB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
  return -1;
}

} // namespace

// Every question is answered while the flood goes on, as it was before the
// flood while the main thread was as busy as the link may keep it. A main
// thread held up by the flood leaves questions unanswered while it works
// for seconds (2 s of its processor time counts as no answer), or while it
// waits blocked (2 s of that counts as no answer too); how soon the
// answers come is
// the benchmark's to measure (bench/InsLinkBench.cpp: the longest turn of
// the event loop while the link works through a large read), so a loaded
// machine only makes them later here, never fails the test.
TEST(InsFlood, TheServersAnswerThroughoutWhileTheInsFloodsItsLink) {
  FloodingIns ins;
  ASSERT_GT(ins.Port(), 0);
  testing_support::TempRegistry settings;
  const std::string home = testing_support::TempDir();
  ScopedEnv homeEnv{"DROSNA_HOME", home};
  TDataModSeams seams = ProgramSeams();
  seams.SonarSound = [](QObject *owner) -> TConNode * { return new FakeNode(owner, "SonarSound"); };
  seams.Attitude = [](QObject *owner, std::function<void(const TAttData &)>) {
    return static_cast<TConNode *>(new FakeNode(owner, "ConAttitude1"));
  };
  FakeWindow window;
  TDataMod dm(seams);
  dm.TimerList()->SetExternalTicks(true);
  dm.SetMainWindow(&window);
  TRegistryCtrl &reg = *dm.AppReg();
  const uint16_t exchangePort = FloodFreePort();
  reg.WriteInteger("System", "ExchangePort", exchangePort);
  reg.WriteInteger("System", "AppCommandPort", 0);
  reg.WriteByte("Comms\\INS", "ComDevice", 21);
  reg.WriteBool("Comms\\INS", "Enabled", true);
  reg.WriteInteger("Comms\\INS", "Port", 0);
  reg.WriteString("Comms\\INS", "IPAddress", "127.0.0.1");
  reg.WriteInteger("Comms\\INS", "IPPort", ins.Port());
  reg.WriteBool("Heads\\PellixINS 120", "IsEthernet", true);
  dm.SwitchOnNodes(true);
  auto *server = dynamic_cast<TAppCommandServer *>(dm.AppCommsServer());
  ASSERT_TRUE(server && server->Open());
  const auto commandPort = uint16_t(server->Socket()->ListeningPort());
  InsLineCount count(dm.MainConnection());
  auto *link = qobject_cast<TConSolvaneComms *>(dm.QelGroup()->GetInsLink(0));
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(testing_support::WaitFor([&] { return link->TcpConnected(); }));
  // The INS node's first frame takes the link online: every line goes on.
  TConMsg online(kMsgHdrLen);
  online.SetType(mtSolvaneCmd);
  link->Write(online);

  // A log of frame marks of the video window at node 150, for the hostile
  // replay at the end (written before the flood: the marks alone).
  TLogger &logger = *dm.Logger();
  const std::string log = home + "/Hostile";
  logger.LogOn(log);
  ASSERT_TRUE(logger.IsLogging());
  for (uint32_t n = 1; n <= 20; ++n) dm.MainConnection()->LogMsg(MakeFrameMark(150, n, false, Now()));
  logger.LogOff();

  // Before the flood, the main thread kept as busy as the link may keep it:
  // a turn of the event loop at a time, each as long as the link's.
  QTimer busy;
  QObject::connect(&busy, &QTimer::timeout, [] {
    QElapsedTimer turn;
    turn.start();
    while (turn.elapsed() < TConSolvaneComms::kTurnBudgetMs) {
    }
  });
  busy.start(0);
  const ServerAnswers before = AskBothServers(exchangePort, commandPort, 2);
  busy.stop();
  ins.Flood();
  ASSERT_TRUE(testing_support::WaitFor([&] { return count.lines > 1000 && ins.Sent() > 1000000; }, 120000))
      << count.lines << " lines, " << ins.Sent() << " bytes";
  const uint64_t linesBefore = count.lines, sentBefore = ins.Sent();
  const ServerAnswers during = AskBothServers(exchangePort, commandPort, 3, [&] {
    return count.lines - linesBefore > 100 && ins.Sent() - sentBefore > 25000;
  });
  const uint64_t lines = count.lines - linesBefore, sent = ins.Sent() - sentBefore;
  during.ExpectAllAnswered("during the flood");
  std::printf("longest wait for an answer (main thread's processor time): %.1f ms before the flood, %.1f ms during "
              "it\n",
              before.Longest(), during.Longest());
  // The INS went on flooding and its lines on arriving (fewer on a loaded
  // machine: the link reads what the main thread's turns allow).
  EXPECT_GT(lines, 100u);
  EXPECT_GT(sent, 25000u);
  std::printf("flood: %llu lines forwarded, %llu bytes sent while asked\n", (unsigned long long)lines,
              (unsigned long long)sent);

  // Still in the flood, a peer loads a world of hostile models into the 3-D
  // window at node 45, and the operator replays the log beside a hostile
  // video file into the video window at node 150: each is refused before
  // its work begins, with a line in the event log, and every question is
  // answered throughout.
  const std::string worlds = home + "/Worlds";
  WriteHostileWorld(worlds);
  // 1,570 bytes: three progressive frames that, as their stream, say they
  // are 16384 x 16384 (decoded, each takes gigabytes and tens of seconds).
  testing_support::WriteFile(
      log + ".avi", testing_support::ReadFile(testing_support::SourceFile("tests/shell/fixtures/frames16384.avi")));
  std::vector<std::string> events;
  dm.MainConnection()->OnEventLog = [&events, previous = dm.MainConnection()->OnEventLog](const std::string &line) {
    events.push_back(line);
    if (previous) previous(line);
  };
  TAppClassTable classes;
  RegisterWindowClasses(classes, dm);
  const auto openWindow = [&](TAppClasses cls, const std::string &head, int node) {
    reg.WriteInteger("Heads\\" + head, "Node", node);
    reg.WriteInteger("Heads\\" + head, "Priority", 1);
    reg.WriteString("Apps\\Flood\\" + head, "Head", head);
    TAppFormArgs args;
    args.name = head;
    args.regPath = "Apps\\Flood\\" + head;
    args.settings = &reg;
    std::unique_ptr<TBasicAppForm> form(classes.FormClass(cls)(args));
    form->show();
    form->LoadSettingsOnce();
    return form;
  };
  auto sim = openWindow(atVideo3DSim, "Video3DSim 45", 45);
  auto video = openWindow(atVideo, "Video 150", 150);
  videoctl::TVideoCtlClient peer("127.0.0.1", exchangePort, 200);
  ASSERT_TRUE(peer.Open());
  QTimer::singleShot(300, [&] { peer.Send(videoctl::LoadSimulationCommand(200, 45, "Hostile.ini")); });
  QTimer::singleShot(600, [&] {
    logger.ReplayFile(log + ".V4LOG");
    logger.StartReplaySteps();
  });
  auto *world = dynamic_cast<TbaVideo3DSimForm *>(sim.get())->D3DWorld;
  auto *videoControl = dynamic_cast<TbaVideoForm *>(video.get())->ConVideoControl1;
  const auto logged = [&events](const std::string &line) {
    return std::find(events.begin(), events.end(), line) != events.end();
  };
  const std::string modelRefused =
      "3-D world: Refused model file '" + worlds + "/media/hostile.x': it holds a face of more than 1024 corners";
  const std::string videoRefused = "Video file '" + log +
                                   ".avi' refused: its frames are 16384 x 16384, larger than the 4096 x 2160 "
                                   "of any recording of this system";
  const ServerAnswers hostile = AskBothServers(exchangePort, commandPort, 3, [&] {
    return world->Initialised() && logged(modelRefused) && logged(videoRefused) && videoControl->CurAVIFrame() > 0;
  });
  hostile.ExpectAllAnswered("during the hostile load and replay");
  std::printf("longest wait for an answer during the hostile load and replay: %.1f ms of the main thread\n",
              hostile.Longest());
  // Both happened meanwhile.
  EXPECT_TRUE(world->Initialised());
  EXPECT_TRUE(world->ModelItems().empty());
  EXPECT_TRUE(logged(modelRefused));
  EXPECT_TRUE(logged(videoRefused));
  EXPECT_GT(videoControl->CurAVIFrame(), 0);
  logger.CloseReplayForm();

  // And while the peer loads a world of one model made of 8,000 small
  // meshes in 8 KB (which held the main thread seconds when each mesh moved
  // every face read before it): the model is read whole meanwhile.
  WriteManyMeshesWorld(worlds);
  QTimer::singleShot(300, [&] {
    peer.Send(videoctl::BackToVideoCommand(200, 45));
    peer.Send(videoctl::LoadSimulationCommand(200, 45, "Parts.ini"));
  });
  const ServerAnswers parts = AskBothServers(exchangePort, commandPort, 3, [&] {
    return world->Initialised() && !world->ModelItems().empty();
  });
  parts.ExpectAllAnswered("while the world of many meshes loaded");
  std::printf("longest wait for an answer while the world of many meshes loaded: %.1f ms of the main thread\n",
              parts.Longest());
  EXPECT_TRUE(world->Initialised());
  ASSERT_EQ(world->ModelItems().size(), 1u);
  EXPECT_EQ(world->ModelItems()[0]->Visual()->Mesh().TriangleCount(), 64000u);

  // And while the peer sends that world's load and back twenty times over
  // in one burst, then its load (each load done, the burst held the main
  // thread the twenty loads' time): only the last load is done.
  int loads = 0;
  world->OnWorldInit = [&loads](TD3DWorldModel &) { ++loads; };
  QTimer::singleShot(300, [&] {
    peer.Send(videoctl::BackToVideoCommand(200, 45));
    for (int i = 0; i < 20; ++i) {
      peer.Send(videoctl::LoadSimulationCommand(200, 45, "Parts.ini"));
      peer.Send(videoctl::BackToVideoCommand(200, 45));
    }
    peer.Send(videoctl::LoadSimulationCommand(200, 45, "Parts.ini"));
  });
  const ServerAnswers burst =
      AskBothServers(exchangePort, commandPort, 3, [&] { return loads > 0 && world->Initialised(); });
  burst.ExpectAllAnswered("while a burst of loads of the world of many meshes came");
  std::printf("longest answer while a burst of loads came: %.1f ms\n", burst.Longest());
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(world->Initialised());
  world->OnWorldInit = nullptr;

  // And while the peer loads a world of six models each naming a picture
  // of 5600 x 5600 pixels: each is refused before it is decoded, with its
  // reason in the event log, and the world loads without them; closed, it
  // holds no texture.
  WriteTexturesWorld(worlds);
  const double residentBefore = ResidentMB();
  QTimer::singleShot(300, [&] {
    peer.Send(videoctl::BackToVideoCommand(200, 45));
    peer.Send(videoctl::LoadSimulationCommand(200, 45, "Textures.ini"));
  });
  const auto loggedStart = [&events](const std::string &start) {
    return std::any_of(events.begin(), events.end(), [&start](const std::string &e) { return e.rfind(start, 0) == 0; });
  };
  const auto textureRefused = [&](int i) {
    return "3-D world: Refused texture '" + worlds + "/media/huge" + std::to_string(i) +
           ".png': decoding it takes more than the ";
  };
  const ServerAnswers textures = AskBothServers(exchangePort, commandPort, 3, [&] {
    return world->Initialised() && world->ModelItems().size() == 6 && loggedStart(textureRefused(5));
  });
  textures.ExpectAllAnswered("while the world of large textures loaded");
  std::printf("longest answer while the world of large textures loaded: %.1f ms; resident %.0f MB, %.0f MB before\n",
              textures.Longest(), ResidentMB(), residentBefore);
  EXPECT_TRUE(world->Initialised());
  EXPECT_EQ(world->ModelItems().size(), 6u);
  // Read at a texture's side, each would still pass over all of its pixels:
  // more decoding than the world's textures may take.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(loggedStart(textureRefused(i))) << i;
  EXPECT_LE(world->Site().Textures.HeldPixels(), worldlimits::kWorldTexturePixels);

  // And while it loads a world whose terrain file is near the bytes a
  // terrain file may hold: refused as soon as it is past the points a
  // terrain may list, with its reason, the rest unread.
  WriteTerrainWorld(worlds);
  QTimer::singleShot(300, [&] {
    peer.Send(videoctl::BackToVideoCommand(200, 45));
    peer.Send(videoctl::LoadSimulationCommand(200, 45, "Terrain.ini"));
  });
  const std::string terrainRefused =
      "3-D world: Refused terrain file '" + worlds + "/media/limit.ENZ': it holds more than 524288 points";
  const ServerAnswers terrain = AskBothServers(exchangePort, commandPort, 3, [&] {
    return world->Initialised() && logged(terrainRefused);
  });
  terrain.ExpectAllAnswered("while the world of 31 MB of terrain loaded");
  std::printf("longest answer while the world of 31 MB of terrain loaded: %.1f ms; resident %.0f MB\n",
              terrain.Longest(), ResidentMB());
  EXPECT_TRUE(world->Initialised());
  EXPECT_EQ(world->Seabed(), nullptr);
  EXPECT_TRUE(logged(terrainRefused));
  EXPECT_LT(world->Site().ModelBytes, size_t(24) << 20); // as far as its points, once
  EXPECT_EQ(world->Site().Textures.HeldPixels(), 0); // the last world's went with it
  peer.Send(videoctl::BackToVideoCommand(200, 45));
  ASSERT_TRUE(testing_support::WaitFor([&] { return !world->Initialised(); }));
  peer.SetActive(false);
  video.reset();
  sim.reset();
  dm.SwitchOffNodes();
  dm.SwitchOffExchange();
}
