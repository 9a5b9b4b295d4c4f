// Data access against both engines: the same cases run on SQLite in memory
// and on the throw-away PostgreSQL server of the test fixture "postgres"
// (platform/testing/postgres_server.sh), whose URI the fixture writes to a
// file. Without that file the PostgreSQL instances are skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "jobs/job_columns.h"
#include "jobs/schema.h"
#include "platform/database.h"
#include "platform/failure.h"
#include "platform/process_testing.h"
#include "platform/testing/both_engines.h"
#include "text/unicode.h"

namespace qlok {

using testing_support::ScratchFolder;
namespace {

using Row = std::vector<std::pair<std::u16string, Value>>;

Value At(int hour, int minute, int day = 1) {
  return Value::DateTimeOf(DateTime{2000, 1, day, hour, minute, 0});
}
Value Int(int64_t v) { return Value::Integer(v); }
Value Txt(const char16_t* v) { return Value::Text(v); }

void Insert(Connection& db, const Row& row) {
  std::vector<std::u16string> names;
  std::vector<Value> values;
  for (const auto& [name, value] : row) {
    names.push_back(name);
    values.push_back(value);
  }
  db.PrepareInsert(std::u16string(kJobTable), names)->Insert(values);
}

// The 社名 of every row of a statement, in the order the engine gives them.
std::vector<std::string> Companies(Connection& db, const std::u16string& sql) {
  std::vector<std::string> names;
  auto rs = db.Open(sql, Connection::kKeepAll);
  for (; !rs->AtEnd(); rs->MoveNext()) {
    names.push_back(U8(rs->Field(u"社名").ToText()));
  }
  return names;
}

int Count(Recordset& rs) {
  int count = 0;
  for (; !rs.AtEnd(); rs.MoveNext()) ++count;
  return count;
}

class DataAccessTest : public BothEnginesTest {
 protected:
  void CreateTable() { db_->Execute(JobTableSchema(db_->Engine())); }
};

// A value of each kind for every column, as the renderers will read it.
Value SampleValue(const JobColumn& column) {
  switch (column.kind) {
    case ColumnKind::kText:
      return Value::Text(u"値・" + std::u16string(column.name));
    case ColumnKind::kInteger:
      return Value::Integer(-1);
    case ColumnKind::kFlag:
      return Value::Integer(1);
    case ColumnKind::kCode:
      return Value::Integer(5);
    case ColumnKind::kDateTime:
      return At(8, 30);
    case ColumnKind::kDate:
      return Value::DateOf(DateTime{2026, 12, 20});
  }
  return Value();
}

TEST_P(DataAccessTest, CreatesTheTableAndReadsEveryColumnBackWithItsKind) {
  CreateTable();
  Row full;
  Row empty;
  for (const JobColumn& column : JobColumns()) {
    full.emplace_back(std::u16string(column.name), SampleValue(column));
  }
  Insert(*db_, full);
  Insert(*db_, {{u"社名", Value()}});

  // The full row's rank is -1, the other one's the default 0.
  auto rs = db_->Open(u"SELECT * FROM 求人 ORDER BY rank", 2);
  ASSERT_FALSE(rs->AtEnd());
  for (const JobColumn& column : JobColumns()) {
    EXPECT_EQ(rs->Field(column.name), SampleValue(column)) << U8(column.name);
  }
  rs->MoveNext();
  for (const JobColumn& column : JobColumns()) {
    if (column.name == u"rank") {
      EXPECT_EQ(rs->Field(column.name), Int(0));
    } else {
      EXPECT_TRUE(rs->Field(column.name).IsNull()) << U8(column.name);
    }
  }
}

TEST_P(DataAccessTest, CreatingTheTableTwiceFails) {
  CreateTable();
  EXPECT_THROW(CreateTable(), Failure);
}

struct FormCase {
  const char16_t* column;
  Value stored;
  const char* text;
};

TEST_P(DataAccessTest, FieldsGiveThePlatformTextForms) {
  CreateTable();
  const std::vector<FormCase> cases = {
      {u"始時", At(8, 30), "2000/01/01 8:30:00"},
      {u"終時", At(17, 30), "2000/01/01 17:30:00"},
      {u"終時1", At(0, 0, 2), "2000/01/02"},
      {u"始時2", At(0, 0, 1), "2000/01/01"},
      {u"募集締切日", Value::DateOf(DateTime{2026, 12, 20}), "2026/12/20"},
      {u"従業員数", Int(-1), "-1"},
      {u"下固給", Int(185000), "185000"},
      {u"rank", Int(85), "85"},
      {u"電話", Txt(u"03-1234-5678《補足》代表"), "03-1234-5678《補足》代表"},
      {u"自由", Txt(u"一行目\r\n二行目"), "一行目\r\n二行目"},
      {u"社名", Txt(u"株式会社　見本"), "株式会社　見本"},
  };
  Row row;
  for (const FormCase& c : cases) row.emplace_back(c.column, c.stored);
  Insert(*db_, row);
  auto rs = db_->Open(u"求人", 1);
  for (const FormCase& c : cases) {
    EXPECT_EQ(U8(rs->Field(c.column).ToText()), c.text) << U8(c.column);
  }
}

TEST_P(DataAccessTest, FieldNamesMatchIgnoringAsciiCase) {
  CreateTable();
  Insert(*db_, {{u"rank", Int(7)}, {u"ken", Int(1)}});
  auto rs = db_->Open(u"求人", 1);
  EXPECT_EQ(rs->Field(u"RANK").AsInteger(), 7);
  EXPECT_EQ(rs->Field(u"Ken").AsInteger(), 1);
  EXPECT_THROW(rs->Field(u"rank2"), Failure);
}

// Jobs for the statements the query builder writes; ranks are distinct so
// that "ORDER BY rank DESC" fixes the order.
void InsertSearchJobs(Connection& db) {
  const std::vector<Row> jobs = {
      {{u"社名", Txt(u"A")},
       {u"rank", Int(90)},
       {u"職種1", Txt(u"一般事務")},
       {u"日", Int(5)},
       {u"土", Int(5)},
       {u"祝", Int(5)},
       {u"始時", At(8, 30)},
       {u"終時", At(17, 30)},
       {u"障専", Int(0)},
       {u"カー通勤", Int(-1)}},
      {{u"社名", Txt(u"B")},
       {u"rank", Int(95)},
       {u"職種2", Txt(u"経理")},
       {u"日", Int(2)},
       {u"土", Int(2)},
       {u"祝", Int(0)},
       {u"始時", At(9, 0)},
       {u"終時", At(18, 30)},
       {u"始時1", At(8, 30)},
       {u"終時1", At(12, 0)},
       {u"障専", Int(0)},
       {u"カー通勤", Int(-2)}},
      {{u"社名", Txt(u"C")},
       {u"rank", Int(99)},
       {u"職種1", Txt(u"事務")},
       {u"日", Int(0)},
       {u"土", Int(5)},
       {u"始時", At(8, 30)},
       {u"終時", At(17, 30)},
       {u"障専", Int(0)},
       {u"カー通勤", Int(0)}},
      {{u"社名", Txt(u"D")},
       {u"rank", Int(80)},
       {u"職種3", Txt(u"経理")},
       {u"日", Int(5)},
       {u"土", Int(5)},
       {u"始時", At(8, 0)},
       {u"終時", At(17, 0)},
       {u"障専", Int(0)},
       {u"単", Int(-1)}},
      {{u"社名", Txt(u"E")},
       {u"rank", Int(85)},
       {u"職種1", Txt(u"事務")},
       {u"日", Int(5)},
       {u"土", Int(5)},
       {u"始時", At(8, 30)},
       {u"終時", At(17, 30)},
       {u"障専", Int(1)},
       {u"単", Int(-3)}},
      {{u"社名", Txt(u"F")},
       {u"rank", Int(70)},
       {u"正", Int(1)},
       {u"雇", Int(1)},
       {u"ken", Int(1)},
       {u"齢下", Int(18)},
       {u"齢上", Int(40)},
       {u"事業内容", Txt(u"訪問看護ステーション")},
       {u"就労場所3", Txt(u"東京都新宿区")},
       {u"障専", Int(0)}},
      {{u"社名", Txt(u"G")},
       {u"rank", Int(60)},
       {u"バイト", Int(1)},
       {u"雇", Int(1)},
       {u"ken", Int(1)},
       {u"齢下", Int(40)},
       {u"齢上", Int(60)},
       {u"自由", Txt(u"介護経験者歓迎")},
       {u"障専", Int(0)}},
      {{u"社名", Txt(u"H")},
       {u"rank", Int(50)},
       {u"派", Int(1)},
       {u"雇", Int(1)},
       {u"ken", Int(0)},
       {u"齢下", Int(18)},
       {u"齢上", Int(99)},
       {u"職内1", Txt(u"保育")},
       {u"障専", Int(0)}},
      {{u"社名", Txt(u"I")},
       {u"rank", Int(40)},
       {u"パート", Int(1)},
       {u"正", Int(0)},
       {u"雇", Int(1)},
       {u"ken", Int(1)},
       {u"齢下", Int(35)},
       {u"齢上", Int(35)},
       {u"障専", Int(1)}},
  };
  for (const Row& job : jobs) Insert(db, job);
}

struct QueryCase {
  const char* name;
  const char16_t* query;
  std::vector<std::string> companies;
};

const std::vector<QueryCase>& SearchCases() {
  static const std::vector<QueryCase> cases = {
      {"JobTypesDaysTimesAndGeneralJobs",
       u"SELECT * FROM 求人 WHERE (職種1 like '%事務%' or 職種2 like '%事務%' "
       u"or 職種3 like '%事務%' or 職種1 like '%経理%' or 職種2 like '%経理%' "
       u"or 職種3 like '%経理%') AND 日 >= 2 AND 土 >= 2 AND ((始時 >= "
       u"'2000/01/01 8:30:00' and 終時 <= '2000/01/01 17:30:00') or (始時1 >= "
       u"'2000/01/01 8:30:00' and 終時1 <= '2000/01/01 17:30:00') or (始時2 >= "
       u"'2000/01/01 8:30:00' and 終時2 <= '2000/01/01 17:30:00')) AND 障専= 0 "
       u"ORDER BY rank DESC limit 1000;",
       {"B", "A"}},
      {"GeneralJobsOnly",
       u"SELECT * FROM 求人 WHERE 障専= 0 ORDER BY rank DESC limit 1000;",
       {"C", "B", "A", "D", "F", "G", "H"}},
      {"JobsForPeopleWithDisabilities",
       u"SELECT * FROM 求人 WHERE 障専= 1 ORDER BY rank DESC limit 1000;",
       {"E", "I"}},
      {"EmploymentForms",
       u"SELECT * FROM 求人 WHERE (正=1 or パート=1 or バイト=1) ORDER BY rank "
       u"DESC limit 1000;",
       {"F", "G", "I"}},
      {"WelfareAndAge",
       u"SELECT * FROM 求人 WHERE 雇=1 AND ken=1 AND (齢上 >= 35 and 齢下 <= "
       u"35) ORDER BY rank DESC limit 1000;",
       {"F", "I"}},
      {"ContentWords",
       u"SELECT * FROM 求人 WHERE (事業内容 like '%看護%' or 職種1 like "
       u"'%看護%' or 必免1 like '%看護%' or 必免2 like '%看護%' or 必免3 like "
       u"'%看護%' or 職内1 like '%看護%' or 自由 like '%看護%' or 事業内容 "
       u"like "
       u"'%介護%' or 職種1 like '%介護%' or 必免1 like '%介護%' or 必免2 like "
       u"'%介護%' or 必免3 like '%介護%' or 職内1 like '%介護%' or 自由 like "
       u"'%介護%') ORDER BY rank DESC limit 1000;",
       {"F", "G"}},
      {"Places",
       u"SELECT * FROM 求人 WHERE (就労場所1 like '%新宿%' or 就労場所2 like "
       u"'%新宿%' or 就労場所3 like '%新宿%' or 就労場所4 like '%新宿%' or "
       u"就労場所5 like '%新宿%') ORDER BY rank DESC limit 1000;",
       {"F"}},
      {"AllThreeDays",
       u"SELECT * FROM 求人 WHERE 日 >= 2 AND 土 >= 2 AND 祝 >= 2 ORDER BY "
       u"rank DESC limit 1000;",
       {"A"}},
      {"CarParking",
       u"SELECT * FROM 求人 WHERE カー通勤 > -2 ORDER BY rank DESC limit 1000;",
       {"C", "A"}},
      {"SingleHousing",
       u"SELECT * FROM 求人 WHERE 単 >= -1 ORDER BY rank DESC limit 1000;",
       {"D"}},
      {"QuoteDoubledInsideALiteral",
       u"SELECT * FROM 求人 WHERE (職種1 like '%事務''%') ORDER BY rank DESC "
       u"limit 1000;",
       {}},
  };
  return cases;
}

TEST_P(DataAccessTest, RunsTheSearchStatementsWithTheRightRows) {
  CreateTable();
  InsertSearchJobs(*db_);
  for (const QueryCase& c : SearchCases()) {
    EXPECT_EQ(Companies(*db_, c.query), c.companies) << c.name;
  }
}

TEST_P(DataAccessTest, TheBareTableNameOpensEveryRow) {
  CreateTable();
  InsertSearchJobs(*db_);
  auto rs = db_->Open(u"求人", 0);
  EXPECT_EQ(Count(*rs), 9);
}

// The same searches give the same jobs in the same order on both engines:
// like ignores the letter case of A to Z (and only of those), and a job
// without a rank comes after every ranked one.
TEST_P(DataAccessTest, LikeIgnoresLetterCaseAndUnrankedJobsComeLast) {
  CreateTable();
  const std::vector<Row> jobs = {
      {{u"社名", Txt(u"unranked")},
       {u"職種1", Txt(u"WEBデザイナー")},
       {u"就労場所2", Txt(u"Tokyo")}},
      {{u"社名", Txt(u"web")},
       {u"rank", Int(40)},
       {u"職種2", Txt(u"Webデザイナー")},
       {u"事業内容", Txt(u"SEO対策")}},
      {{u"社名", Txt(u"wide")},
       {u"rank", Int(70)},
       {u"職種3", Txt(u"ｗｅｂ担当")},
       {u"自由", Txt(u"Excel必須")}},
      {{u"社名", Txt(u"low")},
       {u"rank", Int(1)},
       {u"必免2", Txt(u"MOS")},
       {u"就労場所5", Txt(u"TOKYO")}},
      {{u"社名", Txt(u"top")}, {u"rank", Int(95)}, {u"職内1", Txt(u"web制作")}},
  };
  for (const Row& job : jobs) Insert(*db_, job);
  const std::vector<QueryCase> cases = {
      {"JobTypeInAnyCase",
       u"SELECT * FROM 求人 WHERE (職種1 like '%web%' or 職種2 like '%web%' "
       u"or 職種3 like '%web%') ORDER BY rank DESC limit 1000;",
       {"web", "unranked"}},
      {"ContentInAnyCase",
       u"SELECT * FROM 求人 WHERE (事業内容 like '%Web%' or 職種1 like '%Web%' "
       u"or 必免1 like '%Web%' or 必免2 like '%Web%' or 必免3 like '%Web%' or "
       u"職内1 like '%Web%' or 自由 like '%Web%' or 事業内容 like '%seo%' or "
       u"自由 like '%EXCEL%' or 必免2 like '%mos%') ORDER BY rank DESC limit "
       u"1000;",
       {"top", "wide", "web", "low", "unranked"}},
      {"PlacesInAnyCase",
       u"SELECT * FROM 求人 WHERE (就労場所1 like '%tokyo%' or 就労場所2 like "
       u"'%tokyo%' or 就労場所3 like '%tokyo%' or 就労場所4 like '%tokyo%' or "
       u"就労場所5 like '%tokyo%') ORDER BY rank DESC limit 1000;",
       {"low", "unranked"}},
      // Full-width letters are other letters, not folded by either engine.
      {"FullWidthLettersKeepTheirCase",
       u"SELECT * FROM 求人 WHERE (職種3 like '%ＷＥＢ%') ORDER BY rank DESC "
       u"limit 1000;",
       {}},
      {"UnrankedLast",
       u"SELECT * FROM 求人 WHERE 障専 IS NULL ORDER BY rank DESC limit 1000;",
       {"top", "wide", "web", "low", "unranked"}},
  };
  for (const QueryCase& c : cases) {
    EXPECT_EQ(Companies(*db_, c.query), c.companies) << c.name;
  }
  // A rank cannot be left null.
  EXPECT_THROW(Insert(*db_, {{u"社名", Txt(u"null")}, {u"rank", Value()}}),
               Failure);
}

TEST_P(DataAccessTest, TheLimitCapsTheRowsAndTheBareNameDoesNot) {
  CreateTable();
  Exec("BEGIN");
  auto writer = db_->PrepareInsert(u"求人", {u"社名", u"rank", u"障専"});
  for (int i = 1; i <= 1003; ++i) {
    writer->Insert(
        {Value::Text(U16("job" + std::to_string(i))), Int(i), Int(0)});
  }
  writer.reset();
  Exec("COMMIT");
  auto limited = db_->Open(
      u"SELECT * FROM 求人 WHERE 障専= 0 ORDER BY rank DESC limit 1000;", 15);
  EXPECT_EQ(limited->Field(u"rank").AsInteger(), 1003);
  EXPECT_EQ(Count(*limited), 1000);
  limited->MoveFirst();
  EXPECT_EQ(U8(limited->Field(u"社名").ToText()), "job1003");
  limited.reset();
  auto whole = db_->Open(u"求人", 15);
  EXPECT_EQ(Count(*whole), 1003);
}

TEST_P(DataAccessTest, ARolledBackInsertLeavesNoRow) {
  CreateTable();
  Exec("BEGIN");
  Insert(*db_, {{u"社名", Txt(u"gone")}});
  Exec("ROLLBACK");
  auto rs = db_->Open(u"求人", 1);
  EXPECT_TRUE(rs->AtEnd());
}

// Working hours, stored as our tools write them (bound date-times, which
// become "2000-01-01 08:30:00") and as literals in the quoted form.
void InsertShifts(Connection& db) {
  struct Shift {
    const char16_t* name;
    int rank;
    Value start, end, start1, end1;
  };
  const std::vector<Shift> shifts = {
      {u"day", 10, At(8, 30), At(17, 30), Value(), Value()},
      {u"early", 9, At(7, 0), At(16, 0), Value(), Value()},
      {u"late", 8, At(9, 0), At(18, 30), Value(), Value()},
      {u"second", 7, At(7, 0), At(16, 0), At(9, 0), At(17, 0)},
      {u"night", 6, At(22, 0), At(0, 0, 2), Value(), Value()},
      {u"overnight", 5, At(22, 0), At(5, 0, 2), Value(), Value()},
      {u"evening", 4, At(20, 0), At(23, 0), Value(), Value()},
  };
  for (const Shift& s : shifts) {
    Insert(db, {{u"社名", Value::Text(s.name)},
                {u"rank", Int(s.rank)},
                {u"始時", s.start},
                {u"終時", s.end},
                {u"始時1", s.start1},
                {u"終時1", s.end1}});
  }
  db.Execute(
      u"INSERT INTO 求人 (社名, rank, 始時, 終時) VALUES "
      u"('quoted', 3, '2000/01/01 9:00:00', '2000/01/01 10:00:00'), "
      u"('quoted_midnight', 2, '2000/01/01 21:30:00', '2000/01/02')");
}

std::u16string TimeQuery(const std::u16string& s, const std::u16string& e) {
  return u"SELECT * FROM 求人 WHERE ((始時 >= '" + s + u"' and 終時 <= '" + e +
         u"') or (始時1 >= '" + s + u"' and 終時1 <= '" + e +
         u"') or (始時2 >= '" + s + u"' and 終時2 <= '" + e +
         u"')) ORDER BY rank DESC limit 1000;";
}

struct WindowCase {
  const char* name;
  const char16_t* start;
  const char16_t* end;
  std::vector<std::string> companies;
};

TEST_P(DataAccessTest, TimeSearchesCompareInTimeOrder) {
  CreateTable();
  InsertShifts(*db_);
  const std::vector<WindowCase> windows = {
      // aaf=800&aag=1800
      {"Day",
       u"2000/01/01 8:00:00",
       u"2000/01/01 18:00:00",
       {"day", "second", "quoted"}},
      // aaf=900&aag=1730: one shift matches by its second pattern only
      {"Morning",
       u"2000/01/01 9:00:00",
       u"2000/01/01 17:30:00",
       {"second", "quoted"}},
      // aaf=2100&aag=2400: the end moved to midnight of the next day
      {"UntilMidnight",
       u"2000/01/01 21:00:00",
       u"2000/01/02",
       {"night", "quoted_midnight"}},
      // aaf=2200&aag=0500
      {"AcrossMidnight",
       u"2000/01/01 22:00:00",
       u"2000/01/02 5:00:00",
       {"night", "overnight"}},
      // Stamps written in ISO form select the same.
      {"IsoStamps",
       u"2000-01-01 08:00:00",
       u"2000-01-01 18:00:00",
       {"day", "second", "quoted"}},
  };
  for (const WindowCase& w : windows) {
    EXPECT_EQ(Companies(*db_, TimeQuery(w.start, w.end)), w.companies)
        << w.name;
  }
}

TEST_P(DataAccessTest, TimeColumnsSortInTimeOrder) {
  CreateTable();
  InsertShifts(*db_);
  auto rs = db_->Open(u"SELECT * FROM 求人 ORDER BY 始時, rank DESC", 0);
  std::vector<std::string> starts;
  for (; !rs->AtEnd(); rs->MoveNext()) {
    starts.push_back(U8(rs->Field(u"始時").ToText()));
  }
  EXPECT_EQ(starts, (std::vector<std::string>{
                        "2000/01/01 7:00:00", "2000/01/01 7:00:00",
                        "2000/01/01 8:30:00", "2000/01/01 9:00:00",
                        "2000/01/01 9:00:00", "2000/01/01 20:00:00",
                        "2000/01/01 21:30:00", "2000/01/01 22:00:00",
                        "2000/01/01 22:00:00"}));
}

TEST_P(DataAccessTest, KeptRowsComeBackWithoutRunningTheStatementAgain) {
  CreateTable();
  InsertSearchJobs(*db_);
  auto rs = db_->Open(u"SELECT * FROM 求人 ORDER BY rank DESC", 3);
  EXPECT_EQ(Count(*rs), 9);
  // Had MoveFirst run the statement again, the rows would be gone.
  Exec("DELETE FROM 求人");
  rs->MoveFirst();
  std::vector<std::string> again;
  for (int i = 0; i < 3; ++i) {
    again.push_back(U8(rs->Field(u"社名").ToText()));
    if (i < 2) rs->MoveNext();
  }
  EXPECT_EQ(again, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_THROW(rs->MoveNext(), Failure);  // row 4 was not kept
}

TEST_P(DataAccessTest, WithNoKeptRowsMoveFirstFailsOncePassed) {
  CreateTable();
  InsertSearchJobs(*db_);
  auto rs = db_->Open(u"求人", 0);
  rs->MoveFirst();  // still on the first row
  rs->MoveNext();
  EXPECT_THROW(rs->MoveFirst(), Failure);
}

TEST_P(DataAccessTest, StatementErrorsThrow) {
  CreateTable();
  const std::vector<std::u16string> bad = {
      u"SELECT * FROM 求人 WHERE 無い列 = 1",
      u"SELECT * FROM 無い表",
      u"SELECT * FROM 求人 WHERE",
      u"無い表",
      // Exactly one statement runs; a second one is refused, not run.
      u"SELECT * FROM 求人; DELETE FROM 求人",
  };
  for (const std::u16string& sql : bad) {
    EXPECT_THROW(db_->Open(sql, 15), Failure) << U8(sql);
  }
  EXPECT_THROW(db_->Execute(u"CREATE TABLEX 求人 (a TEXT)"), Failure);
  EXPECT_THROW(db_->PrepareInsert(u"求人", {u"無い列"}), Failure);
  auto writer = db_->PrepareInsert(u"求人", {u"社名", u"rank"});
  EXPECT_THROW(writer->Insert({Txt(u"too few")}), Failure);
  // The connection stays usable after its errors.
  Insert(*db_, {{u"社名", Txt(u"still")}});
  EXPECT_EQ(Companies(*db_, u"求人"), std::vector<std::string>{"still"});
}

QLOK_ON_BOTH_ENGINES(DataAccessTest);

// ---------------------------------------------------------------------------
// Connection strings.

using TempDir = ScratchFolder;

TEST(ConnectionStringTest, RelativeSqlitePathsAreTakenFromTheSiteHome) {
  TempDir home;
  {
    auto db = NewDatabases(home.path(), {.create_missing = true})
                  ->Open(u"sqlite:jobs.db");
    EXPECT_EQ(db->Engine(), "sqlite");
    db->Execute(JobTableSchema("sqlite"));
  }
  EXPECT_TRUE(std::filesystem::exists(home.path() + "/jobs.db"));
  auto again = OpenConnection(U16("sqlite:" + home.path() + "/jobs.db"), "/");
  EXPECT_TRUE(again->Open(u"求人", 1)->AtEnd());
}

TEST(ConnectionStringTest, AMissingSqliteFileIsNamedAndNotMade) {
  TempDir home;
  const std::string path = home.path() + "/jobs.db";
  const std::vector<std::u16string> names = {u"sqlite:jobs.db",
                                             U16("sqlite:" + path)};
  for (const std::u16string& given : names) {
    try {
      NewDatabases(home.path())->Open(given);
      ADD_FAILURE() << "opened " << U8(given);
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()),
                "SQLite: the database file " + path + " does not exist");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // A file in memory needs none.
  EXPECT_NO_THROW(OpenConnection(u"sqlite::memory:", home.path()));
}

TEST(ConnectionStringTest, OtherStringsAreRefusedWithoutRepeatingThem) {
  const std::vector<std::u16string> refused = {
      u"",
      u"sqlite:",
      u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x;Password=secret1",
      u"mysql://user:secret1@host/db",
      u"SQLITE:jobs.db",
  };
  for (const std::u16string& s : refused) {
    try {
      OpenConnection(s, "/tmp");
      ADD_FAILURE() << "accepted " << U8(s);
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()).find("secret1"), std::string::npos);
    }
  }
}

TEST(ConnectionStringTest, TheSqliteCacheIsBoundedWhenAsked) {
  struct Case {
    int cache_kib;
    int64_t pragma;  // what SQLite then reports
  } cases[] = {{0, -2000}, {256, -256}, {4096, -4096}};
  for (const Case& c : cases) {
    auto db = OpenConnection(u"sqlite::memory:", "/",
                             {.sqlite_cache_kib = c.cache_kib});
    EXPECT_EQ(db->Open(u"PRAGMA cache_size", 1)->Field(u"cache_size"),
              Value::Integer(c.pragma))
        << c.cache_kib;
  }
}

TEST(ConnectionStringTest, ABoundedCacheWaitsForAWriterAsStatementsDo) {
  TempDir dir;
  const std::u16string file = U16("sqlite:" + dir.path() + "/jobs.db");
  auto writer = OpenConnection(file, "/", {.create_missing = true});
  writer->Execute(u"CREATE TABLE t (a INTEGER)");
  writer->Execute(u"BEGIN EXCLUSIVE");
  std::thread commit([&writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    writer->Execute(u"COMMIT");
  });
  std::unique_ptr<Connection> reader;
  EXPECT_NO_THROW(reader =
                      OpenConnection(file, "/", {.sqlite_cache_kib = 256}));
  commit.join();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Open(u"PRAGMA cache_size", 1)->Field(u"cache_size"),
            Value::Integer(-256));
}

TEST(ConnectionStringTest, ASqliteLockIsAwaitedUntilTheDeadline) {
  // A writer holds the write lock for a while. A connection whose deadline
  // leaves more waits and writes; one whose deadline comes first fails at
  // its deadline ("database is locked"), not at once, and not only once the
  // holder is done.
  struct Case {
    const char* name;
    int64_t hold_ms;
    int64_t deadline_ms;
    bool writes;
  } cases[] = {{"waits past the holder", 300, 20000, true},
               {"gives up at its deadline", 3000, 200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::u16string file = U16("sqlite:" + dir.path() + "/jobs.db");
    auto holder = OpenConnection(file, "/", {.create_missing = true});
    holder->Execute(u"CREATE TABLE t (a INTEGER)");
    std::unique_ptr<MonotonicClock> clock = NewSystemMonotonicClock();
    auto waiter =
        OpenConnection(file, "/",
                       {.sqlite_lock_deadline = Deadline(
                            *clock, clock->Milliseconds(), c.deadline_ms)});
    holder->Execute(u"BEGIN IMMEDIATE");
    holder->Execute(u"INSERT INTO t VALUES (1)");
    std::thread commit([&holder, &c] {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.hold_ms));
      holder->Execute(u"COMMIT");
    });
    const int64_t start = clock->Milliseconds();
    bool wrote = true;
    try {
      waiter->Execute(u"INSERT INTO t VALUES (2)");
    } catch (const Failure& failure) {
      wrote = false;
      EXPECT_NE(std::string(failure.what()).find("locked"), std::string::npos)
          << failure.what();
    }
    const int64_t waited = clock->Milliseconds() - start;
    commit.join();
    EXPECT_EQ(wrote, c.writes);
    if (!c.writes) {
      EXPECT_GE(waited, c.deadline_ms - 20);
      EXPECT_LT(waited, c.hold_ms);
    }
  }
}

TEST(ConnectionStringTest, AnUnopenableSqliteFileThrows) {
  EXPECT_THROW(OpenConnection(u"sqlite:/nonexistent/folder/jobs.db", "/"),
               Failure);
}

// ---------------------------------------------------------------------------
// PostgreSQL only.

class PostgresOnly : public testing::Test {
 protected:
  void SetUp() override {
    std::optional<std::string> uri = PostgresTestUri();
    if (!uri) GTEST_SKIP() << "no PostgreSQL test server: URI file absent";
    uri_ = *uri;
    db_ = OpenConnection(U16(uri_), "/");
  }
  std::string uri_;
  std::unique_ptr<Connection> db_;
};

TEST_F(PostgresOnly, AStoppedServerRefusesTheConnection) {
  TempDir no_server;  // a socket folder where no server listens
  EXPECT_THROW(OpenConnection(U16("postgresql:///qlok_test?host=" +
                                  no_server.path() + "&user=postgres"),
                              "/"),
               Failure);
  EXPECT_THROW(OpenConnection(U16(uri_ + "&port=1"), "/"), Failure);
  EXPECT_THROW(OpenConnection(u"postgres:///no_such_database_here?host=" +
                                  U16(no_server.path()),
                              "/"),
               Failure);
}

TEST_F(PostgresOnly, AStatementOutlastingTheTimeoutIsCancelled) {
  auto db = OpenConnection(U16(uri_), "/", {.statement_timeout_seconds = 1});
  try {
    db->Open(u"SELECT pg_sleep(3) AS slept", 1);
    ADD_FAILURE() << "the statement ran to its end";
  } catch (const Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find("statement timeout"),
              std::string::npos)
        << failure.what();
  }
  // Shorter statements run, on the same connection.
  EXPECT_EQ(db->Open(u"SELECT pg_sleep(0.2), 42 AS answer", 1)
                ->Field(u"answer")
                .AsInteger(),
            42);
}

TEST_F(PostgresOnly, TheSessionHasItsSettingsWhateverTheUriNames) {
  // The settings go in the start-up message; where the URI names its own,
  // they are made afterwards all the same.
  const char* const uri_parts[] = {
      "",
      "&options=-c%20DateStyle%3DGerman",
      "&options=-c%20statement_timeout%3D0",
      "&client_encoding=LATIN1",
      "&client_encoding=LATIN1&options=-c%20DateStyle%3DSQL%2CDMY",
  };
  for (const char* part : uri_parts) {
    auto db =
        OpenConnection(U16(uri_ + part), "/", {.statement_timeout_seconds = 2});
    auto rs = db->Open(
        u"SELECT current_setting('DateStyle') AS style, "
        u"current_setting('client_encoding') AS encoding, "
        u"current_setting('statement_timeout') AS timeout, "
        u"'求人～' AS text, TIMESTAMP '2000-01-01 08:30:00' AS stamp",
        1);
    EXPECT_EQ(U8(rs->Field(u"style").ToText()).substr(0, 4), "ISO,") << part;
    EXPECT_EQ(rs->Field(u"encoding"), Txt(u"UTF8")) << part;
    EXPECT_EQ(rs->Field(u"timeout"), Txt(u"2s")) << part;
    EXPECT_EQ(rs->Field(u"text"), Txt(u"求人～")) << part;
    EXPECT_EQ(rs->Field(u"stamp"), At(8, 30)) << part;
  }
}

TEST_F(PostgresOnly, ResultColumnTypesGiveTypedValues) {
  auto rs = db_->Open(
      u"SELECT 1::int2 AS a, 2::int4 AS b, 9000000000::int8 AS c, "
      u"2.5::float4 AS d, 0.1::float8 AS e, 7::numeric AS f, 2.25::numeric AS "
      u"g, 'x'::text AS h, 'y'::varchar AS i, 'z'::char(2) AS j, "
      u"DATE '2026-12-20' AS k, TIMESTAMP '2000-01-01 08:30:00' AS l, "
      u"TIMESTAMP '2000-01-02 00:00:00' AS m, NULL::integer AS n, true AS o",
      1);
  struct Expected {
    const char16_t* column;
    Value value;
  };
  const std::vector<Expected> expected = {
      {u"a", Int(1)},
      {u"b", Int(2)},
      {u"c", Int(9000000000)},
      {u"d", Value::Double(2.5)},
      {u"e", Value::Double(0.1)},
      {u"f", Int(7)},
      {u"g", Value::Double(2.25)},
      {u"h", Txt(u"x")},
      {u"i", Txt(u"y")},
      {u"j", Txt(u"z ")},
      {u"k", Value::DateOf(DateTime{2026, 12, 20})},
      {u"l", At(8, 30)},
      {u"m", At(0, 0, 2)},
      {u"n", Value()},
      {u"o", Int(1)},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(rs->Field(e.column), e.value) << U8(e.column);
  }
}

TEST_F(PostgresOnly, LargeResultsStreamAndCanBeLeftEarly) {
  auto rs = db_->Open(u"SELECT g AS id FROM generate_series(1, 200000) g", 15);
  EXPECT_EQ(Count(*rs), 200000);
  rs->MoveFirst();
  EXPECT_EQ(rs->Field(u"id").AsInteger(), 1);
  // Leaving a long result after a few rows cancels it; the connection is
  // then ready for the next statement.
  auto partial =
      db_->Open(u"SELECT g AS id FROM generate_series(1, 5000000) g", 1);
  partial->MoveNext();
  partial.reset();
  auto next = db_->Open(u"SELECT 42 AS answer", 1);
  EXPECT_EQ(next->Field(u"answer").AsInteger(), 42);
}

TEST_F(PostgresOnly, AnotherStatementStopsAStreamingResult) {
  auto rs = db_->Open(u"SELECT g AS id FROM generate_series(1, 100000) g", 2);
  rs->MoveNext();
  db_->Execute(u"SELECT 1");  // runs, although the rows were not all read
  // The current and the kept rows stay readable; later rows are gone, and
  // saying so beats reporting a false end.
  EXPECT_EQ(rs->Field(u"id").AsInteger(), 2);
  EXPECT_THROW(rs->MoveNext(), Failure);
  rs->MoveFirst();
  EXPECT_EQ(rs->Field(u"id").AsInteger(), 1);
}

TEST_F(PostgresOnly, AnErrorInTheMiddleOfTheRowsThrows) {
  auto rs =
      db_->Open(u"SELECT 10 / (3 - g) AS q FROM generate_series(1, 5) g", 15);
  EXPECT_EQ(rs->Field(u"q").AsInteger(), 5);
  rs->MoveNext();
  EXPECT_THROW(rs->MoveNext(), Failure);  // division by zero at g = 3
  auto next = db_->Open(u"SELECT 1 AS one", 1);
  EXPECT_EQ(next->Field(u"one").AsInteger(), 1);
}

}  // namespace
}  // namespace qlok
