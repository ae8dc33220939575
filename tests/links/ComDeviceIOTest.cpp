// The device interface lookup over a fake list: what the listing gives
// becomes records in order, a path listed twice is one record, a missing
// property is an empty field, a port with a number is named by it, and
// without the listing functions nothing is found.
#include "links/ComDeviceIO.h"
#include "LinkTestSupport.h"
#include "platform/DeviceInterfaces.h"

#include <gtest/gtest.h>

using namespace links_test;
using testing_support::TraceRecorder;


TEST(ComDeviceIO, ListsThePortsOfTheClass) {
  PortTableScope ports;
  TComPortMap::Instance().SetPath(3, "/dev/ttyUSB0");
  FakeInterfaces fake;
  TraceRecorder traces;
  // One adapter with two interfaces (two paths), one path listed twice, and
  // a port without a friendly name.
  fake.list = {DeviceInterface("/dev/ttyUSB0", "Usb Serial Port", "Usb Serial Port (ttyUSB0)"),
               DeviceInterface("/dev/ttyUSB1", "Usb Serial Port", "Usb Serial Port (ttyUSB1)"),
               DeviceInterface("/dev/ttyUSB0", "Usb Serial Port", "Usb Serial Port (ttyUSB0)"),
               DeviceInterface("/dev/ttyS0", "Communications Port", "")};
  TComDeviceIO io;
  ASSERT_EQ(io.Enumerate(TComDeviceIO::PortsClassGuid), 3);
  EXPECT_EQ(fake.asked, (std::vector<std::string>{"{4D36E978-E325-11CE-BFC1-08002BE10318}"}));
  const InterfaceDeviceArray &d = io.Devices();
  EXPECT_EQ(d[0].DevicePath, "/dev/ttyUSB0");
  EXPECT_EQ(d[0].FriendlyName, "Usb Serial Port (COM3)");
  EXPECT_EQ(d[0].Class, "Ports");
  EXPECT_EQ(d[0].ClassGuid, "{4D36E978-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(d[1].FriendlyName, "Usb Serial Port (ttyUSB1)");
  EXPECT_EQ(d[2].Description, "Communications Port");
  EXPECT_EQ(d[2].FriendlyName, "");
  for (const InterfaceDevices &i : d) EXPECT_TRUE(i.Present);
  EXPECT_TRUE(traces.Contains("Device Already found, Idx = 0"));

  fake.available = false;
  EXPECT_EQ(io.Enumerate(TComDeviceIO::PortsClassGuid), 0);
  EXPECT_TRUE(io.Devices().empty());
  EXPECT_TRUE(traces.Contains("deviceinfoset = INVALID_HANDLE_VALUE"));
}
