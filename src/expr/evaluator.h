// CZAMEvaluator: evaluates texts of the model-file expression language into
// value lists.
//
// The evaluator builds no tree and has no tokenizer: it is a recursive-descent
// parser that evaluates while it reads, one pass over the text, with an
// *execute* flag handed to every rule. With the flag off a rule only reads its
// text (a branch not taken, or the text after a loop's last iteration): it
// calls no access function, changes no variable and leaves the result list as
// it found it, but still looks up function names and still reports syntax
// errors.
//
// Grammar (white space is blank or tab, allowed only where the rules skip it):
//   expression -> primary { binop expression }   (precedence climbing)
//   primary    -> "[" bracket | "#" primary | "(" expression ")"
//               | "!" primary | "-" primary | "$" expression
//               | word [ "(" [ expression { "," expression } ] ")" ] | number
//   bracket    -> "?" cond "??" then [ "::" else ] "?]"   conditional
//               | "#" text "#]"                           bracket string
//               | "=" name expression "=]"                assignment
//               | "$" name "$]"                           variable read
//               | "%" expression { expression } "%]"      multi expression
//               | "@" [ "{" keyword "}" ] ... "@]"        while / foreach loop
//               | "{" keyword "}]"                        break, continue, exit
//               | "^" "{" op [ "(" expression ")" ] "}" name "^]"  arithmetic
//
// Ownership and threads: an evaluator has no lock; one thread uses it at a
// time. A device instance keeps one for its whole life, so variables set in
// one evaluation stay visible to later evaluations on the same instance.
// Evaluate may be re-entered on the same evaluator from inside an access
// function (an object evaluating another object) or a model-file variable.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zam/ccstring.h"
#include "zam/result.h"
#include "zam/value.h"
#include "zam/value_list.h"

#include "expr/stack_pool.h"
#include "expr/variable_source.h"

class CZAMDeviceInst;


namespace zam::expr {

// How many texts evaluators of the calling thread have evaluated (nested
// evaluations included) since the thread started; for benchmarks and tests
// that count the work a request causes.
uint64_t EvaluationsOnThisThread();

}  // namespace zam::expr


class CZAMEvaluator {
 public:
  // Nesting guard: at most this many operands may be open inside one another
  // (brackets, parentheses, unary operators, model-file variables). Deeper
  // text fails with ZAM_ERR_NULL_DATA and kNestingMessage.
  static constexpr int kMaxNestingDepth = 200;
  // Loop guard: at most this many loop iterations (while and foreach
  // together) in one evaluation, counted across evaluations nested inside
  // it. More fail with ZAM_ERR_NULL_DATA and kIterationMessage.
  static constexpr uint32_t kDefaultMaxIterations = 1000000;
  static constexpr const char* kNestingMessage = "Expression nested too deeply";
  static constexpr const char* kIterationMessage = "Too many loop iterations";

  // device is handed to every access function (null for EvalExpression);
  // variables supplies model-file variables to "#" (null: only the
  // evaluator's own variables exist). Neither is owned.
  explicit CZAMEvaluator(CZAMDeviceInst* device = nullptr,
                         CZAMVariableSource* variables = nullptr);
  virtual ~CZAMEvaluator();
  CZAMEvaluator(const CZAMEvaluator&) = delete;
  CZAMEvaluator& operator=(const CZAMEvaluator&) = delete;

  // Evaluates a complete text into result, which is not emptied first (the
  // values it holds reach a call standing first in the text). Returns 0, or
  // the code that ended the evaluation. The text must stay alive during the
  // call. A text longer than 2^32 - 2 characters fails with 18.
  ZAMResult Evaluate(const char* text, CZAMValueList& result);
  ZAMResult Evaluate(const char* text, size_t length, CZAMValueList& result);

  // Variables (names are case-sensitive; the table keeps copies).
  // GetVariable empties out and appends the values, or returns
  // ZAM_ERR_NO_VARIABLE (out untouched).
  ZAMResult GetVariable(const char* name, CZAMValueList& out) const;
  ZAMResult SetVariable(const char* name, const CZAMValueList& values);
  void RemoveVariable(const char* name);

  CZAMDeviceInst* GetDevice() const { return device_; }
  // The first message recorded since the last top-level evaluation began, or
  // null. For diagnosis only.
  const char* GetErrorMessage() const { return message_; }
  // Changes the loop guard (tests and the fuzzer use a small one).
  void SetIterationLimit(uint32_t limit) { maxIterations_ = limit; }

 private:
  // How a rule ended besides its result code: the evaluator's own control
  // flow, which travels between the rules and never as a result code.
  enum class Signal : uint8_t {
    kNone,             // the code says how the rule ended
    kEndOfOperand,     // no operand here: the expression ends softly
    kLowerPrecedence,  // a unary operator where it may not stand ("!-1")
    kBreak,            // "[{break}]", to the enclosing loop
    kContinue,         // "[{continue}]", to the enclosing loop
    kExit,             // "[{exit}]": the evaluation ends successfully
    kKeywordWhile,     // from the loop keyword to the loop dispatch
    kKeywordForeach,
    kGuard,            // a guard failed: every rule stops, Evaluate gives 18
  };
  // What a rule gives back: a result code, or a signal.
  class Outcome {
   public:
    constexpr Outcome(ZAMResult code) : code_(code) {}         // NOLINT: implicit
    constexpr Outcome(Signal signal) : signal_(signal) {}      // NOLINT: implicit
    constexpr bool operator==(ZAMResult code) const {
      return signal_ == Signal::kNone && code_ == code;
    }
    constexpr bool operator==(Signal signal) const { return signal_ == signal; }
    constexpr Signal signal() const { return signal_; }
    constexpr ZAMResult code() const { return code_; }

   private:
    ZAMResult code_ = ZAM_OK;
    Signal signal_ = Signal::kNone;
  };
  // The code an evaluation ends with when the outcome reaches the top.
  static ZAMResult ResultOf(Outcome outcome);

  // Variable names are short: FNV-1a hashes them in a few steps.
  struct HashName {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      uint64_t h = 14695981039346656037ull;
      for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
      return static_cast<size_t>(h);
    }
  };
  using VariableTable = std::unordered_map<std::string, std::unique_ptr<CZAMValueList>,
                                           HashName, std::equal_to<>>;

  // --- reading the text ---
  char Peek() const { return pos_ < len_ ? text_[pos_] : '\0'; }
  char PeekAt(uint32_t pos) const { return pos < len_ ? text_[pos] : '\0'; }
  bool AtEnd() const { return pos_ >= len_; }
  void SkipBlanks() {
    while (pos_ < len_ && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // Reads the next character; when it is not c, records message and fails.
  ZAMResult Expect(char c, const char* message);

  // --- messages and guards ---
  void Record(const char* message) {
    if (message_ == nullptr) message_ = message;
  }
  void ClearMessage() {
    if (!guardFailed_) message_ = nullptr;
  }
  Outcome GuardFailure(const char* message);
  bool CountIteration();

  // --- expressions ---
  Outcome ParseExpression(CZAMValueList& result, int level, bool execute);
  // The operator step, split as a precedence climber does it: the operator
  // is read (ReadBinaryOperator, evaluator.cpp) and its priority looked up
  // in ParseExpression, then applied here. opIndex is the operator's index
  // in the priority table.
  Outcome ApplyBinaryOperator(int opIndex, int priority, CZAMValueList& result, bool execute);
  Outcome ApplyShortCircuit(int opIndex, int priority, CZAMValueList& result,
                              CZAMValueList& right, CZAMValue& left, bool execute);
  Outcome ApplyComparison(int opIndex, int priority, CZAMValueList& result,
                            CZAMValueList& right, CZAMValue& left, bool execute);
  Outcome PrimaryExpression(CZAMValueList& result, int level, bool execute);
  Outcome PrimaryDispatch(CZAMValueList& result, int level, bool execute);
  Outcome ParenExpression(CZAMValueList& result, bool execute);
  Outcome VariableReference(CZAMValueList& result, bool execute);
  Outcome WordExpression(CZAMValueList& result, bool execute);
  // The end of the word that starts at pos (a word-start character).
  uint32_t ScanWord(uint32_t pos) const;
  Outcome Number(CZAMValueList& result, bool execute);
  Outcome ParamExpression(uint32_t nameStart, uint32_t nameEnd, CZAMValueList& result,
                            bool execute);
  Outcome BracketExpression(CZAMValueList& result, bool execute);
  Outcome BracketString(CZAMValueList& result, bool execute);
  Outcome MultiExpression(CZAMValueList& result, bool execute);

  // --- bracket constructs (constructs.cpp) ---
  Outcome Conditional(CZAMValueList& result, bool execute);
  // An optional "::" else-part; message names the construct's second ":".
  Outcome ElsePart(CZAMValueList& result, bool execute, const char* message);
  Outcome BracketEqualsExpression(CZAMValueList& result, bool execute, bool assign);
  Outcome BracketLoopExpression(CZAMValueList& result, bool execute);
  Outcome LoopSquiggleKeyWord(bool execute);
  Outcome BracketWhileExpression(CZAMValueList& result, bool execute);
  Outcome BracketForEachExpression(CZAMValueList& result, bool execute);
  Outcome BracketSquiggleKeyWord(CZAMValueList& result, bool execute);
  Outcome BracketCaretExpression(CZAMValueList& result, bool execute);
  Outcome CaretSquiggleOperator(char& op, CZAMValue& operand, bool execute);
  // Skips blanks and reads a variable name (a word starting with a letter or
  // "_"; without one, records `missing` and fails with 18). When executing,
  // name is set to the word; a name given by a call is the text of the
  // call's first value (the call works on result).
  Outcome ReadName(CZAMValueList& result, bool execute, CCString& name, const char* missing);

  // --- values ---
  // A value from the evaluator's pool, held for the length of a scope and
  // none when taken: temporaries cost no construction of a counted value.
  class TempValue {
   public:
    explicit TempValue(CZAMEvaluator& evaluator);
    ~TempValue() { evaluator_.values_.Give(); }
    TempValue(const TempValue&) = delete;
    TempValue& operator=(const TempValue&) = delete;
    CZAMValue& operator*() const { return *value_; }

   private:
    CZAMEvaluator& evaluator_;
    CZAMValue* value_;
  };
  // The list becomes one value of the kind given.
  void SetInteger(CZAMValueList& list, long value);
  void SetBoolean(CZAMValueList& list, bool value);
  void SetFloat(CZAMValueList& list, float value);
  void SetText(CZAMValueList& list, const char* text, ZAMValueType type);

  // --- storage ---
  CZAMValueList* FindVariable(std::string_view name) const;
  CZAMValueList& VariableSlot(std::string_view name);
  // Scratch lists, taken and given back in stack order (call arguments and
  // loop lists nest strictly), so a call does not allocate its lists anew.
  CZAMValueList& TakeScratch();
  void GiveBackScratch(size_t count);

  VariableTable variables_;
  // Counts the variables removed; a variable's list found before is still in
  // place while this has not moved (adding variables moves no list).
  uint64_t removals_ = 0;
  CZAMDeviceInst* device_;
  CZAMVariableSource* modelVariables_;
  const char* message_ = nullptr;

  // The text being read and the position in it; saved and restored around
  // an evaluation nested in another.
  const char* text_ = "";
  uint32_t len_ = 0;
  uint32_t pos_ = 0;

  int depth_ = 0;                // operands open inside one another
  int activeEvaluations_ = 0;    // Evaluate calls on the stack
  uint32_t iterations_ = 0;      // loop iterations in the outermost evaluation
  uint32_t maxIterations_ = kDefaultMaxIterations;
  bool guardFailed_ = false;     // a guard failed: everything stops

  zam::expr::StackPool<CZAMValue, 8> values_;
  zam::expr::StackPool<CZAMValueList, 4> lists_;
  std::string textBuffer_;       // words and bracket strings on their way into values
};
