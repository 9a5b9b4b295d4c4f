#include "tools/admin_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "grams/gram_index.h"
#include "platform/database.h"
#include "platform/process_testing.h"
#include "platform/text_files.h"
#include "registrations/registration_store.h"
#include "site/site_config.h"
#include "text/unicode.h"

namespace qlok {

using testing_support::ScratchFolder;
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = scratch_.path(); }

  // Runs the tool in this process with --home set to the test's folder.
  int Run(std::vector<std::string> args) {
    args.push_back("--home");
    args.push_back(home_.string());
    return RunBare(args);
  }
  int RunBare(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = RunAdmin(args, out, err);
    out_ = out.str();
    err_ = err.str();
    return status;
  }

  int64_t Count() {
    auto db = OpenConnection(u"sqlite:jobs.db", home_.string());
    auto rows = db->Open(u"SELECT count(*) AS n FROM 求人", 1);
    return rows->Field(u"n").AsInteger();
  }
  std::vector<std::u16string> Names() {
    auto db = OpenConnection(u"sqlite:jobs.db", home_.string());
    std::vector<std::u16string> names;
    auto rows = db->Open(u"SELECT 社名 FROM 求人 ORDER BY rank", 0);
    for (; !rows->AtEnd(); rows->MoveNext()) {
      names.push_back(rows->Field(u"社名").ToText());
    }
    return names;
  }

  ScratchFolder scratch_;
  fs::path home_;
  std::string out_;
  std::string err_;
};

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

TEST_F(AdminTest, WrongUsageIsRefused) {
  const UsageCase cases[] = {
      {{}, "usage: q_lok-admin COMMAND"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"init", "--force"}, "unknown option --force for init"},
      {{"init", "extra"}, "init takes no arguments"},
      {{"import"}, "import takes FILE.csv"},
      {{"import", "a.csv", "b.csv"}, "import takes FILE.csv"},
      {{"import", "a.csv", "--seed", "3"}, "unknown option --seed"},
      {{"generate"}, "generate takes N"},
      {{"generate", "ten"}, "N must be a whole number: ten"},
      {{"generate", "-5"}, "N must be a whole number: -5"},
      {{"generate", "5", "--seed"}, "--seed needs a value"},
      {{"generate", "5", "--seed", "x"}, "--seed must be a whole number: x"},
      {{"generate", "5", "--replace=yes"}, "--replace takes no value"},
      {{"generate", "5", "--csv", "f.csv", "--replace"}, "--csv writes a file"},
      {{"site", "a", "b"}, "site takes [DIR]"},
  };
  for (const UsageCase& c : cases) {
    EXPECT_EQ(RunBare(c.args), kAdminWrongUsage) << c.message;
    EXPECT_THAT(err_, HasSubstr(c.message));
    EXPECT_THAT(out_, IsEmpty()) << c.message;
  }
}

TEST_F(AdminTest, HelpOnEveryCommand) {
  EXPECT_EQ(RunBare({"--help"}), kAdminDone);
  for (const char* command : {"site", "init", "import", "generate"}) {
    EXPECT_THAT(out_, HasSubstr(std::string("  ") + command));
  }
  for (const char* command : {"site", "init", "import", "generate"}) {
    // Help wins over missing arguments.
    EXPECT_EQ(RunBare({command, "--help"}), kAdminDone) << command;
    EXPECT_THAT(out_, HasSubstr(std::string("usage: q_lok-admin ") + command));
    EXPECT_THAT(out_, HasSubstr("--database CONNSTR"));
    EXPECT_THAT(err_, IsEmpty());
  }
  EXPECT_EQ(fs::directory_iterator(home_), fs::directory_iterator());
}

TEST_F(AdminTest, SiteLaysOutOnlyWhatIsMissing) {
  ASSERT_EQ(Run({"site"}), kAdminDone) << err_;
  EXPECT_EQ(ReadFile(home_ / "pw/qevo.txt"),
            "q_lok job database\n"
            "line 3 is the connection string; lines 1, 2 and 4 are not used\n"
            "sqlite:jobs.db\nend\n");
  EXPECT_EQ(ReadFile(home_ / "pw/mail.txt"),
            "user1:password1\nuser2:password2\nuser3:password3\n");
  EXPECT_TRUE(fs::is_regular_file(home_ / "received/worqlet.txt"));
  EXPECT_EQ(fs::file_size(home_ / "received/worqlet.txt"), 0u);
  EXPECT_TRUE(fs::is_directory(home_ / "settings"));
  EXPECT_EQ(fs::status(home_ / "outbox").permissions(), fs::perms::owner_all);
  // The commented site.conf parses and gives the example values.
  SiteConfig config = LoadSiteConfig((home_ / "site.conf").string());
  EXPECT_EQ(config.top_url, SiteConfig::Defaults().top_url);
  EXPECT_EQ(config.ads[2].banner_image,
            SiteConfig::Defaults().ads[2].banner_image);

  WriteFile(home_ / "pw/qevo.txt", "1\n2\nsqlite:other.db\n4\n");
  fs::remove(home_ / "site.conf");
  ASSERT_EQ(Run({"site"}), kAdminDone) << err_;
  EXPECT_EQ(out_, "made " + home_.string() + "/site.conf\n");
  EXPECT_EQ(ReadFile(home_ / "pw/qevo.txt"), "1\n2\nsqlite:other.db\n4\n");
  ASSERT_EQ(Run({"site"}), kAdminDone);
  EXPECT_THAT(out_, HasSubstr("nothing to do"));
}

TEST_F(AdminTest, SiteTakesAFolderAndAConnectionString) {
  const fs::path other = home_ / "other";
  ASSERT_EQ(RunBare({"site", other.string(), "--database",
                     "postgresql:///jobs?host=/run/postgresql"}),
            kAdminDone)
      << err_;
  EXPECT_THAT(ReadFile(other / "pw/qevo.txt"),
              HasSubstr("\npostgresql:///jobs?host=/run/postgresql\nend\n"));
}

TEST_F(AdminTest, InitGenerateImportOnTheSiteDatabase) {
  ASSERT_EQ(Run({"site"}), kAdminDone);
  ASSERT_EQ(Run({"init"}), kAdminDone) << err_;
  EXPECT_THAT(out_, ::testing::StartsWith(
                        "created the job table 求人 in sqlite:jobs.db\n"
                        "created the registration tables in sqlite:jobs.db\n"));
  for (const char* line : {"created the word index of 求人 in sqlite:jobs.db\n",
                           "created the consent table in sqlite:jobs.db\n",
                           "created the send counts in sqlite:jobs.db\n"}) {
    EXPECT_THAT(out_, ::testing::HasSubstr(line));
  }
  // A second init fails and keeps the tables, in one line.
  EXPECT_EQ(Run({"init"}), kAdminFailed);
  EXPECT_EQ(err_,
            "q_lok-admin init: the job table 求人 and the registration "
            "tables exist already; nothing was changed (import --replace "
            "and generate --replace replace the jobs)\n");

  ASSERT_EQ(Run({"generate", "40"}), kAdminDone) << err_;
  ASSERT_EQ(Run({"generate", "10", "--seed", "5"}), kAdminDone) << err_;
  EXPECT_EQ(Count(), 50);
  ASSERT_EQ(Run({"generate", "25", "--replace"}), kAdminDone) << err_;
  EXPECT_EQ(Count(), 25);

  const fs::path csv = home_ / "jobs.csv";
  ASSERT_EQ(Run({"generate", "30", "--csv", csv.string()}), kAdminDone);
  EXPECT_FALSE(fs::exists(home_ / "jobs.csv.partial"));
  EXPECT_EQ(Count(), 25);  // --csv leaves the database alone
  ASSERT_EQ(Run({"import", csv.string()}), kAdminDone) << err_;
  EXPECT_EQ(Count(), 55);
  ASSERT_EQ(Run({"import", csv.string(), "--replace"}), kAdminDone) << err_;
  EXPECT_EQ(Count(), 30);
  EXPECT_THAT(out_, HasSubstr("30 jobs from " + csv.string()));
}

// Every way the tool writes jobs keeps the word index in step with the
// table; reindex rebuilds it after a change by hand, --remove removes it.
TEST_F(AdminTest, TheWordIndexFollowsEveryWriteOfTheTool) {
  ASSERT_EQ(Run({"site"}), kAdminDone);
  ASSERT_EQ(Run({"init"}), kAdminDone) << err_;
  const fs::path csv = home_ / "jobs.csv";
  ASSERT_EQ(Run({"generate", "7", "--csv", csv.string()}), kAdminDone);
  struct Step {
    std::vector<std::string> args;
    int64_t rows;
  } steps[] = {
      {{"generate", "40"}, 40},
      {{"generate", "10", "--seed", "5"}, 50},  // appended
      {{"import", csv.string()}, 57},
      {{"generate", "25", "--replace"}, 25},
      {{"import", csv.string(), "--replace"}, 7},
  };
  auto db = OpenConnection(u"sqlite:jobs.db", home_.string());
  for (const Step& step : steps) {
    ASSERT_EQ(Run(step.args), kAdminDone) << err_;
    const GramIndexState state = ReadGramIndexState(*db);
    EXPECT_TRUE(state.exists && !state.stale) << step.args[0];
    EXPECT_EQ(state.rows, step.rows) << step.args[0];
    EXPECT_EQ(GramIndexProblem(*db), std::nullopt) << step.args[0];
  }
  db->Execute(u"INSERT INTO 求人 (社名) VALUES ('手入力')");
  EXPECT_TRUE(ReadGramIndexState(*db).stale);
  ASSERT_EQ(Run({"reindex"}), kAdminDone) << err_;
  EXPECT_EQ(out_, "rebuilt the word index of sqlite:jobs.db: 8 jobs\n");
  EXPECT_EQ(GramIndexProblem(*db), std::nullopt);
  ASSERT_EQ(Run({"reindex", "--remove"}), kAdminDone) << err_;
  EXPECT_EQ(out_, "removed the word index from sqlite:jobs.db\n");
  EXPECT_FALSE(ReadGramIndexState(*db).exists);
  // Without the index, the tool's writes leave it away.
  ASSERT_EQ(Run({"generate", "3"}), kAdminDone) << err_;
  EXPECT_FALSE(ReadGramIndexState(*db).exists);
}

TEST_F(AdminTest, InitKeepsTheDailyMailOfRegistrationsMadeBeforeConsent) {
  ASSERT_EQ(Run({"site"}), kAdminDone);
  ASSERT_EQ(Run({"init"}), kAdminDone) << err_;
  {
    // A site of the time before consent was kept: two registrations.
    auto db = OpenConnection(u"sqlite:jobs.db", home_.string());
    db->Execute(u"DROP TABLE registration_consent; DROP TABLE send_counts");
    db->Execute(
        u"INSERT INTO registrations (address, number, settings, "
        u"daily_maximum, created, changed, token) VALUES "
        u"('a@example.jp', 1, 'x', 10, '2026-01-02 03:04:05', "
        u"'2026-01-02 03:04:05', '11111111111111111111111111111111'), "
        u"('b@example.jp', 1, 'x', 10, '2026-02-02 03:04:05', "
        u"'2026-02-02 03:04:05', '22222222222222222222222222222222')");
  }
  ASSERT_EQ(Run({"init"}), kAdminDone) << err_;
  for (const char* line :
       {"created the consent table in sqlite:jobs.db\n",
        "created the send counts in sqlite:jobs.db\n",
        "created consent rows for 2 registrations made before it (counted "
        "as confirmed) in sqlite:jobs.db\n"}) {
    EXPECT_THAT(out_, HasSubstr(line));
  }
  auto db = OpenConnection(u"sqlite:jobs.db", home_.string());
  auto rows = db->Open(
      u"SELECT confirmed, confirmed_how FROM registration_consent "
      u"ORDER BY registration_id",
      0);
  ASSERT_FALSE(rows->AtEnd());
  EXPECT_EQ(rows->Field(u"confirmed_how").ToText(), u"earlier");
  EXPECT_THAT(U8(rows->Field(u"confirmed").ToText()), HasSubstr("2026/01/02"));
}

TEST_F(AdminTest, InitAddsTheRegistrationTablesToAnOlderSite) {
  ASSERT_EQ(Run({"site"}), kAdminDone);
  {
    auto db = OpenConnection(u"sqlite:jobs.db", home_.string(),
                             DatabaseOptions{0, 0, true});
    db->Execute(u"CREATE TABLE 求人 (社名 TEXT, rank INTEGER)");
    db->Execute(u"INSERT INTO 求人 VALUES ('既存', 3)");
  }
  ASSERT_EQ(Run({"init"}), kAdminDone) << err_;
  for (const char* line :
       {"created the registration tables in sqlite:jobs.db\n",
        "created the consent table in sqlite:jobs.db\n",
        "created the send counts in sqlite:jobs.db\n"}) {
    EXPECT_THAT(out_, ::testing::HasSubstr(line));
  }
  EXPECT_EQ(Names(), std::vector<std::u16string>{u"既存"});
  auto db = OpenConnection(u"sqlite:jobs.db", home_.string());
  EXPECT_TRUE(db->Open(u"SELECT * FROM registrations", 0)->AtEnd());
}

TEST_F(AdminTest, InitAndMigrateKeepTheDatabaseFromOthers) {
  // The database holds visitors' addresses: init makes it and its folder
  // the owner's and the group's alone, in write-ahead-log mode; migrate
  // does the same to a database made before, or opened up since.
  auto mode = [](const fs::path& path) {
    return static_cast<unsigned>(fs::status(path).permissions()) & 0777;
  };
  auto journal = [this] {
    return U8(OpenConnection(u"sqlite:jobs.db", home_.string())
                  ->Open(u"PRAGMA journal_mode", 1)
                  ->Field(u"journal_mode")
                  .ToText());
  };
  ASSERT_EQ(Run({"site"}), kAdminDone);
  fs::permissions(home_, fs::perms(0755));
  ASSERT_EQ(Run({"init"}), kAdminDone) << err_;
  EXPECT_EQ(mode(home_ / "jobs.db") & 07, 0u) << out_;
  EXPECT_EQ(mode(home_) & 07, 0u) << out_;
  EXPECT_EQ(journal(), "wal");
  EXPECT_THAT(out_, HasSubstr(": wal\n"));
  EXPECT_THAT(out_, HasSubstr("mode " + home_.string() + " 0755 -> 0750\n"));

  // An older database: rollback journal, open to all.
  OpenConnection(u"sqlite:jobs.db", home_.string())
      ->Execute(u"PRAGMA journal_mode = DELETE");
  fs::permissions(home_, fs::perms(0755));
  fs::permissions(home_ / "jobs.db", fs::perms(0644));
  ASSERT_EQ(journal(), "delete");
  ASSERT_EQ(Run({"migrate"}), kAdminDone) << err_;
  EXPECT_EQ(mode(home_ / "jobs.db"), 0640u);
  EXPECT_EQ(mode(home_), 0750u);
  EXPECT_EQ(journal(), "wal");
  // Once more: nothing left to change.
  ASSERT_EQ(Run({"migrate"}), kAdminDone) << err_;
  EXPECT_THAT(out_, Not(HasSubstr(" -> ")));
}

TEST_F(AdminTest, MigrateSealsTokensStoredAsTheyAreAndTheirLinksStillWork) {
  ASSERT_EQ(Run({"site"}), kAdminDone);
  ASSERT_EQ(Run({"init"}), kAdminDone) << err_;
  const std::string legacy = "00112233445566778899aabbccddeeff";
  {
    // A table as an earlier version made it: no seal column, tokens in
    // clear.
    auto db = OpenConnection(u"sqlite:jobs.db", home_.string());
    db->Execute(u"ALTER TABLE registrations DROP COLUMN token_sealed");
    db->Execute(
        u"INSERT INTO registrations (address, number, settings, "
        u"daily_maximum, created, changed, token) VALUES ('old@example.jp', "
        u"2, 'aac=y', 10, '2026-12-01 10:00:00', '2026-12-01 10:00:00', "
        u"'00112233445566778899aabbccddeeff')");
  }
  fs::remove(home_ / "pw/token_key");  // a site laid out before the key
  ASSERT_EQ(Run({"migrate"}), kAdminDone) << err_;
  EXPECT_THAT(out_, HasSubstr("pw/token_key"));
  EXPECT_THAT(out_, HasSubstr("sealed the tokens of 1 registration\n"));
  EXPECT_EQ(fs::status(home_ / "pw/token_key").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  auto db = OpenConnection(u"sqlite:jobs.db", home_.string());
  EXPECT_TRUE(db->Open(u"SELECT 1 FROM registrations WHERE token = '" +
                           U16(legacy) + u"' OR token_sealed = '" +
                           U16(legacy) + u"'",
                       0)
                  ->AtEnd());
  std::unique_ptr<TextFiles> files = NewSiteTextFiles(home_.string());
  auto store = NewSqlRegistrationStore(
      *db, nullptr, [&files] { return LoadTokenKey(*files); });
  const std::optional<Registration> found = store->FindByToken(legacy);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->token, legacy);  // the link already mailed
  EXPECT_EQ(found->address, u"old@example.jp");
  ASSERT_EQ(Run({"migrate"}), kAdminDone) << err_;
  EXPECT_THAT(out_, Not(HasSubstr("sealed")));
}

TEST_F(AdminTest, BadCsvLoadsNothing) {
  ASSERT_EQ(Run({"site"}), kAdminDone);
  ASSERT_EQ(Run({"init"}), kAdminDone);
  WriteFile(home_ / "old.csv", "社名,rank\n古い,1\n");
  ASSERT_EQ(Run({"import", (home_ / "old.csv").string()}), kAdminDone);

  const std::string bad = (home_ / "jobs.csv").string();
  std::string text = "社名,rank,募集締切日\r\n";
  for (int i = 0; i < 12; ++i) text += "新" + std::to_string(i) + ",5,\r\n";
  text += "壊,6,2026/13/01\r\n";
  WriteFile(bad, text);
  for (const char* replace : {"", "--replace"}) {
    std::vector<std::string> args = {"import", bad};
    if (*replace != '\0') args.push_back(replace);
    EXPECT_EQ(Run(args), kAdminFailed);
    EXPECT_EQ(err_, "q_lok-admin import: " + bad +
                        ":14: column 募集締切日: not a date: 2026/13/01\n");
    EXPECT_THAT(out_, IsEmpty());
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"古い"});
  }
}

TEST_F(AdminTest, ConnectionStringProblemsAreExplained) {
  // No site home laid out: no qevo.txt.
  EXPECT_EQ(Run({"init"}), kAdminFailed);
  EXPECT_THAT(err_, HasSubstr("q_lok-admin site"));

  fs::create_directories(home_ / "pw");
  WriteFile(home_ / "pw/qevo.txt", "one\ntwo\n");
  EXPECT_EQ(Run({"init"}), kAdminFailed);
  EXPECT_THAT(err_, HasSubstr("line 3 should be the connection string"));

  // Three lines work, with a warning: the search page needs four.
  WriteFile(home_ / "pw/qevo.txt", "one\ntwo\nsqlite:three.db\n");
  EXPECT_EQ(Run({"init"}), kAdminDone) << err_;
  EXPECT_THAT(err_, HasSubstr("warning"));
  EXPECT_TRUE(fs::exists(home_ / "three.db"));

  // --database wins over the file.
  EXPECT_EQ(Run({"init", "--database", "sqlite:given.db"}), kAdminDone);
  EXPECT_TRUE(fs::exists(home_ / "given.db"));
  EXPECT_EQ(Run({"init", "--database=nonsense"}), kAdminFailed);
  EXPECT_THAT(err_, HasSubstr("q_lok-admin init: "));
}

TEST_F(AdminTest, MissingCsvIsReported) {
  EXPECT_EQ(Run({"import", (home_ / "none.csv").string(), "--database",
                 "sqlite::memory:"}),
            kAdminFailed);
  EXPECT_THAT(
      err_, HasSubstr("none.csv: cannot be opened: No such file or directory"));
}

TEST_F(AdminTest, FillingBeforeInitSaysToRunInit) {
  ASSERT_EQ(Run({"site"}), kAdminDone);
  const std::string csv = (home_ / "jobs.csv").string();
  WriteFile(csv, "社名\n一\n");
  const std::vector<std::vector<std::string>> commands = {
      {"import", csv}, {"generate", "5"}, {"generate", "5", "--replace"}};
  // No database file: nothing is opened, so nothing is left behind.
  for (const auto& command : commands) {
    EXPECT_EQ(Run(command), kAdminFailed) << command[0];
    EXPECT_EQ(err_, "q_lok-admin " + command[0] + ": " + home_.string() +
                        "/jobs.db: no such database; run \"q_lok-admin "
                        "init\" first to create it with the job table\n");
    EXPECT_FALSE(fs::exists(home_ / "jobs.db")) << command[0];
  }
  // A database without the job table.
  OpenConnection(u"sqlite:jobs.db", home_.string(), DatabaseOptions{0, 0, true})
      ->Execute(u"CREATE TABLE t (a)");
  for (const auto& command : commands) {
    EXPECT_EQ(Run(command), kAdminFailed) << command[0];
    EXPECT_THAT(err_, HasSubstr("the job table 求人 cannot be read in "
                                "sqlite:jobs.db; if it does not exist yet, "
                                "run \"q_lok-admin init\" first ("));
    EXPECT_THAT(err_, HasSubstr("no such table"));
  }
  // A folder that cannot be created says why.
  EXPECT_EQ(Run({"generate", "5", "--csv", (home_ / "no/j.csv").string()}),
            kAdminFailed);
  EXPECT_THAT(err_, HasSubstr("j.csv.partial: cannot be created: No such "
                              "file or directory"));
}

TEST_F(AdminTest, VersionIsTheProjects) {
  EXPECT_EQ(RunBare({"--version"}), kAdminDone);
  EXPECT_EQ(out_, std::string("q_lok-admin ") + QLOK_VERSION + "\n");
  EXPECT_THAT(
      out_, ::testing::MatchesRegex("q_lok-admin [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST(RedactedConnectionStringTest, HidesPasswordsOnly) {
  struct {
    const char* given;
    const char* shown;
  } cases[] = {
      {"sqlite:jobs.db", "sqlite:jobs.db"},
      {"postgresql://qlok@db.example.jp/jobs",
       "postgresql://qlok@db.example.jp/jobs"},
      {"postgresql://qlok:s3cr:et@db.example.jp:5432/jobs",
       "postgresql://qlok:***@db.example.jp:5432/jobs"},
      {"postgres://u:p@h", "postgres://u:***@h"},
      {"postgresql:///jobs?host=/run/postgresql&password=pw&user=q",
       "postgresql:///jobs?host=/run/postgresql&password=***&user=q"},
      {"postgresql:///jobs?password=pw", "postgresql:///jobs?password=***"},
      {"postgresql:///jobs?xpassword=pw", "postgresql:///jobs?xpassword=pw"},
      {"postgresql://h/db?user=a@b", "postgresql://h/db?user=a@b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactedConnectionString(c.given), c.shown) << c.given;
  }
}

// The built tool itself, run as an operator would, on a fresh site home.
TEST_F(AdminTest, BuiltToolEndToEnd) {
  const std::string tool = QLOK_ADMIN_BINARY;
  const std::string site = (home_ / "site").string();
  auto run = [&](const std::string& args) {
    const std::string command = "Q_LOK_HOME='" + site + "' '" + tool + "' " +
                                args + " >'" + home_.string() + "/out' 2>'" +
                                home_.string() + "/err'";
    int status = std::system(command.c_str());
    out_ = ReadFile(home_ / "out");
    err_ = ReadFile(home_ / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run("site '" + site + "'"), 0) << err_;
  ASSERT_EQ(run("init"), 0) << err_;
  ASSERT_EQ(run("generate 300"), 0) << err_;
  EXPECT_THAT(out_, HasSubstr("300 generated jobs"));
  ASSERT_EQ(run("generate 40 --seed 9 --csv '" + site + "/j.csv'"), 0);
  ASSERT_EQ(run("import '" + site + "/j.csv' --replace"), 0) << err_;

  auto db =
      OpenConnection(u"sqlite:jobs.db", site, DatabaseOptions{0, 0, true});
  auto rows = db->Open(u"SELECT count(*) AS n FROM 求人", 1);
  EXPECT_EQ(rows->Field(u"n").AsInteger(), 40);
  // The search's own kind of query runs on what was loaded.
  auto hits = db->Open(
      u"SELECT * FROM 求人 WHERE ((始時 >= '2000/01/01 8:00:00' and 終時 <= "
      u"'2000/01/01 18:00:00') or (始時1 >= '2000/01/01 8:00:00' and 終時1 "
      u"<= '2000/01/01 18:00:00')) ORDER BY rank DESC limit 1000;",
      0);
  EXPECT_FALSE(hits->AtEnd());

  EXPECT_EQ(run("generate"), kAdminWrongUsage);
  EXPECT_THAT(err_, HasSubstr("generate takes N"));
  EXPECT_EQ(run("import '" + site + "/none.csv'"), kAdminFailed);
  EXPECT_THAT(err_, HasSubstr("cannot be opened"));
  EXPECT_EQ(run("--help"), 0);
  EXPECT_THAT(out_, HasSubstr("usage: q_lok-admin"));
}

}  // namespace
}  // namespace qlok
