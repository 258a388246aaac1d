/*
 * Evaluates a constant expression by recursive descent with one token of look-ahead. Sum calls
 * Product, Product calls Factor, and Factor returns to Sum for a parenthesis, which gives the
 * operators their precedence. `current_` is shared by all of them: each consumes what it
 * recognises through Advance and leaves the first token it cannot use to its caller. A false
 * result passes straight up and makes the whole text malformed.
 */
#include "server/sql/functions/arithmetic_calculator.h"

#include <cmath>

namespace trelun {
namespace {

constexpr int kDeepestNesting = 64;

enum class TokenKind : uint8_t { kNumber, kOperator, kEnd, kBad };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  char op = 0;
  double value = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')'; }

// Reads tokens one at a time; a recursive descent over them.
class Calculator {
 public:
  explicit Calculator(std::string_view text) : text_(text) { Advance(); }

  bool Evaluate(double& out) {
    // Requiring kEnd rejects leftovers such as the parenthesis in 2(3) or an unmatched closing
    // one.
    return Sum(out, 0) && current_.kind == TokenKind::kEnd && std::isfinite(out);
  }

 private:
  // Characters that belong to no token are dropped, so 1e5 is read as the numbers 1 and 5, which
  // Factor refuses.
  void Advance() {
    while (at_ < text_.size() && !IsDigit(text_[at_]) && text_[at_] != '.' && !IsOperator(text_[at_])) ++at_;
    if (at_ == text_.size()) {
      current_ = Token{};
      return;
    }
    if (IsOperator(text_[at_])) {
      current_ = Token{TokenKind::kOperator, text_[at_++], 0};
      return;
    }
    current_ = ReadNumber();
  }

  // Digits are gathered as one whole number and divided once at the end: 1.25 gives value 125 and
  // scale 100. A lone point has no digits and is bad.
  Token ReadNumber() {
    double value = 0;
    double scale = 1;
    bool point = false;
    bool digits = false;
    for (; at_ < text_.size() && (IsDigit(text_[at_]) || text_[at_] == '.'); ++at_) {
      if (text_[at_] == '.') {
        if (point) return Token{TokenKind::kBad, 0, 0};
        point = true;
        continue;
      }
      digits = true;
      value = value * 10 + (text_[at_] - '0');
      if (point) scale *= 10;
    }
    if (!digits || !std::isfinite(value)) return Token{TokenKind::kBad, 0, 0};
    return Token{TokenKind::kNumber, 0, value / scale};
  }

  bool IsOp(char op) const { return current_.kind == TokenKind::kOperator && current_.op == op; }

  bool Sum(double& out, int depth) {
    if (!Product(out, depth)) return false;
    while (IsOp('+') || IsOp('-')) {
      const char op = current_.op;
      Advance();
      double right = 0;
      if (!Product(right, depth)) return false;
      // Folding each operand into `out` at once groups from the left: 8-4-2 becomes 4, then 2.
      out = op == '+' ? out + right : out - right;
      if (!std::isfinite(out)) return false;
    }
    return true;
  }

  bool Product(double& out, int depth) {
    if (!Factor(out, depth)) return false;
    while (IsOp('*') || IsOp('/')) {
      const char op = current_.op;
      Advance();
      double right = 0;
      if (!Factor(right, depth)) return false;
      if (op == '/' && right == 0) return false;
      out = op == '*' ? out * right : out / right;
      if (!std::isfinite(out)) return false;
    }
    return true;
  }

  bool Factor(double& out, int depth) {
    if (current_.kind == TokenKind::kNumber) {
      out = current_.value;
      Advance();
      return current_.kind != TokenKind::kNumber;  // two numbers in a row
    }
    // The outermost level is depth 0, so 64 nested parentheses pass and the 65th fails, which
    // bounds the recursion.
    if (!IsOp('(') || depth == kDeepestNesting) return false;
    Advance();
    if (!Sum(out, depth + 1) || !IsOp(')')) return false;
    Advance();
    return current_.kind != TokenKind::kNumber && !IsOp('(');
  }

  std::string_view text_;
  size_t at_ = 0;
  Token current_;
};

}  // namespace

int32_t EvaluateArithmeticText(int32_t& error, std::string_view text, double& result) {
  double value = 0;
  Calculator calculator(text);
  error = calculator.Evaluate(value) ? 0 : kMalformedArithmetic;
  // On an error the caller's `result` keeps its earlier value.
  if (error == 0) result = value;
  return error;
}

}  // namespace trelun
