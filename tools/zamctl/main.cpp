// zamctl: the command line of the zam library.
//
//   zamctl get HOST OBJECT...          read objects of one device
//   zamctl set HOST OBJECT VALUE       change an object of one device
//   zamctl objects HOST                every object the device's model files define
//   zamctl identify HOST               model, model directory and model-file chain
//   zamctl poll [TARGET...] [-f FILE]  read many devices at once
//   zamctl serve                       Prometheus endpoint /metrics?target=HOST
//   zamctl sim FILE.snmprec...         the device simulator (zam-sim)
//
// Exit codes: 0 every device answered, 1 usage or set-up error, 2 some
// devices or objects failed, 3 no device answered. Every sub-command explains
// itself with --help.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "hosts.h"
#include "output.h"
#include "poll.h"
#include "request.h"
#include "result_names.h"
#include "scrape.h"
#include "serve.h"
#include "zam/zam.h"

namespace zamctl {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFailed = 2;
// Returned when a device's up flag is false, or when IsConnected succeeds and reports it not
// connected; the usage code 1 also covers set-up failures such as a library that will not start.
constexpr int kExitNoAnswer = 3;

// What a poll and a scrape read when no objects are named.
const std::vector<std::string> kDefaultObjects = {"PRINTER_STATUS", "PRINTER_MARKER_SUPPLIES",
                                                  "PRINTER_PAGE_COUNT"};

// Options shared by every sub-command, filled by the global options before the sub-command runs
// and passed to each Run function by const reference.
struct Common {
  std::string models;
  std::string data;
  int port = 0;
  double timeout = 1.0;
  int retries = 1;
  // -2 is the value the --max-age help names as following each object's cache policy; it is copied
  // unchanged into ScrapeOptions, PollOptions and ServeOptions.
  long maxAge = -2;
  std::string language = "en";
  // Empty means the sub-command's own default: text for get, table for poll.
  std::string format;
  int bulk = -1;  // -1: the library's setting (ZAM_SNMP_BULK, else off)
  std::string secrets;  // file of community names
};

// Messages go to stderr with the "zamctl: " prefix, so stdout carries only the results the writers
// and printf produce.
void Error(const std::string& message) { std::fprintf(stderr, "zamctl: %s\n", message.c_str()); }

// True for any path stat succeeds on, file or directory alike; used to probe for a model tree and
// for the simulator program.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// readlink does not terminate its output, so the string is built from the returned length n. The
// last '/' and what follows are cut: "/usr/local/bin/zamctl" gives "/usr/local/bin". On failure
// the result is "", and callers then probe paths that start at the root.
std::string ExecutableDirectory() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// -m, then $ZAM_MODELS, then the tree installed beside the program, then the
// install prefix's, then the source tree's (a build tree's program).
std::string DefaultModelRoot() {
  // An empty ZAM_MODELS counts as unset and falls through to the next choice.
  const char* env = std::getenv("ZAM_MODELS");
  if (env && *env) return env;
  // A program in /opt/zam/bin probes /opt/zam/bin/../share/zam/models. The presence of
  // generic/generic.zam is the test that a tree is really there.
  std::string beside = ExecutableDirectory() + "/../share/zam/models";
  if (Exists(beside + "/generic/generic.zam")) return beside;
  if (Exists(std::string(ZAM_INSTALLED_MODELS) + "/generic/generic.zam")) return ZAM_INSTALLED_MODELS;
  // The last choice is returned without a check; any fault in it shows up when the library starts.
  return ZAM_SOURCE_MODELS;
}

// Turns Common into LibraryOptions and starts the library. On failure it prints the reason and
// returns null, which every caller turns into exit code 1.
std::unique_ptr<Library> StartLibrary(const Common& c) {
  LibraryOptions options;
  options.modelRoot = c.models.empty() ? DefaultModelRoot() : c.models;
  options.dataDir = c.data;
  options.agentPort = c.port;
  // Seconds to milliseconds, rounded to the nearest: 1.0 gives 1000, 0.01 gives 10, 0.0125 gives
  // 13.
  options.timeoutMs = static_cast<int>(c.timeout * 1000 + 0.5);
  options.retries = c.retries;
  std::string error;
  // The file is read first, then the environment, which the --secrets help says fills only what
  // the file leaves out. The environment is read even when no file is given.
  if (!c.secrets.empty()) {
    std::vector<std::string> warnings;
    if (!ReadSecretsFile(c.secrets, options.secrets, &warnings, &error)) {
      Error(error);
      return nullptr;
    }
    // Warnings are printed and the start goes on.
    for (const std::string& w : warnings) Error("warning: " + w);
  }
  ReadSecretsEnvironment(options.secrets);
  std::unique_ptr<Library> library = Library::Start(options, &error);
  if (!library) Error(error);
  // Only an explicit --bulk (0 included, which turns bulk off) overrides the library's own
  // setting, and only once the library is running; the default -1 leaves it alone.
  if (library && c.bulk >= 0) CZAM::SetSNMPBulk(c.bulk);
  return library;
}

// Used by the single-device sub-commands. Printable turns the text's control bytes into '?' and
// cuts it at 40 characters before it is echoed.
bool ParseHost(const std::string& text, uint32_t& ip) {
  if (ParseIPv4(text, ip)) return true;
  Error("'" + Printable(text) + "' is not an IPv4 address (host names are not resolved)");
  return false;
}

// A device that timed out gets one line rather than one per object. A device that is down for
// another reason, or is up, gets a line for each object with a nonzero code.
void ReportFailures(const DeviceResult& d) {
  if (!d.up && d.code == ZAM_ERR_TIMEOUT) {
    Error(d.host + ": the device did not answer: " + DescribeResult(d.code));
    return;
  }
  for (const ObjectResult& o : d.objects)
    if (o.code != 0) Error(d.host + ": " + o.name + ": " + DescribeResult(o.code));
}

// Not up gives 3 whatever the code; up with code 0 gives 0; up with any other code gives 2.
int DeviceExitCode(const DeviceResult& d) {
  if (!d.up) return kExitNoAnswer;
  return d.code == 0 ? kExitOk : kExitFailed;
}

// ---------------------------------------------------------------- get

// Names that cannot be an object's are refused before anything is sent.
bool CheckObjectNames(const std::vector<std::string>& names) {
  // Stops at the first bad name and prints only its error; an empty list passes.
  std::string error;
  for (const std::string& name : names) {
    if (!CheckObjectName(name, &error)) {
      Error(error);
      return false;
    }
  }
  return true;
}

// Host, names and format are checked before the library starts, so a usage error never loads model
// files. The failures are printed after the writer has finished, so stdout is complete before the
// error lines appear.
int RunGet(const Common& c, const std::string& host, const std::vector<std::string>& objects) {
  uint32_t ip = 0;
  if (!ParseHost(host, ip)) return kExitUsage;
  if (!CheckObjectNames(objects)) return kExitUsage;
  Format format = Format::kText;
  if (!c.format.empty() && !ParseFormat(c.format, format)) {
    Error("unknown format '" + c.format + "' (text, table, json, csv)");
    return kExitUsage;
  }
  auto library = StartLibrary(c);
  if (!library) return kExitUsage;
  ScrapeOptions options;
  options.maxAge = c.maxAge;
  options.language = c.language;
  DeviceResult d = Scrape(*library, ip, objects, options);
  // One device: Begin with the requested names, then the device's row, then End.
  auto writer = MakeWriter(format, std::cout);
  writer->Begin(objects);
  writer->Device(d);
  writer->End();
  ReportFailures(d);
  return DeviceExitCode(d);
}

// ---------------------------------------------------------------- set

bool MakeValue(const std::string& text, const std::string& type, CZAMValue& value) {
  // Text longer than 11 characters is refused before strtol, which still admits "-2147483648". The
  // empty check is needed because strtol on "" leaves end at the terminator with out 0.
  // "2147483648" parses but fails the range test. strtol also accepts a leading '+' or leading
  // spaces.
  auto integer = [&](long& out) {
    if (text.empty() || text.size() > 11) return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' && out >= INT32_MIN && out <= INT32_MAX;
  };
  long n = 0;
  // "auto" never fails: "42" and "042" become the integer 42, while "4.2" and "99999999999" stay
  // strings. The results of the setters are not checked on this path.
  if (type == "auto") {
    if (integer(n)) value.SetInteger(n);
    else value.SetString(text.c_str(), ZAM_TYPE_STRING);
    return true;
  }
  if (type == "string") return value.SetString(text.c_str(), ZAM_TYPE_STRING) == ZAM_OK;
  if (type == "integer") return integer(n) && value.SetInteger(n) == ZAM_OK;
  // Only these four spellings are accepted; "TRUE" or "yes" is refused.
  if (type == "boolean") {
    if (text == "true" || text == "1") return value.SetBoolean(true) == ZAM_OK;
    if (text == "false" || text == "0") return value.SetBoolean(false) == ZAM_OK;
    return false;
  }
  // At most 2048 hex digits, that is 1024 bytes, taken as pairs: "0aFF" gives {0x0A, 0xFF}. The
  // isxdigit test refuses pairs strtol would take, such as "+f" or " f". The end test refuses "fg"
  // and "0x".
  if (type == "hex") {
    if (text.size() % 2 != 0 || text.size() > 2048) return false;
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
      char* end = nullptr;
      std::string pair = text.substr(i, 2);
      long b = std::strtol(pair.c_str(), &end, 16);
      if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
      bytes.push_back(static_cast<unsigned char>(b));
    }
    return value.SetBinary(bytes.data(), static_cast<int>(bytes.size())) == ZAM_OK;
  }
  return false;
}

// The library is started before the value is checked, so a bad value is reported only after model
// files have loaded.
int RunSet(const Common& c, const std::string& host, const std::string& object,
           const std::string& text, const std::string& type) {
  uint32_t ip = 0;
  if (!ParseHost(host, ip)) return kExitUsage;
  if (!CheckObjectNames({object})) return kExitUsage;
  auto library = StartLibrary(c);
  if (!library) return kExitUsage;
  CZAMValue value;
  if (!MakeValue(text, type, value)) {
    Error("'" + text + "' is not a value of type " + type);
    return kExitUsage;
  }
  CZAMDevice device;
  library->OpenDevice(ip, device);
  if (!device.IsValid()) {
    Error(host + ": " + DescribeResult(device.GetState()));
    return kExitFailed;
  }
  int connected = 0;
  // IsConnected's answer counts only when the call itself returns ZAM_OK; otherwise the set is
  // attempted anyway.
  if (device.IsConnected(connected) == ZAM_OK && !connected) {
    Error(host + ": the device did not answer: " + DescribeResult(ZAM_ERR_TIMEOUT));
    return kExitNoAnswer;
  }
  CZAMBinding binding{CZAMObject(object.c_str()), value};
  ZAMResult r = device.Set(binding);
  // The binding's own error wins over Set's return value, so a per-object failure is reported even
  // when Set returned 0.
  int code = binding.GetError() != 0 ? static_cast<int>(binding.GetError()) : r;
  if (code != 0) {
    Error(host + ": " + object + ": " + DescribeResult(code));
    return kExitFailed;
  }
  CCString shown;
  // Prints the value as it was sent, rendered by CZAMValue, not a value read back from the device.
  value.GetString(shown);
  std::printf("%s = %s\n", object.c_str(), shown.c_str());
  return kExitOk;
}

// ---------------------------------------------------------------- objects, identify

std::string Slashes(std::string path) {
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  return path;
}

// Prints a two-column listing. The device is not checked with IsValid, so any fault surfaces as
// ListAllObjects' result.
int RunObjects(const Common& c, const std::string& host) {
  uint32_t ip = 0;
  if (!ParseHost(host, ip)) return kExitUsage;
  auto library = StartLibrary(c);
  if (!library) return kExitUsage;
  CZAMDevice device;
  library->OpenDevice(ip, device);
  CZAMBindingList list;
  ZAMResult r = device.ListAllObjects(list);
  if (r != ZAM_OK) {
    Error(host + ": " + DescribeResult(r));
    return kExitFailed;
  }
  std::vector<std::pair<std::string, std::string>> rows;
  // Starts at 6, the length of the "OBJECT" header, so the header always fits its column.
  size_t width = 6;
  for (int i = 0; i < list.Length(); ++i) {
    CZAMBinding b;
    // Bindings that cannot be read or have no name are skipped silently.
    if (list.GetBindingAt(i, b) != ZAM_OK || !b.GetObjectName()) continue;
    CCString file;
    device.GetObjectSource(file, b.GetObjectName());
    rows.emplace_back(b.GetObjectName(), Slashes(file.c_str()));
    width = std::max(width, rows.back().first.size());
  }
  std::printf("%-*s  %s\n", static_cast<int>(width), "OBJECT", "SOURCE");
  for (const auto& [name, file] : rows)
    std::printf("%-*s  %s\n", static_cast<int>(width), name.c_str(), file.c_str());
  return kExitOk;
}

// Reuses TakeValues to render each value of the binding as text; the result is empty when the
// binding holds no value.
std::vector<std::string> Texts(const CZAMBinding& binding) {
  ObjectResult o;
  TakeValues(binding, o);
  std::vector<std::string> out;
  for (const Value& v : o.values) out.push_back(v.ToText());
  return out;
}

// GetDb's result for the model binding is ignored, so an unreadable model prints "Unknown".
int RunIdentify(const Common& c, const std::string& host) {
  uint32_t ip = 0;
  if (!ParseHost(host, ip)) return kExitUsage;
  auto library = StartLibrary(c);
  if (!library) return kExitUsage;
  CZAMDevice device;
  library->OpenDevice(ip, device);
  if (!device.IsValid()) {
    Error(host + ": " + DescribeResult(device.GetState()));
    return kExitFailed;
  }
  // Asking where an object is defined makes the device's run-time instance,
  // which identifies the model and stores the model-file list.
  CCString ignored;
  device.GetObjectSource(ignored, "ZAM_DEVICEMODEL");
  CZAMBinding model{CZAMObject("ZAM_DEVICEMODEL")};
  CZAMBinding tree{CZAMObject("ZAM_FILE_TREE")};
  device.GetDb(model);
  ZAMResult treeResult = device.GetDb(tree);
  std::vector<std::string> models = Texts(model), files = Texts(tree);
  // The model directory is the first path component of the first file: "hp\laserjet.zam" becomes
  // "hp/laserjet.zam" and then "hp". A path without '/' is kept whole, because find returns npos.
  std::string directory = files.empty() ? "" : Slashes(files[0]);
  directory = directory.substr(0, directory.find('/'));
  int connected = 0;
  // When IsConnected itself fails, the device counts as having answered. What was learned is
  // printed before any error.
  bool answered = device.IsConnected(connected) != ZAM_OK || connected;
  std::printf("host: %s\n", host.c_str());
  // The last value of ZAM_DEVICEMODEL is the one shown.
  std::printf("model: %s\n", models.empty() ? "Unknown" : models.back().c_str());
  std::printf("model directory: %s\n", directory.c_str());
  for (size_t i = 0; i < files.size(); ++i)
    std::printf("%s %s\n", i == 0 ? "files:" : "      ", Slashes(files[i]).c_str());
  if (!answered) {
    Error(host + ": the device did not answer: " + DescribeResult(ZAM_ERR_TIMEOUT));
    return kExitNoAnswer;
  }
  if (treeResult != ZAM_OK) {
    Error(host + ": no model-file list: " + DescribeResult(treeResult));
    return kExitFailed;
  }
  return kExitOk;
}

// ---------------------------------------------------------------- poll

bool ParseObjectListArg(const std::string& text, std::vector<std::string>& out) {
  std::string error;
  if (ParseObjectList(text, out, &error)) return true;
  Error(error);
  return false;
}

// Options of the poll sub-command. workers is range-checked in RunPoll, not by the parser.
struct PollArgs {
  std::vector<std::string> targets;
  std::string hostsFile;
  std::string objects;
  int workers = 16;
  std::string shard;
  bool noProgress = false;
};

// The hosts file is read first and the targets are appended after it. RemoveDuplicates keeps the
// first of each, so file order wins. Sharding runs after deduplication, so a host counts only
// once.
int RunPoll(const Common& c, const PollArgs& a) {
  Format format = Format::kTable;
  if (!c.format.empty() && !ParseFormat(c.format, format)) {
    Error("unknown format '" + c.format + "' (table, json, csv, text)");
    return kExitUsage;
  }
  std::vector<uint32_t> hosts;
  std::string error;
  if (!a.hostsFile.empty() && !ReadHostsFile(a.hostsFile, hosts, &error)) {
    Error(error);
    return kExitUsage;
  }
  for (const std::string& t : a.targets) {
    if (!AddTarget(t, hosts, &error)) {
      Error(error);
      return kExitUsage;
    }
  }
  // Checked before sharding. A shard that keeps nothing is not an error and exits with 0 further
  // on.
  if (hosts.empty()) {
    Error("no hosts to poll (give addresses, CIDR ranges or -f FILE)");
    return kExitUsage;
  }
  RemoveDuplicates(hosts);
  if (!a.shard.empty()) {
    uint64_t index = 0, count = 1;
    if (!ParseShard(a.shard, index, count)) {
      Error("--shard wants I/N with 0 <= I < N, not '" + a.shard + "'");
      return kExitUsage;
    }
    std::vector<uint32_t> mine;
    // With --shard 1/3, each host's dotted text is hashed and the host is kept only when ShardOf
    // returns 1.
    for (uint32_t h : hosts)
      if (ShardOf(FormatIPv4(h), count) == index) mine.push_back(h);
    hosts.swap(mine);
  }
  std::vector<std::string> objects = kDefaultObjects;
  if (!a.objects.empty()) {
    objects.clear();
    if (!ParseObjectListArg(a.objects, objects)) return kExitUsage;
  }
  // Checked only after the hosts and objects, so an earlier usage error is reported first.
  if (a.workers < 1 || a.workers > 1024) {
    Error("-j wants 1 to 1024 workers");
    return kExitUsage;
  }
  auto library = StartLibrary(c);
  if (!library) return kExitUsage;
  PollOptions options;
  options.workers = a.workers;
  // A progress bar only when stderr is a terminal, so redirected runs get none.
  options.progress = !a.noProgress && ::isatty(STDERR_FILENO);
  options.scrape.maxAge = c.maxAge;
  options.scrape.language = c.language;
  auto writer = MakeWriter(format, std::cout);
  PollSummary s = Poll(*library, hosts, objects, options, *writer);
  // The summary line appears only when some device failed wholly or in part.
  if (s.down + s.partial > 0)
    std::fprintf(stderr, "zamctl: %zu of %zu devices answered every object, %zu partly, %zu not at all\n",
                 s.ok, s.devices, s.partial, s.down);
  // An empty shard exits with 0; otherwise ExitCodeOf maps the summary to an exit code.
  return hosts.empty() ? kExitOk : ExitCodeOf(s);
}

// ---------------------------------------------------------------- serve, sim

struct ServeArgs {
  std::string listen = "127.0.0.1:9640";
  std::string objects;
  std::vector<std::string> allow;
  std::vector<std::string> allowFiles, targetFiles;
  std::string webConfig;
  double requestTimeout = 5;
};

int RunServe(const Common& c, const ServeArgs& a, ServeOptions options) {
  const std::string& listen = a.listen;
  const std::string& objects = a.objects;
  size_t colon = listen.rfind(':');
  uint32_t ip = 0;
  char* end = nullptr;
  long port = colon == std::string::npos ? -1 : std::strtol(listen.c_str() + colon + 1, &end, 10);
  if (colon == std::string::npos || !ParseIPv4(listen.substr(0, colon), ip) || *end != '\0' ||
      port < 0 || port > 65535 || colon + 1 == listen.size()) {
    Error("--listen wants ADDRESS:PORT with an IPv4 address, not '" + listen + "'");
    return kExitUsage;
  }
  options.listenAddress = listen.substr(0, colon);
  options.listenPort = static_cast<int>(port);
  options.objects = kDefaultObjects;
  if (!objects.empty()) {
    options.objects.clear();
    if (!ParseObjectListArg(objects, options.objects)) return kExitUsage;
  }
  // The negated test also catches NaN, zero and negative values.
  if (!(options.scrapeTimeout > 0) || options.scrapeTimeout > 600) {
    Error("--scrape-timeout wants 0 to 600 seconds");
    return kExitUsage;
  }
  std::string error;
  // Every --allow given is added; the first one that fails stops the start.
  for (const std::string& list : a.allow) {
    if (!options.targets.AllowList(list, &error)) {
      Error("--allow: " + error);
      return kExitUsage;
    }
  }
  for (const std::string& file : a.allowFiles) {
    if (!options.targets.ReadAllowFile(file, &error)) {
      Error(error);
      return kExitUsage;
    }
  }
  for (const std::string& file : a.targetFiles) {
    if (!options.targets.ReadTargetsFile(file, &error)) {
      Error(error);
      return kExitUsage;
    }
  }
  if (!a.webConfig.empty() && !LoadWebConfig(a.webConfig, options.web, &error)) {
    Error(error);
    return kExitUsage;
  }
  options.http.requestTimeout = a.requestTimeout;
  // Keep-alive is never below 5 seconds, and a longer request time-out raises it: 2 gives 5, 30
  // gives 30.
  options.http.keepAliveTimeout = std::max(a.requestTimeout, 5.0);
  options.maxAge = c.maxAge;
  BlockStopSignals();
  auto library = StartLibrary(c);
  if (!library) return kExitUsage;
  return Serve(*library, options);
}

// The simulator is its own program, installed beside zamctl.
int RunSim(const std::vector<std::string>& args) {
  // Installed side by side; in a build tree, in the next directory.
  std::string dir = ExecutableDirectory();
  // A bare name is the fallback, which lets execvp search PATH.
  std::string program = "zam-sim";
  for (const std::string& candidate : {dir + "/zam-sim", dir + "/../zam-sim/zam-sim"}) {
    if (Exists(candidate)) {
      program = candidate;
      break;
    }
  }
  // The pointers refer to program and args, which outlive the execvp call; the null entry ends the
  // array.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // exec replaces the process image, so unflushed stdio output would be lost.
  std::fflush(stdout);
  ::execvp(program.c_str(), argv.data());
  // Reached only when execvp failed; errno still holds its reason.
  Error("cannot start " + program + ": " + std::strerror(errno));
  return kExitUsage;
}

}  // namespace
}  // namespace zamctl

int main(int argc, char** argv) {
  using namespace zamctl;
  CLI::App app{
      "zamctl: read and change networked printers through the zam library's model files.\n"
      "Exit codes: 0 every device answered, 1 usage or set-up error, 2 some devices or\n"
      "objects failed, 3 no device answered."};
  // Exactly one sub-command, so the shared host and object variables are filled by only one of
  // them.
  app.require_subcommand(1);
  // Fallthrough lets global options appear after the sub-command's name.
  app.fallthrough();
  // `zamctl sim ARGS` hands every argument to the simulator untouched.
  if (argc > 1 && std::string(argv[1]) == "sim")
    return RunSim(std::vector<std::string>(argv + 2, argv + argc));
  // A global option given twice takes its last value, as in net-snmp's tools.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // A single Common serves whichever sub-command runs.
  Common c;
  app.add_option("-p,--port", c.port, "UDP port of the devices' SNMP agents (default 161)")
      ->check(CLI::Range(1, 65535));
  app.add_option("-m,--models", c.models, "model root (default: the installed sample tree)");
  app.add_option("-d,--data", c.data,
                 "data directory: the device database is loaded from it and saved to it "
                 "(default: none, nothing is kept)");
  app.add_option("-t,--timeout", c.timeout, "seconds to wait for each SNMP answer (default 1)")
      ->check(CLI::Range(0.01, 60.0));
  app.add_option("-r,--retries", c.retries, "SNMP retries after a time-out (default 1)")
      ->check(CLI::Range(0, 10));
  // From -2 up to one year in seconds.
  app.add_option("--max-age", c.maxAge,
                 "oldest stored answer to use, in seconds: 0 always asks the device; "
                 "-2 (default) follows each object's cache policy")
      ->check(CLI::Range(-2L, 86400L * 365));
  app.add_option("-l,--language", c.language,
                 "language of texts (default en; empty keeps the model files' \"$\" names)");
  app.add_option("-F,--format", c.format, "output: text, table, json (JSON lines) or csv");
  app.add_option("--bulk", c.bulk,
                 "walk tables with SNMPv2c get-bulk, N objects per request (0: get-next, "
                 "the default; agents must speak SNMPv2c)")
      ->check(CLI::Range(0, 1000));
  app.add_option("--secrets", c.secrets,
                 "file of community names ('community=NAME', 'write-community=NAME'; keep it "
                 "owner-only). $ZAMCTL_COMMUNITY and $ZAMCTL_WRITE_COMMUNITY fill what it "
                 "leaves out; names are never taken on the command line");

  // Shared by get, set, objects and identify; only the chosen sub-command fills them.
  std::string host, object, value, type = "auto";
  std::vector<std::string> objects;
  auto* get = app.add_subcommand("get", "read objects of one device: zamctl get HOST OBJECT...");
  get->add_option("host", host, "IPv4 address of the device")->required();
  get->add_option("objects", objects, "object names")->required();

  auto* set = app.add_subcommand("set", "change one object of a device: zamctl set HOST OBJECT VALUE");
  set->add_option("host", host, "IPv4 address of the device")->required();
  set->add_option("object", object, "object name")->required();
  set->add_option("value", value, "the new value")->required();
  // IsMember refuses other types at parse time, before MakeValue runs.
  set->add_option("-T,--type", type, "type of VALUE: auto (integer when it reads as one), "
                                     "string, integer, boolean, hex")
      ->check(CLI::IsMember({"auto", "string", "integer", "boolean", "hex"}));

  auto* list = app.add_subcommand("objects", "every object the device's model files define, with its file");
  list->add_option("host", host, "IPv4 address of the device")->required();

  auto* identify = app.add_subcommand("identify", "model, model directory and model-file chain of a device");
  identify->add_option("host", host, "IPv4 address of the device")->required();

  PollArgs pollArgs;
  auto* poll = app.add_subcommand("poll", "read many devices: zamctl poll [TARGET...] [-f FILE]");
  poll->add_option("targets", pollArgs.targets, "IPv4 addresses or CIDR ranges (a.b.c.d/n)");
  poll->add_option("-f,--hosts", pollArgs.hostsFile,
                   "file of addresses or CIDR ranges, one per line, '#' comments");
  poll->add_option("-o,--objects", pollArgs.objects, "comma-separated objects to read "
                   "(default PRINTER_STATUS,PRINTER_MARKER_SUPPLIES,PRINTER_PAGE_COUNT)");
  poll->add_option("-j,--jobs", pollArgs.workers, "devices read at once (default 16)");
  poll->add_option("--shard", pollArgs.shard,
                   "poll only shard I of N (0 <= I < N), chosen as Prometheus' hashmod "
                   "chooses on the address");
  poll->add_flag("--no-progress", pollArgs.noProgress, "no progress bar, even on a terminal");

  // The parser writes straight into serveOptions; RunServe receives a copy and adds the rest.
  ServeOptions serveOptions;
  ServeArgs serveArgs;
  auto* serve = app.add_subcommand("serve", "Prometheus endpoint: GET /metrics?target=HOST[&objects=A,B], /healthz");
  serve->add_option("--listen", serveArgs.listen,
                    "ADDRESS:PORT to listen on (default 127.0.0.1:9640, loopback only; port 0 "
                    "picks a free one). Another address exposes the endpoint to the network: "
                    "use --web-config there");
  serve->add_option("-o,--objects", serveArgs.objects, "default objects of a scrape (comma-separated)");
  // TakeAll overrides the global TakeLast, so repeated --targets, --allow and --allow-file
  // accumulate.
  serve->add_option("--targets", serveArgs.targetFiles,
                    "hosts file (as poll -f) of the targets that may be scraped; with no "
                    "--targets, --allow or --allow-file no target may be")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  serve->add_option("--allow", serveArgs.allow,
                    "comma-separated addresses and CIDR ranges that may be scraped")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  serve->add_option("--allow-file", serveArgs.allowFiles,
                    "file of addresses and CIDR ranges that may be scraped, one per line")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  serve->add_option("--web-config", serveArgs.webConfig,
                    "YAML file with tls_server_config (cert_file, key_file) and "
                    "basic_auth_users (name: bcrypt hash), as Prometheus' exporters read it");
  serve->add_option("--max-per-target", serveOptions.maxPerTarget,
                    "requests in progress for one target before 429 (default 4)")
      ->check(CLI::Range(1, 10000));
  serve->add_option("--request-timeout", serveArgs.requestTimeout,
                    "seconds a client has to send a whole request (default 5)")
      ->check(CLI::Range(0.1, 600.0));
  serve->add_option("--scrape-timeout", serveOptions.scrapeTimeout,
                    "most seconds a scrape may take (default 10; Prometheus' own time-out "
                    "lowers it)");
  serve->add_option("--max-inflight", serveOptions.maxInflight,
                    "scrapes in progress before 503 (default 256)")
      ->check(CLI::Range(1, 100000));
  serve->add_option("--threads", serveOptions.http.workers,
                    "threads answering whole requests (default 32)")
      ->check(CLI::Range(1, 1024));
  serve->add_option("--max-connections", serveOptions.http.maxConnections,
                    "connections kept at once (default 1024); another one closes the one that "
                    "has waited longest for its request")
      ->check(CLI::Range(1, 60000));

  // Listed for --help; main hands "sim" over before parsing.
  auto* sim = app.add_subcommand("sim", "start the device simulator: zamctl sim [zam-sim options] FILE.snmprec... "
                                        "(see zamctl sim --help)");
  // Reached when global options come before "sim" (for example "zamctl -t 2 sim x.snmprec"). The
  // arguments after it go to the simulator unparsed, and the global options are dropped.
  sim->prefix_command();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the parse error; the process then returns 1 instead of CLI11's own code.
    app.exit(e);
    return kExitUsage;
  }
  if (*sim) return RunSim(sim->remaining());
  if (*get) return RunGet(c, host, objects);
  if (*set) return RunSet(c, host, object, value, type);
  if (*list) return RunObjects(c, host);
  if (*identify) return RunIdentify(c, host);
  if (*poll) return RunPoll(c, pollArgs);
  if (*serve) return RunServe(c, serveArgs, serveOptions);
  return kExitUsage;
}
