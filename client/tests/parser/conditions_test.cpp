// The client's conditions and expressions read back from its document:
// the trees, predicates, literal types, folding, table references and the
// nesting bound. The golden test (tests/client_parser) shows the same
// records byte for byte against the server's parser.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "client/parser/expression_state.h"
#include "client/parser/json_set_path.h"
#include "client/parser/parse_sql.h"
#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/ddl_records.h"
#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"

namespace trelun::client {
namespace {

// Parses a condition with the table references t, u and orders as o, and
// shows what the document holds: nodes as op(l,r), predicates as
// code:left,right[,third] with ~ for a negation, IN lists as [..].
class Conditions : public ::testing::Test {
 protected:
  // Each call begins with a new parser, so handles from an earlier call mean nothing afterwards.
  // The three references get the numbers 1, 2 and 3 in this order, which is why o.b is shown as
  // #3.b.
  int32_t Parse(const std::string& text) {
    parser_ = std::make_unique<ClientSqlParser>();
    uint8_t number = 0;
    EXPECT_EQ(parser_->AddTableReference("", "t", 1, "", number), kOk);
    EXPECT_EQ(parser_->AddTableReference("", "u", 1, "", number), kOk);
    EXPECT_EQ(parser_->AddTableReference("", "orders", 1, "o", number), kOk);
    return parser_->ParseConditionText(text.data(), text.size(), root_);
  }
  // A refusal is shown as its code and the word it points at, counted from 0. A root of 0 after
  // success means that no condition is left to test: it holds for every row.
  std::string Shown(const std::string& text) {
    const int32_t rc = Parse(text);
    if (rc != kOk) return "code " + std::to_string(rc) + " at " + std::to_string(parser_->ErrorWord());
    return root_ == 0 ? "<true>" : Cond(1, root_);
  }
  template <typename T>
  T Load(uint32_t handle) {
    // Records follow each other at whatever byte position their sizes give, so a record is taken
    // out by value instead of being used in place.
    return LoadRecord<T>(parser_->RecordAt(handle));
  }
  std::string Operand(uint32_t handle) {
    const OperandRecord o = Load<OperandRecord>(handle);
    // What belongs to the operand follows its record directly: a column's name or a literal's
    // value. Names and texts are read up to their NUL.
    const uint8_t* payload = parser_->RecordAt(handle) + sizeof o;
    if (o.kind == static_cast<uint8_t>(OperandKind::kParameter)) return "?";
    if (o.kind == static_cast<uint8_t>(OperandKind::kColumn)) {
      // Table number 0 means that the column was written without a qualifier.
      const std::string table = o.table_number == 0 ? "" : "#" + std::to_string(o.table_number) + ".";
      return table + (o.all_columns ? std::string("*") : std::string(reinterpret_cast<const char*>(payload)));
    }
    switch (static_cast<ValueType>(o.type)) {
      case ValueType::Int: {
        int32_t v;
        // The value has no guaranteed alignment behind the record, so it is copied rather than
        // read through an int pointer.
        std::memcpy(&v, payload, 4);
        return "INT " + std::to_string(v);
      }
      case ValueType::Bigint: return "BIGINT";
      case ValueType::Double: return "DOUBLE";
      case ValueType::Decimal: return "DECIMAL";
      case ValueType::Null: return "NULL";
      case ValueType::Varchar: return "'" + std::string(reinterpret_cast<const char*>(payload)) + "'";
      default: return "type " + std::to_string(o.type);
    }
  }
  // A side of a node is either another node or an operand, and only the kind tells which. Reading
  // a handle as the wrong one would interpret foreign bytes.
  std::string Side(uint8_t kind, uint32_t handle) { return kind == kOperandIsNode ? Node(handle) : Operand(handle); }
  std::string Node(uint32_t handle) {
    const ExprNodeRecord n = Load<ExprNodeRecord>(handle);
    // In a call, op holds the function's code, not an operator, so this test must come before the
    // ones that look at op.
    if (n.left_kind == kOperandIsCall) return "call " + std::to_string(n.op);
    // A node with op 0 and no right side merely wraps its left side and is shown as that side. The
    // literal in a = 1 thus appears as INT 1, without a layer around it.
    if (n.op == 0 && n.right_kind == kNoRightOperand) return Side(n.left_kind, n.left);
    std::string s = std::to_string(n.op) + "(" + Side(n.left_kind, n.left);
    // An operator of one operand has no right side: a - - b is shown as 2(a,43(b)), where 43 is
    // the sign.
    if (n.right_kind != kNoRightOperand) s += "," + Side(n.right_kind, n.right);
    return s + ")";
  }
  std::string List(uint32_t handle) {
    const InListRecord in = Load<InListRecord>(handle);
    std::string s = "[";
    for (uint32_t j = 0; j < in.count; ++j) {
      uint32_t element;
      // The elements' handles start 8 bytes into the list, 4 bytes each, so the third one is at 8
      // + 4 * 2 = 16.
      std::memcpy(&element, parser_->RecordAt(handle) + 8 + 4 * j, 4);
      s += (j ? "," : "") + Node(element);
    }
    return s + "]";
  }
  std::string Predicate(uint32_t handle) {
    const ConditionPredicate p = Load<ConditionPredicate>(handle);
    std::string s = (p.negation ? "~" : "") + std::to_string(p.code) + ":";
    // An always-false predicate is shown by its code alone, and its operand handles are not
    // followed.
    if (p.code == kPredicateAlwaysFalse) return s;
    s += Node(p.left);
    // For codes 8 and 9, IN and NOT IN, the right handle leads to a list. Node would misread it,
    // so this case comes before the general one.
    if (p.code == 8 || p.code == 9) return s + "," + List(p.right);
    // A handle of 0 means there is no such operand. Only BETWEEN uses the third one: x BETWEEN 1
    // AND 5 becomes 27:x,INT 1,INT 5.
    if (p.right != 0) s += "," + Node(p.right);
    if (p.third != 0) s += "," + Node(p.third);
    return s;
  }
  std::string Cond(uint8_t kind, uint32_t handle) {
    if (kind == 0) return Predicate(handle);
    const CondNodeRecord n = Load<CondNodeRecord>(handle);
    const std::string neg = n.negation ? "~" : "";
    // A connective of 0 marks a node with a single child, which is how a lone predicate hangs
    // below the root. A negation shows as the same ~ whether this node or the predicate carries
    // it.
    if (n.connective == 0) return neg + Cond(n.left_kind, n.left);
    const char* name = n.connective == kConnectiveAnd ? "AND(" : n.connective == kConnectiveOr ? "OR(" : "XOR(";
    return neg + name + Cond(n.left_kind, n.left) + "," + Cond(n.right_kind, n.right) + ")";
  }
  // Call this only after a parse that succeeded and left a root other than 0. The checks are
  // EXPECTs because an ASSERT cannot be used in a function that returns a value; a failed one is
  // reported and loading goes on.
  ConditionPredicate OnlyPredicate() {
    const CondNodeRecord n = Load<CondNodeRecord>(root_);
    EXPECT_EQ(n.left_kind, 0);
    EXPECT_EQ(n.right_kind, kNoRightOperand);
    return Load<ConditionPredicate>(n.left);
  }

  // The parser owns the document that all handles point into, so it is kept until the next text is
  // parsed.
  std::unique_ptr<ClientSqlParser> parser_;
  uint32_t root_ = 0;
};

TEST_F(Conditions, OperatorsBindAndAssociateAsTheServersDo) {
  // In the first case 20 is the comparison, 1 the sum and 3 the product: the product binds tighter
  // and so sits inside the sum. In a - b - c the first difference is the inner one. Two NOTs
  // cancel out, and the AND after BETWEEN's upper bound joins the next predicate.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"a + b * c = 1", "20:1(a,3(b,c)),INT 1"},
      {"a - b - c = 0", "20:2(2(a,b),c),INT 0"},
      {"a - - b = 1", "20:2(a,43(b)),INT 1"},
      {"(a + b) * c <> 7", "21:3(1(a,b),c),INT 7"},
      {"a DIV 2 >= a MOD 3", "23:17(a,INT 2),5(a,INT 3)"},
      {"x IS NOT NULL", "35:x,NULL"},
      {"x IS NULL", "34:x,NULL"},
      {"a = 1 AND b = 2 OR c = 3", "OR(AND(20:a,INT 1,20:b,INT 2),20:c,INT 3)"},
      {"a = 1 OR b = 2 AND c = 3", "OR(20:a,INT 1,AND(20:b,INT 2,20:c,INT 3))"},
      {"NOT NOT a = 1", "20:a,INT 1"},
      {"NOT a = 1", "~20:a,INT 1"},
      {"x BETWEEN 1 AND 5 AND y = 2", "AND(27:x,INT 1,INT 5,20:y,INT 2)"},
      {"x NOT IN (1, 2)", "9:x,[INT 1,INT 2]"},
      {"x IN (1 + 2, -3, ?)", "8:x,[1(INT 1,INT 2),43(INT 3),?]"},
      {"((a = 1))", "20:a,INT 1"},
      {"t.a = o.b", "20:#1.a,#3.b"},
      // CONNECT BY's PRIOR: code 31, the side PRIOR names on the left.
      {"id = PRIOR parent", "31:parent,id"},
      {"a & 1 = ~ b", "20:45(a,INT 1),38(b)"},
      // REGEXP is a call of the text and the pattern, read as a truth value.
      {"x REGEXP 'a'", "0:call 228"},
      // A LIKE pattern is core's compiled form, never the text.
      {"a LIKE 'x'", "7:a,'\x3\x1'"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.text), c.shown) << c.text;
}

TEST_F(Conditions, RefusalsNameTheirCodeAndWord) {
  // Every token counts as a word, punctuation too. In a = b = c the words are a 0, = 1, b 2, = 3,
  // so the code at 3 points at the second comparison. In $."a"[ANY][ANY] word 7 is the second ANY,
  // after $ 0, . 1, "a" 2, [ 3, ANY 4, ] 5 and [ 6.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"a = b = c", "code 558 at 3"},
      {"x BETWEEN 1", "code 558 at 2"},
      {"x IS 5", "code 514 at 2"},
      {"id = PRIOR id", "code 558 at 3"},
      {"PRIOR a = b", "code 558 at 0"},
      {"a = 1 2", "code 515 at 3"},
      {"x IN ()", "code 515 at 3"},
      {"(a = 1", "code 558 at 0"},
      // Calls, malformed quantified sub-queries, variables and the other words of the server's
      // grammar are not read by the client yet.
      {"SUM(x) > 1", "code 515 at 0"},
      {"ROUND(x, 2, 3) = 1", "code 517 at 0"},
      {"ISNULL(x)", "code 1502 at 0"},
      {"CAST(x AS DECIMAL(10,2)) = 1", "code 517 at 5"},
      {"CAST(x) = 1", "code 517 at 0"},
      {"a = ANY b", "code 505 at 3"},
      {"a = ALL (1)", "code 558 at 4"},
      {"seq.FOO = 1", "code 505 at 0"},
      // NEW and OLD are rows of a trigger's body, which the client never
      // parses: before "." the word is a table's name.
      {"NEW.a = 1", "code 505 at 0"},
      {"a = NEW", "code 10044 at 2"},
      {"OLD IS NULL", "code 10045 at 0"},
      // An odd count of JSON_OBJECT is MySQL's parameter-count error.
      {"JSON_OBJECT('a') = j", "code 8526 at 0"},
      {"JSON_OBJECT('a', 1, 'b') = j", "code 8526 at 0"},
      {"JSON_VALID(a, b) = 1", "code 517 at 0"},
      {"JSON_QUOTE(a) = 'x'", "code 1502 at 0"},
      {"TRIM(a) = 'x'", "code 517 at 0"},
      // A JSON path: "key" steps in double quotes, indexes 0 to 32766 and
      // one [ANY].
      {"$.a = 1", "code 8502 at 2"},
      {"$.'a' = 1", "code 8502 at 2"},
      {"$.\"\" = 1", "code 8502 at 2"},
      {"$.\"a\"[32767] = 1", "code 515 at 4"},
      {"$.\"a\"[ANY][ANY] = 1", "code 515 at 7"},
      {"$.\"a\"[-1] = 1", "code 515 at 4"},
      {"$. = 1", "code 515 at 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.text), c.shown) << c.text;
}

// name.NEXTVAL is a call of code 52 (CURRVAL 53) with one argument: the
// sequence's name as a VARCHAR constant, without quotes. A qualifier that
// names no table is a column's refusal in a condition, as on the server.
TEST_F(Conditions, ASequenceValueIsACallOnTheSequencesName) {
  // The word before NEXTVAL is taken as a name even if it is also a function's word, as user is.
  // Its case is kept: Tickets stays Tickets, while currval is recognised in small letters.
  const struct {
    const char* text;
    uint8_t code;
    const char* name;
  } cases[] = {
      {"seq.NEXTVAL = 1", 52, "seq"},
      {"Tickets.currval = 1", 53, "Tickets"},
      {"\"my seq\".NEXTVAL = 1", 52, "my seq"},
      {"user.NEXTVAL = 1", 52, "user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Parse(c.text), kOk) << "at word " << parser_->ErrorWord();
    // The way to the name goes through four records: the predicate's left node, the call's
    // argument list, the entry the list points at, and the operand the entry holds.
    const ExprNodeRecord call = Load<ExprNodeRecord>(OnlyPredicate().left);
    ASSERT_EQ(call.left_kind, kOperandIsCall);
    EXPECT_EQ(call.op, c.code);
    const FunctionArgList list = Load<FunctionArgList>(call.left);
    ASSERT_EQ(list.count, 1);
    uint32_t entry = 0;
    // The handles of the entries follow the list's own record directly, so the first one is found
    // at its size.
    std::memcpy(&entry, parser_->RecordAt(call.left) + sizeof list, sizeof entry);
    const FunctionArgEntry argument = Load<FunctionArgEntry>(entry);
    EXPECT_EQ(argument.kind, kArgIsOperand);
    EXPECT_EQ(Operand(argument.offset), "'" + std::string(c.name) + "'");
    // The constant's text and its NUL.
    EXPECT_EQ(Load<OperandRecord>(argument.offset).length, std::strlen(c.name) + 1);
  }
}

TEST_F(Conditions, LiteralsAreTypedAsTheServerTypesThem) {
  // The limits are tested from both sides. 2147483646 is still an INT while 2147483647 is already
  // a BIGINT, although it would fit in 32 bits. 18446744073709551615, the largest unsigned 64-bit
  // number, stays a BIGINT, and one more makes a DECIMAL. A size of 0 leaves the record's length
  // unchecked.
  const struct {
    const char* literal;
    ValueType type;
    uint32_t size;  // of the record
  } cases[] = {
      {"1", ValueType::Int, 29},
      {"2147483646", ValueType::Int, 29},
      {"2147483647", ValueType::Bigint, 33},
      {"18446744073709551615", ValueType::Bigint, 33},
      {"18446744073709551616", ValueType::Decimal, 0},
      {"1.5", ValueType::Decimal, 0},
      {"1e5", ValueType::Double, 32},
      {"'it''s'", ValueType::Varchar, 5 + 25},
      {"TRUE", ValueType::Int, 28},
      {"NULL", ValueType::Null, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    ASSERT_EQ(Parse(std::string("a = ") + c.literal), kOk);
    const ConditionPredicate p = OnlyPredicate();
    const ExprNodeRecord right = Load<ExprNodeRecord>(p.right);
    const OperandRecord o = Load<OperandRecord>(right.left);
    EXPECT_EQ(o.type, static_cast<uint8_t>(c.type));
    // The operand's record is the one before the node that holds it.
    if (c.size != 0) {
      // The difference of the two handles is the operand's size. For the INT 1 the node begins 29
      // bytes after the operand, and for the text 'it''s' it begins 30 bytes after it, 5 of them
      // the text with its NUL.
      EXPECT_EQ(right.left + c.size, p.right);
    }
  }
  ASSERT_EQ(Parse("a = 'it''s'"), kOk);
  const OperandRecord text = Load<OperandRecord>(Load<ExprNodeRecord>(OnlyPredicate().right).left);
  EXPECT_EQ(text.length, 5) << "it's and its NUL";
  EXPECT_EQ(text.string_literal, 1);
}

TEST_F(Conditions, ParameterMarkersAreKeptInTextOrderAndNeverFolded) {
  // The markers stand on different sides of their comparisons, so the order in the list has to
  // come from the text and not from the shape of the tree.
  ASSERT_EQ(Parse("a = ? AND ? = 1"), kOk);
  ASSERT_EQ(parser_->Markers().Count(), 2u);
  const CondNodeRecord n = Load<CondNodeRecord>(root_);
  const ConditionPredicate first = Load<ConditionPredicate>(n.left);
  const ConditionPredicate second = Load<ConditionPredicate>(n.right);
  // Each entry of the list is the handle of the marker's operand itself, the one the node in the
  // tree refers to, so no second record is made for it.
  EXPECT_EQ(parser_->Markers().At(0), Load<ExprNodeRecord>(first.right).left);
  EXPECT_EQ(parser_->Markers().At(1), Load<ExprNodeRecord>(second.left).left);
  // A prepared "? = 1" is decided once its value is bound, never now.
  EXPECT_EQ(Shown("? = 1"), "20:?,INT 1");
}

TEST_F(Conditions, ConditionsOfLiteralsAreDecidedWhileParsed) {
  // A condition decided as true leaves no record at all, and the root stays 0.
  EXPECT_EQ(Shown("1 = 1"), "<true>");
  EXPECT_EQ(Shown("1 < 2 OR a = 1"), "OR(24:INT 1,INT 2,20:a,INT 1)") << "a column: the rows decide";
  // Each text is false or unknown as a whole, and NULL = 1 counts as false here. In the first, 3 =
  // 3 is true but cannot rescue the AND.
  for (const char* text : {"1 = 2 AND 3 = 3", "NOT (1 = 1)", "1 = 2", "NULL = 1"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(Parse(text), kOk);
    // A false condition needs a predicate of its own, since a root of 0 already means true.
    ASSERT_NE(root_, 0u);
    const CondNodeRecord n = Load<CondNodeRecord>(root_);
    EXPECT_EQ(n.negation, 0);
    const ConditionPredicate p = OnlyPredicate();
    EXPECT_EQ(p.code, kPredicateAlwaysFalse);
    // NOT (1 = 1) keeps no negation: a negated always-false would be true.
    EXPECT_EQ(p.negation, 0);
  }
}

TEST_F(Conditions, CallsListTheirArgumentsWithTheOmittedOnes) {
  // The lambda returns the head of the call's argument list and writes the arguments, as the
  // fixture shows them, to its second parameter. The call must be the left side of the only
  // predicate, hence the comparison in each text.
  const auto arguments = [&](const char* text, std::string& shown) {
    shown.clear();
    if (Parse(text) != kOk) return FunctionArgList{};
    const ExprNodeRecord call = Load<ExprNodeRecord>(OnlyPredicate().left);
    EXPECT_EQ(call.left_kind, kOperandIsCall);
    const FunctionArgList head = Load<FunctionArgList>(call.left);
    for (uint32_t k = 0; k < head.count; ++k) {
      uint32_t handle;
      // The list's head takes 4 bytes and each handle 4 more, so argument k is found at 4 + 4 * k.
      std::memcpy(&handle, parser_->RecordAt(call.left) + 4 + 4 * k, 4);
      const FunctionArgEntry entry = Load<FunctionArgEntry>(handle);
      // An argument that is a single column or literal is entered as an operand, a computed one as
      // a node; offset has to be followed accordingly.
      shown += (k ? "," : "") + (entry.kind == kArgIsNode ? Node(entry.offset) : Operand(entry.offset));
    }
    return head;
  };
  std::string shown;
  // The count is the number of places the function has, not of arguments written. ROUND(x) has
  // two, and the second is filled with a value of type 19, so a reader of the list need not know
  // which were left out.
  EXPECT_EQ(arguments("ROUND(x) = 1", shown).count, 2);
  EXPECT_EQ(shown, "x,type 19") << "the omitted-argument value";
  EXPECT_EQ(arguments("RAND() < 1", shown).count, 1);
  EXPECT_EQ(shown, "type 19");
  EXPECT_EQ(arguments("RAND(7) < 1", shown).count, 1);
  EXPECT_EQ(shown, "INT 7");
  // The middle argument is computed and therefore a node, while its neighbours are operands; the
  // order of the text is kept.
  EXPECT_EQ(arguments("CONCAT(a, b + 1, 'c') = 'x'", shown).count, 3);
  EXPECT_EQ(shown, "a,1(b,INT 1),'c'");
  EXPECT_EQ(arguments("LOG2(a) = 1", shown).sub_code, 31) << "the word of a family sharing one code";
  // A format left out is an empty text, a VARCHAR of its NUL alone.
  EXPECT_EQ(arguments("TO_CHAR(d) = 'x'", shown).count, 2);
  EXPECT_EQ(shown, "d,''");
  EXPECT_EQ(arguments("DATE_FORMAT(d, '%Y') = 'x'", shown).sub_code, 1);
  EXPECT_EQ(shown, "d,'%Y'");
  EXPECT_EQ(arguments("FROM_UNIXTIME(a) = 'x'", shown).count, 2);
  EXPECT_EQ(shown, "a,type 19");
  // Calls of no arguments, with "()" or a word of standard SQL alone.
  EXPECT_EQ(arguments("NOW() < a", shown).count, 0);
  EXPECT_EQ(arguments("CURRENT_TIMESTAMP < a", shown).count, 0);
  EXPECT_EQ(arguments("SYSDATE() < a", shown).sub_code, 1);
  EXPECT_EQ(arguments("JSON_OBJECT('a', b) = j", shown).count, 2);
  EXPECT_EQ(shown, "'a',b");
  EXPECT_EQ(arguments("JSON_OBJECT() = j", shown).count, 0);
  // CAST: the target type is the call's sub-code, the packed target its
  // second argument.
  EXPECT_EQ(arguments("CAST(x AS DECIMAL) = 1", shown).sub_code, 240);
  // Only the start is compared: the first argument is x and the second an INT, whose packed value
  // is left open here.
  EXPECT_EQ(shown.substr(0, 6), "x,INT ");
  // A call of literals stays a call: the client has no function table.
  ASSERT_EQ(Parse("ABS(1) = 1"), kOk);
  // Unlike 1 = 1, which leaves a root of 0, this comparison survives as an ordinary predicate of
  // code 20, because one of its sides is a call.
  EXPECT_NE(root_, 0u);
  EXPECT_EQ(OnlyPredicate().code, 20);
}

TEST_F(Conditions, AggregatesTakeOneArgumentAndFoldAConstantOne) {
  // This parses without the fixture's table references and passes true as the last argument, which
  // admits aggregates as HAVING does. The result is the aggregate's only argument, with "node " in
  // front if it is a node instead of an operand.
  const auto argument = [&](const char* text) -> std::string {
    parser_ = std::make_unique<ClientSqlParser>();
    const std::string having = text;
    const int32_t rc = parser_->ParseConditionText(having.data(), having.size(), root_, true);
    if (rc != kOk) return "code " + std::to_string(rc);
    const ExprNodeRecord call = Load<ExprNodeRecord>(OnlyPredicate().left);
    const FunctionArgList head = Load<FunctionArgList>(call.left);
    // The count is checked before the first handle is read, since a list without entries has none
    // to read.
    if (head.count != 1) return "count " + std::to_string(head.count);
    uint32_t handle;
    std::memcpy(&handle, parser_->RecordAt(call.left) + 4, 4);
    const FunctionArgEntry entry = Load<FunctionArgEntry>(handle);
    return entry.kind == kArgIsNode ? "node " + Node(entry.offset) : Operand(entry.offset);
  };
  // The column's name is empty and its flag for all columns is not set, for Operand would
  // otherwise show a star.
  EXPECT_EQ(argument("COUNT(*) > 1"), "") << "the all-rows argument: a column without a name";
  EXPECT_EQ(argument("COUNT(5) > 1"), "INT 5") << "a folded value";
  // Inside an aggregate the sum is worked out at once and stored as the single value 3. In an IN
  // list the same 1 + 2 stays an operator node.
  EXPECT_EQ(argument("SUM(1 + 2) > 1"), "INT 3");
  EXPECT_EQ(argument("SUM(a) > 1"), "a") << "the column's own record";
  EXPECT_EQ(argument("SUM(ABS(-3)) > 1"), "node call 61") << "no function table: the call stays";
  EXPECT_EQ(argument("SUM(?) > 1"), "node ?") << "a marker is never folded";
  EXPECT_EQ(argument("COUNT(a, b) > 1"), "code 517");
  // An aggregate inside another is refused even where aggregates are admitted.
  EXPECT_EQ(argument("SUM(SUM(a)) > 1"), "code 1502");
  EXPECT_EQ(argument("COUNT(DISTINCT a) > 1"), "code 515");
  // The same text goes through the fixture's Parse here, which does not pass the HAVING flag, and
  // is refused at its first word.
  EXPECT_EQ(Shown("SUM(a) > 1"), "code 515 at 0") << "outside HAVING";
}

TEST_F(Conditions, OuterJoinMarksNameTheirSide) {
  // The values name the side that carries the mark: 2 for the right one, 3 for the left one, and 1
  // if there is none.
  ASSERT_EQ(Parse("t.x = u.y (+)"), kOk);
  EXPECT_EQ(OnlyPredicate().outer_side, 2);
  ASSERT_EQ(Parse("t.x (+) = u.y"), kOk);
  EXPECT_EQ(OnlyPredicate().outer_side, 3);
  ASSERT_EQ(Parse("t.x = u.y"), kOk);
  EXPECT_EQ(OnlyPredicate().outer_side, 1);
}

TEST_F(Conditions, NestingBeyondTheBoundIsRefusedNotRecursedInto) {
  // The parser descends once for each parenthesis, so unbounded nesting would exhaust the stack.
  // The bound lies somewhere between the 200 levels accepted below and the 300 refused here.
  std::string deep = "a = " + std::string(300, '(') + "1" + std::string(300, ')');
  EXPECT_EQ(Parse(deep), kExpectedExpression);
  // The elements of an IN list are held to the bound as well, so a list is no way around it.
  std::string lists = "a IN (" + std::string(300, '(') + "1" + std::string(300, ')') + ")";
  EXPECT_EQ(Parse(lists), kExpectedExpression);
  EXPECT_EQ(Parse("a = " + std::string(200, '(') + "1" + std::string(200, ')')), kOk);
}

TEST(ClientTableReferences, BlocksNumberAndScopeTheirReferences) {
  ClientSqlParser parser;
  uint8_t first = 0;
  uint8_t again = 0;
  ASSERT_EQ(parser.AddTableReference("", "t", 1, "", first), kOk);
  // Names are compared without regard to case, so T finds the reference made for t and gets its
  // number instead of a new one.
  ASSERT_EQ(parser.AddTableReference("", "T", 1, "", again), kOk);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(again, 1) << "t twice in one block is one reference";
  uint8_t x = 0;
  ASSERT_EQ(parser.AddTableReference("", "u", 1, "x", x), kOk);
  // The alias X clashes with x for the same reason, although the two tables differ.
  EXPECT_EQ(parser.AddTableReference("", "v", 1, "X", x), kDuplicateTableAlias);

  ASSERT_EQ(parser.EnterQueryBlock(), kOk);
  uint8_t nested = 0;
  ASSERT_EQ(parser.AddTableReference("", "t", 1, "", nested), kOk);
  // Numbers run on through the whole statement and do not restart in a block: t and u hold 1 and
  // 2, so the next one is 3.
  EXPECT_EQ(nested, 3) << "t in a nested block is a reference of its own";
  uint8_t sibling = 0;
  ASSERT_EQ(parser.AddTableReference("", "w", 1, "s", sibling), kOk);
  // The search goes from the current block outwards and returns the reference's number, or 0 if
  // the name is not found.
  EXPECT_EQ(parser.FindTableReference("", "x", 0), 2) << "an enclosing block's alias is seen";
  parser.LeaveQueryBlock();

  ASSERT_EQ(parser.EnterQueryBlock(), kOk);
  EXPECT_EQ(parser.FindTableReference("", "s", 0), 0) << "a sibling block's alias is not";
  uint8_t again_s = 0;
  EXPECT_EQ(parser.AddTableReference("", "w", 1, "s", again_s), kOk) << "the same alias in a sibling block";
  // From the second block too, t leads to the outer reference 1; the nested block's own t, number
  // 3, was left behind with that block.
  EXPECT_EQ(parser.FindTableReference("", "t", 0), 1);
  parser.LeaveQueryBlock();

  const std::string longest(64, 'n');
  EXPECT_EQ(parser.AddTableReference("", longest.c_str(), 1, "", x), kOk) << "a name takes 64 bytes";
  const std::string longer(65, 'n');
  // Cutting the name to 64 bytes would make it equal to the name added just before, so a name that
  // is too long has to be refused.
  EXPECT_EQ(parser.AddTableReference("", longer.c_str(), 1, "", x), kExpectedExpression) << "never cut";
}

}  // namespace
}  // namespace trelun::client

namespace trelun::client {
namespace {

TEST(ClientJsonSetPath, StepsAreMembersOrElements) {
  ClientSqlParser parser;
  uint32_t root = 0;
  ASSERT_EQ(parser.ParseConditionText("a = 1", 5, root), kOk);  // a document to write into
  const std::string path = "$.a.b[2]";
  uint32_t handle = 0;
  ASSERT_EQ(ParseJsonSetPath(parser, path.data(), path.size(), handle), kOk);
  uint32_t count = 0;
  std::memcpy(&count, parser.RecordAt(handle), 4);
  // The subscript belongs to the step before it, so $.a.b[2] has two steps and not three: a as a
  // member, and b with index 2 as an element.
  ASSERT_EQ(count, 2u);
  const auto a = LoadRecord<JsonSetPathStep>(parser.RecordAt(handle) + 4);
  // The record starts with a count of 4 bytes and each step takes 8, which puts the steps at 4 and
  // 12.
  const auto b = LoadRecord<JsonSetPathStep>(parser.RecordAt(handle) + 12);
  EXPECT_EQ(a.kind, kJsonMemberStep);
  EXPECT_EQ(a.length, 1);
  // A step's name is a handle to its bytes with a separate length, so only that many bytes may be
  // read.
  EXPECT_EQ(*parser.RecordAt(a.name), 'a');
  EXPECT_EQ(b.kind, kJsonElementStep);
  EXPECT_EQ(b.length, 1);
  EXPECT_EQ(b.index, 2);
  EXPECT_EQ(*parser.RecordAt(b.name), 'b');
  // A path needs at least one step, so $ alone is refused. Keys stand without quotes here: $."a"
  // is an error in this syntax, while the path in a condition demands the quotes.
  for (const std::string bad : {"$", "$a", "$.a.", "$.a..b", "$.\"a\"", "$.a[x]", "$.[1]", "a.b"}) {
    EXPECT_EQ(ParseJsonSetPath(parser, bad.data(), bad.size(), handle), kJsonPathSyntaxError) << bad;
  }
}

TEST(ClientQualifiedStar, IsRefusedWhereTheCallerSaysSo) {
  ClientSqlParser parser;
  uint8_t number = 0;
  ASSERT_EQ(parser.AddTableReference("", "t", 1, "", number), kOk);
  uint32_t root = 0;
  // The star is accepted here because nothing forbids it. This makes the refusal below the effect
  // of noStar and not of the text.
  ASSERT_EQ(parser.ParseConditionText("t.* = 1", 7, root), kOk) << "a qualified star, as the server reads it";
  TokenList words;
  char text[] = "t.*";
  ASSERT_EQ(parser.SplitWords(text, 3, 0, words), kOk);
  ExpressionState state(parser, words);
  state.noStar = true;
  uint32_t offset = 0;
  int32_t last = 0;
  // The words are t, . and *, counted from 0, so the refusal's position of 2 is the star itself
  // and not its qualifier.
  EXPECT_EQ(state.ReadOperand(0, words.count, true, offset, last), kSelectSyntaxError);
  EXPECT_EQ(state.errorPosition, 2);
}

// "$" is the row's JSON document; its path record lists "key" and [n]
// steps, [ANY] as 32767. A condition reads the document as an operand of
// its own kind (9).
TEST_F(Conditions, AJsonDocumentOperandCarriesItsPath) {
  const struct {
    const char* text;
    uint8_t table;
    const char* steps;  // key[index] per step; "" for no path
  } cases[] = {
      {"$ IS NULL", 0, ""},
      {"$.\"a\" = 1", 0, "a"},
      {"t.$.\"a\"[2] = 1", 1, "a[2]"},
      {"o.$.\"a\"[ANY].\"bc\" = 1", 3, "a[32767] bc"},
      {"$.\"a\".\"b\"[32766] = 1", 0, "a b[32766]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Parse(c.text), kOk) << "at word " << parser_->ErrorWord();
    const ExprNodeRecord root = Load<ExprNodeRecord>(OnlyPredicate().left);
    // The node refers to the document with a kind of its own, so a reader cannot mistake it for a
    // plain column and miss the path.
    EXPECT_EQ(root.left_kind, kOperandIsJsonDocument);
    const OperandRecord document = Load<OperandRecord>(root.left);
    EXPECT_EQ(document.column_number, 254);
    EXPECT_EQ(document.table_number, c.table);
    EXPECT_EQ(document.path_form, kOperandPathFollows);
    uint32_t path = 0;
    // A handle to the path follows the operand's record at all times. For $ alone it is there too,
    // but 0, and must not be followed.
    std::memcpy(&path, parser_->RecordAt(root.left) + sizeof document, sizeof path);
    std::string shown;
    if (path != 0) {
      const uint8_t count = *parser_->RecordAt(path);
      for (uint8_t k = 0; k < count; ++k) {
        // The first byte of the path record is the number of steps, and the steps start at 4 with
        // 8 bytes each. In t.$."a"[2] there is one, with the key a and the subscript 2.
        const auto step = LoadRecord<IndexPathStep>(parser_->RecordAt(path) + 4 + 8 * k);
        shown += (k ? " " : "") + std::string(reinterpret_cast<const char*>(parser_->RecordAt(step.key_text)),
                                              step.key_length);
        // An index goes up to 32766, so the 32767 that stands for ANY cannot be mistaken for a
        // written one. A step without a subscript shows its key alone.
        if (step.has_subscript) shown += "[" + std::to_string(step.subscript) + "]";
      }
    }
    EXPECT_EQ(shown, c.steps);
  }
}

// One expression (a select item's) through the client's expression parser:
// its root as "call code/arguments", "op code" or "column name", or the
// refusal's code and word.
std::string ExpressionShown(ClientSqlParser& parser, const char* text) {
  uint32_t unused = 0;
  EXPECT_EQ(parser.ParseConditionText("a = 1", 5, unused), kOk);  // a document to write into
  TokenList words;
  std::string copy = text;
  if (parser.SplitWords(copy.data(), copy.size(), 0, words) != kOk) return "split";
  ExpressionState state(parser, words);
  uint32_t node = 0;
  if (int32_t rc = ParseClientExpression(state, 0, words.count, node); rc != kOk) {
    // The position comes from the state and not from the parser's ErrorWord, because the
    // expression is read directly from the words split above.
    return "code " + std::to_string(rc) + " at " + std::to_string(state.errorPosition);
  }
  const ExprNodeRecord n = LoadRecord<ExprNodeRecord>(parser.RecordAt(node));
  // Calls are sorted out first, since their op is a function's code and would otherwise be shown
  // as an operator.
  if (n.left_kind == kOperandIsCall) {
    return "call " + std::to_string(n.op) + "/" +
           std::to_string(LoadRecord<FunctionArgList>(parser.RecordAt(n.left)).count);
  }
  if (n.op != 0) return "op " + std::to_string(n.op);
  // Whatever is left is read as a column, its name following the operand's record. A text whose
  // root is a literal or a marker does not fit here, for its bytes would be shown as a name.
  return std::string("column ") + reinterpret_cast<const char*>(parser.RecordAt(n.left) + sizeof(OperandRecord));
}

TEST(ClientExpressions, RefusalsNameTheWordAtFault) {
  // A refusal may point one past the last word: a + has the words 0 and 1, and the missing operand
  // is reported at 2. An open parenthesis is reported at the end of what was read, at 1 for (a,
  // whereas a condition names the parenthesis itself.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"(a", "code 515 at 1"},
      {"a)", "code 515 at 1"},
      {"a + (b", "code 515 at 3"},
      {"a +", "code 515 at 2"},
      {"* a", "code 515 at 0"},
      {"a b", "code 515 at 1"},
      {"ABS(a) b", "code 514 at 4"},
      {"x IS 5", "code 514 at 2"},
      {"x IS NOT 5", "code 514 at 3"},
      {"x BETWEEN 1", "code 515 at 2"},
      {"x BETWEEN 1 = 2 AND 3", "code 515 at 3"},
      {"x IN 1", "code 515 at 2"},
      {"$.a", "code 8502 at 2"},
      {"$.\"a\"[32767]", "code 515 at 4"},
      {"$.\"a\"[ANY][ANY]", "code 515 at 7"},
      {"JSON_OBJECT('a')", "code 8526 at 0"},
      {"ROUND(x, 2, 3)", "code 517 at 0"},
      {"SUM(SUM(x))", "code 1502 at 0"},
  };
  // One parser serves all cases, so a refused expression must leave nothing behind that would
  // disturb the next one.
  ClientSqlParser parser;
  for (const auto& c : cases) EXPECT_EQ(ExpressionShown(parser, c.text), c.shown) << c.text;
  // The root is the operator that binds least: the sum, with the product below it.
  EXPECT_EQ(ExpressionShown(parser, "a + b * c"), "op 1");
  // Comparisons and truth values are operators of a select item too.
  EXPECT_EQ(ExpressionShown(parser, "x IS NOT NULL"), "op 35");
  EXPECT_EQ(ExpressionShown(parser, "a = 1 OR b < 2"), "op 41");
  EXPECT_EQ(ExpressionShown(parser, "x NOT IN (1, 2)"), "op 9");
  // A condition keeps both bounds in the predicate itself. A node has only two sides, so here the
  // three values become the arguments of a call with the same code, 27.
  EXPECT_EQ(ExpressionShown(parser, "x BETWEEN 1 AND 5"), "call 27/3") << "the value and both bounds";
  EXPECT_EQ(ExpressionShown(parser, "x BETWEEN 1 AND 5 AND y"), "op 40") << "the second AND is the connective";
  EXPECT_EQ(ExpressionShown(parser, "a NOT REGEXP 'b'"), "call 228/2");
}

// In an expression (a select item) the word of a function of no arguments
// alone is its call, the node NOW() gives; a select item's alias of that
// name is the alias's column instead, and a function word that takes
// arguments is a column.
TEST(ClientBareCalls, AFunctionWordAloneIsItsCallOrAColumn) {
  const auto root = ExpressionShown;
  ClientSqlParser parser;
  EXPECT_EQ(root(parser, "NOW"), "call 50/0");
  EXPECT_EQ(root(parser, "NOW()"), "call 50/0");
  EXPECT_EQ(root(parser, "PI"), "call 155/0");
  // The bare word is an operand like any other, so the sum becomes the root and the call moves
  // below it.
  EXPECT_EQ(root(parser, "NOW + 1"), "op 1");
  EXPECT_EQ(root(parser, "user"), "column user") << "USER is a call with its parentheses only";
  EXPECT_EQ(root(parser, "day"), "column day");
  // The call is complete with the word NOW, and the word 1 after it has no operator to join it.
  EXPECT_EQ(root(parser, "NOW a"), "code 514 at 1");
  // The alias stays noted in the parser from here on, so this has to follow the checks that expect
  // the call. It is matched without regard to case, and the column keeps the spelling of the text,
  // NOW.
  parser.NoteSelectAlias("now");
  EXPECT_EQ(root(parser, "NOW"), "column NOW");
}

}  // namespace
}  // namespace trelun::client
