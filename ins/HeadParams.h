#pragma once
// What the head nodes of this folder share about their settings and their
// parameter block: the identity each reads under its key, and the block
// that goes, as one message, to the head and to the other nodes at its
// address.

#include "core/exchange/AppClasses.h"
#include "core/exchange/ConMsg.h"

#include <string>

class TConHead;

// "Location", "Node" (defNode), "Priority" (128), "AppClass" (defClass) and
// "RemoteConnectType" (1) under the node's key; false (nothing read) without
// a settings store or key.
bool LoadHeadIdentity(TConHead &head, int defNode, TAppClasses defClass);
// The parameter message of a block: to the head at the node's address, of
// the given type, with the block as its body.
void MakeParamsMsg(const TConHead &head, TConMsg &msg, uint8_t type, ByteSpan block);
// "Send Params": the message to the link side and to the slaves.
void SendParams(TConHead &head, TConMsg &msg);
// A node that stays master gives the message to the new slaves ("Send
// Params to Peers"); call before the head's own handling of the change.
void SendParamsToPeers(TConHead &head, const TConMsg &msg);
