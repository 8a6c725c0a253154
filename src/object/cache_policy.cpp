// The cache policy's rules (object/cache_policy.h).
#include "object/cache_policy.h"

#include <string_view>

#include "frame/globals.h"
#include "zam/object.h"

namespace zam::object {

long PolicyTimeout(const char* text) {
  // A null text is treated as empty. The kind is everything before the first ';': "timed;30;x"
  // gives kind "timed" and number "30", so 30.
  const std::string_view policy = text ? text : "";
  const size_t semicolon = policy.find(';');
  const CCString kind(policy.substr(0, semicolon));
  if (kind.IsEmpty()) return ZAM_TIMEOUT_NO_POLICY;
  if (kind.ICompare("timed") == 0) {
    // "timed" with no ';', or "timed;" with nothing after it, gives ZAM_TIMEOUT_TIMED_NO_AGE.
    if (semicolon == std::string_view::npos) return ZAM_TIMEOUT_TIMED_NO_AGE;
    std::string_view number = policy.substr(semicolon + 1);
    number = number.substr(0, number.find(';'));
    if (number.empty()) return ZAM_TIMEOUT_TIMED_NO_AGE;
    return CCString(number).ToLong(10);
  }
  if (kind.ICompare("static") == 0) return ZAM_TIMEOUT_STATIC;
  if (kind.ICompare("db_only") == 0) return ZAM_TIMEOUT_DB_ONLY;
  if (kind.ICompare("no_cache") == 0) return ZAM_TIMEOUT_NO_CACHE;
  if (kind.ICompare("zam_file") == 0) return ZAM_TIMEOUT_ZAM_FILE;
  return ZAM_TIMEOUT_NO_POLICY;
}

long PolicyOfEntry(const CCString* evaluated, const CCString& raw) {
  if (evaluated != nullptr) return PolicyTimeout(evaluated->c_str());
  if (raw.IsEmpty()) return ZAM_TIMEOUT_NO_POLICY;
  return PolicyTimeout(raw.c_str());
}

long EffectiveTimeout(long own, long requested) {
  long timeout;
  // For example, own -1 with requested 30 keeps -1; own 60 with requested -2 gives 60; own -2 with
  // requested -2 becomes static (-3) below.
  if (own == ZAM_TIMEOUT_DB_ONLY || own == ZAM_TIMEOUT_ZAM_FILE) {
    timeout = own;
  } else {
    timeout = requested == ZAM_TIMEOUT_NO_POLICY ? own : requested;
  }
  if (zam::frame::DemoFlags() != 0 && timeout != ZAM_TIMEOUT_DB_ONLY) timeout = ZAM_TIMEOUT_STATIC;
  if (timeout == ZAM_TIMEOUT_NO_POLICY) timeout = ZAM_TIMEOUT_STATIC;
  return timeout;
}

bool MayStore(long own) {
  // The create and run demonstration flags allow storing for every policy, including zam_file and
  // no_cache.
  if (zam::frame::DemoFlags() & (zam::frame::kDemoCreate | zam::frame::kDemoRun)) return true;
  return own != ZAM_TIMEOUT_ZAM_FILE && own != ZAM_TIMEOUT_NO_CACHE;
}

bool SetReachesDevice(long own) {
  if (zam::frame::DemoFlags() & zam::frame::kDemoRun) return false;
  return own != ZAM_TIMEOUT_DB_ONLY && own != ZAM_TIMEOUT_STATIC;
}

bool FreshnessNeedsAge(long timeout) {
  return timeout != ZAM_TIMEOUT_DB_ONLY && timeout != ZAM_TIMEOUT_NO_POLICY &&
         timeout != ZAM_TIMEOUT_STATIC;
}

bool IsFresh(int32_t ageSeconds, long timeout) {
  if (!FreshnessNeedsAge(timeout)) return true;
  // Both sides are compared as int32. With timeout 30, an age of 29 is fresh and an age of 30 is
  // not. With timeout 0, an age of 0 is not fresh, but an age of -1 is.
  return static_cast<long>(ageSeconds) < static_cast<long>(static_cast<int32_t>(timeout));
}

}  // namespace zam::object
