// drosna-videoctl: drives a video window's 3-D world through the program's
// exchange server, as a program on another computer would.
//
//   drosna-videoctl [--host H] [--port P] [--node N] [--from F] COMMAND
//     load NAME                    show the world file NAME of the worlds folder
//     back                         back to the video
//     pose M X Y Z DX DY DZ UX UY UZ   place mobile M (renderer axes)
//     select M [C]                 view through mobile M's camera C
//     fog ON START END RRGGBB      fog on (1) or off (0), its range and colour
//     light I                      the world light's intensity
//     particles ON N               the particle cloud on or off, N particles
//
// N is the window's node (default 45), F the node this program attaches at
// (default 200).

#include "VideoCtlClient.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
int Usage() {
  std::fprintf(stderr, "usage: drosna-videoctl [--host H] [--port P] [--node N] [--from F] "
                       "load NAME | back | pose M X Y Z DX DY DZ UX UY UZ | select M [C] | "
                       "fog ON START END RRGGBB | light I | particles ON N\n");
  return 2;
}
float F(const std::string &s) { return std::strtof(s.c_str(), nullptr); }
int I(const std::string &s) { return int(std::strtol(s.c_str(), nullptr, 0)); }
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  std::string host = "127.0.0.1";
  int port = 4000, node = 45, from = 200;
  std::vector<std::string> a;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    if ((s == "--host" || s == "--port" || s == "--node" || s == "--from") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (s == "--host") host = v;
      if (s == "--port") port = I(v);
      if (s == "--node") node = I(v);
      if (s == "--from") from = I(v);
    } else {
      a.push_back(s);
    }
  }
  if (a.empty()) return Usage();
  const auto src = TNodes(from), dest = TNodes(node);
  TConMsg msg;
  videoctl::TWorldItems items;
  const std::string &cmd = a[0];
  if (cmd == "load" && a.size() == 2) {
    msg = videoctl::LoadSimulationCommand(src, dest, a[1]);
  } else if (cmd == "back" && a.size() == 1) {
    msg = videoctl::BackToVideoCommand(src, dest);
  } else if (cmd == "pose" && a.size() == 11) {
    items.MobilePose(I(a[1]), {F(a[2]), F(a[3]), F(a[4])}, {F(a[5]), F(a[6]), F(a[7])}, {F(a[8]), F(a[9]), F(a[10])});
  } else if (cmd == "select" && (a.size() == 2 || a.size() == 3)) {
    if (a.size() == 3)
      items.SelectMobileCamera(I(a[1]), I(a[2]));
    else
      items.SelectMobile(I(a[1]));
  } else if (cmd == "fog" && a.size() == 5) {
    items.Fog(I(a[1]) != 0, F(a[2]), F(a[3]), uint32_t(std::strtoul(a[4].c_str(), nullptr, 16)));
  } else if (cmd == "light" && a.size() == 2) {
    items.WorldLight(F(a[1]));
  } else if (cmd == "particles" && a.size() == 3) {
    items.Particles(I(a[1]) != 0, I(a[2]));
  } else {
    return Usage();
  }
  if (!items.Bytes().empty()) msg = videoctl::WorldUpdateCommand(src, dest, items);
  videoctl::TVideoCtlClient client(host, port, src);
  if (!client.Open()) {
    std::fprintf(stderr, "drosna-videoctl: no connection to %s:%d\n", host.c_str(), port);
    return 1;
  }
  // Let the attach take effect before the command.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  client.Send(msg);
  return client.Flush() ? 0 : 1;
}
