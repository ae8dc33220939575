/*
 * Holds the name tables of the message vocabulary and the routines that fill a message header.
 * Each table is indexed by the numeric value of its enum, so entry order is part of the contract.
 * A command is built in steps: InitMsg writes length, stamp, source and destination, InitMsgType
 * adds the three bytes at offsets 12 to 14, and StampMsg puts in the time. MakeRebootMsg does all
 * of that in one call, while FromBytes goes the other way and turns a raw block into a message.
 */
#include "core/exchange/ConMsg.h"

#include <cstring>

// Entry n must name the TConMsgType value n, so a new type goes into the enum, this list and
// kConMsgTypeCount together. If the count grew without a name, the last entries would be null
// pointers, from which ConMsgTypeName cannot build a string_view.
const char *const ConMsgTypeNames[kConMsgTypeCount] = {
    "mtNull", "mtVersionData", "mtHeadData", "mtSpectData", "mtAlive", "mtPrgAck", "mtBBUserData", "mtTestData",
    "mtAuxData", "mtAdcData", "mtAdcReq", "mtYerkData", "mtYerkReq", "mtLanStatus", "mtSetTime", "mtTimeout",
    "mtReBoot", "mtPerformanceData", "mtHeadDataV4", "mtHeadCommand", "mtEraseSector", "mtProgBlock",
    "mtCopyBootBlk", "mtSendVersion", "mtSendBBUser", "mtSendData", "mtSendPerformanceData", "mtDopplerData",
    "mtDopplerParams", "mtAttitudeData", "mtAttitudeParams", "mtBathyParams", "mtBathyData", "mtPlintData",
    "mtPlintParams", "mtStreamData", "mtGenericData", "mtGUID_Data", "mtIPAQControlParams", "mtIPAQControlData",
    "mtFpgaTest", "mtFpgaErase", "mtFpgaProgram", "mtBathyInfo", "mtBathyProfile", "mtSendBathyProfileReq",
    "mtSendBathyProfile", "mtSendFpgaFlashStatus", "mtFpgaTestData", "mtFpgaFlashStatusData",
    "mtSendTransponderStatus", "mtTransponderStatusData", "mtKorNavData", "mtKorNavParams",
    "mtTransponderTxControl", "mtTransponderCfg", "mtSendFpgaVersion", "mtFpgaVersion", "mtScanHeader",
    "mtScanData", "mtGlobal", "mtFpgaDoCalibrate", "mtSendFpgaCalibrationData", "mtFpgaCalibrationData",
    "mtZeroFpgaCalibration", "mtGarnokParams", "mtStopAlives", "mtResponderPing", "mtVideoControlCommand",
    "mtVideoControlData", "mtResetToDefaults", "mtChangeVersionData", "mtFpgaProgramUserCode", "mtOstivaMDT_Cmd",
    "mtOstivaMDT_Data", "mtWexel_Cmd", "mtWexel_Data", "mtKorNavDulmarHsData", "mtZephModem_Cmd",
    "mtZephModem_Data", "mtZephAtt_Cmd", "mtZephAtt_Data", "mtKorDulmarCmd", "mtVideoFrameIdx", "mtSetDateTime",
    "mtGetDateTime", "mtDateTime", "mtTalmiraStatus", "mtKorNavDisplayData", "mtLinkSearch", "mtLinkSearchAck",
    "mtKorNavVParams", "mtTalmiraData", "mtPluvexChangeBaud", "mtSolvaneData", "mtSolvaneCmd", "mtSolvaneCfg",
    "mtSolvaneMsgFlag", "mtTalmiraZoomData", "mtSendHeadCode", "mtHeadCodeInfo", "mtHeadCodeData",
    "mtHeadCodeReqSector", "mtProgBlockCRC", "mtTalmiraProgFpga", "mtRebootModem", "mtHC_BtnData",
    "mtHC_PTData"};

// Indexed by TLanState in enum order. No lookup function guards this table or the next one, so a
// raw byte has to be compared with the count before it is used as an index.
const char *const LanStateNames[kLanStateCount] = {"LanOffLine", "LanOk",   "LanSingle", "LanBad", "LanDead",
                                                   "LanNotCon",  "LanUnknown", "LanRecon", "LanTmo", "LanNID",
                                                   "LanExcNAK",  "LanPOR",  "LanTA"};

const char *const PrgStateNames[kPrgStateCount] = {"PrgNull",     "PrgErase", "PrgBlk",           "PrgCopyBoot",
                                                   "PrgCopyUser", "PrgDone",  "PrgEraseProgress", "PrgError"};

// Takes an int, so negative values are refused as well. With 108 names, 107 gives "mtHC_PTData"
// and 108 gives the empty view.
std::string_view ConMsgTypeName(int type) {
  return (type >= 0 && type < kConMsgTypeCount) ? ConMsgTypeNames[type] : std::string_view();
}

std::string NodeTypeName(int a) {
  struct Range {
    int lo, hi;
    const char *name;
  };
  // The ranges include both ends and do not overlap, so the order of the rows does not affect the
  // result. Address 87, for example, falls into the row 86 to 89.
  static const Range table[] = {
      {2, 9, "Sonar"},           {10, 19, "Sidescan"},           {40, 49, "V3 Bathy"},
      {50, 50, "Vextor"},        {51, 51, "RXTEST"},             {60, 65, "Attitude"},
      {66, 69, "Echosounder"},   {85, 85, "ComResponder"},       {86, 89, "ResponderViaProxy"},
      {90, 90, "PellixNavHub"},  {100, 103, "Talmira"},          {104, 109, "Talmira Profiler"},
      {211, 211, "ComMarkerInput"}, {212, 212, "ComGenVehicle"}, {213, 213, "ComGenVehCtrl"},
      {216, 218, "ComBeacon"},   {225, 225, "ComTMS"},           {226, 226, "ComAltimeter"},
      {227, 227, "ComDepthGauge"}, {228, 228, "ComSubCompass"},  {229, 229, "ComBarometer"},
      {230, 230, "ComVZKW"},     {232, 237, "Generic"},          {238, 238, "ComSBGSub"},
      {239, 239, "ComSBGShip"},  {240, 240, "Bootstap Head"},    {241, 241, "ComVehicle"},
      {244, 244, "Globals"},     {245, 245, "ComGPS"},           {246, 246, "ComCompass"},
      {247, 247, "ComPipetracker"}, {248, 248, "ComAuxDevice"},  {250, 250, "QelAux"},
      {251, 251, "Adc"},         {252, 252, "Brakka"},           {253, 253, "Yerk"},
      {254, 254, "Split QEL"},   {255, 255, "QEL"},
  };
  // Addresses 20 to 39 alternate between two names and so cannot be one table row: 20 is a master,
  // 21 a slave.
  if (a >= 20 && a <= 39) return (a % 2 == 0) ? "Master Profiler" : "Slave  Profiler";
  for (const auto &r : table)
    if (a >= r.lo && a <= r.hi) return r.name;
  // Addresses in the gaps, such as 0, 1 or 231, end up here.
  return std::string();
}

bool TConMsg::FromBytes(ByteSpan data, TConMsg &out) {
  // The header accessors index the first 15 bytes without a check of their own, so a shorter block
  // must never become a message. On failure out keeps its previous content. The length word is not
  // compared with the block's size.
  if (data.size() < kMsgHdrLen) return false;
  out.bytes_.assign(data.begin(), data.end());
  return true;
}

// Sets only the length word and does not resize the block, so the caller must already have given
// msg its true size.
void InitMsg(TNodes node, TConMsg &msg, uint16_t length) {
  msg.SetLen(length);
  msg.SetStamp(0.0);
  msg.SetSrc(nodes::Link);
  msg.SetDest(node);
}

// Writes exactly three bytes, so the caller must guarantee that much room from `at` on.
void InitMsgType(TNodes node, uint8_t *at, uint8_t type) {
  at[0] = type;
  at[1] = kSeqLast;
  at[2] = node;
}

void InitMsgType(TNodes node, TConMsg &msg, uint8_t type) { InitMsgType(node, msg.Data() + kMsgOffType, type); }

void StampMsg(TConMsg &msg, TDateTime now) { msg.SetStamp(now); }

void MakeRebootMsg(TConMsg &msg, TDateTime now) {
  // Cuts off any body when a used message is passed in. Resize leaves the length word alone, so it
  // is set separately. The calls below then overwrite all 15 header bytes, and nothing of the old
  // message survives.
  msg.Resize(kMsgHdrLen);
  msg.SetLen(kMsgHdrLen);
  msg.SetStamp(now);
  msg.SetSrc(nodes::Link);
  msg.SetDest(nodes::All);
  msg.SetType(mtReBoot);
  msg.SetSeq(kSeqLast);
  msg.SetNode(0);
}
