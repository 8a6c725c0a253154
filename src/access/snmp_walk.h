// The steps of a walk: the agent's next object after the one a walk stands
// on, as a get-next answers it.
//
// By default every step is one get-next request. With bulk walks on
// (CZAM::SetSNMPBulk, ZAM_SNMP_BULK) a step that finds nothing buffered sends
// one SNMPv2c get-bulk for up to that many successors and hands them out one
// by one; while the caller keeps asking for the successor of the object it
// was last given, the buffer answers without a request. What the steps yield
// is the same in both modes: the chain of successors the agent's tree holds,
// ending where a get-next would fail (an endOfMibView in a get-bulk answer is
// the v1 noSuchName of a get-next past the end).
//
// Max-repetitions: the setting to start with. An answer of tooBig halves it
// for the rest of the walk and asks again; a tooBig at 1 turns the rest of
// the walk into get-nexts. An answer that holds no binding at all (an agent
// that sends what fits its largest message, and not even the next object
// fits) makes that one step a get-next, which gives exactly what a get-next
// walk would have seen there (tooBig, which ends the walk alike). When the
// walk's first get-bulk gets no answer at all within its time-outs, the rest
// of the walk goes by get-next: SNMPv1-only agents do not answer get-bulk,
// and their walks cost one request's time-outs more but are not cut short.
// A get-bulk
// asks past the end of the caller's subtree by up to max-repetitions - 1
// objects: the price of the fewer requests. The caller still applies its stop
// rules (the end of its subtree, an OID that does not increase, its most
// answers) to every step.
//
// Threads: a walker belongs to one access-function call, like its session.
#pragma once

#include "frame/platform/snmp/ber.h"
#include "frame/platform/snmp/snmp_client.h"

namespace zam::access {

class SnmpWalker {
 public:
  // maxRepetitions 0: every step is a get-next. The client is not owned and
  // must outlive the walker.
  SnmpWalker(CSnmpClient& client, int maxRepetitions);
  SnmpWalker(const SnmpWalker&) = delete;
  SnmpWalker& operator=(const SnmpWalker&) = delete;

  // list holds one binding; on SNMP_OK it is replaced by the agent's next
  // object after it. SNMP_NO_SUCH past the end of the agent's tree; any other
  // failure as the request returned it. On failure list is unchanged.
  SnmpResult Next(CSnmpVarBindList& list);

  // Requests sent so far (get-bulk and get-next).
  int Requests() const { return requests_; }
  int MaxRepetitions() const { return repetitions_; }

 private:
  SnmpResult Fetch(const CSnmpVarBind& from);
  SnmpResult TakeBuffered(CSnmpVarBindList& list);

  CSnmpClient& client_;
  int repetitions_;  // 0: get-next
  CSnmpVarBindList buffer_;  // a get-bulk answer
  int position_ = 0;         // the next binding of buffer_ to hand out
  zam::snmp::Oid after_;     // the object whose successor buffer_[position_] is
  int requests_ = 0;
  bool bulkAnswered_ = false;  // a get-bulk of this walk was answered
};

// The walker for a session of the library: bulk per the library's setting.
int LibraryBulkSetting();

}  // namespace zam::access
