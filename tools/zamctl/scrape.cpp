#include "scrape.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "hosts.h"
#include "result_names.h"
#include "zam/zam.h"

namespace zamctl {

// ---------------------------------------------------------------- values

bool Value::AsNumber(double& out) const {
  switch (kind) {
    case kInteger: out = static_cast<double>(integer); return true;
    case kFloat: out = number; return std::isfinite(number);
    case kBoolean: out = boolean ? 1 : 0; return true;
    case kText: {
      // A plain decimal number, optionally signed, with an optional fraction.
      if (text.empty() || text.size() > 32) return false;
      size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
      bool digits = false, dot = false;
      for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') digits = true;
        else if (c == '.' && !dot) dot = true;
        else return false;
      }
      if (!digits) return false;
      out = std::strtod(text.c_str(), nullptr);
      return true;
    }
    default: return false;
  }
}

std::string Value::ToText() const {
  switch (kind) {
    case kInteger: return std::to_string(integer);
    case kBoolean: return boolean ? "true" : "false";
    case kFloat: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%g", number);
      return buffer;
    }
    case kText:
    case kBytes: return text;
    default: return "";
  }
}

std::vector<Value> ObjectResult::Cells() const {
  if (!table) return values;
  return std::vector<Value>(values.begin() + 2, values.end());
}

namespace {

Value CopyValue(const CZAMValue& v) {
  Value out;
  CCString text;
  switch (v.GetValueType()) {
    case ZAM_TYPE_INTEGER: {
      long n = 0;
      v.GetInteger(n);
      out.kind = Value::kInteger;
      out.integer = n;
      break;
    }
    case ZAM_TYPE_BOOLEAN:
      out.kind = Value::kBoolean;
      out.boolean = v.GetBoolean();
      break;
    case ZAM_TYPE_FLOAT: {
      float f = 0;
      v.GetFloat(f);
      out.kind = Value::kFloat;
      out.number = f;
      break;
    }
    case ZAM_TYPE_STRING:
    case ZAM_TYPE_TOKEN_STRING:
      v.GetString(text);
      out.kind = Value::kText;
      out.text = text.c_str();
      break;
    case ZAM_TYPE_BINARY:
      v.GetString(text);
      out.kind = Value::kBytes;
      out.text = text.c_str();
      break;
    default:
      break;
  }
  return out;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "$READY" -> "READY" for every "$NAME" in a definition text, in order of
// first appearance.
std::vector<std::string> DollarNames(const std::string& text) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') continue;
    size_t j = i + 1;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
      ++j;
    if (j > i + 1) {
      std::string name = text.substr(i + 1, j - i - 1);
      if (seen.insert(name).second) names.push_back(name);
    }
    i = j - 1;
  }
  return names;
}

// Codes that say the device did not answer.
bool NoAnswer(int code) {
  return code == ZAM_ERR_STATUS || code == ZAM_ERR_TIMEOUT || code == ZAM_ERR_STALE ||
         code == ZAM_ERR_NO_ADDRESS;
}

const char* LanguageOf(const ScrapeOptions& options) {
  return options.language.empty() ? nullptr : options.language.c_str();
}

// A get of one object into result; the binding's error wins over the call's.
void GetObject(CZAMDevice& device, const std::string& name, long timeout, const char* language,
               ObjectResult& result) {
  result.name = name;
  CZAMObject object(name.c_str());
  CZAMBinding binding(object);
  ZAMResult r = device.Get(binding, timeout, language);
  result.code = binding.GetError() != 0 ? static_cast<int>(binding.GetError()) : r;
  if (r == ZAM_OK || r == ZAM_ERR_STALE) {
    // Stale answers keep their (old) values beside their code.
    CZAMBinding copy;
    copy.Clone(binding);
    copy.SetError(0);
    TakeValues(copy, result);
  }
  if (r != ZAM_OK && result.code == 0) result.code = r;
}

}  // namespace

void TakeValues(const CZAMBinding& binding, ObjectResult& result) {
  result.values.clear();
  result.table = false;
  const CZAMValueList& list = binding.ValueList();
  int n = list.Length();
  for (int i = 0; i < n; ++i) {
    CZAMValue v;
    if (list.GetValueAt(i, v) == ZAM_OK) result.values.push_back(CopyValue(v));
  }
  if (result.values.size() >= 3 && result.values[0].kind == Value::kInteger &&
      result.values[1].kind == Value::kInteger && result.values[0].integer > 0 &&
      result.values[1].integer > 0) {
    unsigned long rows = static_cast<unsigned long>(result.values[0].integer);
    unsigned long columns = static_cast<unsigned long>(result.values[1].integer);
    if (rows * columns + 2 == result.values.size()) {
      result.table = true;
      result.rows = rows;
      result.columns = columns;
    }
  }
}

// ---------------------------------------------------------------- library

std::unique_ptr<Library> Library::Start(const LibraryOptions& options, std::string* error) {
  if (!IsDirectory(options.modelRoot)) {
    *error = "model root '" + options.modelRoot + "' does not exist or is not a directory";
    return nullptr;
  }
  if (!IsFile(options.modelRoot + "/generic/generic.zam")) {
    *error = "model root '" + options.modelRoot + "' holds no generic/generic.zam";
    return nullptr;
  }
  std::unique_ptr<Library> library(new Library());
  std::string data = options.dataDir;
  bool persistent = !data.empty();
  if (persistent) {
    if (!IsDirectory(data) && ::mkdir(data.c_str(), 0700) != 0) {
      *error = "data directory '" + data + "' cannot be made: " + std::strerror(errno);
      return nullptr;
    }
  } else {
    // The library wants a data directory; give it an empty private one that
    // nothing is saved to.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zamctl-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
      *error = std::string("cannot make a scratch directory: ") + std::strerror(errno);
      return nullptr;
    }
    data = buffer.data();
    library->scratchDir_ = data;
  }
  if (options.agentPort > 0) {
    // Read by the library's SNMP start-up.
    ::setenv("ZAM_SNMP_PORT", std::to_string(options.agentPort).c_str(), 1);
  }
  std::string root = options.modelRoot;
  if (root.back() != '/') root += '/';
  if (data.back() != '/') data += '/';
  library->zam_ = std::make_unique<CZAM>(root.c_str(), data.c_str(), nullptr, persistent ? 1 : 0,
                                         persistent ? 1 : 0, 1);
  ZAMResult state = library->zam_->State();
  if (state != ZAM_OK) {
    *error = "the library did not start on '" + options.modelRoot + "'";
    error->append(": ");
    error->append(DescribeResult(state));
    return nullptr;
  }
  library->zam_->SetSNMPInfo(options.timeoutMs, options.timeoutMs, options.retries,
                             options.retries);
  library->secrets_ = options.secrets;
  return library;
}

Library::~Library() {
  zam_.reset();
  if (!scratchDir_.empty()) {
    // Only files the library may have left (none are saved without -d).
    for (const char* name : {"qxzam1.dat", "qxzam2.dat", "qxzam3.dat"})
      ::unlink((scratchDir_ + "/" + name).c_str());
    ::rmdir(scratchDir_.c_str());
  }
}

void Library::OpenDevice(uint32_t ip, CZAMDevice& out) {
  UADDR address;
  std::memset(&address, 0, sizeof address);
  address.length = sizeof address;
  address.kinds = UADDR_KIND_IP;
  const uint8_t octets[4] = {static_cast<uint8_t>(ip >> 24), static_cast<uint8_t>(ip >> 16),
                             static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(ip)};
  std::memcpy(address.ip, octets, 4);
  // A locally administered hardware address made of the IPv4 address keeps
  // one database entry per host.
  address.node[0] = 0x02;
  address.node[1] = 0x00;
  std::memcpy(address.node + 2, octets, 4);
  // Known devices are taken as they are stored (a scrape must not rewrite
  // them); the others are added first.
  CZAMDevice known(address, 1);
  if (known.IsValid()) {
    out.Clone(known);
  } else {
    CZAMDatabase database;
    database.AddDevice(address, 1);
    CZAMDevice added(address, 1);
    out.Clone(added);
  }
  // The community names the SNMP sessions of the device take.
  const std::pair<const char*, const std::string*> communities[] = {
      {"ZAM_GETCOMMUNITYNAME", &secrets_.readCommunity},
      {"ZAM_SETCOMMUNITYNAME", &secrets_.writeCommunity}};
  for (const auto& [object, name] : communities) {
    if (name->empty() || !out.IsValid()) continue;
    CZAMBinding binding{CZAMObject(object)};
    binding.AddValue(CZAMValue(name->c_str(), ZAM_TYPE_STRING));
    out.SetDb(binding);
  }
}

// ---------------------------------------------------------------- scrape

namespace {

// Marks a device that did not answer: its objects were not read.
void MarkSilent(DeviceResult& result, const std::vector<std::string>& objects) {
  result.up = false;
  result.code = ZAM_ERR_TIMEOUT;
  result.objects.clear();
  for (const std::string& name : objects) {
    ObjectResult o;
    o.name = name;
    o.code = ZAM_ERR_TIMEOUT;
    result.objects.push_back(std::move(o));
  }
}

// The "$NAME" texts the definition of an object answered with texts can give.
void FillStates(CZAMDevice& device, ObjectResult& o) {
  bool texts = !o.values.empty();
  for (const Value& v : o.values) {
    double ignored;
    if (v.kind != Value::kText || v.AsNumber(ignored)) texts = false;
  }
  if (!texts) return;
  CZAMBinding definition{CZAMObject(o.name.c_str())};
  if (device.Get(definition, ZAM_TIMEOUT_ZAM_FILE, nullptr) != ZAM_OK) return;
  CZAMValue first;
  CCString text;
  if (definition.GetFirstValue(first) == ZAM_OK && first.GetString(text) == ZAM_OK)
    o.states = DollarNames(text.c_str());
}

// Reads the objects of an answering (or not yet known) device. Returns
// whether any object answered; *ownFailure: an object failed for a reason of
// its own (no definition, a value refused) rather than for want of an answer.
bool ReadObjects(CZAMDevice& device, const std::vector<std::string>& objects,
                 const ScrapeOptions& options, DeviceResult& result, bool* ownFailure) {
  bool anyAnswered = false, sameCode = true;
  int firstCode = 0;
  *ownFailure = false;
  for (const std::string& name : objects) {
    ObjectResult o;
    GetObject(device, name, options.maxAge, LanguageOf(options), o);
    if (o.code != ZAM_OK && !NoAnswer(o.code)) *ownFailure = true;
    if (o.code == ZAM_OK) {
      anyAnswered = true;
    } else if (firstCode == 0) {
      firstCode = o.code;
    } else if (o.code != firstCode) {
      sameCode = false;
    }
    if (options.states && o.code == ZAM_OK) FillStates(device, o);
    result.objects.push_back(std::move(o));
  }
  result.code = firstCode == 0 ? ZAM_OK : sameCode ? firstCode : ZAM_ERR_SOME_SETS_FAILED;
  return anyAnswered;
}

// Whether the device answers a fresh read of its system description: the
// check used when the model files cannot evaluate the connection object.
// Any answer counts, also one that says the object is missing.
bool AnswersNow(CZAMDevice& device) {
  ObjectResult probe;
  GetObject(device, "ZAM_SYSTEM_DESCRIPTION", 0, nullptr, probe);
  return !NoAnswer(probe.code);
}

}  // namespace

DeviceResult Scrape(Library& library, uint32_t ip, const std::vector<std::string>& objects,
                    const ScrapeOptions& options) {
  auto start = std::chrono::steady_clock::now();
  DeviceResult result;
  result.host = FormatIPv4(ip);
  CZAMDevice device;
  library.OpenDevice(ip, device);
  auto finish = [&] {
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Secrets& secrets = library.GetSecrets();
    if (secrets.Any()) {
      // A device may give a community name back (an object that reads it,
      // an agent that echoes it): it is shown nowhere.
      result.model = secrets.Redact(result.model);
      for (ObjectResult& o : result.objects) {
        for (Value& v : o.values)
          if (v.kind == Value::kText) v.text = secrets.Redact(v.text);
        for (std::string& state : o.states) state = secrets.Redact(state);
      }
    }
    return result;
  };
  if (!device.IsValid()) {
    result.code = device.GetState();
    return finish();
  }
  // The connection object first, when the model files can evaluate it: a
  // switched-off printer then costs one round of time-outs, not one per object.
  int connected = 0;
  bool probed = options.probe && device.IsConnected(connected) == ZAM_OK;
  if (probed && !connected) {
    MarkSilent(result, objects);
    return finish();
  }
  ObjectResult model;
  GetObject(device, "ZAM_DEVICEMODEL", -2, nullptr, model);
  if (model.code == ZAM_OK && !model.values.empty()) result.model = model.values.back().ToText();
  bool ownFailure = false;
  bool anyAnswered = ReadObjects(device, objects, options, result, &ownFailure);
  if (probed || anyAnswered) {
    result.up = true;
  } else if (!options.probe) {
    result.up = ownFailure || (objects.empty() && model.code == ZAM_OK);
  } else if (AnswersNow(device)) {
    // Nothing was read, yet the device answers: its objects failed for
    // reasons of their own.
    result.up = true;
  } else {
    // A device that does not answer gets the fall-back model files, whose
    // objects fail for want of a definition: that is not the device's fault.
    result.model.clear();
    MarkSilent(result, objects);
  }
  return finish();
}

}  // namespace zamctl
