// The steps of a walk by get-next or by get-bulk (snmp_walk.h).
#include "access/snmp_walk.h"

#include "frame/globals.h"

namespace zam::access {

int LibraryBulkSetting() { return frame::GetSnmpBulk(); }

SnmpWalker::SnmpWalker(CSnmpClient& client, int maxRepetitions)
    : client_(client), repetitions_(maxRepetitions < 0 ? 0 : maxRepetitions) {}

SnmpResult SnmpWalker::TakeBuffered(CSnmpVarBindList& list) {
  CSnmpVarBind& next = *buffer_.Get(position_);
  // Past the end of the agent's tree: what a v1 get-next reports as
  // noSuchName. The buffer stays, so that asking again gives the same.
  if (next.IsException()) return SNMP_NO_SUCH;
  ++position_;
  after_ = next.Data().oid;
  // Moved, not copied: a buffered binding is handed out once.
  zam::snmp::VarBindData moved;
  next.SwapData(moved);
  list.Get(0)->SwapData(moved);
  return SNMP_OK;
}

SnmpResult SnmpWalker::Fetch(const CSnmpVarBind& from) {
  for (;;) {
    buffer_.Resize(1);
    buffer_.Get(0)->SetData(from.Data());
    ++requests_;
    const SnmpResult result = client_.GetBulk(buffer_, 0, repetitions_);
    position_ = 0;
    if (result == SNMP_OK) {
      bulkAnswered_ = true;
      after_ = from.Data().oid;
      // Nothing fitted the agent's answer: this step by get-next.
      return buffer_.Length() > 0 ? SNMP_OK : SNMP_TOO_BIG;
    }
    buffer_.RemoveAll();
    if (result == SNMP_TIMEOUT && !bulkAnswered_) {
      // No answer to the walk's first get-bulk from an agent that answered
      // the walk's first request: an SNMPv1-only agent, most likely. The
      // rest of the walk by get-next rather than a walk cut short.
      repetitions_ = 0;
      return SNMP_TOO_BIG;
    }
    if (result != SNMP_TOO_BIG) return result;
    // Too much for the agent: fewer from now on; none at all below 1.
    repetitions_ /= 2;
    if (repetitions_ == 0) return SNMP_TOO_BIG;
  }
}

SnmpResult SnmpWalker::Next(CSnmpVarBindList& list) {
  if (list.Length() != 1) return SNMP_BAD_REQUEST;
  if (repetitions_ > 0) {
    const CSnmpVarBind& from = *list.Get(0);
    if (position_ < buffer_.Length() && from.Data().oid == after_) return TakeBuffered(list);
    const SnmpResult result = Fetch(from);
    if (result == SNMP_OK) return TakeBuffered(list);
    if (result != SNMP_TOO_BIG) return result;
    // Not even the next object came in a get-bulk: this step by get-next,
    // as a get-next walk takes it (tooBig there ends the walk alike).
  }
  ++requests_;
  return client_.GetNext(list);
}

}  // namespace zam::access
