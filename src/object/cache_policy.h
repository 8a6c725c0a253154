// The cache policy, in one place: how an object's policy and a caller's
// time-out decide whether a get is answered from the database, whether an
// answer may be stored, whether a stored answer is fresh, and what policy an
// object has.
//
// Policies and time-outs share one scale (zam/object.h):
//   -2 no policy / the object's own      -1 db_only: the database only
//   -3 static: a stored value of any age -4 zam_file: the definition text
//    0 no_cache: never a stored value    N > 0 timed: younger than N seconds
//   -256 timed without an age
// The demonstration flags ("demo.zam") bend these rules, as each function
// says. All functions are pure apart from reading the demonstration flags,
// and safe from any thread.
#pragma once

#include <cstdint>

#include "zam/ccstring.h"

namespace zam::object {

// A cache-policy text ("timed;30", "static", ...) read as a time-out; the
// kind is compared without regard to case. Unknown or empty: -2.
long PolicyTimeout(const char* text);

// The policy of an object for one device, from its "object cache info" entry:
// the entry's evaluated text when the evaluation gave one (evaluated not
// null), otherwise the entry's raw text (a plain "timed;60" is not a complete
// expression), and -2 when the entry is empty.
long PolicyOfEntry(const CCString* evaluated, const CCString& raw);

// The time-out a get uses, from the object's own policy and the caller's
// time-out: db_only and zam_file objects keep theirs; otherwise the caller's,
// or the object's own for -2. Any demonstration flag turns every time-out
// but db_only into static; an object without policy is served like static.
long EffectiveTimeout(long own, long requested);

// Whether a successful answer for an object with this policy is stored:
// not for zam_file and no_cache objects, unless the demonstration flag
// "create" or "run" is set.
bool MayStore(long own);

// Whether a set of an object with this policy is sent to the device (its
// "set objects" entry evaluated) before it is stored: not for static and
// db_only objects, and never while the demonstration flag "run" is set.
bool SetReachesDevice(long own);

// Whether a stored answer ageSeconds old (-1 when its stamp carries a flag)
// answers a get with this time-out: always for -1, -2 and -3; otherwise when
// it is younger than the time-out (compared as signed 32-bit seconds).
bool IsFresh(int32_t ageSeconds, long timeout);
// Whether IsFresh depends on the age at all for this time-out.
bool FreshnessNeedsAge(long timeout);

}  // namespace zam::object
