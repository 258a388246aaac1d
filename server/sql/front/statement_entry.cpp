// The statement entry: the first word, the head, the text copy and the
// dispatch to the parser of the statement's kind; EXPLAIN, DEALLOCATE,
// FLUSH and UNLOCK are read here.
#include <atomic>
#include <cstddef>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/statement_head.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_hash.h"
#include "server/sql/front/alter_dispatch.h"
#include "server/sql/front/create_dispatch.h"
#include "server/sql/front/dml_statements.h"
#include "server/sql/front/load_data_statement.h"
#include "server/sql/front/drop_statement.h"
#include "server/sql/front/flush_options.h"
#include "server/sql/front/help_statement.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_statements.h"
#include "server/sql/front/show_statement.h"
#include "server/sql/front/slot_seams.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {
namespace {

constexpr int32_t kShortestStatement = 5;
constexpr size_t kExplainCompareLength = 2040;
constexpr uint32_t kRoutineRecordSize = 279;
constexpr size_t kRoutineAlterFlag = 5;
constexpr int32_t kNoValue = -1;

int32_t AnswerUnderDevelopment(ServerSqlParser&, const StatementCall&) { return kUnderDevelopment; }

// The set the layer above registered; none until it does.
std::atomic<const StatementParsers*>& RegisteredStatementParsers() {
  static std::atomic<const StatementParsers*> registered{nullptr};
  return registered;
}

constexpr StatementParser kStandIn = AnswerUnderDevelopment;
// The front end's own parsers; the statements whose parsers sit in the
// layer above come with the registered set.
constexpr StatementParsers kFrontParsers = {
    .select = ParseSelectStatement,
    .show = ParseShowStatement,
    .insert = ParseInsertStatement,
    .delete_rows = ParseDeleteStatement,
    .update = ParseUpdateStatement,
    .create = ParseCreate,
    .drop = ParseDrop,
    .alter = ParseAlter,
    .grant = kStandIn,
    .revoke = kStandIn,
    .rename = kStandIn,
    .set = kStandIn,
    .truncate = ParseTruncate,
    .begin = kStandIn,
    .start_transaction = kStandIn,
    .commit = kStandIn,
    .rollback = kStandIn,
    .prepare = kStandIn,
    .execute = kStandIn,
    .describe = ParseDescribeStatement,
    .use = kStandIn,
    .with = ParseWithStatement,
    .kill = kStandIn,
    .replace = ParseReplaceStatement,
    .lock_tables = kStandIn,
    .analyze = kStandIn,
    .check_table = kStandIn,
    .optimize = kStandIn,
    .repair = kStandIn,
    .checksum = kStandIn,
    .savepoint = kStandIn,
    .release_savepoint = kStandIn,
    .load_data = ParseLoadDataStatement,
    .fix = kStandIn,
    .call = kStandIn,
    .routine = kStandIn,
};
static_assert(sizeof(StatementParsers) == 36 * sizeof(StatementParser), "every parser has its stand-in");

enum class Handling : uint8_t { kParser, kEmpty, kReset, kExplain, kDeallocate, kFlush, kUnlock, kDo };

struct DispatchRow {
  KeywordID id;
  int16_t statementClass;  // kNoValue: the parser writes it
  int16_t changeMark;      // kNoValue: left as it is
  ComCounter counter;  // kCount: none
  StatementParser StatementParsers::*parser;
  Handling handling;
};

using C = ComCounter;
using P = StatementParsers;
using SC = StatementClass;
constexpr int16_t Class(SC c) { return static_cast<int16_t>(c); }

constexpr DispatchRow kDispatch[] = {
    {token::kEnd, Class(SC::kNothing), kNoValue, C::kEmptyQuery, nullptr, Handling::kEmpty},
    {token::kEmpty, Class(SC::kNothing), kNoValue, C::kEmptyQuery, nullptr, Handling::kEmpty},
    {keyword::kSelect, Class(SC::kSelect), 0, C::kSelect, &P::select, Handling::kParser},
    {keyword::kShow, Class(SC::kSelect), 0, C::kCount, &P::show, Handling::kParser},
    {keyword::kInsert, Class(SC::kInsert), 1, C::kInsert, &P::insert, Handling::kParser},
    {keyword::kDelete, Class(SC::kDelete), 1, C::kDelete, &P::delete_rows, Handling::kParser},
    {keyword::kUpdate, Class(SC::kUpdate), 1, C::kUpdate, &P::update, Handling::kParser},
    {keyword::kCreate, Class(SC::kCreate), 1, C::kCount, &P::create, Handling::kParser},
    {keyword::kDrop, Class(SC::kDrop), 1, C::kCount, &P::drop, Handling::kParser},
    {keyword::kAlter, Class(SC::kAdministration), 1, C::kCount, &P::alter, Handling::kParser},
    {keyword::kGrant, Class(SC::kAdministration), 1, C::kGrant, &P::grant, Handling::kParser},
    {keyword::kRevoke, Class(SC::kAdministration), 1, C::kRevoke, &P::revoke, Handling::kParser},
    {keyword::kRename, Class(SC::kAdministration), 1, C::kCount, &P::rename, Handling::kParser},
    {keyword::kSet, Class(SC::kAdministration), 1, C::kSetOption, &P::set, Handling::kParser},
    {keyword::kTruncate, Class(SC::kDrop), 1, C::kTruncate, &P::truncate, Handling::kParser},
    {keyword::kBegin, Class(SC::kBegin), 1, C::kBegin, &P::begin, Handling::kParser},
    {keyword::kStart, Class(SC::kBegin), 1, C::kBegin, &P::start_transaction, Handling::kParser},
    {keyword::kCommit, Class(SC::kCommit), 1, C::kCommit, &P::commit, Handling::kParser},
    {keyword::kRollback, Class(SC::kRollback), 1, C::kRollback, &P::rollback, Handling::kParser},
    {keyword::kExplain, kNoValue, kNoValue, C::kCount, nullptr, Handling::kExplain},
    {keyword::kPrepare, kNoValue, kNoValue, C::kPrepareSql, &P::prepare, Handling::kParser},
    {keyword::kExecute, kNoValue, kNoValue, C::kExecuteSql, &P::execute, Handling::kParser},
    {keyword::kDeallocate, Class(SC::kNothing), kNoValue, C::kDeallocSql, nullptr, Handling::kDeallocate},
    {keyword::kDescribe, kNoValue, kNoValue, C::kCount, &P::describe, Handling::kParser},
    {keyword::kDesc, kNoValue, kNoValue, C::kCount, &P::describe, Handling::kParser},
    {keyword::kUse, kNoValue, kNoValue, C::kCount, &P::use, Handling::kParser},
    {keyword::kFlush, kNoValue, kNoValue, C::kFlush, nullptr, Handling::kFlush},
    {keyword::kReset, Class(SC::kNothing), kNoValue, C::kCount, nullptr, Handling::kReset},
    {keyword::kWith, kNoValue, kNoValue, C::kCount, &P::with, Handling::kParser},
    {keyword::kKill, kNoValue, kNoValue, C::kCount, &P::kill, Handling::kParser},
    {keyword::kReplace, Class(SC::kReplace), 1, C::kCount, &P::replace, Handling::kParser},
    {keyword::kLock, Class(SC::kLockTables), 1, C::kCount, &P::lock_tables, Handling::kParser},
    {keyword::kAnalyze, kNoValue, kNoValue, C::kCount, &P::analyze, Handling::kParser},
    {keyword::kCheck, kNoValue, kNoValue, C::kCount, &P::check_table, Handling::kParser},
    {keyword::kOptimize, kNoValue, kNoValue, C::kCount, &P::optimize, Handling::kParser},
    {keyword::kRepair, kNoValue, kNoValue, C::kCount, &P::repair, Handling::kParser},
    {keyword::kChecksum, kNoValue, kNoValue, C::kCount, &P::checksum, Handling::kParser},
    {keyword::kSavepoint, Class(SC::kSavepoint), 1, C::kCount, &P::savepoint, Handling::kParser},
    {keyword::kRelease, Class(SC::kReleaseSavepoint), 1, C::kCount, &P::release_savepoint, Handling::kParser},
    {keyword::kLoad, Class(SC::kLoadData), kNoValue, C::kCount, &P::load_data, Handling::kParser},
    {keyword::kUnlock, Class(SC::kUnlockTables), 1, C::kCount, nullptr, Handling::kUnlock},
    {keyword::kFix, kNoValue, kNoValue, C::kCount, &P::fix, Handling::kParser},
    {keyword::kCall, kNoValue, kNoValue, C::kCount, &P::call, Handling::kParser},
    {keyword::kDo, Class(SC::kSelect), 0, C::kCount, nullptr, Handling::kDo},
};

const DispatchRow* FindRow(KeywordID id) {
  for (const DispatchRow& row : kDispatch) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

template <typename T>
void Put(uint8_t* head, size_t offset, T value) {
  std::memcpy(head + offset, &value, sizeof value);
}

bool EqualsNoCase(const char* word, const char* upper) {
  for (; *upper != '\0'; ++word, ++upper) {
    const char c = (*word >= 'a' && *word <= 'z') ? static_cast<char>(*word - 'a' + 'A') : *word;
    if (c != *upper) return false;
  }
  return *word == '\0';
}

}  // namespace

const StatementParsers& FrontStatementParsers() { return kFrontParsers; }

const StatementParsers& BuiltInStatementParsers() {
  const StatementParsers* registered = RegisteredStatementParsers().load(std::memory_order_acquire);
  return registered != nullptr ? *registered : kFrontParsers;
}

void RegisterStatementParsers(const StatementParsers* parsers) {
  RegisteredStatementParsers().store(parsers, std::memory_order_release);
}

// One run of the statement entry over a private copy of the text.
class StatementEntry {
 public:
  StatementEntry(ServerSqlParser& parser, KeywordID* firstWord) : p_(parser), firstWord_(firstWord) {}

  // Steps shared by both entries up to the text copy: the private copy, the
  // first word, the head and the text behind it.
  int32_t Begin(const char* text, int32_t length) {
    if (p_.arena == nullptr) return kNullArgument;
    if (p_.keywordBlock == nullptr) return kOutOfMemory;
    uint8_t* copy = nullptr;
    if (p_.arena->AllocTempBuffer(static_cast<uint32_t>(length) + 8, copy, true) != kOk) return kOutOfMemory;
    if (length > 0) std::memcpy(copy, text, static_cast<size_t>(length));
    text_ = reinterpret_cast<char*>(copy);
    p_.statementText_ = text_;
    p_.statementLength_ = length;
    size_t trimmed = static_cast<size_t>(length);
    if (int32_t rc = ParseStatementHead(text_, trimmed, word_); rc != kOk) return rc;
    length_ = static_cast<int32_t>(trimmed);
    id_ = p_.GetWordID(word_.word, word_.word_length);
    if (firstWord_ != nullptr) *firstWord_ = id_;
    uint8_t* head = nullptr;
    uint32_t handle = 0;
    if (int32_t rc = AllocRecord(*p_.arena, StatementRecord::kStatementHead, head, handle); rc != kOk) return rc;
    p_.head_ = head;
    p_.hasHead_ = true;
    // "DO 1" is the one statement shorter than the others' shortest; a lone
    // SHOW or HELP goes on to its parser, which names its missing rest.
    const bool lone = (id_ == keyword::kShow || EqualsNoCase(word_.word, "HELP")) && length_ == kShortestStatement - 1;
    const bool shortForm = id_ == keyword::kDo || lone;
    if (length_ < kShortestStatement && !(shortForm && length_ >= kShortestStatement - 1)) {
      return kBadArgument;
    }
    uint8_t* copyOfText = nullptr;
    uint32_t textHandle = 0;
    if (int32_t rc = AllocRecord(*p_.arena, static_cast<uint32_t>(length_) + 1, copyOfText, textHandle); rc != kOk) {
      return rc;
    }
    std::memcpy(copyOfText, text_, static_cast<size_t>(length_));
    Put<uint8_t>(head, offsetof(StatementHeadRecord, text_offset), static_cast<uint8_t>(textHandle - handle));
    Put<uint8_t>(head, offsetof(StatementHeadRecord, table_slot_state), kTableSlotsFinal);
    Put<uint32_t>(head, offsetof(StatementHeadRecord, text_checksum), GetTextChecksum(text_, length_));
    return kOk;
  }

  int32_t ParseStatement() {
    Put<uint8_t>(p_.head_, offsetof(StatementHeadRecord, database_number), p_.databaseNumber);
    // A leading executable comment's statement is read as the statement
    // (the head's copy keeps its markers).
    BlankExecutableComment(text_, word_);
    if (id_ != keyword::kShow && p_.session != nullptr) p_.session->ClearDiagnostics();
    const DispatchRow* row = FindRow(id_);
    if (row == nullptr && EqualsNoCase(word_.word, "HELP")) return Help();
    if (row == nullptr) return kBadStatementWord;
    if (row->statementClass != kNoValue) SetClass(static_cast<uint8_t>(row->statementClass));
    if (row->changeMark != kNoValue) {
      Put<uint8_t>(p_.head_, offsetof(StatementHeadRecord, change_mark), static_cast<uint8_t>(row->changeMark));
    }
    if (row->counter != ComCounter::kCount) CountCom(row->counter);
    int32_t rc = kOk;
    switch (row->handling) {
      case Handling::kParser: rc = (Parsers().*(row->parser))(p_, Call(text_, length_, Start())); break;
      case Handling::kEmpty:
      case Handling::kReset: break;
      case Handling::kExplain: return Explain();
      case Handling::kDeallocate: rc = Deallocate(); break;
      case Handling::kFlush: rc = Flush(); break;
      case Handling::kUnlock: rc = Unlock(); break;
      case Handling::kDo: rc = ParseDoStatement(p_, Call(text_, length_, Start())); break;
    }
    MarkServerParsed();
    return rc;
  }

  int32_t ParseRoutine() {
    SetClass(static_cast<uint8_t>(StatementClass::kCreate));
    BlankExecutableComment(text_, word_);
    uint8_t* record = nullptr;
    uint32_t createHandle = 0;
    if (int32_t rc = AllocRecord(*p_.arena, StatementRecord::kCreateStatement, record, createHandle); rc != kOk) {
      return rc;
    }
    Put<uint32_t>(p_.head_, offsetof(StatementHeadRecord, first_record), createHandle);
    uint8_t* routine = nullptr;
    uint32_t routineHandle = 0;
    if (int32_t rc = AllocRecord(*p_.arena, kRoutineRecordSize, routine, routineHandle); rc != kOk) return rc;
    Put<uint8_t>(record, offsetof(CreateRecord, kind), kCreateRoutine);
    Put<uint32_t>(record, offsetof(CreateRecord, definition), routineHandle);
    p_.routineRecord = routine;
    uint8_t alter = 0;
    if (id_ == keyword::kAlter) {
      alter = 1;
    } else if (id_ != keyword::kCreate) {
      return kBadStatementWord;
    }
    const int32_t rc = Parsers().routine(p_, Call(text_, length_, Start()));
    routine[kRoutineAlterFlag] = alter;
    MarkServerParsed();
    return rc;
  }

 private:
  const StatementParsers& Parsers() const { return p_.parsers != nullptr ? *p_.parsers : BuiltInStatementParsers(); }
  int32_t Start() const { return static_cast<int32_t>(word_.after_word - text_); }

  StatementCall Call(char* text, int32_t length, int32_t start) {
    callText_ = text;
    shared_ = 0;
    return StatementCall{&callText_, length, &shared_, start, word_.parentheses, firstWord_};
  }

  void SetClass(uint8_t value) { Put<uint8_t>(p_.head_, offsetof(StatementHeadRecord, statement_class), value); }
  void MarkServerParsed() { Put<uint8_t>(p_.head_, offsetof(StatementHeadRecord, server_parsed), kServerParsed); }

  // The words of the text behind the first word.
  int32_t RestWords(TokenList& list) {
    char* text = text_;
    int32_t shared = 0;
    return p_.SplitWords(&text, length_, &shared, Start(), list);
  }

  // HELP is no keyword (a column may be named so); as a first word it is
  // the statement, answered as a query.
  int32_t Help() {
    SetClass(static_cast<uint8_t>(StatementClass::kSelect));
    Put<uint8_t>(p_.head_, offsetof(StatementHeadRecord, change_mark), 0);
    TokenList list;
    int32_t rc = RestWords(list);
    if (rc == kOk) rc = ParseHelpStatement(p_, list, firstWord_);
    MarkServerParsed();
    return rc;
  }

  int32_t Deallocate() {
    TokenList list;
    if (int32_t rc = RestWords(list); rc != kOk) return rc;
    if (list.count < 1 || p_.GetWordID(list.words[0], list.lengths[0]) != keyword::kPrepare) {
      p_.errorWord = 0;
      return kDeallocateStatementSyntaxError;
    }
    // Recorded as DROP PREPARE: the statement is removed when it runs.
    if (int32_t rc = ParseDeallocatePrepare(p_, list); rc != kOk) return rc;
    return p_.FinishStatement();
  }

  int32_t Flush() {
    TokenList list;
    if (int32_t rc = RestWords(list); rc != kOk) return rc;
    const FlushOptions options = ReadFlushOptions(list.words, list.count);
    if (!options.valid) return kFlushStatementSyntaxError;
    // FLUSH TABLES WITH READ LOCK is recorded by its word LOCK: every table
    // read-locked. The read lock of named tables and FOR EXPORT are not
    // built: answered as not supported, never as a lock that holds nothing.
    const bool read_lock_all = options.lock == FlushLock::kReadLock && !options.table_names;
    if (options.lock != FlushLock::kNone && !read_lock_all) return kUnderDevelopment;
    // The statement records one word of what it flushes: the log switch
    // and the clearing of the status counters together are not built.
    if (options.switch_logs && options.clear_status) return kUnderDevelopment;
    SetClass(static_cast<uint8_t>(StatementClass::kFlush));
    const KeywordID target = read_lock_all ? keyword::kLock
                                           : p_.GetWordID(list.words[options.target], list.lengths[options.target]);
    Put<uint32_t>(p_.head_, offsetof(StatementHeadRecord, flush_target_or_records), static_cast<uint32_t>(target));
    (void)p_.FinishStatement();  // FLUSH writes no records of its own
    return kOk;
  }

  int32_t Unlock() {
    TokenList list;
    if (int32_t rc = RestWords(list); rc != kOk) return rc;
    if (list.count < 1 || !EqualsNoCase(list.words[0], "TABLES")) return kLockStatementSyntaxError;
    return p_.FinishStatement();
  }

  // EXPLAIN SELECT ... (a recent statement by reference, or the query
  // itself) and EXPLAIN [db.]table (as DESC); anything else is not built.
  int32_t Explain() {
    char* rest = text_ + Start();
    size_t restLength = static_cast<size_t>(text_ + length_ - rest);
    StatementHead next{};
    char* examined = rest;
    size_t examinedLength = restLength;
    int32_t rc = ParseStatementHead(examined, examinedLength, next);
    if (rc == kOk && EqualsNoCase(next.word, "EXTENDED")) {
      rest = const_cast<char*>(next.after_word);
      restLength = static_cast<size_t>(examined + examinedLength - rest);
      examined = rest;
      examinedLength = restLength;
      rc = ParseStatementHead(examined, examinedLength, next);
    }
    if (rc == kOk && EqualsNoCase(next.word, "SELECT")) return ExplainSelect(rest, examined, examinedLength, next);
    return ExplainTable(rest, restLength);
  }

  int32_t ExplainSelect(const char* rest, char* query, size_t queryLength, const StatementHead& head) {
    if (int32_t index = FindRecentStatement(rest); index >= 0) {
      uint8_t* reference = nullptr;
      uint32_t handle = 0;
      if (int32_t rc = AllocRecord(*p_.arena, sizeof(ExplainReference), reference, handle); rc != kOk) return rc;
      Put<uint32_t>(reference, offsetof(ExplainReference, recent_index), static_cast<uint32_t>(index));
      Put<uint32_t>(p_.head_, offsetof(StatementHeadRecord, explain_reference), handle);
      SetClass(static_cast<uint8_t>(StatementClass::kExplain));
      return kOk;
    }
    SetClass(static_cast<uint8_t>(StatementClass::kSelect));
    Put<uint8_t>(p_.head_, offsetof(StatementHeadRecord, change_mark), 0);
    BlankExecutableComment(query, head);
    callText_ = query;
    shared_ = 0;
    const StatementCall call{&callText_, static_cast<int32_t>(queryLength), &shared_,
                             static_cast<int32_t>(head.after_word - query), head.parentheses, firstWord_};
    const int32_t rc = Parsers().select(p_, call);
    SetClass(static_cast<uint8_t>(StatementClass::kExplain));
    return rc;
  }

  // The index of the entry in use of the session's recent statements that
  // holds exactly `rest`, searched backwards from the one before the
  // current entry; -1 for none.
  int32_t FindRecentStatement(const char* rest) const {
    if (p_.session == nullptr) return -1;
    constexpr int kRing = ParseSessionView::kRecentStatements;
    const int current = p_.session->CurrentRecentIndex();
    if (current < 0 || current >= kRing) return -1;
    for (int step = 1; step < kRing; ++step) {
      const int index = (current - step + kRing) % kRing;
      const char* entry = p_.session->RecentStatement(index);
      if (entry != nullptr && std::strncmp(rest, entry, kExplainCompareLength) == 0) return index;
    }
    return -1;
  }

  int32_t ExplainTable(const char* rest, size_t restLength) {
    TokenList list;
    char* text = const_cast<char*>(rest);
    int32_t shared = 0;
    if (int32_t rc = p_.SplitWords(&text, static_cast<int32_t>(restLength), &shared, 0, list); rc != kOk) return rc;
    const bool oneName = list.count == 1;
    const bool qualified = list.count == 3 && list.lengths[1] >= 1 && list.words[1][0] == '.';
    if (!oneName && !qualified) {
      SetClass(static_cast<uint8_t>(StatementClass::kNothing));
      return kUnderDevelopment;
    }
    const int32_t last = list.count - 1;
    const int32_t from = list.offsets[0];
    const int32_t to = RawWordEnd(text, restLength, list, last);
    static constexpr char kDesc[] = "DESC ";
    constexpr int32_t kDescLength = sizeof kDesc - 1;
    const int32_t length = kDescLength + (to - from);
    uint8_t* built = nullptr;
    if (p_.arena->AllocTempBuffer(static_cast<uint32_t>(length) + 8, built, true) != kOk) return kOutOfMemory;
    std::memcpy(built, kDesc, kDescLength);
    std::memcpy(built + kDescLength, text + from, static_cast<size_t>(to - from));
    id_ = keyword::kDesc;
    if (firstWord_ != nullptr) *firstWord_ = id_;
    return Parsers().describe(p_, Call(reinterpret_cast<char*>(built), length, kDescLength));
  }

  // Where word `index` of `list` ends in the text it was cut from.
  static int32_t RawWordEnd(const char* text, size_t size, const TokenList& list, int32_t index) {
    const int32_t offset = list.offsets[index];
    if (list.kinds[index] != TokenKind::kQuoted) {
      return list.kinds[index] == TokenKind::kWord && IsQuote(text[offset]) ? static_cast<int32_t>(size)
                                                                              : offset + list.lengths[index];
    }
    const size_t open = IsQuote(text[offset]) ? static_cast<size_t>(offset) : static_cast<size_t>(offset) + 1;
    return static_cast<int32_t>(ScanQuoted(text, size, open, open == static_cast<size_t>(offset), QuoteRules{}).end);
  }

  static bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

  ServerSqlParser& p_;
  KeywordID* firstWord_;
  char* text_ = nullptr;
  int32_t length_ = 0;
  StatementHead word_{};
  KeywordID id_ = 0;
  char* callText_ = nullptr;
  int32_t shared_ = 0;
};

int32_t ServerSqlParser::ParseStatement(const char* text, int32_t length, KeywordID* firstWord,
                                        ParseSessionView* sessionView) {
  queryDepth = 0;
  tableCount = 0;
  queryBlockCounter = 1;
  hasHead_ = false;
  session = sessionView;
  if (session != nullptr) {
    uint8_t number = 0;
    if (session->CurrentDatabase(number)) databaseNumber = number;
  }
  if (text == nullptr || length < 0) return kBadArgument;
  // Without seams of the owner's, nested queries and table names are
  // answered from this parse's own table slots and query parsers.
  SlotSeams ownSeams(*this, nullptr);
  ExpressionSeams* const given = expressionSeams;
  if (given == nullptr) expressionSeams = &ownSeams;
  StatementEntry entry(*this, firstWord);
  int32_t rc = entry.Begin(text, length);
  if (rc == kOk) rc = entry.ParseStatement();
  expressionSeams = given;
  return rc;
}

int32_t ServerSqlParser::ParseRoutineDefinition(const char* text, int32_t length, KeywordID* firstWord,
                                                ParseSessionView* sessionView) {
  session = sessionView;
  definitionKeyword = keyword::kTrigger;
  hasHead_ = false;
  if (length <= 0) return kOk;
  if (text == nullptr) return kBadArgument;
  StatementEntry entry(*this, firstWord);
  if (int32_t rc = entry.Begin(text, length); rc != kOk) return rc;
  return entry.ParseRoutine();
}

int32_t ServerSqlParser::FinishStatement() {
  if (!hasHead_ || arena == nullptr) return kNullArgument;
  const uint32_t dataEnd = arena->Length() - arena->BaseOffset();
  const uint32_t used = arena->GetUsedSize();
  Put<uint32_t>(head_, offsetof(StatementHeadRecord, data_end), dataEnd);
  Put<uint32_t>(head_, offsetof(StatementHeadRecord, data_end_copy), dataEnd);
  Put<uint32_t>(head_, offsetof(StatementHeadRecord, total_length), used);
  return used == dataEnd ? kOk : kPlanSizeIncorrect;
}

}  // namespace trelun
