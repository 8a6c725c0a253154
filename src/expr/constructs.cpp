// The bracket constructs with control flow and state: conditionals, variable
// assignment and read, while and foreach loops, loop control and caret
// arithmetic. Each is called after "[" and its marker character were read.
//
// Two-character separators ("??", "::", "?]", "@]", "=]", "$]", "}]") may
// have blanks in front of them but not between their two characters, except
// "^ ]". Sub-expressions end softly in front of a separator, which the
// construct then reads.
#include <climits>
#include <cmath>
#include <mutex>

#include "expr/evaluator.h"
#include "expr/values.h"

namespace {

using zam::expr::IsNameStart;

bool IsNumeric(const CZAMValue& v) {
  return v.GetValueType() == ZAM_TYPE_INTEGER || v.GetValueType() == ZAM_TYPE_FLOAT;
}

// The operand of integer arithmetic: an integer as it is, a float truncated
// toward zero and held within the 32-bit range (not-a-number reads as 0).
int32_t OperandAsInteger(const CZAMValue& v) {
  if (v.GetValueType() == ZAM_TYPE_INTEGER) return static_cast<int32_t>(v.GetInteger());
  const double f = static_cast<double>(v.GetFloat());
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0) return INT32_MAX;
  if (f <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(f);
}

double OperandAsDouble(const CZAMValue& v) {
  if (v.GetValueType() == ZAM_TYPE_INTEGER) return static_cast<double>(v.GetInteger());
  return static_cast<double>(v.GetFloat());
}

}  // namespace

CZAMEvaluator::Outcome CZAMEvaluator::ReadName(CZAMValueList& result, bool execute, CCString& name,
                                  const char* missing) {
  const uint32_t before = pos_;
  SkipBlanks();
  if (!IsNameStart(Peek()) || AtEnd()) {
    pos_ = before;
    Record(missing);
    return ZAM_ERR_NULL_DATA;
  }
  // A plain word is its own text: it is taken from the text directly, since
  // the constructs replace the name's value before anybody sees it.
  const uint32_t start = pos_;
  const uint32_t end = ScanWord(pos_);
  uint32_t after = end;
  while (after < len_ && (text_[after] == ' ' || text_[after] == '\t')) ++after;
  if (after >= len_ || text_[after] != '(') {
    pos_ = end;
    if (execute) {
      name.str().assign(text_ + start, end - start);
      // The texts that make no text as a value make no name either.
      if (name.GetAt(0) == 'Z' && (name.Compare("ZAM_UNDEF") == 0 || name.Compare("ZAM_EMPTY") == 0))
        name.Empty();
    }
    return ZAM_OK;
  }
  // A call: its first value's text is the name.
  Outcome code = WordExpression(result, execute);
  if (code != ZAM_OK || !execute) return code;
  TempValue v_(*this);
  CZAMValue& v = *v_;
  if ((code = zam::expr::FirstValue(result, v)) != ZAM_OK) return code;
  v.GetString(name);
  return ZAM_OK;
}

// else -> [ "::" expression ]
CZAMEvaluator::Outcome CZAMEvaluator::ElsePart(CZAMValueList& result, bool execute, const char* message) {
  const uint32_t mark = pos_;
  SkipBlanks();
  if (Peek() != ':' || AtEnd()) {
    pos_ = mark;
    return ZAM_OK;
  }
  ++pos_;
  Outcome code = Expect(':', message);
  return code != ZAM_OK ? code : ParseExpression(result, 0, execute);
}

// conditional -> "[?" condition "??" then [ "::" else ] "?]"
CZAMEvaluator::Outcome CZAMEvaluator::Conditional(CZAMValueList& result, bool execute) {
  Outcome code = ParseExpression(result, 0, execute);
  if (code != ZAM_OK) return code;
  bool thenFlag = false, elseFlag = false;
  if (execute) {
    TempValue condition_(*this);
    CZAMValue& condition = *condition_;
    if ((code = zam::expr::FirstValue(result, condition)) != ZAM_OK) return code;
    thenFlag = condition.GetBoolean();
    elseFlag = !thenFlag;
  }
  SkipBlanks();
  if ((code = Expect('?', "Expecting '?" "?' in Conditional2")) != ZAM_OK) return code;
  if ((code = Expect('?', "Expecting '?" "?' in Conditional1")) != ZAM_OK) return code;
  // The then-part starts from the condition's value, which stays the value of
  // the construct when the condition is false and there is no else-part.
  if ((code = ParseExpression(result, 0, thenFlag)) != ZAM_OK) return code;
  if ((code = ElsePart(result, elseFlag, "Expecting '::' in Conditional3")) != ZAM_OK) return code;
  SkipBlanks();
  if ((code = Expect('?', "Expecting '?]' in Conditional6")) != ZAM_OK) return code;
  return Expect(']', "Expecting '?]' in Conditional5");
}

// assignment -> "[=" name expression "=]"
// read       -> "[$" name "$]"
CZAMEvaluator::Outcome CZAMEvaluator::BracketEqualsExpression(CZAMValueList& result, bool execute,
                                                 bool assign) {
  CCString name;
  Outcome code = ReadName(result, execute, name, "Expecting Variable Name");
  if (code != ZAM_OK) return code;
  if (assign) {
    if (execute) result.RemoveAll();
    if ((code = ParseExpression(result, 0, execute)) != ZAM_OK) return code;
    if (execute) SetVariable(name.c_str(), result);
    SkipBlanks();
    if ((code = Expect('=', "Expecting '=' in BracketEqualsExpression")) != ZAM_OK) return code;
  } else {
    if (execute && (code = GetVariable(name.c_str(), result)) != ZAM_OK) return code;
    SkipBlanks();
    if ((code = Expect('$', "Expecting '$' in BracketEqualsExpression")) != ZAM_OK) return code;
  }
  return Expect(']', "Expecting ']' in BracketEqualsExpression");
}

// loop -> "[@" "{" keyword "}" ...  |  "[@" foreach
CZAMEvaluator::Outcome CZAMEvaluator::BracketLoopExpression(CZAMValueList& result, bool execute) {
  const uint32_t mark = pos_;
  SkipBlanks();
  if (Peek() != '{' || AtEnd()) {
    pos_ = mark;
    return BracketForEachExpression(result, execute);
  }
  ++pos_;
  Outcome code = LoopSquiggleKeyWord(execute);
  if (code == Signal::kKeywordWhile) {
    ClearMessage();
    return BracketWhileExpression(result, execute);
  }
  if (code == Signal::kKeywordForeach) {
    ClearMessage();
    return BracketForEachExpression(result, execute);
  }
  if (code == Signal::kGuard) return code;
  pos_ = mark;
  Record("Unexpected keyword in BracketLoopExpression");
  return ZAM_ERR_NULL_DATA;
}

// keyword -> "{" word "}"   (the "{" is read by the caller)
CZAMEvaluator::Outcome CZAMEvaluator::LoopSquiggleKeyWord(bool /*execute*/) {
  SkipBlanks();
  if (!IsNameStart(Peek()) || AtEnd()) return ZAM_ERR_NULL_DATA;
  // The keyword decides the form of the loop, so it is evaluated also when
  // the loop is only read (a branch not taken), a keyword given by a call
  // included: the call is made then too.
  CZAMValueList& keyword = TakeScratch();
  Outcome code = WordExpression(keyword, true);
  CCString text;
  if (code == ZAM_OK) {
    SkipBlanks();
    code = Expect('}', "Expecting '}' in LoopSquiggleKeyWord");
  }
  if (code == ZAM_OK) {
    TempValue v_(*this);
    CZAMValue& v = *v_;
    if (zam::expr::FirstValue(keyword, v) == ZAM_OK) v.GetString(text);
  }
  GiveBackScratch(1);
  if (code != ZAM_OK) return code;
  if (text.Compare("while") == 0) {
    Record("'while' keyword not expected here");
    return Signal::kKeywordWhile;
  }
  if (text.Compare("foreach") == 0) {
    Record("'foreach' keyword not expected here");
    return Signal::kKeywordForeach;
  }
  Record("Unknown keyword in LoopSquiggleKeyWord");
  return ZAM_ERR_NULL_DATA;
}

// while -> "[@ {while}" condition "??" body "@]"
// Condition and body are read anew in every iteration; after the last one the
// loop text is read once more, without executing, to find its end. The value
// of an executed while loop is an empty list.
CZAMEvaluator::Outcome CZAMEvaluator::BracketWhileExpression(CZAMValueList& result, bool execute) {
  const uint32_t start = pos_;
  Outcome code = ZAM_OK;
  for (;;) {
    pos_ = start;
    if (execute) result.RemoveAll();
    if ((code = ParseExpression(result, 0, execute)) != ZAM_OK) return code;
    bool truth = false;
    if (execute) {
      TempValue condition_(*this);
      CZAMValue& condition = *condition_;
      if ((code = zam::expr::FirstValue(result, condition)) != ZAM_OK) return code;
      truth = condition.GetBoolean();
    }
    SkipBlanks();
    if ((code = Expect('?', "Expecting '?" "?' in While2")) != ZAM_OK) return code;
    if ((code = Expect('?', "Expecting '?" "?' in While1")) != ZAM_OK) return code;
    if (!truth) break;
    if (!CountIteration()) return Signal::kGuard;
    result.RemoveAll();
    code = ParseExpression(result, 0, true);
    if (code == Signal::kBreak) break;
    if (code == Signal::kContinue) {
      ClearMessage();
      continue;
    }
    if (code != ZAM_OK) return code;
  }

  ClearMessage();
  pos_ = start;
  CZAMValueList& scratch = TakeScratch();
  code = ParseExpression(scratch, 0, false);
  GiveBackScratch(1);
  if (code != ZAM_OK) return code;
  SkipBlanks();
  if ((code = Expect('?', "Expecting '?" "?' in While4")) != ZAM_OK) return code;
  if ((code = Expect('?', "Expecting '?" "?' in While3")) != ZAM_OK) return code;
  if (execute) result.RemoveAll();
  if ((code = ParseExpression(result, 0, false)) != ZAM_OK) return code;
  SkipBlanks();
  if ((code = Expect('@', "Expecting '@]' in While5")) != ZAM_OK) return code;
  return Expect(']', "Expecting '@]' in While4");
}

// foreach -> "[@" [ "{foreach}" ] name list "??" body [ "::" else ] "@]"
// The list is evaluated once; the variable holds one element per iteration
// and keeps the last one taken. The value is the last body's value; for an
// empty list the else-part's value, or without one the variable's name.
CZAMEvaluator::Outcome CZAMEvaluator::BracketForEachExpression(CZAMValueList& result, bool execute) {
  CCString name;
  Outcome code = ReadName(result, execute, name, "Expecting Variable Name");
  if (code != ZAM_OK) return code;

  CZAMValueList& list = TakeScratch();
  code = ParseExpression(list, 0, execute);
  const size_t count = execute ? zam::expr::Length(list) : 0;
  // Over an empty list the construct's value is the name word's, unless an
  // else-part gives one.
  if (execute && count == 0 && code == ZAM_OK) SetText(result, name.c_str(), ZAM_TYPE_STRING);
  const bool bodyFlag = execute && count > 0;
  const bool elseFlag = execute && count == 0;
  if (code == ZAM_OK) {
    SkipBlanks();
    code = Expect('?', "Expecting '?" "?' in ForEach2");
  }
  if (code == ZAM_OK) code = Expect('?', "Expecting '?" "?' in ForEach1");
  if (code != ZAM_OK) {
    GiveBackScratch(1);
    return code;
  }

  const uint32_t bodyStart = pos_;
  code = count == 0 ? Outcome(Signal::kContinue) : Outcome(ZAM_OK);
  // The list is this loop's own scratch list: nothing else changes it while
  // the loop runs, so its elements are read in place, one step at a time.
  CZAMValueListIterator elements(list);
  // The loop variable's list, found once and again only after a variable
  // was removed.
  CZAMValueList* slot = nullptr;
  uint64_t slotRemovals = 0;
  for (size_t i = 0; i < count && (code == ZAM_OK || code == Signal::kContinue); ++i) {
    if (!CountIteration()) {
      code = Signal::kGuard;
      break;
    }
    if (execute) {
      const CZAMValue* element = elements.nextValueElementPtr();
      if (element == nullptr || !element->isValidState()) {
        RemoveVariable(name.c_str());
        Record("Internal Error (variable not found) in BracketForEachExpression");
      } else {
        if (slot == nullptr || slotRemovals != removals_) {
          slot = &VariableSlot(name.str());
          slotRemovals = removals_;
        }
        zam::expr::SetSingle(*slot, *element);
      }
    }
    pos_ = bodyStart;
    result.RemoveAll();
    code = ParseExpression(result, 0, bodyFlag);
    if (code == Signal::kContinue) ClearMessage();
  }
  GiveBackScratch(1);

  if (code == Signal::kBreak || code == Signal::kContinue) {
    // Read the body once more to find its end; the value stays the last
    // body's.
    ClearMessage();
    pos_ = bodyStart;
    CZAMValueList& scratch = TakeScratch();
    code = ParseExpression(scratch, 0, false);
    GiveBackScratch(1);
  }
  if (code != ZAM_OK) return code;
  if ((code = ElsePart(result, elseFlag, "Expecting '::' in ForEach3")) != ZAM_OK) return code;
  SkipBlanks();
  if ((code = Expect('@', "Expecting '@]' in ForEach5")) != ZAM_OK) return code;
  return Expect(']', "Expecting '@]' in ForEach4");
}

// control -> "[{" keyword "}]"    keyword: break | continue | exit
CZAMEvaluator::Outcome CZAMEvaluator::BracketSquiggleKeyWord(CZAMValueList& result, bool execute) {
  SkipBlanks();
  if (!IsNameStart(Peek()) || AtEnd()) return ZAM_ERR_NULL_DATA;
  Outcome code = WordExpression(result, execute);
  if (code != ZAM_OK) return code;
  SkipBlanks();
  if ((code = Expect('}', "Expecting '}' in BracketSquiggleKeyWord")) != ZAM_OK) return code;
  if ((code = Expect(']', "Expecting ']' in BracketSquiggleKeyWord")) != ZAM_OK) return code;
  if (!execute) return ZAM_OK;
  // The keyword's text stays the value of the result list.
  TempValue v_(*this);
  CZAMValue& v = *v_;
  CCString text;
  if (zam::expr::FirstValue(result, v) == ZAM_OK) v.GetString(text);
  if (text.Compare("break") == 0) {
    Record("'break' not expected outside of loop");
    return Signal::kBreak;
  }
  if (text.Compare("continue") == 0) {
    Record("'continue' not expected outside of loop");
    return Signal::kContinue;
  }
  if (text.Compare("exit") == 0) {
    Record("'exit' keyword not expected here");
    return Signal::kExit;
  }
  Record("Unknown keyword in BracketSquiggleKeyWord");
  return ZAM_ERR_NULL_DATA;
}

// operator -> ("+" | "-" | "*" | "/") [ "(" expression ")" ] "}"
// When executing, operand becomes the first value of the parenthesised
// expression, or 1 without one.
CZAMEvaluator::Outcome CZAMEvaluator::CaretSquiggleOperator(char& op, CZAMValue& operand,
                                                            bool execute) {
  SkipBlanks();
  op = Peek();
  if (AtEnd() || (op != '+' && op != '-' && op != '*' && op != '/')) {
    Record("Expecting on of (+, -, *, /) in CaretSquiggleOperator");
    return ZAM_ERR_NULL_DATA;
  }
  ++pos_;
  const uint32_t mark = pos_;
  SkipBlanks();
  Outcome code = ZAM_OK;
  CZAMValueList* operandList = nullptr;
  if (Peek() == '(' && !AtEnd()) {
    ++pos_;
    operandList = &TakeScratch();
    code = ParenExpression(*operandList, execute);
  } else {
    pos_ = mark;
    if (execute) operand.SetInteger(1);
  }
  if (code == ZAM_OK) {
    SkipBlanks();
    code = Expect('}', "Expecting '}' in CaretSquiggleOperator");
  }
  if (code == ZAM_OK && execute && operandList != nullptr) {
    code = zam::expr::FirstValue(*operandList, operand);
    if (code != ZAM_OK) Record("Error getting value in BracketCaretExpression");
  }
  if (operandList != nullptr) GiveBackScratch(1);
  return code;
}

// arithmetic -> "[^" "{" operator name "^]"
// Updates a numeric variable in place; the variable's type decides the
// arithmetic. Integers wrap in 32 bits; an integer division by zero fails.
CZAMEvaluator::Outcome CZAMEvaluator::BracketCaretExpression(CZAMValueList& result, bool execute) {
  SkipBlanks();
  Outcome code = Expect('{', "Expecting '{' in BracketCaretExpression");
  if (code != ZAM_OK) return code;
  char op = 0;
  TempValue operand_(*this);
  CZAMValue& operand = *operand_;
  code = CaretSquiggleOperator(op, operand, execute);
  // Only an executed construct has an operand value to check.
  if (code == ZAM_OK && execute && !IsNumeric(operand)) {
    Record("Expecting an Integer of Float value");
    code = ZAM_ERR_NULL_DATA;
  }
  if (code != ZAM_OK) return code;

  CCString name;
  code = ReadName(result, execute, name, "Expecting variable name in BracketCaretExpression");
  if (code != ZAM_OK) return code;

  if (execute) {
    CZAMValueList* variable = FindVariable(name.str());
    if (variable == nullptr) return ZAM_ERR_NO_VARIABLE;
    // The variable's first value is read and rewritten where it is stored,
    // under the variable's lock, as one step.
    std::lock_guard<const CZAMValueList> hold(*variable);
    CZAMValueListIterator first(*variable);
    CZAMValue* stored = first.nextValueElementPtr();
    if (stored == nullptr || !stored->isValidState()) {
      // An empty or broken variable: the copy reports why.
      TempValue value_(*this);
      code = zam::expr::FirstValue(*variable, *value_);
      Record("Error getting Variable value in BracketCaretExpression");
      return code != ZAM_OK ? code : ZAM_ERR_UNDEFINED;
    }
    const CZAMValue& value = *stored;
    if (!IsNumeric(value)) {
      Record("Expecting an Integer of Float Variable value");
      return ZAM_ERR_NULL_DATA;
    }
    const bool integer = value.GetValueType() == ZAM_TYPE_INTEGER;
    int32_t intResult = 0;
    float floatResult = 0;
    if (integer) {
      const int32_t v = static_cast<int32_t>(value.GetInteger());
      const int32_t n = OperandAsInteger(operand);
      const uint32_t uv = static_cast<uint32_t>(v), un = static_cast<uint32_t>(n);
      switch (op) {
        case '+': intResult = static_cast<int32_t>(uv + un); break;
        case '-': intResult = static_cast<int32_t>(uv - un); break;
        case '*': intResult = static_cast<int32_t>(uv * un); break;
        default:
          if (n == 0) {
            Record("Division by zero in BracketCaretExpression");
            return ZAM_ERR_NULL_DATA;
          }
          // The most negative integer divided by -1 wraps to itself.
          intResult = (n == -1) ? static_cast<int32_t>(0u - uv) : v / n;
          break;
      }
    } else {
      const double v = static_cast<double>(value.GetFloat());
      const double f = OperandAsDouble(operand);
      double r;
      switch (op) {
        case '+': r = v + f; break;
        case '-': r = v - f; break;
        case '*': r = v * f; break;
        default: r = v / f; break;  // IEEE: a float divided by 0 is infinite
      }
      floatResult = zam::expr::NarrowToFloat(r);
    }
    if (variable->Length() == 1) {
      // The variable becomes the one new value: its element takes it in place.
      if (integer) {
        stored->SetInteger(intResult);
      } else {
        stored->SetFloat(floatResult);
      }
      zam::expr::SetSingle(result, *stored);
    } else {
      TempValue updated_(*this);
      CZAMValue& updated = *updated_;
      if (integer) {
        updated.SetInteger(intResult);
      } else {
        updated.SetFloat(floatResult);
      }
      zam::expr::SetSingle(result, updated);
      zam::expr::SetSingle(*variable, updated);
    }
  }

  SkipBlanks();
  if ((code = Expect('^', "Expecting '^' in BracketCaretExpression")) != ZAM_OK) return code;
  SkipBlanks();
  return Expect(']', "Expecting ']' in BracketCaretExpression");
}
