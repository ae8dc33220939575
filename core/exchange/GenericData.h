#pragma once
// Generic-data messages: how the text lines of plain serial devices (GPS,
// compasses, pipe tracker, barometer, beacons, vehicle, markers,
// responders) travel on the exchange. The body holds the data length
// (u16, offset 15), the generic type (u16, offset 17) and the data (from
// offset 19). The link group stamps the type by the device's node address;
// the generic nodes pass it on unchanged, and the data module's handlers
// tell the devices apart by it.

#include "core/exchange/ConMsg.h"

#include <cstdint>

// The kind of device a generic-data line came from.
using TGenericType = uint16_t;

namespace gentype {
constexpr TGenericType None = 0;
constexpr TGenericType GPS = 5;
constexpr TGenericType ShipCompass = 6; // also the attitude sensor
constexpr TGenericType PipeTracker = 7;
constexpr TGenericType AuxDevice = 8;
constexpr TGenericType Vehicle = 9;
constexpr TGenericType Barometer = 10;
constexpr TGenericType SubCompass = 11;
constexpr TGenericType DepthGauge = 12;
constexpr TGenericType NavBeacon = 13;
constexpr TGenericType Altimeter = 14;
constexpr TGenericType AHRS = 15; // ship and sub
constexpr TGenericType VehicleData = 16;
constexpr TGenericType GenericVehicle = 17; // vehicle and vehicle control
constexpr TGenericType MarkerInput = 18;
constexpr TGenericType TMS = 19;
constexpr TGenericType Responder = 20;
} // namespace gentype

// The generic type the link group stamps on lines from a device at this
// node address; gentype::None for an address that is no plain serial device.
TGenericType GenericTypeForNode(TNodes nd);

// Lines of the depth gauge (227) and the altimeter (226) also go to the
// auxiliary device's node, as type 8 from 248, so that its processor sees
// them too.
bool GenericCopiesToAuxDevice(TNodes nd);

// Longest device line the link group turns into a message.
constexpr size_t kMaxGenericLine = 1000;
// Longest data that fits a message: the length word must hold data + 19.
constexpr size_t kMaxGenericData = 65535 - kGenericOffData;

// A single-part generic-data message of data.size() + 19 bytes:
// length word, stamp, source, destination, type 36, sequence 0x80, node
// byte, data length, generic type, data. False (msg untouched) when the
// data is longer than kMaxGenericData.
bool MakeGenericDataMsg(TConMsg &msg, TNodes src, TNodes dest, TNodes nodeByte, TGenericType type, ByteSpan data,
                        TDateTime stamp);
