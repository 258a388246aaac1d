// The statement entry: the first word, the document's size, the head and
// the text, the dispatch to the statement's parser, and the restart into a
// document four times larger when the records do not fit.
#include <cstring>

#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "client/parser/statement_head_reader.h"
#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/session/statement_records.h"
#include "core/text/text_hash.h"

namespace trelun::client {
namespace {

using Parser = int32_t (ClientSqlParser::*)(const StatementCall&);
constexpr int16_t kWrittenByParser = -1;

struct DispatchRow {
  KeywordID id;
  int16_t statementClass;  // kWrittenByParser: the parser writes it
  int16_t modifies;        // kWrittenByParser: left 0
  Parser parser;           // null: a kind the client does not parse yet
};

constexpr int16_t Class(StatementClass c) { return static_cast<int16_t>(c); }
using SC = StatementClass;

constexpr DispatchRow kDispatch[] = {
    {keyword::kSelect, Class(SC::kSelect), 0, &ClientSqlParser::ParseSelect},
    {keyword::kInsert, Class(SC::kInsert), 1, nullptr},
    {keyword::kDelete, Class(SC::kDelete), 1, nullptr},
    {keyword::kUpdate, Class(SC::kUpdate), 1, nullptr},
    {keyword::kCreate, Class(SC::kCreate), 1, nullptr},
    {keyword::kDrop, Class(SC::kDrop), 1, &ClientSqlParser::ParseDrop},
    {keyword::kAlter, Class(SC::kAdministration), 1, nullptr},
    {keyword::kGrant, Class(SC::kAdministration), 1, nullptr},
    {keyword::kRevoke, Class(SC::kAdministration), 1, nullptr},
    {keyword::kRename, Class(SC::kAdministration), 1, nullptr},
    {keyword::kSet, Class(SC::kAdministration), 1, nullptr},
    {keyword::kTruncate, Class(SC::kDrop), 1, &ClientSqlParser::ParseTruncate},
    {keyword::kBegin, Class(SC::kBegin), 1, &ClientSqlParser::ParseBegin},
    {keyword::kStart, Class(SC::kBegin), 1, &ClientSqlParser::ParseStartTransaction},
    {keyword::kCommit, Class(SC::kCommit), 1, &ClientSqlParser::ParseCommit},
    {keyword::kRollback, Class(SC::kRollback), 1, &ClientSqlParser::ParseRollback},
    {keyword::kUse, kWrittenByParser, kWrittenByParser, &ClientSqlParser::ParseUse},
    {keyword::kFix, kWrittenByParser, kWrittenByParser, &ClientSqlParser::ParseFix},
    {keyword::kWith, kWrittenByParser, kWrittenByParser, &ClientSqlParser::ParseWith},
};

const DispatchRow* FindRow(KeywordID id) {
  for (const DispatchRow& row : kDispatch) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// The data size of the first build: 64 KiB for a text of at most 32 KiB,
// else twice the text rounded up to 64 KiB units.
uint32_t FirstDataSize(size_t length) {
  if (length <= ClientSqlParser::kSmallStatement) return ClientSqlParser::kDataSizeUnit;
  const uint64_t twice = uint64_t{length} * 2;
  const uint64_t rounded =
      (twice + ClientSqlParser::kDataSizeUnit - 1) / ClientSqlParser::kDataSizeUnit * ClientSqlParser::kDataSizeUnit;
  return rounded > UINT32_MAX ? 0 : static_cast<uint32_t>(rounded);
}

}  // namespace

// One statement through its builds.
class ClientStatementEntry {
 public:
  ClientStatementEntry(ClientSqlParser& parser, const char* text, size_t length)
      : p_(parser), text_(text), length_(length) {}

  int32_t Run(uint8_t*& head) {
    if (int32_t rc = Prepare(); rc != kOk) return rc;
    uint32_t size = p_.firstDataSize_ != 0 ? p_.firstDataSize_ : FirstDataSize(trimmedLength_);
    if (size == 0) return kOutOfMemory;
    for (;;) {
      const int32_t rc = Build(size);
      if (rc != kOutOfMemory || !rebuild_) {
        if (rc == kOk) head = p_.head_;
        return rc;
      }
      if (size > UINT32_MAX / 4) return kOutOfMemory;
      size *= 4;
    }
  }

 private:
  // The private copy, trimmed, and its first word: refusals that need no
  // document come back before one is made.
  int32_t Prepare() {
    if (int32_t rc = Copy(); rc != kOk) return rc;
    StatementHead word{};
    if (int32_t rc = ReadStatementHead(trimmed_, trimmedLength_, word); rc != kOk) return rc;
    row_ = FindRow(p_.GetWordID(word.word, static_cast<size_t>(word.word_length)));
    if (row_ == nullptr) return kBadStatementWord;
    if (row_->parser == nullptr) return kUnderDevelopment;
    return kOk;
  }

  // The caller's text into the parser's own buffer, NUL-terminated.
  int32_t Copy() {
    if (text_ == nullptr && length_ > 0) return kNullArgument;
    if (length_ >= SIZE_MAX - 1) return kOutOfMemory;
    p_.working_.assign(length_ + 1, '\0');
    if (length_ > 0) std::memcpy(p_.working_.data(), text_, length_);
    trimmed_ = p_.working_.data();
    trimmedLength_ = length_;
    return kOk;
  }

  int32_t Build(uint32_t size) {
    rebuild_ = false;
    p_.ResetStatementState();
    p_.document_.Reset();
    ++p_.builds_;
    p_.dataSize_ = size;
    if (p_.document_.AllocMainBuffer(nullptr, size) != kOk) return kOutOfMemory;
    // A full document from here on is parsed again into a larger one.
    rebuild_ = true;
    // Every build reads its own copy: the statement parsers write into it.
    if (int32_t rc = Copy(); rc != kOk) return rc;
    StatementHead word{};
    if (int32_t rc = ReadStatementHead(trimmed_, trimmedLength_, word); rc != kOk) return rc;
    if (int32_t rc = WriteHeadAndText(); rc != kOk) return rc;
    // A leading executable comment's statement is read as the statement;
    // the stored text keeps its markers.
    BlankExecutableComment(trimmed_, word);
    if (row_->statementClass != kWrittenByParser) p_.SetStatementClass(static_cast<uint8_t>(row_->statementClass));
    if (row_->modifies != kWrittenByParser) {
      p_.head_[offsetof(StatementHeadRecord, change_mark)] = static_cast<uint8_t>(row_->modifies);
    }
    p_.workingText_ = std::string_view(trimmed_, trimmedLength_);
    const StatementCall call{trimmed_, trimmedLength_, static_cast<size_t>(word.after_word - trimmed_)};
    const int32_t rc = (p_.*(row_->parser))(call);
    if (p_.head_ != nullptr) {
      p_.head_[offsetof(StatementHeadRecord, server_parsed)] = 0;
      p_.head_[offsetof(StatementHeadRecord, table_slot_count)] = static_cast<uint8_t>(p_.tableRefCount_);
    }
    return rc;
  }

  int32_t WriteHeadAndText() {
    uint8_t* head = nullptr;
    uint32_t headHandle = 0;
    if (int32_t rc = AllocClientRecord(p_.document_, ClientRecord::kStatementHead, head, headHandle); rc != kOk) {
      return rc;
    }
    p_.head_ = head;
    if (trimmedLength_ >= UINT32_MAX) return kOutOfMemory;
    uint8_t* text = nullptr;
    uint32_t textHandle = 0;
    const auto length = static_cast<uint32_t>(trimmedLength_);
    if (int32_t rc = AllocClientBytes(p_.document_, length + 1, text, textHandle); rc != kOk) return rc;
    if (length > 0) std::memcpy(text, trimmed_, length);
    head[offsetof(StatementHeadRecord, text_offset)] = static_cast<uint8_t>(textHandle - headHandle);
    head[offsetof(StatementHeadRecord, table_slot_state)] = kTableSlotsFinal;
    head[offsetof(StatementHeadRecord, database_number)] = p_.databaseNumber_;
    StoreRecord(head + offsetof(StatementHeadRecord, text_checksum),
                GetTextChecksum(trimmed_, static_cast<int32_t>(length)));
    return kOk;
  }

  ClientSqlParser& p_;
  const char* text_;
  size_t length_;
  char* trimmed_ = nullptr;
  size_t trimmedLength_ = 0;
  const DispatchRow* row_ = nullptr;
  bool rebuild_ = false;
};

int32_t ClientSqlParser::ParseStatement(const char* text, size_t length, uint8_t*& head, int32_t pagingA,
                                        int32_t pagingB, uint8_t databaseNumber) {
  head = nullptr;
  databaseNumber_ = databaseNumber;
  pagingA_ = pagingA;
  pagingB_ = pagingB;
  builds_ = 0;
  dataSize_ = 0;
  if (keywords_ == nullptr) return kOutOfMemory;
  ClientStatementEntry entry(*this, text, length);
  return entry.Run(head);
}

}  // namespace trelun::client
