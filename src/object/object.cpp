// CZAMObject: construction by name through the object tables, copies, and
// the look-up by id.
#include "zam/object.h"

#include <new>
#include <string>

#include "frame/globals.h"
#include "object/object_table.h"
#include "zam/binding.h"

namespace {

void MarkIfShuttingDown(CState& state) {
  if (zam::frame::ShuttingDown()) state.SetState(ZAM_ERR_SHUTTING_DOWN);
}

}  // namespace

// Init resets every field, so each constructor starts from a valid, unnamed object with no id and
// no policy.
void CZAMObject::Init() {
  state_.SetState(ZAM_OK);
  name_.Empty();
  id_ = ZAM_NO_OBJECT_ID;
  timeout_ = ZAM_TIMEOUT_NO_POLICY;
}

CZAMObject::CZAMObject() {
  Init();
  // The shutdown mark is applied last, overriding whatever state Register or Clone left.
  MarkIfShuttingDown(state_);
}

CZAMObject::CZAMObject(const CZAMObject& other) : CZAMCounter() {
  Init();
  Clone(other);
  MarkIfShuttingDown(state_);
}

CZAMObject::CZAMObject(const CZAMBinding& binding) {
  Init();
  Clone(binding.Object());
  MarkIfShuttingDown(state_);
}

CZAMObject::CZAMObject(const char* name) {
  Init();
  // Without an explicit timeout, a known name takes its table timeout, and a new name is
  // registered with -2.
  Register(name, ZAM_TIMEOUT_NO_POLICY, false);
  MarkIfShuttingDown(state_);
}

CZAMObject::CZAMObject(const char* name, long timeout) {
  Init();
  Register(name, timeout, true);
  MarkIfShuttingDown(state_);
}

CZAMObject& CZAMObject::operator=(const CZAMObject& other) {
  Clone(other);
  return *this;
}

CZAMObject::~CZAMObject() = default;

void CZAMObject::Register(const char* name, long timeout, bool withTimeout) {
  // A null name leaves the Init values with state ZAM_ERR_FAILURE.
  if (name == nullptr) {
    state_.SetState(ZAM_ERR_FAILURE);
    return;
  }
  zam::object::Registration reg{};
  // The timeout is truncated to int32 both for the table and for this object.
  const int32_t wanted = static_cast<int32_t>(timeout);
  switch (zam::object::FindOrRegister(name, wanted, reg)) {
    case zam::object::Lookup::kFound:
      // A known name keeps its id; a timeout given here applies to this
      // object only.
      Set(name, reg.id, withTimeout ? wanted : reg.timeout);
      break;
    case zam::object::Lookup::kRegistered:
      Set(name, reg.id, reg.timeout);
      break;
    case zam::object::Lookup::kNoTables:
    case zam::object::Lookup::kFailed:
      // The name is still kept, but the object has no id or policy and is invalid.
      Set(name, ZAM_NO_OBJECT_ID, ZAM_TIMEOUT_NO_POLICY);
      state_.SetState(ZAM_ERR_FAILURE);
      break;
  }
}

ZAMResult CZAMObject::Clone(const CZAMObject& other) {
  if (&other == this) return static_cast<ZAMResult>(state_.GetState());
  id_ = other.id_;
  timeout_ = other.timeout_;
  try {
    // id_ and timeout_ are already copied at this point, so an allocation failure leaves them as
    // other's while the state becomes ZAM_ERR_FAILURE.
    name_ = other.name_;
    state_ = other.state_;
  } catch (const std::bad_alloc&) {
    state_.SetState(ZAM_ERR_FAILURE);
  }
  return static_cast<ZAMResult>(state_.GetState());
}

uint32_t CZAMObject::GetObjectID() const {
  // An invalid object reports ZAM_NO_OBJECT_ID even if id_ was set.
  return state_.isValidState() ? id_ : ZAM_NO_OBJECT_ID;
}

long CZAMObject::GetTimeout() const {
  return state_.isValidState() ? timeout_ : ZAM_TIMEOUT_NO_POLICY;
}

// Set never resets state_ to ZAM_OK, so an object that was already invalid stays invalid.
ZAMResult CZAMObject::Set(const char* name, uint32_t id, long timeout) {
  id_ = id;
  timeout_ = static_cast<int32_t>(timeout);
  try {
    name_ = name;
  } catch (const std::bad_alloc&) {
    state_.SetState(ZAM_ERR_FAILURE);
    return ZAM_ERR_NO_MEMORY;
  }
  return ZAM_OK;
}

ZAMResult CZAMObject::GetByObjectID(uint32_t id) {
  std::string name;
  zam::object::Registration reg{};
  const ZAMResult result = zam::object::FindById(id, name, reg);
  // An unknown id, or missing tables, leaves this object unchanged.
  if (result != ZAM_OK) return result;
  return Set(name.c_str(), reg.id, reg.timeout);
}
