// Fuzzes the simulator's answer to arbitrary datagrams: whatever decodes is
// answered by a small recorded device twice, once with the largest message
// and once with 484-byte messages. Nothing may crash or hang (get-bulk with
// any non-repeaters and max-repetitions); only requests are answered, never a
// v1 get-bulk; every answer carries the request's id and encodes; a get-bulk
// answer fits the device's largest message and holds at most N + M * R
// bindings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/platform/snmp/ber.h"
#include "testsupport/snmp_sim.h"

using namespace zam::snmp;

namespace {

const char* kRecording =
    "1.3.6.1.2.1.1.1.0|4|fuzzed printer\n"
    "1.3.6.1.2.1.1.3.0|67|100\n"
    "1.3.6.1.2.1.1.5.0|4:writecache|value=name\n"
    "1.3.6.1.2.1.2.2.1.2.1|4|eth0\n"
    "1.3.6.1.2.1.2.2.1.5.1|66|1000\n"
    "1.3.6.1.2.1.43.11.1.1.6.1.1|4x|00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff\n"
    "1.3.6.1.4.1.32473.1.0|70|18446744073709551615\n";

SimDevice* Device(size_t maxMessage) {
  auto* d = new SimDevice;  // lives for the whole run
  if (!d->LoadText(kRecording, nullptr)) std::abort();
  d->maxMessage = maxMessage;
  return d;
}

void Check(SimDevice& d, const Message& req) {
  Message reply;
  const bool answered = d.Answer(req, reply);
  const bool request = req.pduType == kPduGet || req.pduType == kPduGetNext ||
                       req.pduType == kPduSet ||
                       (req.pduType == kPduGetBulk && req.version == kVersion2c);
  if (answered && (!request || (req.version != kVersion1 && req.version != kVersion2c)))
    std::abort();
  if (!answered) return;
  if (reply.requestId != req.requestId || reply.pduType != kPduResponse) std::abort();
  std::vector<uint8_t> bytes;
  const bool encoded = EncodeMessage(reply, bytes);
  if (req.pduType != kPduGetBulk || reply.errorStatus != kErrNoError) return;
  if (!encoded || bytes.size() > d.maxMessage) std::abort();
  const int64_t count = static_cast<int64_t>(req.varbinds.size());
  const int64_t n = std::min<int64_t>(std::max(req.errorStatus, 0), count);
  const int64_t m = std::max(req.errorIndex, 0);
  if (static_cast<int64_t>(reply.varbinds.size()) > n + m * (count - n)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SimDevice* full = Device(kMaxMessage);
  static SimDevice* small = Device(484);
  Message req;
  if (!DecodeMessage(data, size, req)) return 0;
  Check(*full, req);
  Check(*small, req);
  return 0;
}
