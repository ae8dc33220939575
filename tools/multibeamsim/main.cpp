// drosna-multibeamsim: a multibeam sonar on loopback UDP for trying the
// library and the program by hand.
//   drosna-multibeamsim [--id N] [--bind ADDR] [--command-port P] [--host ADDR]
//     [--data-port P] [--beams N] [--lines N] [--16bit] [--rle]
//     [--compression C] [--ping-rate HZ] [--status-ms MS] [--loss F]
//     [--dup F] [--reorder F] [--seed N] [--seconds S]
//     [--frames 1|2] [--frame-beams N] [--yub]
#include "MultibeamSim.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }
} // namespace

int main(int argc, char **argv) {
  multibeamsim::Options o;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char * {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--id") o.Id = uint16_t(std::atoi(next()));
    else if (a == "--bind") o.BindAddress = next();
    else if (a == "--command-port") o.CommandPort = uint16_t(std::atoi(next()));
    else if (a == "--host") o.HostAddress = next();
    else if (a == "--data-port") o.DataPort = uint16_t(std::atoi(next()));
    else if (a == "--beams") o.Beams = uint16_t(std::atoi(next()));
    else if (a == "--lines") o.Lines = uint16_t(std::atoi(next()));
    else if (a == "--16bit") o.OneByte = false;
    else if (a == "--rle") o.RunLength = true;
    else if (a == "--compression") o.Compression = uint8_t(std::atoi(next()));
    else if (a == "--ping-rate") o.PingRate = std::atof(next());
    else if (a == "--status-ms") o.StatusIntervalMs = std::atoi(next());
    else if (a == "--loss") o.Loss = std::atof(next());
    else if (a == "--dup") o.Duplication = std::atof(next());
    else if (a == "--reorder") o.Reordering = std::atof(next());
    else if (a == "--seed") o.Seed = uint32_t(std::atoi(next()));
    else if (a == "--seconds") seconds = std::atof(next());
    else if (a == "--frames") o.Frames = std::atoi(next());
    else if (a == "--frame-beams") o.FrameBeams = uint16_t(std::atoi(next()));
    else if (a == "--yub") o.YubClass = true;
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  multibeamsim::Emulator sim(o);
  if (!sim.Start()) {
    std::fprintf(stderr, "cannot bind %s:%u\n", o.BindAddress.c_str(), o.CommandPort);
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!gStop && (seconds <= 0 || std::chrono::steady_clock::now() < end))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sim.Stop();
  const auto &s = sim.Stats();
  std::printf("pings %llu lines %llu resent %llu tails resent %llu dropped %llu retries asked %llu\n",
              (unsigned long long)s.Pings.load(), (unsigned long long)s.Lines.load(),
              (unsigned long long)s.LinesResent.load(), (unsigned long long)s.TailsResent.load(),
              (unsigned long long)s.Dropped.load(), (unsigned long long)s.RetryRequests.load());
  // What reached it from the host: every command, the ping configurations
  // and the keep-alives among them.
  std::printf("commands %llu ping configurations %llu stay-alives %llu\n", (unsigned long long)s.Commands.load(),
              (unsigned long long)s.PingConfigs.load(), (unsigned long long)s.StayAlives.load());
  return 0;
}
