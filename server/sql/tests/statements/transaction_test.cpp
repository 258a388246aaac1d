/*
 * Parses the transaction statements and USE, and checks the statement class, the record behind it,
 * and the code and word index of refused texts. Plain begin, commit and rollback are told by their
 * class alone and leave First() at 0, while savepoints, access modes and USE store a record there.
 * What Head and First return belongs to the latest Parse, so each text is checked before the next
 * one is parsed.
 */
#include <string>

#include "server/sql/tests/statements/statement_fixture.h"

namespace trelun::testing {
namespace {

class TransactionTest : public StatementFixture {
 protected:
  // Copies the name out of the temporary record before that record goes away. It may be called
  // only after a statement that stored a savepoint, because First() is 0 otherwise.
  std::string SavepointName() const { return Read<SavepointRecord>(First()).name; }
};

TEST_F(TransactionTest, ClassesOfTheTransactionWords) {
  struct Case {
    const char* sql;
    StatementClass cls;
  };
  const Case cases[] = {
      {"BEGIN", StatementClass::kBegin},
      {"BEGIN WORK", StatementClass::kBegin},
      {"BEGIN GRAPH", StatementClass::kBeginGraph},
      {"START TRANSACTION", StatementClass::kBegin},
      {"START TRANSACTION WITH CONSISTENT SNAPSHOT", StatementClass::kBegin},
      {"START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */", StatementClass::kBegin},
      {"COMMIT", StatementClass::kCommit},
      {"commit work", StatementClass::kCommit},
      {"COMMIT GRAPH", StatementClass::kCommitGraph},
      {"ROLLBACK", StatementClass::kRollback},
      {"ROLLBACK WORK", StatementClass::kRollback},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(c.cls)) << c.sql;
    // The class carries the whole meaning here. The snapshot clause leaves no record either,
    // whether written plainly or inside a version comment.
    EXPECT_EQ(First(), 0u) << c.sql;
  }
}

TEST_F(TransactionTest, RollbackToSavepointFormsNameTheSavepoint) {
  for (const char* sql : {"ROLLBACK TO SAVEPOINT s1", "ROLLBACK TO s1", "ROLLBACK WORK TO s1",
                          "ROLLBACK WORK TO SAVEPOINT `s1`"}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    // The class is the same as for a plain ROLLBACK, so it is the record with the name that marks
    // a partial rollback.
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kRollback)) << sql;
    // Names are stored in upper case, quoted or not, so s1 and `s1` mean one savepoint.
    EXPECT_EQ(SavepointName(), "S1") << sql;
  }
  ASSERT_EQ(Parse("SAVEPOINT sp1"), 0);
  EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kSavepoint));
  EXPECT_EQ(SavepointName(), "SP1");
  ASSERT_EQ(Parse("RELEASE SAVEPOINT sp1"), 0);
  EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kReleaseSavepoint));
  EXPECT_EQ(SavepointName(), "SP1");
}

TEST_F(TransactionTest, SavepointNamesUpTo63Characters) {
  const std::string longest(63, 'a');
  ASSERT_EQ(Parse("SAVEPOINT " + longest), 0);
  EXPECT_EQ(SavepointName(), std::string(63, 'A'));
  // A 64th character is refused rather than dropped, since cutting would make this name equal to
  // the one stored just before. The code is 816 here, though the malformed SAVEPOINT texts in
  // RefusedForms give 815.
  EXPECT_EQ(Parse("SAVEPOINT " + longest + "b"), 816);
  EXPECT_EQ(Parse("ROLLBACK TO " + longest + "b"), 816);
  EXPECT_EQ(parser_.errorWord, 0);
}

TEST_F(TransactionTest, StartTransactionNamesItsAccessMode) {
  struct Case {
    const char* sql;
    uint8_t access;
  };
  for (const Case c : {Case{"START TRANSACTION READ ONLY", kTransactionReadOnly},
                       Case{"START TRANSACTION WITH CONSISTENT SNAPSHOT, READ WRITE", kTransactionReadWrite},
                       Case{"START TRANSACTION", kTransactionAccessUnset}}) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    // No record and a record with the unset value mean the same, so the absent one is mapped to
    // unset before comparing.
    const uint8_t access = First() == 0 ? kTransactionAccessUnset : Read<TransactionStartRecord>(First()).access;
    EXPECT_EQ(access, c.access) << c.sql;
  }
}

TEST_F(TransactionTest, RefusedForms) {
  struct Case {
    const char* sql;
    int32_t code;
    int32_t errorWord;
  };
  // START shares 814 with BEGIN, and SAVEPOINT and RELEASE share 815 with COMMIT. The COMMIT and
  // ROLLBACK families report word 0 wherever the trouble lies, while BEGIN and START point into
  // the text: for the second access mode it is 6, the comma counting as a word.
  const Case cases[] = {
      {"BEGIN NOW", 814, 0},
      {"BEGIN WORK NOW", 814, 2},
      {"START", 814, 0},
      {"START TRANSACTION READ ONLY, READ WRITE", 814, 6},
      {"START TRANSACTION WITH SNAPSHOT", 814, 3},
      {"COMMIT NOW", 815, 0},
      {"COMMIT WORK NOW", 815, 0},
      {"ROLLBACK NOW", 816, 0},
      {"ROLLBACK TO", 816, 0},
      {"ROLLBACK TO a b", 816, 0},
      {"SAVEPOINT", 815, 0},
      {"SAVEPOINT a b", 815, 0},
      {"RELEASE sp1", 815, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
    EXPECT_EQ(parser_.errorWord, c.errorWord) << c.sql;
  }
}

TEST_F(TransactionTest, UseStoresTheNameWithoutQuotes) {
  ASSERT_EQ(Parse("USE `my db`"), 0);
  EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kUse));
  EXPECT_STREQ(Read<UseRecord>(First()).database, "my db");
  ASSERT_EQ(Parse("use shop"), 0);
  EXPECT_STREQ(Read<UseRecord>(First()).database, "shop");
  EXPECT_EQ(Parse("USE a b"), 835);
  EXPECT_EQ(parser_.errorWord, 1);
  // A name of 64 fills the field without its NUL; a longer one is
  // refused at the name, where the refusal finds it too long.
  ASSERT_EQ(Parse("USE `" + std::string(64, 'x') + "`"), 0);
  const UseRecord use = Read<UseRecord>(First());
  // Built with an explicit length, because a full field has no NUL and a string comparison would
  // run past its end.
  EXPECT_EQ(std::string(use.database, sizeof use.database), std::string(64, 'x'));
  EXPECT_EQ(Parse("USE " + std::string(65, 'x')), 835);
  EXPECT_EQ(parser_.errorWord, 0);
}

}  // namespace
}  // namespace trelun::testing
