// The print-server card's access functions, in two groups:
//
// - remote configuration ("GetRcfg", "SetRcfg"): card settings read and
//   written over the card's configuration channel (card_channel.h), by key;
// - the card group: protocol stacks, the modes of an output accessory
//   (mailbox, stapler, stacker), the directory-service print-server name,
//   the web-port probe and the card's IPX file-server connections, over
//   SNMP (with the channel as the fall-back of the connection table).
//
// Every function follows the access-function convention (expr/registry.h):
// reads empty `results` and fill it; writes take their value from the first
// value of `results`; an argument is the first value of the first argument
// list. Each call opens its own session or channel and closes it before it
// returns. Without a device instance a read gives ZAM_ERR_NO_GET_INSTANCE and
// a write ZAM_ERR_NO_SET_INSTANCE.
#pragma once

#include "zam/result.h"

class CZAMDeviceInst;
class CZAMValueList;

namespace zam::access {

// GetRcfg(key), SetRcfg(key) with the value(s) in results.
ZAMResult GetRcfg(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult SetRcfg(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);

ZAMResult GetProtocolStack(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult SetProtocolStack(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult GetMBMMode(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult SetMBMMode(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult GetStaplerMode(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult SetStaplerMode(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult GetStackerOffset(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult SetStackerOffset(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult GetStaplerStackerOffset(CZAMDeviceInst* device, CZAMValueList& results,
                                  CZAMValueList** args);
ZAMResult SetStaplerStackerOffset(CZAMDeviceInst* device, CZAMValueList& results,
                                  CZAMValueList** args);
ZAMResult GetNDSPrintServer(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult SetNDSPrintServer(CZAMDeviceInst* device, CZAMValueList& results, CZAMValueList** args);
ZAMResult DeviceHasHTTPSupport(CZAMDeviceInst* device, CZAMValueList& results,
                               CZAMValueList** args);
ZAMResult CardIpxServerConnectStats(CZAMDeviceInst* device, CZAMValueList& results,
                                    CZAMValueList** args);

// The waits after accessory writes (milliseconds: the stapler mode's 5000,
// the stacker's 3000, after a successful write 3000) and the protocol-stack
// change's 2000 are scaled by this factor in percent (100 by default; tests
// set 0 to run without them).
void SetCardWaitScale(int percent);

// The protocol-stack names of the card channel's byte (0 "NONE" to 15
// "IPX_TCP_LLC_ATALK"); null above 15.
const char* ChannelStackName(int value);
// The check value of an accessory record: over bytes 0..14 of record (15
// bytes are read), the six-bit value that belongs in byte 14.
uint8_t AccessoryCheckValue(const unsigned char* record);

}  // namespace zam::access
