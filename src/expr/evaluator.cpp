// The expression evaluator: the top level, the precedence climber, operands,
// words, numbers, calls, bracket strings and multi expressions. The bracket
// constructs with control flow and state are in constructs.cpp.
//
// Every rule works on the caller's result list in place: an operand starts
// from what the list holds (so a call sees the values of the enclosing
// expression) and replaces it with its own value when it is executed.
#include "expr/evaluator.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "expr/registry.h"
#include "expr/values.h"
#include "zam/expr.h"

namespace {

using zam::expr::IsWordPart;
using zam::expr::IsWordStart;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---------------------------------------------------------------------------
// The binary operators. Higher priorities bind more tightly; operators of one
// priority associate to the left. "&" and "||" share a priority below "&&";
// "|" shares one with "=="; ">" binds more tightly than ">=", "<" than "<=".
enum class BinOp : uint8_t {
  And, BitAnd, Or, BitOr, Equal, Greater, GreaterEq, Less, LessEq,
  None,       // no operator here: the expression ends
  LoneEqual,  // "=" alone, no operator either
};

// The one priority table, indexed by BinOp.
constexpr int kPriority[] = {
    /* And       && */ 1125,
    /* BitAnd    &  */ 1100,
    /* Or        || */ 1100,
    /* BitOr     |  */ 1150,
    /* Equal     == */ 1150,
    /* Greater   >  */ 1200,
    /* GreaterEq >= */ 1175,
    /* Less      <  */ 1250,
    /* LessEq    <= */ 1225,
};

// binop -> "&&" | "&" | "||" | "|" | "==" | ">" | ">=" | "<" | "<="
// The operator spelled by the characters c and d (d the one after c), and
// how many of them it takes.
BinOp ReadBinaryOperator(char c, char d, uint32_t& width) {
  width = 2;
  switch (c) {
    case '&': return d == '&' ? BinOp::And : (width = 1, BinOp::BitAnd);
    case '|': return d == '|' ? BinOp::Or : (width = 1, BinOp::BitOr);
    case '=': return d == '=' ? BinOp::Equal : (width = 0, BinOp::LoneEqual);
    case '>': return d == '=' ? BinOp::GreaterEq : (width = 1, BinOp::Greater);
    case '<': return d == '=' ? BinOp::LessEq : (width = 1, BinOp::Less);
    default: width = 0; return BinOp::None;
  }
}

bool IsShortCircuit(BinOp op) {
  return op == BinOp::And || op == BinOp::BitAnd || op == BinOp::Or || op == BinOp::BitOr;
}

constexpr int kLevelNot = 1775;       // "!" operand
constexpr int kLevelNegate = 1725;    // "-" operand
constexpr int kLevelVariable = 2000;  // "#" operand

// Ends a number's text conversion the way the common library's ToLong does:
// digits of the radix, saturating at the 32-bit limits.
long DigitsToLong(const char* p, const char* end, int radix) {
  long long v = 0;
  for (; p < end; ++p) {
    v = v * radix + HexDigit(*p);
    if (v > 0xFFFFFFFFLL) v = 0x100000000LL;
  }
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<long>(v);
}

}  // namespace

// ===========================================================================
// Construction, variables, scratch lists

CZAMEvaluator::CZAMEvaluator(CZAMDeviceInst* device, CZAMVariableSource* variables)
    : device_(device), modelVariables_(variables) {}

CZAMEvaluator::~CZAMEvaluator() {
  variables_.clear();
  device_ = nullptr;
}

CZAMValueList* CZAMEvaluator::FindVariable(std::string_view name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : it->second.get();
}

CZAMValueList& CZAMEvaluator::VariableSlot(std::string_view name) {
  auto it = variables_.find(name);
  if (it != variables_.end()) return *it->second;
  auto inserted = variables_.emplace(std::string(name), std::make_unique<CZAMValueList>());
  return *inserted.first->second;
}

ZAMResult CZAMEvaluator::GetVariable(const char* name, CZAMValueList& out) const {
  const CZAMValueList* list = FindVariable(name ? name : "");
  if (list == nullptr) return ZAM_ERR_NO_VARIABLE;
  zam::expr::CopyList(out, *list);
  return ZAM_OK;
}

ZAMResult CZAMEvaluator::SetVariable(const char* name, const CZAMValueList& values) {
  CZAMValueList& slot = VariableSlot(name ? name : "");
  if (&slot != &values) zam::expr::CopyList(slot, values);
  return ZAM_OK;
}

void CZAMEvaluator::RemoveVariable(const char* name) {
  auto it = variables_.find(std::string_view(name ? name : ""));
  if (it == variables_.end()) return;
  variables_.erase(it);
  ++removals_;
}

CZAMEvaluator::TempValue::TempValue(CZAMEvaluator& evaluator) : evaluator_(evaluator) {
  value_ = &evaluator.values_.Take();
  value_->SetNone();
}

void CZAMEvaluator::SetInteger(CZAMValueList& list, long value) {
  TempValue v(*this);
  (*v).SetInteger(value);
  zam::expr::SetSingle(list, *v);
}

void CZAMEvaluator::SetBoolean(CZAMValueList& list, bool value) {
  TempValue v(*this);
  (*v).SetBoolean(value);
  zam::expr::SetSingle(list, *v);
}

void CZAMEvaluator::SetFloat(CZAMValueList& list, float value) {
  TempValue v(*this);
  (*v).SetFloat(value);
  zam::expr::SetSingle(list, *v);
}

void CZAMEvaluator::SetText(CZAMValueList& list, const char* text, ZAMValueType type) {
  TempValue v(*this);
  (*v).SetString(text, type);
  zam::expr::SetSingle(list, *v);
}

CZAMValueList& CZAMEvaluator::TakeScratch() {
  return lists_.Take();
}

void CZAMEvaluator::GiveBackScratch(size_t count) {
  for (size_t i = 0; i < count; ++i) {
    lists_.Top().RemoveAll();
    lists_.Give();
  }
}

// ===========================================================================
// Messages and guards

ZAMResult CZAMEvaluator::Expect(char c, const char* message) {
  if (Peek() == c && !AtEnd()) {
    ++pos_;
    return ZAM_OK;
  }
  Record(message);
  return ZAM_ERR_NULL_DATA;
}

CZAMEvaluator::Outcome CZAMEvaluator::GuardFailure(const char* message) {
  // A guard's message replaces whatever was recorded and stays until the
  // outermost evaluation ends.
  guardFailed_ = true;
  message_ = message;
  return Signal::kGuard;
}

bool CZAMEvaluator::CountIteration() {
  if (++iterations_ <= maxIterations_) return true;
  GuardFailure(kIterationMessage);
  return false;
}

// ===========================================================================
// Top level

ZAMResult CZAMEvaluator::Evaluate(const char* text, CZAMValueList& result) {
  return Evaluate(text, text ? std::strlen(text) : 0, result);
}

namespace {
thread_local uint64_t t_evaluations = 0;
}  // namespace

uint64_t zam::expr::EvaluationsOnThisThread() { return t_evaluations; }

// evaluate -> expression end
ZAMResult CZAMEvaluator::Evaluate(const char* text, size_t length, CZAMValueList& result) {
  ++t_evaluations;
  if (activeEvaluations_ == 0) {
    guardFailed_ = false;
    iterations_ = 0;
    message_ = nullptr;
  }
  if (length > 0xFFFFFFFEu) {
    Record("Expression text too long");
    return ZAM_ERR_NULL_DATA;
  }
  // An evaluation nested in another (a model-file variable, or an access
  // function evaluating another object) reads its own text.
  const char* savedText = text_;
  uint32_t savedLen = len_, savedPos = pos_;
  text_ = text ? text : "";
  len_ = static_cast<uint32_t>(length);
  pos_ = 0;
  ClearMessage();
  ++activeEvaluations_;

  Outcome code = guardFailed_ ? Outcome(Signal::kGuard) : ParseExpression(result, 0, true);
  if (code == ZAM_OK && pos_ < len_) {
    Record("Unexpected End of Parsing...Expression not at end");
    code = ZAM_ERR_NULL_DATA;
  }

  --activeEvaluations_;
  text_ = savedText;
  len_ = savedLen;
  pos_ = savedPos;
  if (guardFailed_) return ZAM_ERR_NULL_DATA;
  return ResultOf(code);
}

// A signal that reaches the top ends the evaluation with a code of its own:
// "exit" succeeds; a unary operator where it may not stand gives 63, "break"
// and "continue" outside a loop 65 and 66. These codes are no ZAMResult
// names: they exist only as this last answer of an evaluation.
ZAMResult CZAMEvaluator::ResultOf(Outcome outcome) {
  switch (outcome.signal()) {
    case Signal::kNone: return outcome.code();
    case Signal::kExit: return ZAM_OK;
    case Signal::kLowerPrecedence: return static_cast<ZAMResult>(63);
    case Signal::kEndOfOperand: return static_cast<ZAMResult>(64);
    case Signal::kBreak: return static_cast<ZAMResult>(65);
    case Signal::kContinue: return static_cast<ZAMResult>(66);
    case Signal::kKeywordWhile: return static_cast<ZAMResult>(68);
    case Signal::kKeywordForeach: return static_cast<ZAMResult>(69);
    case Signal::kGuard: break;
  }
  return ZAM_ERR_NULL_DATA;
}

ZAM_EXPORT ZAMResult EvalExpression(const CCString& text, CZAMValueList& result) {
  CZAMEvaluator evaluator(nullptr, nullptr);
  return evaluator.Evaluate(text.c_str(), static_cast<size_t>(text.GetLength()), result);
}

// ===========================================================================
// Precedence climbing

// expression -> primary { binop expression(priority of binop) }
CZAMEvaluator::Outcome CZAMEvaluator::ParseExpression(CZAMValueList& result, int level, bool execute) {
  Outcome code = PrimaryExpression(result, level, execute);
  if (code == Signal::kEndOfOperand) {
    ClearMessage();
    return ZAM_OK;
  }
  if (code != ZAM_OK) return code;
  // The list now holds the left operand; each operator replaces it with its
  // result, which becomes the left operand of the next.
  while (pos_ < len_) {
    const uint32_t start = pos_;
    SkipBlanks();
    uint32_t width = 0;
    const BinOp op = ReadBinaryOperator(Peek(), PeekAt(pos_ + 1), width);
    if (op == BinOp::None || op == BinOp::LoneEqual) {
      // No operator: the expression ends softly in front of the text there.
      if (op == BinOp::LoneEqual) Record("Expecting '=='");
      if (AtEnd()) {
        Record("Not Expecting End of Expression after an operand");
      } else {
        Record("Unexpected Character in Expression");
        pos_ = start;
      }
      ClearMessage();
      return ZAM_OK;
    }
    const int priority = kPriority[static_cast<int>(op)];
    if (level >= priority) {  // the enclosing operator takes the operand
      pos_ = start;
      return ZAM_OK;
    }
    pos_ += width;
    code = ApplyBinaryOperator(static_cast<int>(op), priority, result, execute);
    if (code == ZAM_ERR_NULL_DATA) {
      // The right side did not parse: end softly in front of the operator and
      // let the enclosing rule complain about the text left there.
      Record("Unexpected Character in Expression");
      pos_ = start;
      ClearMessage();
      return ZAM_OK;
    }
    if (code == Signal::kLowerPrecedence) {
      pos_ = start;
      return ZAM_OK;
    }
    if (code == Signal::kEndOfOperand) {
      ClearMessage();
      return ZAM_OK;
    }
    if (code != ZAM_OK) return code;
  }
  return ZAM_OK;
}

// Reads the right operand of the operator (priority given) and applies the
// operator to the left operand (the first value of result) and the right one.
CZAMEvaluator::Outcome CZAMEvaluator::ApplyBinaryOperator(int opIndex, int priority, CZAMValueList& result,
                                             bool execute) {
  const BinOp op = static_cast<BinOp>(opIndex);
  // The right operand goes into a list of its own: a call there starts from
  // an empty list, and the left operand stays intact should the right side
  // fail to parse.
  CZAMValueList& right = TakeScratch();
  TempValue left(*this);
  Outcome code = IsShortCircuit(op) ? ApplyShortCircuit(opIndex, priority, result, right,
                                                          *left, execute)
                                      : ApplyComparison(opIndex, priority, result, right,
                                                        *left, execute);
  GiveBackScratch(1);
  return code;
}

// "&&" "||" "&" "|": the left's first value as it is (an empty list reads as
// none); the right side runs only when it can change the result.
CZAMEvaluator::Outcome CZAMEvaluator::ApplyShortCircuit(int opIndex, int priority, CZAMValueList& result,
                                           CZAMValueList& right, CZAMValue& left,
                                           bool execute) {
  const BinOp op = static_cast<BinOp>(opIndex);
  bool runRight = execute;
  if (execute) {
    zam::expr::FirstValue(result, left);
    switch (op) {
      case BinOp::And: runRight = left.GetBoolean(); break;
      case BinOp::Or: runRight = !left.GetBoolean(); break;
      case BinOp::BitAnd: runRight = left.GetInteger() != 0; break;
      default: runRight = left.GetInteger() != -1; break;
    }
  }
  Outcome code = ParseExpression(right, priority, runRight);
  if (code != ZAM_OK || !execute) return code;
  if (!runRight) {
    zam::expr::SetSingle(result, left);
    return ZAM_OK;
  }
  TempValue r(*this);
  code = zam::expr::FirstValue(right, *r);
  if (code != ZAM_OK) return code;
  switch (op) {
    case BinOp::And:
    case BinOp::Or:
      SetBoolean(result, (*r).GetBoolean());
      break;
    case BinOp::BitAnd:
      SetInteger(result, static_cast<int32_t>(left.GetInteger()) &
                             static_cast<int32_t>((*r).GetInteger()));
      break;
    default:
      SetInteger(result, static_cast<int32_t>(left.GetInteger()) |
                             static_cast<int32_t>((*r).GetInteger()));
      break;
  }
  return ZAM_OK;
}

// "==" ">" ">=" "<" "<=": both operands' first values compared.
CZAMEvaluator::Outcome CZAMEvaluator::ApplyComparison(int opIndex, int priority, CZAMValueList& result,
                                         CZAMValueList& right, CZAMValue& left, bool execute) {
  const BinOp op = static_cast<BinOp>(opIndex);
  Outcome code = ZAM_OK;
  if (execute) code = zam::expr::FirstValue(result, left);
  if (code == ZAM_OK) code = ParseExpression(right, priority, execute);
  if (code != ZAM_OK || !execute) return code;
  TempValue r(*this);
  code = zam::expr::FirstValue(right, *r);
  if (code != ZAM_OK) return code;
  bool flag = false;
  switch (op) {
    case BinOp::Equal: code = left.Equals(flag, *r); break;
    case BinOp::Greater: code = left.IsGreaterThan(flag, *r); break;
    case BinOp::GreaterEq: code = left.IsGreaterThanEq(flag, *r); break;
    case BinOp::Less: code = left.IsLessThan(flag, *r); break;
    default: code = left.IsLessThanEq(flag, *r); break;
  }
  if (code == ZAM_OK) SetBoolean(result, flag);
  return code;
}

// ===========================================================================
// Operands

CZAMEvaluator::Outcome CZAMEvaluator::PrimaryExpression(CZAMValueList& result, int level, bool execute) {
  if (guardFailed_) return Signal::kGuard;
  if (depth_ >= kMaxNestingDepth) return GuardFailure(kNestingMessage);
  ++depth_;
  Outcome code = PrimaryDispatch(result, level, execute);
  --depth_;
  return code;
}

// primary -> "[" bracket | "#" primary | "(" expression ")" | "!" primary
//          | "-" primary | "$" expression | word | number
CZAMEvaluator::Outcome CZAMEvaluator::PrimaryDispatch(CZAMValueList& result, int level, bool execute) {
  const uint32_t start = pos_;
  SkipBlanks();
  const char c = Peek();
  if (AtEnd()) {
    Record("Unexpected Character in Expression");
    pos_ = start;
    return Signal::kEndOfOperand;
  }
  switch (c) {
    case '[':
      ++pos_;
      return BracketExpression(result, execute);
    case '#':
      ++pos_;
      return VariableReference(result, execute);
    case '(':
      ++pos_;
      return ParenExpression(result, execute);
    case '!': {
      if (level >= kLevelNot) return Signal::kLowerPrecedence;
      ++pos_;
      Outcome code = ParseExpression(result, kLevelNot, execute);
      if (code != ZAM_OK || !execute) return code;
      TempValue v_(*this);
      CZAMValue& v = *v_;
      if ((code = zam::expr::FirstValue(result, v)) != ZAM_OK) return code;
      SetBoolean(result, !v.GetBoolean());
      return ZAM_OK;
    }
    case '-': {
      if (level >= kLevelNegate) return Signal::kLowerPrecedence;
      ++pos_;
      Outcome code = ParseExpression(result, kLevelNegate, execute);
      if (code != ZAM_OK || !execute) return code;
      TempValue v_(*this);
      CZAMValue& v = *v_;
      if ((code = zam::expr::FirstValue(result, v)) != ZAM_OK) return code;
      // Negation wraps in 32 bits: the most negative integer stays itself.
      const uint32_t n = static_cast<uint32_t>(static_cast<int32_t>(v.GetInteger()));
      SetInteger(result, static_cast<int32_t>(0u - n));
      return ZAM_OK;
    }
    case '$': {
      ++pos_;
      Outcome code = ParseExpression(result, 0, execute);
      if (code != ZAM_OK || !execute) return code;
      TempValue v_(*this);
      CZAMValue& v = *v_;
      if ((code = zam::expr::FirstValue(result, v)) != ZAM_OK) return code;
      CCString text;
      v.GetString(text);
      textBuffer_.assign(1, '$');
      textBuffer_.append(text.str());
      SetText(result, textBuffer_.c_str(), ZAM_TYPE_TOKEN_STRING);
      return ZAM_OK;
    }
    default:
      break;
  }
  if (IsWordStart(c)) return WordExpression(result, execute);
  if (IsDigit(c)) return Number(result, execute);
  Record("Unexpected Character in Expression");
  pos_ = start;
  return Signal::kEndOfOperand;
}

// paren -> "(" expression ")"
CZAMEvaluator::Outcome CZAMEvaluator::ParenExpression(CZAMValueList& result, bool execute) {
  Outcome code = ParseExpression(result, 0, execute);
  if (code != ZAM_OK) return code;
  SkipBlanks();
  return Expect(')', "Expecting ')' in ParenExpression");
}

// reference -> "#" primary: the operand's text names a variable.
CZAMEvaluator::Outcome CZAMEvaluator::VariableReference(CZAMValueList& result, bool execute) {
  Outcome code = ParseExpression(result, kLevelVariable, execute);
  if (code != ZAM_OK || !execute) return code;
  TempValue v_(*this);
  CZAMValue& v = *v_;
  if ((code = zam::expr::FirstValue(result, v)) != ZAM_OK) return code;
  CCString name;
  v.GetString(name);
  if (modelVariables_ == nullptr) return GetVariable(name.c_str(), result);

  // Bound to a device: an empty name is a none value; the evaluator's own
  // variables come first, then the model file's "variables" section, whose
  // entry is evaluated anew at every reference.
  if (name.IsEmpty()) {
    TempValue none(*this);
    zam::expr::SetSingle(result, *none);
    return ZAM_OK;
  }
  if (const CZAMValueList* own = FindVariable(name.str())) {
    zam::expr::CopyList(result, *own);
    return ZAM_OK;
  }
  CCString entry;
  if (!modelVariables_->GetModelVariable(name.c_str(), entry)) return ZAM_ERR_NO_VARIABLE;
  result.RemoveAll();
  if (depth_ >= kMaxNestingDepth) return GuardFailure(kNestingMessage);
  ++depth_;
  Evaluate(entry.c_str(), static_cast<size_t>(entry.GetLength()), result);
  --depth_;
  // The entry's own result code does not count, unless a guard stopped it.
  return guardFailed_ ? Outcome(Signal::kGuard) : Outcome(ZAM_OK);
}

uint32_t CZAMEvaluator::ScanWord(uint32_t pos) const {
  ++pos;
  while (pos < len_ && IsWordPart(text_[pos])) ++pos;
  // One colon joins a plug-in prefix and a function name into one word.
  if (pos + 1 < len_ && text_[pos] == ':' && IsWordPart(text_[pos + 1])) {
    ++pos;
    while (pos < len_ && IsWordPart(text_[pos])) ++pos;
  }
  return pos;
}

// word -> start { part } [ ":" part { part } ] [ "(" arguments ")" ]
CZAMEvaluator::Outcome CZAMEvaluator::WordExpression(CZAMValueList& result, bool execute) {
  const uint32_t start = pos_;
  const uint32_t end = pos_ = ScanWord(pos_);
  SkipBlanks();
  if (Peek() == '(' && !AtEnd()) {
    ++pos_;
    return ParamExpression(start, end, result, execute);
  }
  pos_ = end;
  if (execute) {
    textBuffer_.assign(text_ + start, end - start);
    SetText(result, textBuffer_.c_str(), ZAM_TYPE_STRING);
  }
  return ZAM_OK;
}

// number -> digit { digit } [ "." { digit } ] | "0" ("x"|"X") { hexdigit }
CZAMEvaluator::Outcome CZAMEvaluator::Number(CZAMValueList& result, bool execute) {
  const uint32_t first = pos_;
  ++pos_;
  bool hex = false;
  uint32_t digits = first;
  if (text_[first] == '0' && (Peek() == 'x' || Peek() == 'X') && !AtEnd()) {
    hex = true;
    ++pos_;
    digits = pos_;
  }
  bool isFloat = false;
  while (!AtEnd()) {
    const char c = text_[pos_];
    if (IsDigit(c) || (hex && HexDigit(c) >= 0)) {
      ++pos_;
    } else if (c == '.') {
      if (hex || isFloat) {
        Record("Unexpected '.' in Number");
        return ZAM_ERR_NULL_DATA;
      }
      isFloat = true;
      ++pos_;
    } else {
      break;
    }
  }
  if (!execute) return ZAM_OK;
  const char* p = text_ + digits;
  const char* e = text_ + pos_;
  if (isFloat) {
    double d = 0.0;
    auto parsed = std::from_chars(p, e, d, std::chars_format::fixed);
    if (parsed.ec != std::errc()) {
      // Beyond the range of a double: the C library's reading (infinity or 0).
      std::string copy(p, e);
      d = std::strtod(copy.c_str(), nullptr);
    }
    SetFloat(result, zam::expr::NarrowToFloat(d));
  } else {
    SetInteger(result, DigitsToLong(p, e, hex ? 16 : 10));
  }
  return ZAM_OK;
}

// arguments -> [ expression { "," expression } ] ")"   (at most 32)
CZAMEvaluator::Outcome CZAMEvaluator::ParamExpression(uint32_t nameStart, uint32_t nameEnd,
                                         CZAMValueList& result, bool execute) {
  CZAMValueList* args[ZAM_MAX_ACCESS_ARGS] = {};
  size_t taken = 0;
  Outcome code = ZAM_OK;
  for (;;) {
    CZAMValueList& arg = TakeScratch();
    ++taken;
    code = ParseExpression(arg, 0, execute);
    if (code != ZAM_OK) break;
    if (execute) {
      // An argument after a comma must yield a value; the first may be empty.
      if (taken > 1 && zam::expr::IsEmpty(arg)) {
        code = ZAM_ERR_NULL_DATA;
        break;
      }
      args[taken - 1] = &arg;
    }
    SkipBlanks();
    if (Peek() != ',' || AtEnd() || taken == ZAM_MAX_ACCESS_ARGS) break;
    ++pos_;
  }
  if (code == ZAM_OK) {
    SkipBlanks();
    code = Expect(')', "Expecting ')' in ParamExpression");
  }
  if (code == ZAM_OK) {
    // Looked up also when not executing, so unknown names show in every branch.
    const CZAMAccessFunctionEntry* entry =
        FindAccessFunction(std::string_view(text_ + nameStart, nameEnd - nameStart));
    if (entry == nullptr) {
      Record("Unknown AccessFunction");
      code = ZAM_ERR_NULL_DATA;
    } else if (execute) {
      code = CallAccessFunction(entry, device_, result, args);
      // What a failing function left in the list is no value.
      if (code != ZAM_OK) result.RemoveAll();
    }
  }
  GiveBackScratch(taken);
  return code;
}

// ===========================================================================
// Brackets: dispatch, bracket strings, multi expressions

// bracket -> "[" marker ...
CZAMEvaluator::Outcome CZAMEvaluator::BracketExpression(CZAMValueList& result, bool execute) {
  // The marker follows "[" at once; the end of the text is no marker.
  const char marker = AtEnd() ? '\0' : text_[pos_++];
  switch (marker) {
    case '?': return Conditional(result, execute);
    case '#': return BracketString(result, execute);
    case '=': return BracketEqualsExpression(result, execute, true);
    case '$': return BracketEqualsExpression(result, execute, false);
    case '%': return MultiExpression(result, execute);
    case '@': return BracketLoopExpression(result, execute);
    case '{': return BracketSquiggleKeyWord(result, execute);
    case '^': return BracketCaretExpression(result, execute);
    default:
      Record("Expecting '[?' or '[\"' in BracketExpression");
      return ZAM_ERR_NULL_DATA;
  }
}

// string -> "[#" { char | "\" char } "#]"   (the end of the text also ends it)
CZAMEvaluator::Outcome CZAMEvaluator::BracketString(CZAMValueList& result, bool execute) {
  if (execute) textBuffer_.clear();
  while (!AtEnd()) {
    // A run of plain characters goes over in one piece.
    uint32_t runEnd = pos_;
    while (runEnd < len_ && text_[runEnd] != '\\' && text_[runEnd] != '#') ++runEnd;
    if (execute) textBuffer_.append(text_ + pos_, runEnd - pos_);
    pos_ = runEnd;
    if (AtEnd()) break;
    const char c = text_[pos_++];
    if (c == '\\') {
      if (AtEnd()) break;
      if (execute) textBuffer_.push_back(text_[pos_]);
      ++pos_;
    } else {  // '#'
      if (Peek() == ']' && !AtEnd()) {
        ++pos_;
        break;
      }
      Record("Expecting ']' in BracketString");
      return ZAM_ERR_NULL_DATA;
    }
  }
  if (execute) SetText(result, textBuffer_.c_str(), ZAM_TYPE_STRING);
  return ZAM_OK;
}

// multi -> "[%" expression { expression } "%]"
CZAMEvaluator::Outcome CZAMEvaluator::MultiExpression(CZAMValueList& result, bool execute) {
  for (;;) {
    ClearMessage();
    if (execute) result.RemoveAll();
    const uint32_t elementStart = pos_;
    Outcome code = ParseExpression(result, 0, execute);
    if (code != ZAM_OK) return code;
    const uint32_t mark = pos_;
    SkipBlanks();
    if (AtEnd()) {
      Record("Unexpected end of Multi Expression");
      return ZAM_ERR_NULL_DATA;
    }
    if (Peek() == '%') {
      ++pos_;
      SkipBlanks();
      if (AtEnd()) {
        Record("Unexpected end of Multi Expression");
        return ZAM_ERR_NULL_DATA;
      }
      if (Peek() == ']') {
        ++pos_;
        return ZAM_OK;
      }
    }
    pos_ = mark;
    // An element that reads nothing would be read again for ever.
    if (pos_ == elementStart) {
      Record("Unexpected Character in Multi Expression");
      return ZAM_ERR_NULL_DATA;
    }
  }
}
