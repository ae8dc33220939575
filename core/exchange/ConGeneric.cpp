/*
 * Two exchange nodes. The generic one hands auxiliary text and generic data to its callbacks,
 * sends generic data to the link side and passes what it receives to the exchange's logger.
 * Messages from the telemetry sources first go through a sentence filter, whose state the periodic
 * reset and the filter share. The navigation centre node takes its mode from the settings, and its
 * address, priority and class are fixed in code when it is activated.
 */
#include "core/exchange/ConGeneric.h"

#include "core/exchange/ConExchange.h"

#include <cstring>

namespace {

// Sources whose telemetry arrives many times a second.
constexpr TNodes kTelemetrySources[] = {nodes::VZKW, nodes::TMS};

// Length of the sentence names compared below, such as "$QJLIM"; a line must hold this many bytes
// before memcmp may read it.
constexpr size_t kSentenceHead = 6;

bool StartsWith(const uint8_t *line, const char *text) { return std::memcmp(line, text, std::strlen(text)) == 0; }

} // namespace

const char *const TConGeneric::FilteredSentences[kFilteredSentenceCount] = {"$QJLIM", "$QJVTM", "$QJCAM",
                                                                            "$QJTRM", "$QJTFM", "$QJAIM"};

// ---------------------------------------------------------------------------
// TConGeneric

TConGeneric::TConGeneric(QObject *owner) : TConPublishedNode(owner) {
  SetNode(nodes::DefaultGeneric);
  SetPriority(128);
  SetConClass(atGeneric);
}

TConGeneric::~TConGeneric() { SetActive(false); }

// Enabling is decided only on the step from inactive to active and only with a connection; address
// 0 leaves the node disabled.
void TConGeneric::SetActive(bool value) {
  if (value && Connection() && !Active()) SetEnabled(Node() != 0);
  TConNode::SetActive(value);
}

// Re-arms the filter, so each listed sentence may be logged once more.
void TConGeneric::Tick() { filter_ = kAllSentences; }

bool TConGeneric::PassSentenceFilter(const TConMsg &msg) {
  const uint16_t len = GetLE<uint16_t>(msg.Bytes(), kGenericOffDataLen);
  // A line too short to name a sentence (or cut short in the message) is
  // logged as it is.
  if (len < kSentenceHead || msg.Size() < kGenericOffData + kSentenceHead) return true;
  const uint8_t *line = msg.Data() + kGenericOffData;
  // These lines are logged every time and use up no filter bit.
  if (StartsWith(line, "$QJDBT") || StartsWith(line, "$QJHDM") || line[0] == 'H') return true;
  for (int i = 0; i < kFilteredSentenceCount; ++i) {
    if (!StartsWith(line, FilteredSentences[i])) continue;
    // Bit i belongs to FilteredSentences[i]: "$QJCAM" has index 2, so bit 4. The first such line
    // clears it and passes; later ones are refused until Tick sets it again.
    const uint8_t bit = uint8_t(1u << i);
    if ((filter_ & bit) == 0) return false;
    filter_ &= uint8_t(~bit);
    return true;
  }
  // A telemetry sentence that is not listed is never logged.
  return false;
}

// The filter decides only about logging; a refused message still reaches the callbacks and the
// base class.
void TConGeneric::Write(const TConMsg &msg) {
  bool log = true;
  for (TNodes src : kTelemetrySources)
    if (msg.Src() == src) log = PassSentenceFilter(msg);
  if (log && Connection()) Connection()->LogMsg(msg);

  switch (msg.Type()) {
  case mtAuxData: {
    const uint16_t len = GetLE<uint16_t>(msg.Bytes(), kAuxOffTextLen);
    if (!OnAux || len == 0) break;
    // The length field comes from the message itself, so it is checked against the real size
    // before the text is copied.
    if (kAuxOffText + len > msg.Size()) {
      DebugLog("TConGeneric: aux text beyond the message");
      break;
    }
    OnAux(this, std::string(reinterpret_cast<const char *>(msg.Data() + kAuxOffText), len));
    break;
  }
  case mtGenericData: {
    const uint16_t len = GetLE<uint16_t>(msg.Bytes(), kGenericOffDataLen);
    if (len == 0 || !OnGenericWrite) break;
    if (kGenericOffData + len > msg.Size()) {
      DebugLog("TConGeneric: generic data beyond the message");
      break;
    }
    OnGenericWrite(this, msg.Stamp(), msg.Data() + kGenericOffData, len, GetLE<uint16_t>(msg.Bytes(), kGenericOffType));
    break;
  }
  default:
    break;
  }
  TConNode::Write(msg);
}

// True means the message was built and handed to the exchange, not that a node received it.
bool TConGeneric::SendGenericData(const uint8_t *data, size_t length, TGenericType genType) {
  TBasicConExchange *x = Connection();
  if (!x) return false;
  TConMsg msg;
  if (!MakeGenericDataMsg(msg, nodes::Link, Node(), Node(), genType, ByteSpan(data, length), ::Now())) return false;
  x->Send(this, nodes::Link, msg, false);
  return true;
}

// ---------------------------------------------------------------------------
// TConNavCentre

TConNavCentre::TConNavCentre(QObject *owner) : TConNode(owner) {}

TConNavCentre::~TConNavCentre() { SetActive(false); }

// False, without settings or a key, leaves the node's fields as they were, and SetActive then
// disables the node.
bool TConNavCentre::LoadSettings() {
  if (!RegCtrl() || Key().empty()) return false;
  mode_ = RegCtrl()->ReadInteger("NavCentre", "NavCentreMode", 0);
  SetNode(nodes::Globals);
  SetPriority(255);
  SetConClass(atGlobals);
  SetRemoteConnectType(rctBasic);
  return true;
}

void TConNavCentre::SaveSettings() {
  if (!RegCtrl() || Key().empty()) return;
  RegCtrl()->WriteInteger("NavCentre", "NavCentreMode", mode_);
}

void TConNavCentre::SetActive(bool value) {
  if (value && !Active()) SetEnabled(LoadSettings());
  TConNode::SetActive(value);
}

void TConNavCentre::ConNodeListChanged(TNodes nd) {
  (void)IsMaster();
  TConNode::ConNodeListChanged(nd);
}

void TConNavCentre::Write(const TConMsg &msg) { TConNode::Write(msg); }
