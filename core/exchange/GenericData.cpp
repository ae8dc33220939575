/*
 * Maps a device's node address to its generic type and packs device data into a generic-data
 * message. The two are independent: the caller passes the type in, so a copy for another node can
 * carry a different one.
 */
#include "core/exchange/GenericData.h"

#include <algorithm>

TGenericType GenericTypeForNode(TNodes nd) {
  switch (nd) {
  case nodes::GPS:
    return gentype::GPS;
  case nodes::ShipCompass:
    return gentype::ShipCompass;
  case nodes::PipeTracker:
    return gentype::PipeTracker;
  case nodes::AuxDevice:
    return gentype::AuxDevice;
  case 241:
    return gentype::Vehicle; // the vehicle's own serial line
  case nodes::Barometer:
    return gentype::Barometer;
  case nodes::SubCompass:
    return gentype::SubCompass;
  case nodes::DepthGauge:
    return gentype::DepthGauge;
  case nodes::NavBeacon1:
  case nodes::NavBeacon2:
  case nodes::NavBeacon3:
    return gentype::NavBeacon;
  case 226:
    return gentype::Altimeter; // the altimeter's serial line
  // Both addresses give one type, so a receiver that must tell them apart needs more than the
  // type.
  case nodes::SubAHRS:
  case nodes::ShipAHRS:
    return gentype::AHRS;
  case nodes::VZKW:
    return gentype::VehicleData;
  case nodes::Vehicle:
  case nodes::VehicleControl:
    return gentype::GenericVehicle;
  case nodes::MarkerInput:
    return gentype::MarkerInput;
  case nodes::TMS:
    return gentype::TMS;
  case nodes::Responder1:
    return gentype::Responder;
  default:
    return gentype::None;
  }
}

bool GenericCopiesToAuxDevice(TNodes nd) { return nd == nodes::DepthGauge || nd == 226; }

bool MakeGenericDataMsg(TConMsg &msg, TNodes src, TNodes dest, TNodes nodeByte, TGenericType type, ByteSpan data,
                        TDateTime stamp) {
  if (data.size() > kMaxGenericData) return false;
  // Built apart from msg and moved in at the end. For 40 bytes of data it is 59 bytes long, with
  // 40 in the length field.
  TConMsg m(kGenericOffData + data.size());
  m.SetStamp(stamp);
  m.SetSrc(src);
  m.SetDest(dest);
  InitMsgType(nodeByte, m, mtGenericData);
  // The size check above keeps this narrowing exact, as the largest size is 65516.
  StoreLE(m.MutableBytes(), kGenericOffDataLen, uint16_t(data.size()));
  StoreLE(m.MutableBytes(), kGenericOffType, type);
  std::copy(data.begin(), data.end(), m.Data() + kGenericOffData);
  msg = std::move(m);
  return true;
}
