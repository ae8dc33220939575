// What the head simulator prints in the terminal an operator watches: its
// terminal and link, then nothing while the program talks to it (the
// program sends thousands of commands a second); a line per command only
// when asked for with --trace.

#include "HeadSimProgram.h"
#include "TestSupport.h"
#include "core/exchange/ConMsg.h"
#include "links/V4Codec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal as the program's link holds it: raw, read without waiting.
int OpenTerminal(const std::string &terminal) {
  const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fd;
  termios raw{};
  tcgetattr(fd, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  return fd;
}

} // namespace

TEST(HeadSimOutput, QuietUnlessTheTraceIsAskedFor) {
  for (const bool trace : {false, true}) {
    SCOPED_TRACE(trace ? "--trace" : "quiet");
    QStringList arguments{"--kind", "sonar", "--alive-ms", "0"};
    if (trace) arguments << "--trace";
    THeadSimProgram sim(arguments);
    ASSERT_FALSE(sim.Path().empty()) << sim.Error();
    const int fd = OpenTerminal(sim.Path());
    ASSERT_GE(fd, 0) << sim.Path();
    // Data requests to the sonar head at node 2, as the program's link
    // writes them.
    TConMsg command(kMsgHdrLen + 4);
    command.SetSrc(255);
    command.SetDest(2);
    command.SetType(mtSendData);
    const std::string frame = EncodeV4Frame(command, true);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(::write(fd, frame.data(), frame.size()), ssize_t(frame.size()));
    // The head has read them once its answers come.
    size_t answered = 0;
    ASSERT_TRUE(testing_support::WaitFor([&] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answered += size_t(n);
      return answered > 0;
    }));
    ::close(fd);
    ASSERT_TRUE(sim.Terminate());
    const std::string said = sim.ErrorOutput();
    if (trace)
      EXPECT_NE(said.find("node 2: command type"), std::string::npos) << said;
    else
      EXPECT_EQ(said, "");
  }
}
