// The multibeam link speaks the head protocol for its sonars: each status
// frame becomes a multibeam status reply and an alive reply from the
// sonar's node; version and user-configuration requests are answered from
// the settings; sonars are given node records (by the multibeam selection,
// else the first free record) and sonars streaming to another computer are
// let go.

#include "links/ConQelTalmira.h"

#include "core/base/Arith.h"
#include "core/base/Bytes.h"
#include "core/base/DateTime.h"
#include "core/exchange/ConExchange.h"
#include "core/globals/ConGlobals.h"
#include "platform/HostNames.h"
#include "platform/Paths.h"
#include "platform/Trace.h"

#include <algorithm>
#include <sstream>

using namespace talmira;

namespace {

uint16_t SW(const uint8_t *status, size_t at) { return GetLE<uint16_t>(ByteSpan(status, mbframe::kStatus), at); }

// This computer's IPv4 addresses, each a.b.c.d as a.2^24 + b.2^16 + c.2^8 + d.
std::vector<uint32_t> LocalAddressWords() {
  std::vector<uint32_t> out;
  for (const std::string &text : platform::LocalIPv4Addresses()) {
    std::istringstream in(text);
    uint32_t word = 0;
    int parts = 0;
    std::string field;
    while (std::getline(in, field, '.') && parts < 4) {
      word = (word << 8) | uint32_t(std::stoul(field) & 0xFF);
      ++parts;
    }
    if (parts == 4) out.push_back(word);
  }
  return out;
}

} // namespace

void TConQelTalmira::ProcessStatus(const uint8_t *s) {
  if (s[0] != '@') return;
  const uint16_t id = SW(s, 10);
  const uint16_t model = SW(s, 24) >> 8;
  int index = IndexOfSonar(id);

  // 1. The boot loader flag.
  if (index >= 0) recs_[size_t(index)].Bootloader = (SW(s, 94) >> 3) & 1;

  // 2. The Yub-class models report their processors in statuses of other
  // kinds; only kind 2 is the sonar's own.
  if (model >= 30 && model <= 36) {
    if (s[7] != 2) {
      if (index >= 0) {
        TTalmiraNodeRec &r = recs_[size_t(index)];
        r.SelWord = SW(s, 8);
        if ((aliveState_[size_t(index)] & 0x80) && !r.Bootloader && daProgramWanted_ &&
            r.Node == frames_.FpgaTargetNode.load()) {
          daProgramWanted_ = false;
          platform::Trace("Programming DA0 FPGA, sonarID = " + std::to_string(id));
          // Running only when the library took it; a refusal reaches the
          // programming window through the progress reports.
          daProgramRunning_ = lib_->ProgramFPGA(id, platform::DataFile("BinFiles") + "/" + FpgaFile("DAFpgaFile"),
                                                "MAIN", 4) == TMultibeamLibrary::kFpgaProgrammingStarted;
        }
      }
      return;
    }
    if (daProgramWanted_ || daProgramRunning_) {
      for (const auto &stored : sonarStatus_)
        if (SW(stored.data(), 10) == id && (SW(stored.data(), 72) & 0x04)) {
          lib_->SetPingToDefaults(id);
          lib_->SetExtModeOutOfWaterOverride(id, 1);
          lib_->SetTXLength(id, 4);
          TriggerPing(id);
          if (index >= 0) ++frames_.PingWait(index);
          break;
        }
    }
  }

  // 3. The status is kept by the record holding the sonar, else by the
  // first free one (when there is one).
  const int holder = index >= 0 ? index : frames_.FirstFree();
  if (holder >= 0) std::copy(s, s + mbframe::kStatus, sonarStatus_[size_t(holder)].begin());

  // 4. The first status after a reset or a silence: the address in use.
  if (index >= 0 && !recs_[size_t(index)].StatusAlive && !recs_[size_t(index)].Bootloader) {
    std::copy(s + 16, s + 20, userCfg().begin() + uc::AltAddress);
    std::copy(s + 58, s + 62, userCfg().begin() + uc::AltMask);
    SaveUserConfig();
  }

  // 5. Ownership: a sonar sending its data to another computer is let go.
  const uint32_t destination = GetLE<uint32_t>(ByteSpan(s, mbframe::kStatus), 20);
  if (destination != 0) {
    const std::vector<uint32_t> mine = LocalAddressWords();
    if (std::find(mine.begin(), mine.end(), destination) == mine.end()) {
      for (TTalmiraNodeRec &r : recs_)
        if (r.SonarId == id && !r.OwnedElsewhere) {
          lib_->DeleteSonarID(id);
          r.OwnedElsewhere = 1;
          break;
        }
    }
  } else if (index >= 0) {
    if (recs_[size_t(index)].OwnedElsewhere) {
      ResetNodeRecord(index);
      SetRecordSonar(index, id);
    } else {
      recs_[size_t(index)].OwnedElsewhere = 0;
    }
  }

  // 6. The multibeam selection decides which record holds which sonar.
  TTalmiraSelection sel = CurrentGlobals ? CurrentGlobals->TalmiraSelection() : TTalmiraSelection{};
  for (const TTalmiraSelectionRec &e : sel) {
    const int i = IndexOfNode(e.Node);
    if (i < 0 || recs_[size_t(i)].SonarId == e.Id) continue;
    ResetNodeRecord(i);
    SetRecordSonar(i, e.Id);
  }

  // 7. The record's watch, or a record for a new sonar.
  bool named = std::any_of(sel.begin(), sel.end(), [id](const TTalmiraSelectionRec &e) { return e.Id == id; });
  index = IndexOfSonar(id);
  if (index >= 0) {
    TTalmiraNodeRec &r = recs_[size_t(index)];
    r.StatusTicks = 0;
    r.StatusAlive = 1;
    CountActiveSonars();
    remoteOwner_ = destination != 0;
    if (!remoteOwner_ && !r.DataOff && !r.Bootloader && !r.Pinged) ResetLink();
    if (!r.FirstData) {
      r.FirmwareWord = SW(s, 8);
      r.Frequency = SW(s, 56) == 0 ? 868000 : model == 2 ? 620000 : 723000;
      SendAlive(r.Node);
    }
  } else {
    int take = -1;
    for (const TTalmiraSelectionRec &e : sel)
      if (e.Id == id && (take = IndexOfNode(e.Node)) >= 0) break;
    if (take < 0)
      for (int i = 0; i < talmira::kSonars; ++i)
        if (!recs_[size_t(i)].SonarId && !recs_[size_t(i)].OwnedElsewhere) {
          take = i;
          break;
        }
    if (take >= 0) SetRecordSonar(take, id);
  }

  // 8. A sonar the selection does not name yet: the entry of its node (when
  // a window chose that node) takes it; duplicates go and the entries close
  // up.
  index = IndexOfSonar(id);
  if (!named && index >= 0 && CurrentGlobals) {
    const uint8_t node = recs_[size_t(index)].Node;
    for (TTalmiraSelectionRec &e : sel)
      if (e.Node == node) e.Id = id;
    for (size_t i = 0; i < sel.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (sel[i].Id != 0 && sel[j].Id == sel[i].Id) sel[i].Id = 0;
    TTalmiraSelection packed{};
    size_t n = 0;
    for (const TTalmiraSelectionRec &e : sel)
      if (e.Id != 0 || e.Node != 0) packed[n++] = e;
    CurrentGlobals->SetTalmiraSelection(packed);
  }

  // 9. The status reply.
  if (index >= 0) SendStatusMessage(recs_[size_t(index)].Node);
}

void TConQelTalmira::SendStatusMessage(uint8_t node) {
  const int index = IndexOfNode(node);
  if (index < 0) return;
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const auto &status = sonarStatus_[size_t(index)];
  MutableByteSpan body(statusMsg_.Data() + kMsgHdrLen, mbframe::kStatus);
  std::copy(status.begin(), status.end(), body.begin());
  StoreLE(body, 110, r.SelWord);
  const uint16_t model = GetLE<uint16_t>(status, 24) >> 8;
  const uint8_t headType = HeadTypeOfModel(model);
  if (model == 2) {
    StoreLE(MutableByteSpan(sonarParams_[size_t(index)]), sp::LeftLim, uint16_t(2048));
    StoreLE(MutableByteSpan(sonarParams_[size_t(index)]), sp::RightLim, uint16_t(4352));
  }
  userCfg()[uc::HeadType] = headType;
  if (r.HeadCfg[hc::HeadType] != headType) {
    r.HeadCfg[hc::HeadType] = headType;
    SaveUserConfig();
  }
  StoreLE(MutableByteSpan(talmiraParams_[size_t(index)]), tp::Model, model);
  StoreLE(MutableByteSpan(talmiraParams_[size_t(index)]), tp::SonarId, r.SonarId);
  if (r.OwnedElsewhere) StoreLE(body, 24, uint16_t(GetLE<uint16_t>(body, 24) | 0x8000));
  statusMsg_.SetDest(nodes::Link);
  SendFrom(node, statusMsg_);
}

void TConQelTalmira::SendAlive(uint8_t node) {
  int index = IndexOfNode(node);
  if (index < 0) return;
  // A sonar that no head node takes up moves on to the next free node.
  if (aliveRound_ == 5) {
    for (int i = 0; i < talmira::kSonars; ++i) {
      if (recs_[size_t(i)].SonarId || recs_[size_t(i)].OwnedElsewhere) continue;
      SetRecordSonar(i, recs_[size_t(index)].SonarId);
      SetRecordSonar(index, 0);
      index = i;
      break;
    }
  }
  const uint8_t from = recs_[size_t(index)].Node;
  aliveMsg_.SetDest(nodes::Link);
  StampMsg(aliveMsg_);
  const double day = aliveMsg_.Stamp();
  const auto ms = uint32_t(Round((day - std::floor(day)) * 86400000.0));
  StoreLE(aliveMsg_.MutableBytes(), kMsgHdrLen + 1, ms);
  const uint8_t state = aliveState_[size_t(index)];
  aliveMsg_[kMsgHdrLen + 7] = state;
  SendFrom(from, aliveMsg_);
  aliveRound_ = (state & 0x80) ? 0 : aliveRound_ + 1;
}

void TConQelTalmira::VersionReply(int index, uint8_t requester) {
  const TTalmiraNodeRec &r = recs_[size_t(index)];
  versionMsg_.SetDest(requester);
  versionMsg_[kMsgHdrLen + 10] = r.Node;
  versionMsg_[kMsgHdrLen] = uint8_t(r.FirmwareWord);
  // SendFrom sets the source and node byte; the destination is kept.
  StampMsg(versionMsg_);
  versionMsg_.SetSrc(r.Node);
  versionMsg_.SetNode(r.Node);
  if (TBasicConExchange *x = Connection()) x->Send(this, r.Node, versionMsg_, false);
}

void TConQelTalmira::PrepareAndSendUserConfig(int index, uint8_t requester) {
  TTalmiraNodeRec &r = recs_[size_t(index)];
  const uint16_t id = uint16_t(r.SonarId);
  StoreLE(MutableByteSpan(r.HeadCfg), hc::SonarId, id);
  const uint8_t headType = HeadTypeOfModel(GetLE<uint16_t>(sonarStatus_[size_t(index)], 24) >> 8);
  r.HeadCfg[hc::HeadType] = headType;
  MutableByteSpan u = userCfg();
  u[uc::HeadType] = headType;
  if (PingMode() != 2) {
    if (headType == 38 || headType == 41 || headType == 43) {
      lib_->SetPingToDefaults(id);
      lib_->SetPowerManagement(id, u[uc::PowerA] || u[uc::SerialOn] ? 2 : 0);
      lib_->SetNetworkConfigToDefaults(id);
      lib_->SetNetworkRS232BaudRate(id, GetLE<int32_t>(u, uc::NetBaud));
      lib_->SetNetworkRS232Routing(id, u[uc::Route] ? 4 : 0, u[uc::RouteFlag]);
      lib_->SendNetworkConfig(id);
      if (u[uc::SerialOn]) {
        lib_->SetSerialRS232BaudRate(id, 1, GetLE<int32_t>(u, uc::SerialBaud));
        lib_->SetSerialRS232TimeStamps(id, 1, 1);
        lib_->SendSerialConfig(id, 1);
      }
    } else if (headType == 34) {
      lib_->SetNetworkConfigToDefaults(id);
      lib_->SetNetworkRS232BaudRate(id, 9600);
      lib_->SetNetworkRS232Routing(id, 0, 0);
      lib_->SendNetworkConfig(id);
    }
  }
  UserConfigReply(index, requester);
  // Pings wait for the head's next command, so the alive asks for it again:
  // a configuration asked a second time (a late answer to a repeated
  // request) would otherwise come after the head had handed its parameters
  // over, and the sonar would never ping again.
  r.PingAllowed = 0;
  aliveState_[size_t(index)] |= 0x40;
}

void TConQelTalmira::UserConfigReply(int index, uint8_t requester) {
  TTalmiraNodeRec &r = recs_[size_t(index)];
  MutableByteSpan u = userCfg();
  if (TRegistryCtrl *reg = RegCtrl()) reg->WriteBinary(ownKey_, "BBUser", u.data(), u.size());
  std::copy(r.HeadCfg.begin(), r.HeadCfg.end(), u.begin() + uc::HeadCfg);
  StoreLE(u, uc::CfgWord, r.CfgWord);
  if (r.Frequency > 0) StoreLE(u, uc::Frequency, r.Frequency);
  userConfigMsg_.SetDest(requester);
  StampMsg(userConfigMsg_);
  userConfigMsg_.SetSrc(r.Node);
  userConfigMsg_.SetNode(r.Node);
  if (TBasicConExchange *x = Connection()) x->Send(this, r.Node, userConfigMsg_, false);
  aliveState_[size_t(index)] |= 0x80;
  SaveUserConfig();
}

bool TConQelTalmira::ProgramIpIfRequested(uint16_t id) {
  const int index = IndexOfSonar(id);
  if (index < 0) return true;
  const TTalmiraNodeRec &r = recs_[size_t(index)];
  // The status of this sonar: the address it uses now. Without one (the
  // network restarted and it has not spoken yet) nothing is redirected or
  // programmed: another sonar's address would send this one's commands to
  // that sonar.
  const std::array<uint8_t, mbframe::kStatus> *status = nullptr;
  for (const auto &st : sonarStatus_)
    if (GetLE<uint16_t>(st, 10) == id) {
      status = &st;
      break;
    }
  if (!status) return true;
  const uint8_t *cur = status->data() + 16;
  const uint8_t *curMask = status->data() + 58;
  const uint8_t *wanted = r.HeadCfg.data() + hc::WantedAddress;
  const uint8_t *wantedMask = r.HeadCfg.data() + hc::WantedMask;
  const uint32_t wantedWord = GetBE<uint32_t>(ByteSpan(wanted, 4), 0);

  if (wantedWord != 0 && !useFixedIp_) lib_->UseAltSonarIPAddress(id, cur, curMask);
  lib_->TxToAltIPAddress(id, !useFixedIp_);
  const bool same = std::equal(cur, cur + 4, wanted) && std::equal(curMask, curMask + 4, wantedMask);
  TRegistryCtrl *reg = RegCtrl();
  if (same || !reg || !reg->ReadBool(r.Key, "TalmiraProgReq", false)) return true;

  bool answer = true;
  if (wanted[0] >= 1 && wanted[0] <= 223) {
    answer = false;
    lib_->SetAltSonarIPAddress(id, wanted, wantedMask);
    Later("ReaddressTimer", 5000, [this, id] { lib_->RebootSonar(id); });
  }
  reg->WriteBool(r.Key, "TalmiraProgReq", false);
  return answer;
}
