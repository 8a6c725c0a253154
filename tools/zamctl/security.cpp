/*
 * Holds the access rules of zamctl's server. TargetPolicy collects allowed IPv4 ranges and single
 * hosts and says whether an address may be scraped. ParseWebConfig and LoadWebConfig read a YAML
 * web configuration of TLS files and bcrypt-hashed Basic users. BasicAuth checks Authorization
 * headers against those users, keeping a mutex-guarded SHA-256 cache of accepted credentials so a
 * repeated login skips bcrypt. Secrets holds the SNMP community names, filled from a file and then
 * the environment, and masks them in text.
 */
#include "security.h"

#include <crypt.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hosts.h"

namespace zamctl {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Shown in messages: printable ASCII only, cut short.
std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Cuts at 60 characters and adds "..." only when more text follows; a text of exactly 60 is
    // shown whole.
    if (out.size() >= 60) return out + "...";
    unsigned char u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7f) ? c : '?';
  }
  return out;
}

// Zero bits is handled apart because shifting a 32-bit value by 32 is undefined in C++; 24 bits
// gives 0xFFFFFF00.
uint32_t MaskOf(int bits) { return bits == 0 ? 0 : ~uint32_t{0} << (32 - bits); }

std::string FormatRange(uint32_t network, int bits) {
  // A /32 range prints as the bare address.
  return bits == 32 ? FormatIPv4(network) : FormatIPv4(network) + "/" + std::to_string(bits);
}

std::string Sha256(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  // Returns the raw digest bytes, not hex; BasicAuth only stores and compares them.
  return std::string(reinterpret_cast<char*>(digest), length);
}

bool IsBcryptHash(const std::string& hash) {
  // $2a$, $2b$ or $2y$, two cost digits, "$", 53 characters of salt and hash.
  return hash.size() == 60 && hash[0] == '$' && hash[1] == '2' &&
         (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'y') && hash[3] == '$' &&
         std::isdigit(static_cast<unsigned char>(hash[4])) &&
         std::isdigit(static_cast<unsigned char>(hash[5])) && hash[6] == '$';
}

std::string PathFrom(const std::string& baseDir, const std::string& path) {
  // Absolute paths and an empty base stay as given; "cert.pem" with base "/etc/zamctl" becomes
  // "/etc/zamctl/cert.pem".
  if (path.empty() || path[0] == '/' || baseDir.empty()) return path;
  return baseDir + "/" + path;
}

}  // namespace

// ---------------------------------------------------------------- targets

bool ParseCidr(const std::string& text, uint32_t& network, int& bits, std::string* error) {
  size_t slash = text.find('/');
  uint32_t ip = 0;
  if (!ParseIPv4(text.substr(0, slash), ip)) {
    *error = "'" + Shown(text) + "' is not an IPv4 address or CIDR range";
    return false;
  }
  // Without a slash the whole text was parsed as the address and the prefix stays 32, so a bare
  // address is a one-host range.
  int n = 32;
  if (slash != std::string::npos) {
    std::string digits = text.substr(slash + 1);
    // At most two digits, so atoi cannot overflow; n is assigned only when the digit checks pass,
    // and 33 to 99 are then refused.
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789") != std::string::npos ||
        (n = std::atoi(digits.c_str())) > 32) {
      *error = "'" + Shown(text) + "' has no valid prefix length (0 to 32)";
      return false;
    }
  }
  if ((ip & ~MaskOf(n)) != 0) {
    *error = "'" + Shown(text) + "' has host bits set; the range is " +
             FormatRange(ip & MaskOf(n), n);
    return false;
  }
  network = ip;
  bits = n;
  return true;
}

bool TargetPolicy::Allow(const std::string& entry, std::string* error) {
  uint32_t network = 0;
  int bits = 32;
  if (!ParseCidr(Trim(entry), network, bits, error)) return false;
  ranges_.push_back({network, bits});
  return true;
}

// Entries before a bad one stay allowed; the <= passes the piece after the last comma too, so an
// empty list or a trailing comma hands an empty entry to Allow.
bool TargetPolicy::AllowList(const std::string& list, std::string* error) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (!Allow(list.substr(start, comma - start), error)) return false;
    start = comma + 1;
  }
  return true;
}

bool TargetPolicy::ReadAllowFile(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read allow-list file '" + path + "'";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    std::string why;
    if (!Allow(line, &why)) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

bool TargetPolicy::ReadTargetsFile(const std::string& path, std::string* error) {
  std::vector<uint32_t> hosts;
  if (!ReadHostsFile(path, hosts, error)) return false;
  // Hosts go into a set, so one listed in two files counts once in Describe.
  hosts_.insert(hosts.begin(), hosts.end());
  targetFiles_.push_back(path);
  return true;
}

bool TargetPolicy::Allows(uint32_t ip) const {
  for (const Range& r : ranges_)
    if ((ip & MaskOf(r.bits)) == r.network) return true;
  return hosts_.count(ip) > 0;
}

std::string TargetPolicy::Describe() const {
  if (Empty()) return "none";
  std::vector<std::string> parts;
  for (const Range& r : ranges_) parts.push_back(FormatRange(r.network, r.bits));
  if (!targetFiles_.empty()) {
    std::string files;
    for (const std::string& f : targetFiles_) files += (files.empty() ? "" : ", ") + f;
    parts.push_back(std::to_string(hosts_.size()) + " hosts of " + files);
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i)
    out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return out;
}

// ---------------------------------------------------------------- web configuration

bool ParseWebConfig(const std::string& yaml, const std::string& baseDir, WebConfig& out,
                    std::string* error) {
  // Built apart from out, which is written only when the whole document passes.
  WebConfig config;
  try {
    YAML::Node root = YAML::Load(yaml);
    // An empty document loads as a null node and gives the defaults: no TLS files and no users.
    if (root.IsNull()) {
      out = config;
      return true;
    }
    if (!root.IsMap()) {
      *error = "the web configuration is not a mapping of settings";
      return false;
    }
    for (const auto& entry : root) {
      std::string key = entry.first.as<std::string>();
      const YAML::Node& value = entry.second;
      if (key == "tls_server_config") {
        if (value.IsNull()) continue;
        if (!value.IsMap()) {
          *error = "tls_server_config is not a mapping";
          return false;
        }
        for (const auto& tls : value) {
          std::string name = tls.first.as<std::string>();
          // A non-scalar value reads as empty text, which then fails min_version or counts as a
          // missing file name.
          std::string text = tls.second.IsScalar() ? tls.second.as<std::string>() : "";
          if (name == "cert_file") {
            config.certFile = PathFrom(baseDir, text);
          } else if (name == "key_file") {
            config.keyFile = PathFrom(baseDir, text);
          } else if (name == "min_version") {
            if (text != "TLS12" && text != "TLS13") {
              *error = "tls_server_config.min_version must be TLS12 or TLS13, not '" +
                       Shown(text) + "'";
              return false;
            }
            config.tls13Only = text == "TLS13";
          } else {
            *error = "tls_server_config." + Shown(name) + " is not supported by zamctl";
            return false;
          }
        }
        // Checked after all TLS entries are read, so their order does not matter; both empty is
        // accepted.
        if (config.certFile.empty() != config.keyFile.empty()) {
          *error = "tls_server_config needs both cert_file and key_file";
          return false;
        }
      } else if (key == "basic_auth_users") {
        if (value.IsNull()) continue;
        if (!value.IsMap()) {
          *error = "basic_auth_users is not a mapping of user names to bcrypt hashes";
          return false;
        }
        for (const auto& user : value) {
          std::string name = user.first.as<std::string>();
          std::string hash = user.second.IsScalar() ? user.second.as<std::string>() : "";
          // ParseBasicAuthorization splits credentials at the first ':', so a name holding ':'
          // could never match.
          if (name.empty() || name.find(':') != std::string::npos) {
            *error = "basic_auth_users: user name '" + Shown(name) + "' is empty or holds ':'";
            return false;
          }
          // The hash is not shown: it is as good as a password to a patient
          // attacker.
          if (!IsBcryptHash(hash)) {
            *error = "basic_auth_users: the password of '" + Shown(name) +
                     "' is not a bcrypt hash ($2a$, $2b$ or $2y$)";
            return false;
          }
          config.users[name] = hash;
        }
      } else {
        *error = "setting '" + Shown(key) + "' is not supported by zamctl";
        return false;
      }
    }
  } catch (const YAML::Exception& e) {
    *error = std::string("not valid YAML: ") + e.what();
    return false;
  }
  out = config;
  return true;
}

bool LoadWebConfig(const std::string& path, WebConfig& out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read web configuration '" + path + "'";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  size_t slash = path.rfind('/');
  // Relative certificate and key paths are taken from the configuration file's directory, or from
  // "." when the path has no slash.
  std::string baseDir = slash == std::string::npos ? "." : path.substr(0, slash);
  if (!ParseWebConfig(text.str(), baseDir, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  // The certificate and key must be readable by this process now; the error names the unreadable
  // one.
  for (const std::string& file : {out.certFile, out.keyFile}) {
    if (!file.empty() && ::access(file.c_str(), R_OK) != 0) {
      *error = path + ": cannot read '" + file + "'";
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- basic authentication

bool ParseBasicAuthorization(const std::string& header, std::string& user, std::string& password) {
  // The 1024-byte cap bounds the decode buffer; the scheme is matched without regard to case and
  // must be followed by one space.
  if (header.size() < 6 || header.size() > 1024) return false;
  std::string scheme = header.substr(0, 6);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "basic ") return false;
  std::string encoded = Trim(header.substr(6));
  // Only padded base64 passes: a length that is a multiple of four and no characters outside the
  // alphabet.
  if (encoded.empty() || encoded.size() % 4 != 0 ||
      encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
          std::string::npos)
    return false;
  size_t firstPad = encoded.find('=');
  // '=' may appear only in the last two places and only '=' may follow it: "dT==" passes, "d=Tp"
  // does not.
  if (firstPad != std::string::npos &&
      (firstPad < encoded.size() - 2 || encoded.find_first_not_of('=', firstPad) != std::string::npos))
    return false;
  std::vector<unsigned char> decoded(encoded.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(encoded.data()),
                          static_cast<int>(encoded.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t pads = encoded.size() - encoded.find_last_not_of('=') - 1;
  std::string text(reinterpret_cast<char*>(decoded.data()), static_cast<size_t>(n) - pads);
  // Split at the first colon, so the password may itself hold colons.
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  user = text.substr(0, colon);
  password = text.substr(colon + 1);
  return true;
}

bool BcryptMatches(const std::string& password, const std::string& hash) {
  // A NUL inside the password would cut it short at c_str, so such a password is refused outright.
  if (!IsBcryptHash(hash) || password.find('\0') != std::string::npos) return false;
  auto data = std::make_unique<crypt_data>();
  // crypt_r needs its crypt_data zeroed before first use.
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* result = ::crypt_r(password.c_str(), hash.c_str(), data.get());
  // crypt_r reports failure with a text starting with '*'; a result of another length cannot
  // match.
  if (!result || result[0] == '*' || std::strlen(result) != hash.size()) return false;
  // CRYPTO_memcmp takes a time that does not depend on where the bytes differ.
  return CRYPTO_memcmp(result, hash.data(), hash.size()) == 0;
}

BasicAuth::BasicAuth(std::map<std::string, std::string> users) : users_(std::move(users)) {}

bool BasicAuth::Check(const std::string& header) {
  std::string user, password;
  if (!ParseBasicAuthorization(header, user, password)) return false;
  // The NUL between user and password keeps "ab" with "c" apart from "a" with "bc" in the cache
  // digest.
  std::string digest = Sha256(user + '\0' + password);
  {
    // The mutex guards only accepted_ and is released before the slow bcrypt below, so different
    // headers are checked in parallel.
    std::lock_guard<std::mutex> lock(m_);
    auto known = accepted_.find(user);
    if (known != accepted_.end() && known->second.size() == digest.size() &&
        CRYPTO_memcmp(known->second.data(), digest.data(), digest.size()) == 0)
      return true;
  }
  auto found = users_.find(user);
  // An unknown user costs a bcrypt round too, so that the time taken does
  // not tell which users exist.
  static const std::string kDummy = [] {
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* salt =
        ::crypt_gensalt_rn("$2b$", 10, nullptr, 0, data->setting, sizeof data->setting);
    std::string setting = salt ? salt : "";
    const char* hash = salt ? ::crypt_r("no such user", setting.c_str(), data.get()) : nullptr;
    return std::string(hash ? hash : "");
  }();
  // BcryptMatches runs before the user test, so a known and an unknown user each cost one bcrypt
  // round.
  bool ok = BcryptMatches(password, found == users_.end() ? kDummy : found->second) &&
            found != users_.end();
  if (ok) {
    std::lock_guard<std::mutex> lock(m_);
    // A later success with another password replaces the user's cached digest; no entry is ever
    // removed here.
    accepted_[user] = digest;
  }
  return ok;
}

// ---------------------------------------------------------------- secrets

std::string Secrets::Redact(const std::string& text) const {
  std::string out = text;
  for (const std::string* secret : {&readCommunity, &writeCommunity}) {
    if (secret->empty()) continue;
    for (size_t at = out.find(*secret); at != std::string::npos; at = out.find(*secret, at + 3))
      out.replace(at, secret->size(), "***");
  }
  return out;
}

bool ReadSecretsFile(const std::string& path, Secrets& out, std::vector<std::string>* warnings,
                     std::string* error) {
  // The checks below use fstat on the opened descriptor, so they concern the very file that is
  // then read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read secrets file '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = "secrets file '" + path + "' is not a regular file";
    return false;
  }
  // Group or other permission bits only warn, as with mode 0644; the file is still read.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    warnings->push_back("secrets file '" + path + "' may be read by other users (mode " + mode +
                        "); make it owner-only: chmod 600 '" + path + "'");
  }
  if (st.st_uid != ::geteuid())
    warnings->push_back("secrets file '" + path + "' belongs to another user (uid " +
                        std::to_string(st.st_uid) + ")");
  std::string text;
  char buffer[4096];
  ssize_t n;
  // The size test comes after each read, so at most 65536 + 4095 bytes are kept and the rest of a
  // larger file is ignored.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536)
    text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  Secrets read;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // Strips a CR so files with CRLF line ends parse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    size_t eq = line.find('=');
    std::string key = Trim(line.substr(0, eq));
    // The value is everything after the first '=', untrimmed: spaces and further '=' are part of
    // the community name, and a repeated key keeps its last line.
    std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    std::string* slot = key == "community" ? &read.readCommunity
                        : key == "write-community" ? &read.writeCommunity
                                                   : nullptr;
    // The message names the line, never its value.
    if (!slot || eq == std::string::npos) {
      *error = path + ":" + std::to_string(number) +
               ": not a 'community=NAME' or 'write-community=NAME' line";
      return false;
    }
    // An empty value is refused; a value of only spaces is not, since it is not trimmed.
    if (value.empty()) {
      *error = path + ":" + std::to_string(number) + ": empty " + key;
      return false;
    }
    *slot = value;
  }
  // out is replaced whole, so a key absent from the file clears any value out held before.
  out = read;
  return true;
}

void ReadSecretsEnvironment(Secrets& out) {
  const char* read = std::getenv("ZAMCTL_COMMUNITY");
  const char* write = std::getenv("ZAMCTL_WRITE_COMMUNITY");
  // The environment fills only names still empty, so values from the secrets file win; an empty
  // variable is ignored.
  if (out.readCommunity.empty() && read && *read) out.readCommunity = read;
  if (out.writeCommunity.empty() && write && *write) out.writeCommunity = write;
}

}  // namespace zamctl
