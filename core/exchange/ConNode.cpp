/*
 * Implements the life cycle of a node, its hand-over of records and its by-name property access.
 * SetActive is the centre: it needs an exchange and the enabled flag, registers the node, joins
 * the timer list and announces the change, and undoes this when switched off. Traffic arrives
 * through Write, and the SendTo methods pass it on only from a master that has slaves. Remote
 * property access looks a name up in Qt's meta-object and converts between text and the property's
 * type with the helpers at the top. The exchange, clock, timer list and settings store are held in
 * QPointers, which become null when the object is destroyed, hence the repeated tests.
 */
#include "core/exchange/ConNode.h"

#include "core/exchange/ConExchange.h"
#include "core/exchange/ConHeadBase.h"
#include "core/base/Text.h"
#include "platform/Trace.h"

#include <QByteArray>
#include <QMetaEnum>
#include <QVariant>
#include <cstring>
#include <limits>

namespace {

// The published property of a component by name, ignoring letter case as
// remote programs do; QObject's own objectName does not count. Invalid when
// there is none.
QMetaProperty FindPublished(const QObject *obj, const std::string &name) {
  const QMetaObject *mo = obj->metaObject();
  // Meta-object indices start with the base class, so beginning at QObject's own property count
  // skips exactly the properties of QObject.
  for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
    QMetaProperty p = mo->property(i);
    if (SameText(p.name(), name)) return p;
  }
  return QMetaProperty();
}

bool IsUnsignedInt(int id) {
  return id == QMetaType::UInt || id == QMetaType::UShort || id == QMetaType::UChar || id == QMetaType::ULong ||
         id == QMetaType::ULongLong;
}

// An integer value in a property of the given metatype, built byte for byte
// so that enumerations of any underlying size take it as well.
QVariant IntVariant(QMetaType t, int64_t value) {
  QVariant v(t);
  const qsizetype size = t.sizeOf();
  // The copy below reads from an eight-byte integer, so a larger type would read past it. The
  // invalid QVariant tells SetRemoteProperty to refuse the write.
  if (size <= 0 || size > 8) return QVariant();
  std::memcpy(v.data(), &value, size_t(size)); // little-endian: the low bytes
  return v;
}

// Keeps IntVariant from silently dropping high bytes. For a one-byte type, bits is 8: unsigned
// accepts 0 to 255, signed -128 to 127. Eight-byte types return early because the shift by 64
// would be undefined; there only the sign matters.
bool FitsMetaType(int64_t v, QMetaType t, bool isUnsigned) {
  const qsizetype size = t.sizeOf();
  if (size >= 8) return !isUnsigned || v >= 0;
  const int bits = int(size) * 8;
  if (isUnsigned) return v >= 0 && v < (int64_t(1) << bits);
  return v >= -(int64_t(1) << (bits - 1)) && v < (int64_t(1) << (bits - 1));
}

int64_t VariantInt(const QVariant &v) {
  int64_t value = 0;
  const qsizetype size = v.metaType().sizeOf();
  if (size > 0 && size <= 8) std::memcpy(&value, v.constData(), size_t(size));
  // Sign-extend signed types narrower than 64 bits.
  if (size > 0 && size < 8 && !IsUnsignedInt(v.metaType().id()) && !(v.metaType().flags() & QMetaType::IsEnumeration)) {
    // Moves the value's sign bit up to bit 63 and back down, which copies it into the upper bits.
    // A one-byte 0xFE uses a shift of 56 and becomes -2 instead of 254.
    const int shift = 64 - int(size) * 8;
    value = int64_t(uint64_t(value) << shift) >> shift;
  }
  return value;
}

std::string SetText(const QMetaEnum &e, int64_t value) {
  std::string out;
  for (int i = 0; i < e.keyCount(); ++i) {
    const int64_t k = e.value(i);
    // A key counts as set when all its bits are present, so a key that combines several bits is
    // listed beside its parts. A zero key would match every value and is skipped; an empty set
    // gives an empty string.
    if (k != 0 && (value & k) == k) {
      if (!out.empty()) out += ',';
      out += e.key(i);
    }
  }
  return out;
}

bool EnumValue(const QMetaEnum &e, const std::string &text, int64_t &out) {
  for (int i = 0; i < e.keyCount(); ++i)
    if (SameText(e.key(i), text)) {
      out = e.value(i);
      return true;
    }
  int64_t n = 0;
  // Numbers are the fallback after the key names and need a key of their own: with keys for 1 and
  // 2 only, the text "3" is refused.
  if (TryStrToInt(text, n) && e.valueToKey(int(n))) {
    out = n;
    return true;
  }
  return false;
}

} // namespace

TConNode::TConNode(QObject *owner) : TComponent(owner) {
  // The client is created once and lives as long as the node, but gets ticks only after SetActive
  // or SetTimerList adds it to a list.
  timerClient_ = TTimerClient::CreateWithEvent(this, [this](QObject *) {
    if (active_) Tick();
  });
}

TConNode::~TConNode() {
  BeginDestroy();
  DebugLog(std::string(metaObject()->className()) + " Destroy " + Name());
  // Inside a destructor virtual calls stop at this class, so this runs TConNode's SetActive and
  // not a descendant's override. A descendant that needs its own switch-off work must do it in its
  // own destructor.
  SetActive(false);
  // A node that was registered without being activated must not stay in
  // the exchange's lists either.
  if (connection_ && connection_->IsRegistered(this)) connection_->RemoveNode(this);
  // Must come before the delete, so that the timer list is not left with a pointer to a destroyed
  // client.
  if (timerList_) timerList_->RemoveClient(timerClient_);
  delete timerClient_;
  timerClient_ = nullptr;
}

void TConNode::SetActive(bool value) {
  if (value) {
    // A second activation is ignored, which keeps the node from being added to the exchange twice.
    if (!connection_ || !enabled_ || active_) return;
    active_ = true;
    TBasicConExchange *x = connection_;
    // Opened while a log replays: learn the head's records from the node
    // already at this address, as if the head had just sent them.
    if (x->IsReplaying()) {
      // Asked before AddNode, so this activation cannot make the node find itself.
      if (TConNode *first = x->FirstNodeAt(node_)) {
        TConMsg ver, user;
        first->GetVersionRec(ver);
        first->GetBBUserRec(user);
        // The base versions of both getters return a zero length word, meaning no record. The two
        // are delivered together or not at all, and only if the user record really comes from this
        // address.
        if (user.Src() == node_ && ver.Len() != 0 && user.Len() != 0) {
          TBasicConExchange::WriteTo(this, ver);
          TBasicConExchange::WriteTo(this, user);
        }
      }
    }
    if (connection_) connection_->AddNode(this, node_);
    if (timerList_) {
      timerClient_->SetTimerList(timerList_);
      timerList_->AddClient(timerClient_);
    }
    if (ReportsConnects()) connection_->BroadcastConnected(true);
  } else {
    if (!active_) return;
    // Ticks stop first. The flag is cleared before the broadcast, so a nested SetActive(false)
    // returns at once, and the node leaves its address list only after the broadcast, mirroring
    // the order of switching on.
    if (timerList_) timerList_->RemoveClient(timerClient_);
    active_ = false;
    if (ReportsConnects()) connection_->BroadcastConnected(false);
    if (connection_) connection_->RemoveNode(this);
  }
}

void TConNode::TouchMaster(TConNode *sender, TNodes nd) {
  (void)sender;
  if (!connection_) return;
  if (TConNode *first = connection_->FirstNodeAt(nd)) first->Touch();
}

void TConNode::WndProc(TNodeMessage &message) { (void)message; }

void TConNode::ConNodeListChanged(TNodes nd) {
  if (OnConNodeListChanged) OnConNodeListChanged(this, nd);
}

bool TConNode::IsMaster() {
  if (forcedMaster_) return true;
  return connection_ && connection_->IsMaster(this);
}

void TConNode::ConnectedState(bool connected) {
  if (OnConnectedState) OnConnectedState(this, node_, connected);
}

void TConNode::LogStateChanged(int state) {
  // Only the moment before logging matters here; the other log states are ignored. A node without
  // records still passes on blocks whose length word is zero.
  if (state != lsAboutToLog || !connection_) return;
  TConMsg rec;
  GetVersionRec(rec);
  connection_->LogVersionRec(rec);
  if (!connection_) return;
  GetBBUserRec(rec);
  connection_->LogBBUserRec(rec);
}

void TConNode::Write(const TConMsg &msg) {
  if (OnWrite) OnWrite(this, msg);
}

void TConNode::GetBBUserRec(TConMsg &rec) {
  rec = TConMsg(kBBUserRecLen);
  // The constructor has put 265 into the length word; zero marks the record as absent while the
  // block keeps its full size.
  rec.SetLen(0);
}

void TConNode::GetVersionRec(TConMsg &rec) {
  rec = TConMsg(kVersionRecLen);
  rec.SetLen(0);
}

// The property's kind selects the text form. Sets come out as comma-separated keys, which
// SetRemoteProperty can read back.
std::string TConNode::GetRemoteProperty(const std::string &name) {
  const QMetaProperty p = FindPublished(this, name);
  if (!p.isValid() || !p.isReadable()) return std::string();
  const TTypeKind kind = PropertyKind(p);
  if (!IsRemoteKind(kind)) return std::string();
  const QVariant v = p.read(this);
  const int id = p.metaType().id();
  switch (kind) {
  case tkEnumeration:
    if (id == QMetaType::Bool) return v.toBool() ? "True" : "False";
    if (const char *key = p.enumerator().valueToKey(int(VariantInt(v)))) return key;
    // A value without a key is reported as its number.
    return std::to_string(VariantInt(v));
  case tkSet:
    return SetText(p.enumerator(), VariantInt(v));
  case tkInteger:
  case tkInt64:
    // VariantInt returns a signed number, so unsigned 64-bit values from 2^63 up would come out
    // negative. The size test is there because unsigned long has 4 or 8 bytes depending on the
    // platform.
    if (id == QMetaType::ULongLong || (id == QMetaType::ULong && p.metaType().sizeOf() == 8))
      return std::to_string(v.toULongLong());
    return std::to_string(VariantInt(v));
  case tkChar:
    return std::string(1, v.value<char>());
  case tkWChar:
    return ToCp1252(QString(v.toChar()));
  case tkFloat:
    return FloatToStr(v.toDouble());
  default: // strings
    if (p.metaType() == QMetaType::fromType<std::string>()) return v.value<std::string>();
    if (id == QMetaType::QByteArray) return v.toByteArray().toStdString();
    return ToCp1252(v.toString());
  }
}

// Converts the text completely before the single write at the end, so every refusal on the way
// leaves the property as it was.
bool TConNode::SetRemoteProperty(const std::string &name, const std::string &value) {
  const QMetaProperty p = FindPublished(this, name);
  if (!p.isValid() || !p.isWritable()) return false;
  const TTypeKind kind = PropertyKind(p);
  if (!IsRemoteKind(kind)) return false;
  const QMetaType t = p.metaType();
  const int id = t.id();
  QVariant v;
  switch (kind) {
  case tkEnumeration: {
    int64_t n = 0;
    // Bool shares the enumeration kind but is handled apart: it takes True or False in any letter
    // case, or the numbers 0 and 1.
    if (id == QMetaType::Bool) {
      if (SameText(value, "True"))
        v = true;
      else if (SameText(value, "False"))
        v = false;
      else if (TryStrToInt(value, n) && (n == 0 || n == 1))
        v = n != 0;
      else
        return false;
      break;
    }
    if (!EnumValue(p.enumerator(), Trim(value), n)) return false;
    v = IntVariant(t, n);
    break;
  }
  case tkSet: {
    std::string text = Trim(value);
    // The brackets are optional, so "[a,b]" and "a,b" mean the same, and "[]" writes the empty
    // set.
    if (!text.empty() && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    int64_t bits = 0;
    for (const std::string &item : SplitCommaText(text)) {
      if (item.empty()) continue;
      int64_t n = 0;
      // One unknown item refuses the whole set rather than writing the part that was understood.
      if (!EnumValue(p.enumerator(), item, n)) return false;
      bits |= n;
    }
    v = IntVariant(t, bits);
    break;
  }
  case tkInteger:
  case tkInt64: {
    int64_t n = 0;
    // Without the range check IntVariant would keep only the low byte of 300 for a one-byte
    // property and store 44.
    if (!TryStrToInt(Trim(value), n) || !FitsMetaType(n, t, IsUnsignedInt(id))) return false;
    v = IntVariant(t, n);
    break;
  }
  case tkChar:
    // Not trimmed, because a single space is a valid character value.
    if (value.size() != 1) return false;
    v = QVariant::fromValue(value[0]);
    break;
  case tkWChar: {
    const QString s = FromCp1252(value);
    // Exactly one UTF-16 unit must result, since the property holds just one.
    if (s.size() != 1) return false;
    v = id == QMetaType::QChar ? QVariant(s[0]) : QVariant::fromValue(char16_t(s[0].unicode()));
    break;
  }
  case tkFloat: {
    double d = 0;
    if (!TryStrToFloat(value, d)) return false;
    v = id == QMetaType::Float ? QVariant(float(d)) : QVariant(d);
    break;
  }
  default:
    if (t == QMetaType::fromType<std::string>())
      v = QVariant::fromValue(value);
    else if (id == QMetaType::QByteArray)
      v = QByteArray::fromStdString(value);
    else
      v = FromCp1252(value);
    break;
  }
  // Qt treats writing an invalid QVariant as a reset or a default value, so it must not reach
  // write.
  if (!v.isValid()) return false;
  return p.write(this, v);
}

TBasicConExchange *TConNode::Connection() const { return connection_; }

// Only stores the pointer. Registration happens in SetActive(true), so the exchange has to be set
// before activation.
void TConNode::SetConnection(TBasicConExchange *value) { connection_ = value; }

void TConNode::SetTimerList(::TTimerList *value) {
  if (value == timerList_) return;
  // An active node moves its client from the old list to the new one. An inactive node is in
  // neither, and SetActive adds it later.
  if (active_ && timerList_) timerList_->RemoveClient(timerClient_);
  timerList_ = value;
  timerClient_->SetTimerList(value);
  if (active_ && value) value->AddClient(timerClient_);
}

void TConNode::SetPriority(TPriority value) {
  if (connection_ && connection_->IsRegistered(this))
    connection_->ChangePriority(this, value);
  else
    priority_ = value;
}

void TConNode::SetIP_Addr(const std::string &value) {
  if (IsRegistered()) return;
  ipAddr_ = value;
}

TDateTime TConNode::CurrentTime() const { return timeNow_ ? timeNow_->Now() : ::Now(); }

uint32_t TConNode::MsOfDay() const { return timeNow_ ? timeNow_->MsOfDay() : 0; }

// The queued call runs from the event loop of the node's thread, never inside this function, even
// when posted from that same thread. The arguments are copied, but anything they point to must
// stay alive until WndProc has run.
void TConNode::PostNodeMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  QMetaObject::invokeMethod(
      this,
      [this, msg, wParam, lParam] {
        TNodeMessage m{msg, wParam, lParam};
        WndProc(m);
      },
      Qt::QueuedConnection);
}

void TConNode::SetLocation(const std::string &name) {
  if (!regCtrl_) return;
  if (SameText(name, "LOCAL"))
    SetIP_Addr(std::string());
  else
    SetIP_Addr(regCtrl_->ReadString("Locations", name, std::string()));
}

// With Name "Gps1" and a non-zero Tag, "Port" becomes "Gps1Port"; with Tag 0 it stays "Port".
std::string TConNode::RegValueName(const std::string &name) const { return Tag() != 0 ? Name() + name : name; }

void TConNode::DebugLog(const std::string &text) const { platform::Trace(text); }

bool TConNode::IsRegistered() const { return connection_ && connection_->IsRegistered(this); }

bool TConNode::HasSlaves() const { return connection_ && connection_->NodeHasSlaves(this); }

void TConNode::SendToSlaves(const TConMsg &msg) {
  // Both conditions count: a forced master passes IsMaster but still sends nothing when it is the
  // last node in its list.
  if (connection_ && IsMaster() && HasSlaves()) connection_->Send(this, node_, msg, false);
}

void TConNode::SendToSlaveSockets(const TConMsg &msg) {
  if (connection_ && IsMaster() && HasSlaves()) connection_->SendToClientSockets(this, node_, msg, false);
}

void TConNode::SendToPassiveHeads(const TConMsg &msg) {
  if (connection_ && IsMaster() && HasSlaves()) connection_->WriteToPassiveHeads(this, node_, msg);
}

bool TConNode::PrimaryHeadFlag() const {
  // isHead_ is set by the TConHeadBase constructor and is what makes the static_cast below valid,
  // so it must be tested first. A configuration state of 3 then gives true, 2 gives false.
  if (!isHead_ || priority_ != 1 || !IsRegistered()) return false;
  return (static_cast<const TConHeadBase *>(this)->ConfigState() & 1) != 0;
}

bool TConNode::ReportsConnects() const { return connection_ && connection_->ReportConnects(); }
