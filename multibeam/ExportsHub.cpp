// The hub (QYNHUB_) and KOLT (KOLT_) exports, and the survey output's
// configuration. Hub commands are the device-base messages of the sonar
// family, sent on the hub port.
#include "multibeam/ExportSupport.h"
#include "multibeam/Kolt.h"

using namespace talmira;

namespace {

// The lookup of the KOLT family: creates the device on first use, counts the call for the stop,
// and returns the fallback when there is no device or f throws.
template <class R, class FB, class F> R OnKolt(short id, FB fallback, F f) noexcept {
  return Guarded<R>(fallback, [&] { return OnDevice<R>(fallback, Net().FindOrCreateKolt(uint16_t(id)), f); });
}

} // namespace

TALMIRA_API void QYN_SetSurveyNetworkMode(const char *host, int port, short mode, int speed) {
  // The 0 only fills the fallback parameter; a void call returns nothing even when it fails.
  Guarded<void>(0, [&] { Net().ConfigureSurvey(host, port, mode, speed); });
}

// --- hubs -------------------------------------------------------------------------------

TALMIRA_API unsigned char QYNHUB_GetHubLinkVersionNumber(short id) {
  return OnHub<unsigned char>(id, 0, [](CQynHub &h) { return h.DeviceByte(); });
}

TALMIRA_API void QYNHUB_GetDeviceName(short id, char *dst, int len) {
  OnHub<void>(id, 0, [&](CQynHub &h) { h.DeviceName(dst, len); });
}

TALMIRA_API void QYNHUB_SetHubType(short id, int type) {
  OnHub<void>(id, 0, [&](CQynHub &h) {
    // Returns early on an unchanged type, so repeated calls leave the hub alone. KOLT traffic is
    // therefore switched on by a change to the KOLT hub type, and a change to another type does
    // not switch it off.
    if (h.HeadType() == type) return;
    h.SetHeadType(type);
    if (type == CQynHub::kKoltHubHeadType) Net().KoltTraffic.store(true);
  });
}

TALMIRA_API int QYNHUB_ProgramDeviceID(short id, short newId) {
  return OnHub<int>(id, 0, [&](CQynHub &h) {
    // Sent and logged in production mode only, else 0. The new identifier goes out unsigned, so -1
    // is sent and logged as 65535.
    return SendProductionCommand(h, MakeProgramDeviceId(uint16_t(newId), 1), kKindNormal,
                                 "program identifier " + std::to_string(uint16_t(newId)));
  });
}

TALMIRA_API void QYNHUB_GetAltDeviceIPAddress(short id, char *a0, char *a1, char *a2, char *a3, char *m0, char *m1,
                                              char *m2, char *m3) {
  OnHub<void>(id, 0, [&](CQynHub &h) {
    const Ipv4 a = h.AltAddress(), m = h.AltMask();
    // Entries 0 to 3 take the address and 4 to 7 the mask, first byte first. A null pointer skips
    // its byte. Bytes above 127 read as negative where char is signed: 200 shows as -56, so the
    // host casts to unsigned.
    char *out[8] = {a0, a1, a2, a3, m0, m1, m2, m3};
    for (int i = 0; i < 8; ++i)
      if (out[i]) *out[i] = char(i < 4 ? a[size_t(i)] : m[size_t(i - 4)]);
  });
}

TALMIRA_API int QYNHUB_SetAltDeviceIPAddress(short id, unsigned char a0, unsigned char a1, unsigned char a2,
                                             unsigned char a3, unsigned char m0, unsigned char m1, unsigned char m2) {
  return OnHub<int>(id, 0, [&](CQynHub &h) {
    // The signature has no fourth mask byte and 0 is sent for it: mask bytes 255, 255, 255 go out
    // as 0xFFFFFF00. The message goes to the hub itself; the address this library uses for the hub
    // is set by QYNHUB_UseAltDeviceIPAddress.
    return SendCommand(h, MakeAlternativeAddress(PackedAddress(a0, a1, a2, a3), PackedAddress(m0, m1, m2, 0), 0));
  });
}

TALMIRA_API void QYNHUB_UseAltDeviceIPAddress(short id, unsigned char a0, unsigned char a1, unsigned char a2,
                                              unsigned char a3, unsigned char m0, unsigned char m1, unsigned char m2,
                                              unsigned char m3) {
  // Takes all four mask bytes, unlike the command above, and hands both values to the hub object.
  OnHub<void>(id, 0, [&](CQynHub &h) { h.UseAltAddress(Ipv4{a0, a1, a2, a3}, Ipv4{m0, m1, m2, m3}); });
}

TALMIRA_API void QYNHUB_TxToAltIPAddress(short id, short on) {
  OnHub<void>(id, 0, [&](CQynHub &h) { h.SetTxToAlt(on != 0); });
}

TALMIRA_API void QYNHUB_SetSurveyNetworkEnable(short id, short mode) {
  OnHub<void>(id, 0, [&](CQynHub &h) { h.SetSurveyMode(uint16_t(mode)); });
}

TALMIRA_API int QYNHUB_SendHubStayAlive(short id) {
  return OnHub<int>(id, 0, [](CQynHub &h) { return SendCommand(h, MakeStayAlive()); });
}
TALMIRA_API int QYNHUB_RebootHub(short id) {
  // The argument alone tells the three reboot commands apart: 1 here, 9 for the bootloader and 2
  // to inhibit. The last one also passes the production check and is logged.
  return OnHub<int>(id, 0, [](CQynHub &h) { return SendCommand(h, MakeReboot(1)); });
}
TALMIRA_API int QYNHUB_RebootIntoBootloader(short id) {
  return OnHub<int>(id, 0, [](CQynHub &h) { return SendCommand(h, MakeReboot(9)); });
}
TALMIRA_API int QYNHUB_InhibitDeviceReboot(short id) {
  return OnHub<int>(id, 0, [](CQynHub &h) { return SendProductionCommand(h, MakeReboot(2), kKindNormal, "inhibit reboot"); });
}
TALMIRA_API int QYNHUB_SendResetMaxTempsCommand(short id) {
  return OnHub<int>(id, 0, [](CQynHub &h) { return SendCommand(h, MakeResetMaxTemps()); });
}
TALMIRA_API int QYNHUB_RequestDiagnosticInfo(short id) {
  // Goes through the hub's own method rather than SendCommand, with the same meaning of the
  // result: 1 for sent, 0 for not.
  return OnHub<int>(id, 0, [](CQynHub &h) { return h.SendDiagnosticRequest() ? 1 : 0; });
}
TALMIRA_API int QYNHUB_CommandProductionTest(short id, int a, int b, unsigned char flag) {
  return OnHub<int>(id, 0, [&](CQynHub &h) {
    return SendProductionCommand(h, MakeProductionTest(uint32_t(a), uint32_t(b), flag != 0), kKindNormal, "production test");
  });
}
TALMIRA_API int QYNHUB_AbortProductionTest(short id) {
  return OnHub<int>(id, 0, [](CQynHub &h) { return SendProductionCommand(h, MakeAbortProductionTest(), kKindNormal, "abort production test"); });
}
TALMIRA_API int QYNHUB_RequestTestResult(short id) {
  return OnHub<int>(id, 0, [](CQynHub &h) { return SendProductionCommand(h, MakeTestResultRequest(), kKindNormal, "test result request"); });
}
TALMIRA_API int QYNHUB_RequestRetry(short id, short type, short first) {
  return OnHub<int>(id, 0, [&](CQynHub &h) {
    // 8 is the one type a hub accepts here; any other returns 0 with nothing sent. The first index
    // goes out as 16 bits and the last field is 0.
    if (type != 8) return 0;
    return SendCommand(h, MakeRetryRequest(8, uint16_t(first), 0));
  });
}
TALMIRA_API int QYNHUB_CommandLEDTest(short id, unsigned char on) {
  return OnHub<int>(id, 0, [&](CQynHub &h) { return SendCommand(h, MakeLedTest(on != 0)); });
}
TALMIRA_API int QYNHUB_ProgramFPGA(short id, const char *file, const char *tag) {
  // Hubs have no type argument: 0 is passed, which selects the region together with the tag and
  // also becomes the message kind of the block writes. The call returns once the image is loaded
  // and the thread started.
  return OnHub<int>(id, 0, [&](CQynHub &h) { return h.ProgramFpga(file, tag, 0); });
}
TALMIRA_API int QYNHUB_AbortFPGAProgramming(short id) {
  return OnHub<int>(id, 0, [](CQynHub &h) {
    // The same production condition as for the start. 1 means that the abort was asked for,
    // whether or not a transfer was running, and the thread may still be finishing when this
    // returns.
    if (!ProductionMode()) return 0;
    h.AbortTransfer();
    return 1;
  });
}
TALMIRA_API void QYNHUB_ConfigPort(short id, unsigned char port, unsigned char baudIndex, unsigned char dataBits,
                                   unsigned char parity, unsigned char stopBits, unsigned char mode) {
  OnHub<void>(id, 0, [&](CQynHub &h) { h.ConfigPort(port, baudIndex, dataBits, parity, stopBits, mode); });
}
TALMIRA_API int QYNHUB_SendSerialCommand(short id, unsigned char port, int length, const char *data) {
  return OnHub<int>(id, 0, [&](CQynHub &h) {
    return h.SendSerialCommand(port, reinterpret_cast<const uint8_t *>(data), length);
  });
}

// --- KOLT devices ------------------------------------------------------------------------------

TALMIRA_API void KOLT_SetHeadType(short id, int type) {
  OnKolt<void>(id, 0, [&](CKOLT &k) {
    // Any change of type turns KOLT traffic on, not just one particular type as for hubs.
    if (k.HeadType() == type) return;
    k.SetHeadType(type);
    Net().KoltTraffic.store(true);
  });
}

TALMIRA_API int KOLT_SendInterrogateRequest(void) {
  // A broadcast addresses no single device, so the call is guarded without a lookup and creates no
  // entry in the device list.
  return Guarded<int>(0, [] {
    const Message m = MakeKoltInterrogate();
    return Net().SendKoltBroadcast(m.Data(), m.Size()) ? 1 : 0;
  });
}

TALMIRA_API int KOLT_SendStatusRequest(void) {
  return Guarded<int>(0, [] {
    const Message m = MakeKoltStatusRequest();
    return Net().SendKoltBroadcast(m.Data(), m.Size()) ? 1 : 0;
  });
}

TALMIRA_API int KOLT_SendPingConfig(short, const void *data) {
  return Guarded<int>(0, [&] {
    // The identifier is ignored, as this too is a broadcast. The 184 bytes are sent as the caller
    // built them, and data must hold that many because no length is given.
    if (!data) return 0;
    return Net().SendKoltBroadcast(static_cast<const uint8_t *>(data), 184) ? 1 : 0;
  });
}

TALMIRA_API int KOLT_RequestRetry(short id, short first, short second) {
  return OnKolt<int>(id, 0, [&](CKOLT &k) {
    // The KOLT device supplies only the retry type; the request itself travels to the first hub.
    // Without a hub the answer is 0. The pointer held here keeps the hub alive until the send has
    // returned.
    auto hub = Net().FirstHub();
    if (!hub) return 0;
    return SendCommand(*hub, MakeRetryRequest(k.RetryType(), uint16_t(first), uint16_t(second)));
  });
}

TALMIRA_API void KOLT_GetDeviceName(short id, char *dst, int len) {
  OnKolt<void>(id, 0, [&](CKOLT &k) { k.DeviceName(dst, len); });
}

TALMIRA_API int KOLT_GetFrequency(short id) {
  // This and the next three queries return fixed figures that do not depend on the device or its
  // head type. The lookup still runs, so a query can create the device, and 0 means that there was
  // none or that the call failed.
  return OnKolt<int>(id, 0, [](CKOLT &) { return 240000; });
}
TALMIRA_API int KOLT_GetModFrequency(short id) {
  return OnKolt<int>(id, 0, [](CKOLT &) { return 30000; });
}
TALMIRA_API int KOLT_GetAperture(short id) {
  return OnKolt<int>(id, 0, [](CKOLT &) { return 120; });
}
TALMIRA_API int KOLT_GetRxNumChans(short id) {
  return OnKolt<int>(id, 0, [](CKOLT &) { return 192; });
}

TALMIRA_API unsigned int KOLT_GetIPAddress(short id) {
  return OnKolt<unsigned int>(id, 0u, [](CKOLT &k) {
    const Ipv4 a = k.Address();
    // The first byte goes into the lowest bits, the reverse of PackedAddress: the bytes 1, 2, 3, 4
    // give 0x04030201 here and 0x01020304 there. The bytes are widened to unsigned first, as
    // shifting a value above 127 by 24 would overflow an int.
    return unsigned(a[0]) | unsigned(a[1]) << 8 | unsigned(a[2]) << 16 | unsigned(a[3]) << 24;
  });
}
