/*
 * Connects one serial port with the message exchange, in both directions. Received data arrives
 * through the port's callbacks as assembled lines or raw bytes, passes through Hand to the OnRxStr
 * listener and, when posting is on, goes out as stream-data messages; stream and generic data
 * written to the node go to the port. Switching the node on loads the settings first, and they
 * decide whether the port opens and which of the two receive paths is wired. On the raw path,
 * vehicle nodes use the ring, which cuts whole messages out of the chunks.
 */
#include "links/ConCom.h"

#include "core/exchange/ConExchange.h"

#include <algorithm>

namespace {

constexpr TNodes kVehicleNode = nodes::Vehicle;
constexpr TNodes kVehicleControlNode = nodes::VehicleControl;
constexpr TNodes kLastResponder = nodes::Responder1 + 4;
constexpr size_t kStreamOffLen = 15;
constexpr size_t kStreamOffData = 17;
// The longest stream data whose message length still fits its 16-bit word.
constexpr size_t kMaxStreamData = 0xFFFF - kStreamOffData;

// n bytes at `from` of msg, cut to what the message holds.
std::string BytesAt(const TConMsg &msg, size_t from, size_t n) {
  // This test must come first, or the subtraction below could wrap around. A 20-byte message read
  // from 17 with n = 10 gives 3 bytes.
  if (msg.Size() <= from) return {};
  n = std::min(n, msg.Size() - from);
  return std::string(reinterpret_cast<const char *>(msg.Data()) + from, n);
}

} // namespace

TConCom::TConCom(QObject *owner) : TConNode(owner), port_(new TDcComPort(this)) {
  SetConClass(atComms);
  SetPriority(128);
  // The node registers whether or not its channel is enabled.
  SetEnabled(true);
  port_->OnError = [this](QObject *, uint32_t mask) {
    if (OnError) OnError(this, mask);
  };
}

TConCom::~TConCom() {
  BeginDestroy();
  TConCom::SetActive(false);
  // The port is a child object, destroyed after this body by the QObject base, when the members
  // its callbacks use are already gone.
  port_->OnRxMsg = nullptr;
  port_->OnRxChar = nullptr;
  port_->OnError = nullptr;
}

// --- Settings ---

bool TConCom::LoadSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return false;
  const std::string &k = Key();
  channelEnabled_ = reg->ReadBool(k, "Enabled", false);
  port_->SetDataBits(reg->ReadInteger(k, "DataBits", 8));
  port_->SetEventChar(char(reg->ReadByte(k, "EventChar", 10)));
  port_->SetBaudRateUser(uint32_t(std::max(reg->ReadInteger(k, "BaudRate", 9600), 0)));
  const uint8_t baud = reg->ReadByte(k, "Baud", br9600);
  // An unknown rate falls back to 9600, while the enums below are cut to the highest value
  // allowed: a stored parity of 9 becomes prSpace.
  port_->SetBaudRate(baud <= brUser ? TBaudRate(baud) : br9600);
  port_->SetPort(uint32_t(std::max(reg->ReadInteger(k, "Port", 1), 0)));
  port_->SetParity(TParity(std::min<uint8_t>(reg->ReadByte(k, "Parity", prNone), prSpace)));
  port_->SetStopBits(TStopBits(std::min<uint8_t>(reg->ReadByte(k, "StopBits", sbOneStopBit), sbTwoStopBits)));
  TDcFlowControl &flow = port_->FlowControl();
  flow.ControlRts = TRtsFlowControl(std::min<uint8_t>(reg->ReadByte(k, "RtsFlow", rtsEnable), rtsToggle));
  flow.ControlDtr = TDtrFlowControl(std::min<uint8_t>(reg->ReadByte(k, "DtrFlow", dtrEnable), dtrHandshake));
  flow.OutCtsFlow = reg->ReadBool(k, "CtsFlow", false);
  flow.OutDsrFlow = reg->ReadBool(k, "DsrFlow", false);
  const std::string location = reg->ReadString(k, "Location", std::string());
  if (location.empty())
    SetIP_Addr(std::string());
  else
    SetLocation(location);
  SetPriority(TPriority(reg->ReadInteger(k, "Priority", 128)));
  SetConClass(atComms);
  return true;
}

bool TConCom::SaveSettings() {
  TRegistryCtrl *reg = RegCtrl();
  if (!reg || Key().empty()) return false;
  const std::string &k = Key();
  const TDcFlowControl &flow = port_->FlowControl();
  reg->WriteBool(k, "Enabled", channelEnabled_);
  reg->WriteInteger(k, "DataBits", port_->DataBits());
  reg->WriteByte(k, "EventChar", uint8_t(port_->EventChar()));
  reg->WriteByte(k, "Baud", uint8_t(port_->BaudRate()));
  reg->WriteInteger(k, "BaudRate", int32_t(port_->BaudRateUser()));
  reg->WriteInteger(k, "Port", int32_t(port_->Port()));
  reg->WriteByte(k, "Parity", uint8_t(port_->Parity()));
  reg->WriteByte(k, "StopBits", uint8_t(port_->StopBits()));
  reg->WriteByte(k, "RtsFlow", uint8_t(flow.ControlRts));
  reg->WriteByte(k, "DtrFlow", uint8_t(flow.ControlDtr));
  reg->WriteBool(k, "CtsFlow", flow.OutCtsFlow);
  reg->WriteBool(k, "DsrFlow", flow.OutDsrFlow);
  return true;
}

void TConCom::ConfigurePort() {
  const bool wasActive = Active();
  SetActive(false);
  // Saving must come before switching on, which loads the settings from the store again and would
  // overwrite what the dialog changed.
  if (port_->ShowSettings()) SaveSettings();
  SetActive(wasActive);
}

// --- Activation and the port ---

void TConCom::SetActive(bool value) {
  if (Connection()) {
    if (!value || Active()) {
      port_->Close();
    } else {
      LoadSettings();
      // A disabled channel keeps its port shut, yet the base call below still runs.
      if (channelEnabled_) OpenPort();
    }
  }
  TConNode::SetActive(value);
}

void TConCom::OpenPort() {
  // An event character of 0 means raw bytes; with the default of 10, a line feed, the port
  // delivers whole lines. The handler of the other mode is cleared below, so a mode changed in the
  // settings leaves no old one behind.
  const bool lines = port_->EventChar() != 0;
  port_->SetEvents(evError | evRx80Full | (lines ? evRxFlag : evRxChar));
  port_->OnRxFlag = nullptr; // lines are assembled by the port
  if (lines) {
    port_->OnRxChar = nullptr;
    port_->OnRxMsg = [this](QObject *, const std::string &line) { ReceiveLine(line); };
  } else {
    port_->OnRxMsg = nullptr;
    port_->OnRxChar = [this](QObject *, uint32_t count) { ReceiveBytes(count); };
  }
  port_->Open();
}

bool TConCom::IsVehicle() const { return Node() == kVehicleNode || Node() == kVehicleControlNode; }

void TConCom::Hand(const std::string &s) {
  RxString(s);
  if (postMsg_) SendStreamData(s);
}

void TConCom::ReceiveLine(const std::string &line) { Hand(line); }

void TConCom::ReceiveBytes(uint32_t count) {
  if (count == 0) return;
  std::string s;
  // A negative result of Read counts as no data, and a short read cuts the string to what came.
  s.resize(size_t(std::max(port_->Read(s, count), 0)));
  if (s.empty()) return;
  if (!IsVehicle()) {
    Hand(s);
    return;
  }
  // However large the chunk, the whole messages in it are kept: it goes into
  // the ring in pieces that fit.
  std::vector<std::string> messages;
  ring_.AddChunk(s, messages);
  // Every message the chunk completed goes on, in order.
  for (const std::string &m : messages) {
    // Stored before handing on, so a listener already finds it as the last message; after the loop
    // the newest one remains.
    lastVehicleMsg_ = m;
    Hand(m);
  }
}

// --- Strings ---

void TConCom::RxString(const std::string &s) {
  if (OnRxStr) OnRxStr(this, s);
}

void TConCom::TxString(const std::string &s) {
  // The listener below hears the string even when the port is closed and nothing was written.
  if (port_->IsOpen()) port_->WriteString(s);
  if (OnRxRemoteStr) OnRxRemoteStr(this, s);
}

void TConCom::SendString(const std::string &s) {
  if (s.empty()) return;
  if (port_->IsOpen())
    port_->WriteString(s);
  else
    PostString(s);
}

void TConCom::PostString(const std::string &s) {
  if (!s.empty()) SendStreamData(s);
}

void TConCom::SendStreamData(std::string_view s) {
  TBasicConExchange *x = Connection();
  if (!x) return;
  // Anything beyond 65518 bytes is dropped, not sent in a second message. For "ABC" the message is
  // 20 bytes long: 3 in the length word, the data in bytes 17 to 19.
  s = s.substr(0, kMaxStreamData);
  TConMsg msg(kStreamOffData + s.size());
  msg.SetStamp(CurrentTime());
  msg.SetSrc(Node());
  msg.SetDest(nodes::Link);
  ::InitMsgType(Node(), msg, mtStreamData);
  StoreLE<uint16_t>(msg.MutableBytes(), kStreamOffLen, uint16_t(s.size()));
  std::copy(s.begin(), s.end(), msg.Data() + kStreamOffData);
  x->Send(this, x->ReportConnects() ? Node() : nodes::Link, msg, false);
  x->LogMsg(msg);
}

// --- Commands ---

void TConCom::Write(const TConMsg &msg) {
  switch (msg.Type()) {
  case mtStreamData: {
    const size_t n = GetLE<uint16_t>(msg.Bytes(), kStreamOffLen);
    if (n > 0) TxString(BytesAt(msg, kStreamOffData, n));
    break;
  }
  case mtGenericData: {
    const size_t n = GetLE<uint16_t>(msg.Bytes(), kGenericOffDataLen);
    if (n > 0) port_->WriteString(BytesAt(msg, kGenericOffData, n));
    break;
  }
  case mtRebootModem:
    if (msg.Node() >= nodes::Responder1 && msg.Node() <= kLastResponder) {
      // The configured rate must be read before SetBaudRate replaces it, since it is put back
      // after the write.
      const TBaudRate saved = port_->BaudRate();
      port_->SetBaudRate(br9600);
      port_->WriteString("%V4\n");
      port_->SetBaudRate(saved);
    }
    break;
  default:
    break;
  }
  TConNode::Write(msg);
}
