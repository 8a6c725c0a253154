// Who may ask zamctl serve what, checked without a server: allow-list
// entries, the web configuration, basic authentication and the secrets file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "hosts.h"
#include "security.h"
#include "serve.h"

namespace zamctl {
namespace {

std::string TempPath(const std::string& name) {
  // The process id in the name keeps concurrent runs of this binary from sharing files.
  return ::testing::TempDir() + "zamctl-security-" + std::to_string(::getpid()) + "-" + name;
}

std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
  std::string path = TempPath(name);
  ::unlink(path.c_str());
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
  return path;
}

uint32_t Ip(const char* text) {
  uint32_t ip = 0;
  // A failed parse fails the test and yields 0.
  EXPECT_TRUE(ParseIPv4(text, ip)) << text;
  return ip;
}

TEST(ZamctlSecurity, CidrEntriesTable) {
  struct Case {
    const char* text;
    bool ok;
    const char* network;
    int bits;
    const char* error;  // part of the message
  } cases[] = {
      {"127.0.70.1", true, "127.0.70.1", 32, ""},
      {"10.0.0.0/8", true, "10.0.0.0", 8, ""},
      {"0.0.0.0/0", true, "0.0.0.0", 0, ""},
      {"192.0.2.128/25", true, "192.0.2.128", 25, ""},
      {"192.0.2.7/32", true, "192.0.2.7", 32, ""},
      {"10.1.2.3/8", false, "", 0, "host bits set; the range is 10.0.0.0/8"},
      {"10.0.0.0/33", false, "", 0, "prefix length"},
      {"10.0.0.0/", false, "", 0, "prefix length"},
      {"10.0.0.0/-1", false, "", 0, "prefix length"},
      {"10.0.0.0/008", false, "", 0, "prefix length"},
      {"printer.example", false, "", 0, "not an IPv4 address"},
      {"", false, "", 0, "not an IPv4 address"},
      {"10.0.0.0/8/8", false, "", 0, "prefix length"},
  };
  for (const Case& c : cases) {
    // Start values that no case expects, so a success that left them unset would show.
    uint32_t network = 1;
    int bits = -1;
    std::string error;
    EXPECT_EQ(ParseCidr(c.text, network, bits, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(FormatIPv4(network), c.network) << c.text;
      EXPECT_EQ(bits, c.bits) << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
  }
}

TEST(ZamctlSecurity, PolicyAllowsRangesAndTargetsFileHostsOnly) {
  TargetPolicy empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_FALSE(empty.Allows(Ip("127.0.0.1"))) << "nothing configured: nothing allowed";
  EXPECT_EQ(empty.Describe(), "none");

  TargetPolicy policy;
  std::string error;
  // Entries are separated by commas, and spaces after them are ignored.
  ASSERT_TRUE(policy.AllowList("192.0.2.0/30, 198.51.100.7", &error)) << error;
  std::string targets = Write("targets.txt", "# printers\n203.0.113.5\n203.0.113.8/30\n");
  ASSERT_TRUE(policy.ReadTargetsFile(targets, &error)) << error;
  // Blank lines and text after # are ignored.
  std::string allow = Write("allow.txt", "\n10.9.0.0/16  # lab\n");
  ASSERT_TRUE(policy.ReadAllowFile(allow, &error)) << error;
  struct Case {
    const char* ip;
    bool allowed;
  } cases[] = {
      {"192.0.2.0", true},     {"192.0.2.3", true},     {"192.0.2.4", false},
      {"192.0.1.255", false},  {"198.51.100.7", true},  {"198.51.100.8", false},
      {"203.0.113.5", true},   {"203.0.113.6", false},  {"203.0.113.9", true},
      {"203.0.113.10", true},  {"203.0.113.8", false},  // the /30's network address
      {"10.9.255.255", true},  {"10.10.0.0", false},    {"127.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(policy.Allows(Ip(c.ip)), c.allowed) << c.ip;
  // Ranges from --allow and from the allow file come first in order, then the count of hosts taken
  // from the targets file.
  EXPECT_EQ(policy.Describe(),
            "192.0.2.0/30, 198.51.100.7, 10.9.0.0/16 and 3 hosts of " + targets);

  struct Bad {
    std::string text;
    const char* error;
  } bad[] = {
      {"10.0.0.0/8,", "not an IPv4 address"},
      {"10.1.0.0/8", "host bits"},
      {"10.0.0.1 10.0.0.2", "not an IPv4 address"},
  };
  for (const Bad& b : bad) {
    TargetPolicy p;
    EXPECT_FALSE(p.AllowList(b.text, &error)) << b.text;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.text << ": " << error;
  }
  std::string badFile = Write("bad-allow.txt", "10.0.0.0/8\n\nfleet.example\n");
  TargetPolicy p;
  EXPECT_FALSE(p.ReadAllowFile(badFile, &error));
  EXPECT_NE(error.find(badFile + ":3:"), std::string::npos) << error;
  EXPECT_FALSE(p.ReadAllowFile(TempPath("missing"), &error));
}

// Hashes from the bcrypt test vectors of crypt_blowfish.
const char* const kHashUU = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";  // "U*U"
const char* const kHashUUU = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK";  // "U*U*"

TEST(ZamctlSecurity, BcryptChecksKnownHashes) {
  struct Case {
    const char* password;
    const char* hash;
    bool match;
  } cases[] = {
      {"U*U", kHashUU, true},
      {"U*U*", kHashUUU, true},
      {"U*U*", kHashUU, false},
      {"U*U", kHashUUU, false},
      {"", kHashUU, false},
      {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeX", false},
      {"U*U", "U*U", false},                      // a plain text is no hash
      {"U*U", "$1$abc$0123456789abcdef", false},  // nor is another scheme
      {"U*U", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BcryptMatches(c.password, c.hash), c.match) << c.password << " " << c.hash;
}

TEST(ZamctlSecurity, BasicAuthorizationHeaders) {
  struct Case {
    std::string header;
    bool ok;
    std::string user, password;
  } cases[] = {
      {"Basic YWxpY2U6VSpV", true, "alice", "U*U"},
      {"basic YWxpY2U6VSpV", true, "alice", "U*U"},
      {"Basic YWxpY2U6YTpi", true, "alice", "a:b"},  // the first colon splits
      {"Basic YWxpY2U6", true, "alice", ""},
      {"Basic OnB3", true, "", "pw"},
      {"Basic YWxpY2U=", false, "", ""},           // no colon
      {"Basic YWxpY2U6VSpV=", false, "", ""},      // bad length
      {"Basic YW=xpY2U6", false, "", ""},          // padding inside
      {"Basic YWxp!2U6VSpV", false, "", ""},
      {"Bearer YWxpY2U6VSpV", false, "", ""},
      {"Basic", false, "", ""},
      {"Basic ", false, "", ""},
      {"", false, "", ""},
      {"Basic " + std::string(2000, 'A'), false, "", ""},
  };
  for (const Case& c : cases) {
    // Preset values; they are compared only when parsing succeeds.
    std::string user = "x", password = "y";
    EXPECT_EQ(ParseBasicAuthorization(c.header, user, password), c.ok) << c.header.substr(0, 40);
    if (c.ok) {
      EXPECT_EQ(user, c.user) << c.header;
      EXPECT_EQ(password, c.password) << c.header;
    }
  }
}

TEST(ZamctlSecurity, BasicAuthAcceptsOnlyTheRightPasswordAgainAndAgain) {
  // Each user maps to its own hash, so one user's password does not open another user's name.
  BasicAuth auth({{"alice", kHashUU}, {"bob", kHashUUU}});
  struct Case {
    const char* header;
    bool ok;
  } cases[] = {
      {"Basic YWxpY2U6VSpV", true},        // alice:U*U
      {"Basic YWxpY2U6VSpV", true},        // again, from the remembered digest
      {"Basic YWxpY2U6VSpVKg==", false},   // alice:U*U*
      {"Basic Ym9iOlUqVSo=", true},        // bob:U*U*
      {"Basic Ym9iOlUqVQ==", false},       // bob:U*U (alice's password)
      {"Basic Y2Fyb2w6VSpV", false},       // carol:U*U, unknown
      {"Basic YWxpY2U6", false},           // alice, empty password
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(auth.Check(c.header), c.ok) << c.header;
  EXPECT_TRUE(auth.Check("Basic YWxpY2U6VSpV")) << "a refused try does not spoil the cache";
}

TEST(ZamctlSecurity, WebConfigurationTable) {
  std::string hash = kHashUU;
  struct Case {
    std::string yaml;
    bool ok;
    std::string cert, key;
    size_t users;
    const char* error;
  } cases[] = {
      {"", true, "", "", 0, ""},
      {"tls_server_config:\n  cert_file: s.crt\n  key_file: /etc/s.key\n", true, "/cfg/s.crt",
       "/etc/s.key", 0, ""},
      {"basic_auth_users:\n  alice: " + hash + "\n  bob: '" + hash + "'\n", true, "", "", 2, ""},
      {"tls_server_config:\n  cert_file: a\n  key_file: b\n  min_version: TLS13\n"
       "basic_auth_users:\n  alice: " + hash + "\n",
       true, "/cfg/a", "/cfg/b", 1, ""},
      {"tls_server_config:\n  cert_file: a\n", false, "", "", 0, "both cert_file and key_file"},
      {"tls_server_config:\n  cert_file: a\n  key_file: b\n  client_auth_type: RequireAndVerifyClientCert\n",
       false, "", "", 0, "client_auth_type is not supported"},
      {"tls_server_config:\n  cert_file: a\n  key_file: b\n  min_version: TLS10\n", false, "", "",
       0, "TLS12 or TLS13"},
      {"basic_auth_users:\n  alice: secret\n", false, "", "", 0, "not a bcrypt hash"},
      {"basic_auth_users:\n  - alice\n", false, "", "", 0, "not a mapping"},
      {"http_server_config:\n  http2: false\n", false, "", "", 0, "not supported"},
      {"tls_server_config: [\n", false, "", "", 0, "not valid YAML"},
      {"- 1\n- 2\n", false, "", "", 0, "not a mapping"},
  };
  for (const Case& c : cases) {
    WebConfig config;
    std::string error;
    // "/cfg" is the configuration's folder. Relative cert_file and key_file are joined to it, and
    // absolute ones are kept.
    EXPECT_EQ(ParseWebConfig(c.yaml, "/cfg", config, &error), c.ok) << c.yaml << error;
    if (c.ok) {
      EXPECT_EQ(config.certFile, c.cert) << c.yaml;
      EXPECT_EQ(config.keyFile, c.key) << c.yaml;
      EXPECT_EQ(config.users.size(), c.users) << c.yaml;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.yaml << ": " << error;
      // The case with the plain-text password "secret" must not echo it.
      EXPECT_EQ(error.find("secret"), std::string::npos) << "the message shows no password";
    }
  }
  WebConfig config;
  std::string error;
  // The certificate and key named do not exist next to the temporary file.
  std::string file = Write("web.yml", "tls_server_config:\n  cert_file: nowhere.crt\n  key_file: nowhere.key\n");
  EXPECT_FALSE(LoadWebConfig(file, config, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(ZamctlSecurity, SecretsFileWarnsWhenOthersMayReadIt) {
  struct Case {
    mode_t mode;
    bool warned;
  } cases[] = {{0600, false}, {0400, false}, {0640, true}, {0644, true}, {0604, true}};
  for (const Case& c : cases) {
    // Spaces around the key are dropped. The value starts right after the first '=' and keeps its
    // leading space and any later '='.
    std::string path = Write("secrets", "# office printers\ncommunity=r34d-0nly\nwrite-community = w=1\n", c.mode);
    Secrets secrets;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(ReadSecretsFile(path, secrets, &warnings, &error)) << error;
    EXPECT_EQ(secrets.readCommunity, "r34d-0nly");
    EXPECT_EQ(secrets.writeCommunity, " w=1") << "the value is taken as written after '='";
    EXPECT_EQ(!warnings.empty(), c.warned) << std::oct << c.mode;
    if (c.warned) {
      EXPECT_NE(warnings[0].find("chmod 600"), std::string::npos) << warnings[0];
    }
  }
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"community\n", ":1: not a 'community=NAME'"},
      {"# c\npassword=hunter2\n", ":2: not a 'community=NAME'"},
      {"community=\n", ":1: empty community"},
  };
  for (const Bad& b : bad) {
    std::string path = Write("bad-secrets", b.text);
    Secrets secrets;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(ReadSecretsFile(path, secrets, &warnings, &error)) << b.text;
    EXPECT_NE(error.find(b.error), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << "no value in the message: " << error;
  }
  Secrets secrets;
  std::vector<std::string> warnings;
  std::string error;
  EXPECT_FALSE(ReadSecretsFile(TempPath("no-such-file"), secrets, &warnings, &error));
}

TEST(ZamctlSecurity, RedactAndSecretObjects) {
  Secrets secrets;
  secrets.readCommunity = "s3cr3t";
  secrets.writeCommunity = "w";
  EXPECT_EQ(secrets.Redact("public"), "public");
  EXPECT_EQ(secrets.Redact("s3cr3t"), "***");
  // Each occurrence becomes "***", so two adjacent copies become six stars.
  EXPECT_EQ(secrets.Redact("a s3cr3ts3cr3t b"), "a ****** b");
  // A one-letter write community is masked as well.
  EXPECT_EQ(secrets.Redact("a w b"), "a *** b");
  Secrets none;
  // With no names set, text is returned unchanged.
  EXPECT_EQ(none.Redact("s3cr3t"), "s3cr3t");

  struct Case {
    const char* name;
    bool secret;
  } cases[] = {{"ZAM_GETCOMMUNITYNAME", true}, {"zam_setcommunityname", true},
               {"PORTAVO_PASSWORD", true},     {"ZAM_VENDOR", false},
               {"PRINTER_STATUS", false}};
  // Object names are matched without regard to case.
  for (const Case& c : cases) EXPECT_EQ(IsSecretObject(c.name), c.secret) << c.name;
}

}  // namespace
}  // namespace zamctl
