/*
 * Prints a small handmade statement document as text and compares the dump. The fixture builds the
 * records in an arena; each test takes a copy of the bytes, may damage it, and hands it to the
 * printer with two tables: one that maps record names to print functions and one that names the
 * first record by the head's class. From the head the printer follows links from record to record.
 * The result code tells a complete dump from refused data or from a record without a printer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/statement_printer.h"
#include "core/session/statement_printer_records.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

// A small statement by hand: head, text, and the condition `col = 'v'` as
// its first record (class 0, so the test's own first-record row names it).
class PrinterDocument : public ::testing::Test {
 protected:
  // Records are built from the leaves up, because a record stores the offsets of those it links
  // to: operands, expression nodes, predicate, condition node. The head is allocated first so that
  // it lies at offset 0, but filled last, when the first record and the final length are known.
  void SetUp() override {
    uint8_t* head = nullptr;
    uint32_t at = 0;
    ASSERT_EQ(AllocRecord(doc_, StatementRecord::kStatementHead, head, at), kOk);
    uint8_t* text = nullptr;
    ASSERT_EQ(AllocRecord(doc_, 8, text, text_), kOk);
    // Eight bytes: seven characters and the terminating zero, which the printer needs to find the
    // end of the text.
    std::memcpy(text, "SELECT\n", 8);
    const uint32_t column = Operand("col", 1);
    const uint32_t literal = Operand("v", 0);
    const uint32_t left = Node(ExprNodeRecord{kOperandIsValue, kNoRightOperand, 0, {}, column, 0});
    const uint32_t right = Node(ExprNodeRecord{kOperandIsValue, kNoRightOperand, 0, {}, literal, 0});
    uint8_t* place = nullptr;
    ASSERT_EQ(AllocRecord(doc_, sizeof(ConditionPredicate), place, predicate_), kOk);
    ConditionPredicate p{};
    p.code = 1;
    p.left = left;
    p.right = right;
    StoreRecord(place, p);
    ASSERT_EQ(AllocRecord(doc_, sizeof(CondNodeRecord), place, cond_), kOk);
    StoreRecord(place, CondNodeRecord{0, kNoRightOperand, 0, 0, predicate_, 0});
    StatementHeadRecord h{};
    // The field is one byte wide. The text follows the 88-byte head directly, so its offset of 88
    // fits.
    h.text_offset = static_cast<uint8_t>(text_);
    h.first_record = cond_;
    h.data_end = doc_.Length();
    StoreRecord(doc_.GetBuffer(), h);
  }

  uint32_t Operand(const char* name, uint8_t kind) {
    // The length includes the terminating zero, which is why the dumps show payloads that end in
    // \x00.
    const uint32_t length = static_cast<uint32_t>(std::strlen(name)) + 1;
    uint8_t* place = nullptr;
    uint32_t at = 0;
    EXPECT_EQ(AllocRecord(doc_, sizeof(OperandRecord) + length, place, at), kOk);
    OperandRecord o{};
    o.kind = kind;
    o.length = static_cast<int32_t>(length);
    StoreRecord(place, o);
    std::memcpy(place + sizeof o, name, length);
    return at;
  }

  uint32_t Node(const ExprNodeRecord& node) {
    uint8_t* place = nullptr;
    uint32_t at = 0;
    EXPECT_EQ(AllocRecord(doc_, sizeof node, place, at), kOk);
    StoreRecord(place, node);
    return at;
  }

  // Returns a copy of exactly the used length, so a test may damage it without touching the
  // fixture's document.
  std::vector<uint8_t> Bytes() const {
    const uint8_t* data = doc_.GetBuffer();
    return std::vector<uint8_t>(data, data + doc_.Length());
  }

  // The common rows and a first-record row for class 0.
  int32_t Print(std::span<const uint8_t> bytes, std::string& out) const {
    // The zeroed head has class 0, so this row makes its first record print as a CondNode.
    static constexpr FirstRecordRow kFirst[] = {{0, "CondNode"}};
    return StatementPrinter::Print(bytes, CommonRecordPrinters(), kFirst, out);
  }

  CBaseBson doc_;
  uint32_t text_ = 0;
  uint32_t predicate_ = 0;
  uint32_t cond_ = 0;
};

TEST_F(PrinterDocument, EveryRecordOnceFieldByFieldFromTheHead) {
  std::string out;
  ASSERT_EQ(Print(Bytes(), out), kOk) << out;
  EXPECT_NE(out.find("@0 StatementHead\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  text: \"SELECT\\x0A\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  first_record: @" + std::to_string(cond_) + " CondNode\n"), std::string::npos) << out;
  EXPECT_NE(out.find("@" + std::to_string(predicate_) + " ConditionPredicate\n  code: 1\n"), std::string::npos);
  EXPECT_NE(out.find("  payload: \"col\\x00\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  payload: \"v\\x00\"\n"), std::string::npos) << out;
  // The leading newline keeps the link in first_record from matching, so this finds record
  // headings. A record printed twice would make the first and last positions differ.
  const std::string heading = "\n@" + std::to_string(cond_) + " CondNode\n";
  EXPECT_EQ(out.find(heading), out.rfind(heading));
  EXPECT_EQ(out.find("refused"), std::string::npos) << out;
}

TEST_F(PrinterDocument, SameDumpAtAnotherBase) {
  std::string here;
  ASSERT_EQ(Print(Bytes(), here), kOk);
  const std::vector<uint8_t> bytes = Bytes();
  // 333 is odd, so the records also lose their alignment. Equal dumps mean that no address reaches
  // the text and that the fields are read without relying on alignment.
  std::vector<uint8_t> elsewhere(bytes.size() + 333, 0xEE);
  std::memcpy(elsewhere.data() + 333, bytes.data(), bytes.size());
  std::string there;
  ASSERT_EQ(Print(std::span<const uint8_t>(elsewhere).subspan(333), there), kOk);
  EXPECT_EQ(here, there);
}

// The document is copied to a buffer of exactly its size, so a read past a
// refused handle would be caught by the address sanitizer.
TEST_F(PrinterDocument, RefusesHandlesOutsideTheDocument) {
  const std::vector<uint8_t> good = Bytes();
  const uint32_t size = static_cast<uint32_t>(good.size());
  // The first handle is just past the end. The second starts inside, but four bytes cannot hold
  // the predicate. For 0xFFFFFFF0 an offset plus a record size could wrap in 32 bits, and
  // 0x80000010 has the top bit set.
  const uint32_t bad_handles[] = {size, size - 4, 0xFFFFFFF0u, 0x80000010u};
  for (uint32_t bad : bad_handles) {
    std::vector<uint8_t> damaged = good;
    // Replaces the link to the predicate; the rest of the document stays valid, so the refusal
    // must name exactly this handle.
    std::memcpy(damaged.data() + cond_ + offsetof(CondNodeRecord, left), &bad, 4);
    std::string out;
    EXPECT_EQ(Print(damaged, out), kInvalidData) << bad;
    EXPECT_NE(out.find("! refused @" + std::to_string(bad)), std::string::npos) << out;
  }
  // A text without its terminating zero at the document's end.
  std::vector<uint8_t> cut(good.begin(), good.begin() + text_ + 3);
  std::string out;
  EXPECT_EQ(Print(cut, out), kInvalidData);
  // Too short for the head itself.
  std::vector<uint8_t> stub(40);
  // 40 bytes, where the head takes 88.
  EXPECT_EQ(Print(stub, out), kInvalidData);
}

TEST_F(PrinterDocument, LoopsPrintOnceAndUnknownKindsAreNamed) {
  std::vector<uint8_t> looped = Bytes();
  // Without a record of what has been printed, this link would send the printer round for ever.
  // The loop does not count as damage, so the result is kOk.
  CondNodeRecord self{1, kNoRightOperand, 0, 0, cond_, 0};  // the node's left is the node
  std::memcpy(looped.data() + cond_, &self, sizeof self);
  std::string out;
  EXPECT_EQ(Print(looped, out), kOk) << out;

  static constexpr FirstRecordRow kUnknown[] = {{0, "NotPrintedYet"}};
  // The link itself is sound but its name has no row, so the dump notes the gap and the code
  // differs from that for invalid data.
  EXPECT_EQ(StatementPrinter::Print(Bytes(), CommonRecordPrinters(), kUnknown, out), kUnderDevelopment);
  EXPECT_NE(out.find("NotPrintedYet\n  ! no printer"), std::string::npos) << out;
}

// A family of records plugs in its own rows.
void PrintTwoWords(RecordPrinter& out, const uint8_t* record) {
  out.Field("first", LoadRecord<uint32_t>(record));
  out.Field("second", LoadRecord<uint32_t>(record + 4));
}

TEST_F(PrinterDocument, RowsOfAnotherFamily) {
  // Replaces the common rows completely. The head's own function names the type of its link, so
  // the table of first records can stay empty.
  static constexpr RecordPrinterRow kRows[] = {
      {"StatementHead", 0, [](RecordPrinter& out, const uint8_t* record) {
         out.Link("first_record", LoadRecord<StatementHeadRecord>(record).first_record, "TwoWords");
       }},
      {"TwoWords", 8, PrintTwoWords},
  };
  std::string out;
  ASSERT_EQ(StatementPrinter::Print(Bytes(), kRows, {}, out), kOk);
  // The condition node is read here as two plain words. Its first four bytes are 0, 3, 0, 0, where
  // the 3 is kNoRightOperand, and as a little-endian number they give 3 * 256 = 768. The second
  // word is the link to the predicate.
  EXPECT_EQ(out, "@0 StatementHead\n  first_record: @" + std::to_string(cond_) + " TwoWords\n@" +
                     std::to_string(cond_) + " TwoWords\n  first: 768\n  second: " +
                     std::to_string(predicate_) + "\n");
}

}  // namespace
}  // namespace trelun
