// Who may ask `zamctl serve` for what, and the secrets zamctl holds.
//
//   TargetPolicy   the targets a scrape may name: an allow-list of addresses
//                  and CIDR ranges, and the hosts of a targets file
//   WebConfig      the endpoint's TLS certificate and key and its users with
//                  bcrypt-hashed passwords, read from a YAML file
//   BasicAuth      checks an Authorization header against those users
//   Secrets        community names, from an owner-only file or the
//                  environment, and the redaction of their text
//
// The parsers are pure functions of their input. A TargetPolicy and a
// Secrets are filled once at start-up and then only read, from any thread;
// BasicAuth::Check may be called from any number of threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zamctl {

// "a.b.c.d" (a /32) or "a.b.c.d/n". The network's host bits must be zero
// ("10.0.0.0/8", not "10.1.2.3/8"), so that a typing mistake is not taken for
// a wider range than meant. False with *error otherwise.
bool ParseCidr(const std::string& text, uint32_t& network, int& bits, std::string* error);

class TargetPolicy {
 public:
  // One allow-list entry, an address or a CIDR range.
  bool Allow(const std::string& entry, std::string* error);
  // A comma-separated list of entries (the --allow flag).
  bool AllowList(const std::string& list, std::string* error);
  // A file of entries, one per line; "#" starts a comment. *error names the
  // file and line of the first bad entry.
  bool ReadAllowFile(const std::string& path, std::string* error);
  // A targets file (the hosts file format of `poll`): its hosts may be
  // scraped whatever the allow-list says.
  bool ReadTargetsFile(const std::string& path, std::string* error);

  // Nothing configured: no target may be scraped.
  bool Empty() const { return ranges_.empty() && hosts_.empty(); }
  bool Allows(uint32_t ip) const;
  // For the start-up line: "127.0.70.0/24, 10.0.0.5 and 3 hosts of t.txt".
  std::string Describe() const;

 private:
  struct Range {
    uint32_t network;
    int bits;
  };
  std::vector<Range> ranges_;
  std::set<uint32_t> hosts_;
  std::vector<std::string> targetFiles_;
};

// The web configuration file, in the manner of Prometheus' exporters:
//
//   tls_server_config:
//     cert_file: server.crt     # relative paths: from the file's folder
//     key_file: server.key
//     min_version: TLS12        # TLS12 (default) or TLS13
//   basic_auth_users:
//     prometheus: $2y$10$...    # bcrypt hashes ($2a$, $2b$ or $2y$)
//
// Other keys are refused (a setting that would be silently ignored is worse
// than a refusal).
struct WebConfig {
  std::string certFile, keyFile;
  bool tls13Only = false;
  std::map<std::string, std::string> users;  // name -> bcrypt hash
  bool Tls() const { return !certFile.empty(); }
  bool Auth() const { return !users.empty(); }
};
bool LoadWebConfig(const std::string& path, WebConfig& out, std::string* error);
bool ParseWebConfig(const std::string& yaml, const std::string& baseDir, WebConfig& out,
                    std::string* error);

// "Basic BASE64(user:password)" into its parts; false when the header is not
// well-formed basic authentication.
bool ParseBasicAuthorization(const std::string& header, std::string& user, std::string& password);

// True when password matches a bcrypt hash (crypt(3) of libxcrypt).
bool BcryptMatches(const std::string& password, const std::string& hash);

class BasicAuth {
 public:
  explicit BasicAuth(std::map<std::string, std::string> users);
  // The header of a request: true for a known user with the right password.
  // An accepted password is remembered (as a SHA-256 digest) so that the
  // next request of the same user costs no bcrypt round.
  bool Check(const std::string& header);

 private:
  std::map<std::string, std::string> users_;
  std::mutex m_;
  std::map<std::string, std::string> accepted_;  // user -> digest of the password
};

struct Secrets {
  std::string readCommunity, writeCommunity;  // empty: the model files' own

  // Every occurrence of a secret in text replaced by "***".
  std::string Redact(const std::string& text) const;
  bool Any() const { return !readCommunity.empty() || !writeCommunity.empty(); }
};

// Reads a secrets file: "community=NAME" and "write-community=NAME" lines,
// "#" comments. A file that others than its owner may read, or that another
// user owns, is still read, with a warning in *warnings naming the fix.
// False with *error when the file cannot be read or has another line; the
// error never holds a value of the file.
bool ReadSecretsFile(const std::string& path, Secrets& out, std::vector<std::string>* warnings,
                     std::string* error);
// $ZAMCTL_COMMUNITY and $ZAMCTL_WRITE_COMMUNITY fill what the file left empty.
void ReadSecretsEnvironment(Secrets& out);

}  // namespace zamctl
