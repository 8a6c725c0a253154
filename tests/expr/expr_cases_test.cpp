// Runs the expression cases kept as data in tests/expr/cases/*.txt.
//
// Case file format, one directive per line:
//   # ...              comment (also blank lines)
//   > TEXT             starts a case: the text to evaluate (verbatim after "> ")
//   >> TEXT            the same, with the escapes \t \r \n \\ and \xHH
//   < TYPE VALUE       a value the result list holds before the evaluation
//   = TYPE VALUE       an expected value, in order; "= empty" for no value
//   ! CODE [MESSAGE]   the expected result code (default 0) and, when given,
//                      the recorded message; "-" for no message at all
//   $ NAME TYPE VALUE  a value the variable must hold afterwards (in order);
//   $ NAME absent      the variable must not exist ($ NAME empty: exists, empty)
//   calls: A,B         the test functions called, in order (empty: none)
//   model NAME TEXT    the evaluator is bound to model-file variables, and
//                      NAME is one of them
//   limit N            the loop-iteration limit for this case
// TYPE is int, float, bool, str, tok, none or bin (hexadecimal digits).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "expr/evaluator.h"
#include "expr/registry.h"
#include "frame/hooks.h"
#include "support/paths.h"
#include "test_functions.h"

namespace {

// One value line from a case file, split at its first space: the type word, then the rest of the
// line, which may itself contain spaces.
struct ExpectedValue {
  std::string type, text;
};

// One case, from its ">" or ">>" line up to the next one; each directive line below it fills one
// field here.
struct Case {
  std::string file;
  int line = 0;
  std::string text;
  std::vector<ExpectedValue> initial;
  std::vector<ExpectedValue> values;
  // Set by any "=" line, including "= empty", so a case with no "=" line never compares the result
  // list, while "= empty" alone requires it to be empty.
  bool checkValues = false;
  int code = 0;
  // Unset means the message is not checked at all; "-" requires GetErrorMessage to return null.
  std::optional<std::string> message;  // "-" means: no message
  std::map<std::string, std::vector<ExpectedValue>> variables;
  std::vector<std::string> absent;
  // Unset means the call log is not compared; an empty string requires that no test function was
  // called.
  std::optional<std::string> calls;
  std::map<std::string, std::string> model;
  // Set by any "model" line, even a bare one, so a case can bind the evaluator to a model that has
  // no variables.
  bool bound = false;
  uint32_t limit = CZAMEvaluator::kDefaultMaxIterations;
};

// Turns the escapes of a ">>" line into characters. A backslash at the very end stays as it is,
// and an unknown escape keeps both characters, so "\q" stays "\q". For "\x", up to two following
// characters are read as a hexadecimal number and then skipped.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      case 'x':
        out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
        break;
      default: out += '\\'; out += c; break;
    }
  }
  return out;
}

// For "str a b", type is "str" and text is "a b"; for "none", which has no space, text stays
// empty.
ExpectedValue ParseValue(const std::string& rest) {
  ExpectedValue v;
  size_t sp = rest.find(' ');
  v.type = rest.substr(0, sp);
  if (sp != std::string::npos) v.text = rest.substr(sp + 1);
  return v;
}

// Reads one case file into cases in file order. n counts every line, comments and blank lines
// included, so a case's line is its real line number in the file.
std::vector<Case> LoadCases(const std::string& path) {
  std::vector<Case> cases;
  std::ifstream in(path);
  std::string line;
  int n = 0;
  const std::string file = std::filesystem::path(path).filename().string();
  while (std::getline(in, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    // A bare ">>" or ">" starts a case whose text is empty.
    if (line.rfind(">> ", 0) == 0 || line == ">>") {
      cases.emplace_back();
      cases.back().file = file;
      cases.back().line = n;
      cases.back().text = Unescape(line.size() > 3 ? line.substr(3) : "");
      continue;
    }
    if (line.rfind("> ", 0) == 0 || line == ">") {
      cases.emplace_back();
      cases.back().file = file;
      cases.back().line = n;
      // Text after "> " is kept exactly as written, with no escapes processed.
      cases.back().text = line.size() > 2 ? line.substr(2) : "";
      continue;
    }
    // A directive before any case is reported as a test failure, and loading goes on with the next
    // line.
    if (cases.empty()) {
      ADD_FAILURE() << file << ":" << n << ": directive before the first case";
      continue;
    }
    Case& c = cases.back();
    if (line.rfind("< ", 0) == 0) {
      c.initial.push_back(ParseValue(line.substr(2)));
    } else if (line.rfind("= ", 0) == 0) {
      c.checkValues = true;
      if (line != "= empty") c.values.push_back(ParseValue(line.substr(2)));
    } else if (line.rfind("! ", 0) == 0) {
      std::string rest = line.substr(2);
      size_t sp = rest.find(' ');
      // Only the number is parsed here; "! 14" sets the code but leaves the message unchecked.
      c.code = std::atoi(rest.substr(0, sp).c_str());
      if (sp != std::string::npos) c.message = rest.substr(sp + 1);
    } else if (line.rfind("$ ", 0) == 0) {
      std::string rest = line.substr(2);
      size_t sp = rest.find(' ');
      std::string name = rest.substr(0, sp);
      // kind is everything after the name, so "$ n int 3" gives "int 3", which ParseValue then
      // splits into type and text.
      std::string kind = sp == std::string::npos ? "" : rest.substr(sp + 1);
      if (kind == "absent") c.absent.push_back(name);
      else if (kind == "empty") c.variables[name];
      else c.variables[name].push_back(ParseValue(kind));
    } else if (line.rfind("calls:", 0) == 0) {
      // Drops the "calls:" prefix and any spaces after it, so "calls: Vals,List" is compared
      // against the log "Vals,List".
      std::string rest = line.substr(6);
      while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      c.calls = rest;
    } else if (line.rfind("model ", 0) == 0 || line == "model") {
      std::string rest = line.size() > 6 ? line.substr(6) : "";
      size_t sp = rest.find(' ');
      c.bound = true;
      // "model x 5" maps x to "5", and "model x" maps x to an empty text.
      if (!rest.empty()) c.model[rest.substr(0, sp)] = sp == std::string::npos ? "" : rest.substr(sp + 1);
    } else if (line.rfind("limit ", 0) == 0) {
      c.limit = static_cast<uint32_t>(std::strtoul(line.substr(6).c_str(), nullptr, 10));
    } else {
      ADD_FAILURE() << file << ":" << n << ": unknown directive: " << line;
    }
  }
  return cases;
}

// Builds the value that an expected or initial line describes. Integers are read with base 0, so
// "0x10" and "16" give the same value. A bool is true only for the text "true". Any other type
// word, "none" included, gives a default-constructed value.
CZAMValue MakeValue(const ExpectedValue& e) {
  if (e.type == "int") return CZAMValue(std::strtol(e.text.c_str(), nullptr, 0));
  if (e.type == "float") return CZAMValue(std::strtof(e.text.c_str(), nullptr));
  if (e.type == "bool") return CZAMValue(e.text == "true");
  if (e.type == "str") return CZAMValue(e.text.c_str(), ZAM_TYPE_STRING);
  if (e.type == "tok") return CZAMValue(e.text.c_str(), ZAM_TYPE_TOKEN_STRING);
  if (e.type == "bin") {
    std::vector<unsigned char> bytes;
    // Reads two hexadecimal digits per byte; an odd last digit is dropped, so "abc" gives one
    // byte.
    for (size_t i = 0; i + 1 < e.text.size(); i += 2)
      bytes.push_back(static_cast<unsigned char>(std::strtol(e.text.substr(i, 2).c_str(), nullptr, 16)));
    return CZAMValue(bytes.data(), static_cast<int>(bytes.size()));
  }
  return CZAMValue();
}

// A readable form of a value: its type and text.
std::string Describe(const CZAMValue& v) {
  // A value type with no entry here is shown as "?".
  static const std::map<int, std::string> names = {
      {ZAM_TYPE_NONE, "none"},  {ZAM_TYPE_INTEGER, "int"},      {ZAM_TYPE_BOOLEAN, "bool"},
      {ZAM_TYPE_STRING, "str"}, {ZAM_TYPE_TOKEN_STRING, "tok"}, {ZAM_TYPE_BINARY, "bin"},
      {ZAM_TYPE_FLOAT, "float"}};
  CCString text;
  v.GetString(text);
  auto it = names.find(v.GetValueType());
  std::string type = it == names.end() ? "?" : it->second;
  // Booleans are shown from GetBoolean rather than from their string form, and none values are
  // shown without any text.
  if (v.GetValueType() == ZAM_TYPE_BOOLEAN) return type + " " + (v.GetBoolean() ? "true" : "false");
  if (v.GetValueType() == ZAM_TYPE_NONE) return type;
  return type + " " + text.str();
}

// Results and expectations are compared as these joined strings, so a failure prints both lists in
// full; an empty list reads "(empty)".
std::string DescribeList(CZAMValueList& list) {
  std::string out;
  for (int i = 0; i < static_cast<int>(list.Length()); ++i) {
    CZAMValue v;
    list.GetValueAt(i, v);
    out += (i ? " | " : "") + Describe(v);
  }
  return out.empty() ? "(empty)" : out;
}

// Each expected line is first built into a real value, so "int 0x10" and "int 16" describe the
// same way as the result does.
std::string DescribeExpected(const std::vector<ExpectedValue>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i)
    out += (i ? " | " : "") + Describe(MakeValue(values[i]));
  return out.empty() ? "(empty)" : out;
}

// Model-file variables that come from a fixed map; a name that is not in the map reports false.
class FakeModel : public CZAMVariableSource {
 public:
  explicit FakeModel(const std::map<std::string, std::string>& entries) : entries_(entries) {}
  bool GetModelVariable(const char* name, CCString& text) override {
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    text = it->second.c_str();
    return true;
  }

 private:
  std::map<std::string, std::string> entries_;
};

// Registered below as the plug-in function "net:status"; it logs that full name so a case's
// "calls:" line can check it.
ZAMResult FnStatus(CZAMDeviceInst*, CZAMValueList& results, CZAMValueList**) {
  zamtest::LogCall("net:status");
  results.RemoveAll();
  results.AddValue(CZAMValue("up", ZAM_TYPE_STRING));
  return ZAM_OK;
}

// The registry of the process, with the test functions and one plug-in.
class RegistryEnvironment : public ::testing::Environment {
 public:
  // Runs once, before any test in the process. Built-ins are registered first, and the registry
  // keeps the first registration of a name, so a test function that shares a built-in's name would
  // not replace it.
  void SetUp() override {
    ASSERT_EQ(zam::hooks::CreateAccessFunctionTable(), ZAM_OK);
    zam::hooks::RegisterBuiltinAccessFunctions();
    zamtest::RegisterTestFunctions();
    CZAMLibRegEntry net;
    net.SetPluginName("Net");
    ASSERT_EQ(net.AddAccessFunction("Status", FnStatus), ZAM_OK);
  }
  void TearDown() override { zam::hooks::DestroyAccessFunctionTable(); }
};
// Registering the environment during static initialisation makes it take effect before the
// parameterised tests run; gtest takes ownership of the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

// Runs one case with its own evaluator, so variables never carry over from one case to the next.
void RunCase(const Case& c) {
  // Every failure below is labelled with the file, the line and the text of the case.
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + ": " + c.text);
  FakeModel model(c.model);
  CZAMEvaluator evaluator(nullptr, c.bound ? &model : nullptr);
  evaluator.SetIterationLimit(c.limit);
  CZAMValueList result;
  // The result list starts with the "<" values, because Evaluate does not empty it first.
  for (const auto& v : c.initial) result.AddValue(MakeValue(v));
  std::string log;
  // The log is routed to the local string only around the evaluation, so calls made elsewhere are
  // not recorded, and it is reset so that no pointer to this local outlives the call.
  zamtest::CallLogTarget() = &log;
  // Passing the length lets a text that contains zero bytes, written with "\x00" in a ">>" line,
  // be evaluated in full.
  ZAMResult code = evaluator.Evaluate(c.text.c_str(), c.text.size(), result);
  zamtest::CallLogTarget() = nullptr;

  EXPECT_EQ(code, c.code);
  const char* message = evaluator.GetErrorMessage();
  if (c.message) {
    if (*c.message == "-") {
      EXPECT_EQ(message, nullptr) << message;
    } else {
      // A missing message is compared as "(none)", so the failure output stays readable.
      EXPECT_STREQ(message ? message : "(none)", c.message->c_str());
    }
  }
  if (c.checkValues) {
    EXPECT_EQ(DescribeList(result), DescribeExpected(c.values));
  }
  if (c.calls) {
    EXPECT_EQ(log, *c.calls);
  }
  // Each named variable must exist and hold exactly the listed values, in order.
  for (const auto& [name, values] : c.variables) {
    CZAMValueList held;
    EXPECT_EQ(evaluator.GetVariable(name.c_str(), held), ZAM_OK) << name;
    EXPECT_EQ(DescribeList(held), DescribeExpected(values)) << name;
  }
  for (const auto& name : c.absent) {
    CZAMValueList held;
    EXPECT_EQ(evaluator.GetVariable(name.c_str(), held), ZAM_ERR_NO_VARIABLE) << name;
  }
}

// Only .txt files are used, and they are sorted so the tests appear in a stable order whatever
// order the directory lists them in.
std::vector<std::string> CaseFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(zamtest::SourcePath("tests/expr/cases")))
    if (entry.path().extension() == ".txt") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

class ExpressionCases : public ::testing::TestWithParam<std::string> {};

TEST_P(ExpressionCases, Evaluate) {
  std::vector<Case> cases = LoadCases(GetParam());
  // A file that yields no cases, for example one that cannot be opened, fails the test instead of
  // passing silently.
  ASSERT_FALSE(cases.empty()) << GetParam();
  for (const Case& c : cases) RunCase(c);
}

INSTANTIATE_TEST_SUITE_P(Files, ExpressionCases, ::testing::ValuesIn(CaseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "loop-limits.txt" becomes "loop_limits".
                           std::string name = std::filesystem::path(info.param).stem().string();
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
