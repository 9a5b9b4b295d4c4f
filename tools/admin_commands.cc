#include "tools/admin_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "grams/gram_index.h"
#include "jobs/job_columns.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/failure.h"
#include "platform/sqlite_file.h"
#include "platform/text_files.h"
#include "site/site_config.h"
#include "site/site_home.h"
#include "text/unicode.h"
#include "tools/bounce_command.h"
#include "tools/csv.h"
#include "tools/database_upkeep.h"
#include "tools/job_generator.h"
#include "tools/job_import.h"
#include "tools/job_table.h"
#include "tools/notify_command.h"
#include "tools/outbox_command.h"
#include "tools/registrations_command.h"
#include "tools/site_check.h"
#include "tools/site_layout.h"
#include "tools/site_tables.h"
#include "tools/table_probe.h"

namespace qlok {
namespace {

constexpr char kCommonOptions[] =
    "  --home DIR          the site home (default: $Q_LOK_HOME, else "
    "/var/lib/q_lok)\n"
    "  --database CONNSTR  the database: sqlite:PATH (a relative PATH lies "
    "in the\n"
    "                      site home), postgresql://... (default: line 3 "
    "of\n"
    "                      pw/qevo.txt in the site home)\n"
    "  --help              this help\n";

struct Invocation {
  std::vector<std::string> positional;
  std::set<std::string> flags;
  std::map<std::string, std::string> options;
  bool help = false;
};

// What a command does with its parsed arguments: reports to `out`, errors
// to `err`; returns an exit status. Throws UsageError for wrong usage and
// Failure when the work fails.
using CommandHandler = int (*)(const Invocation& invocation, std::ostream& out,
                               std::ostream& err);

int RunSite(const Invocation& invocation, std::ostream& out, std::ostream& err);
int RunCheck(const Invocation& invocation, std::ostream& out,
             std::ostream& err);
int RunInit(const Invocation& invocation, std::ostream& out, std::ostream& err);
int RunMigrate(const Invocation& invocation, std::ostream& out,
               std::ostream& err);
int RunImport(const Invocation& invocation, std::ostream& out,
              std::ostream& err);
int RunGenerate(const Invocation& invocation, std::ostream& out,
                std::ostream& err);
int RunReindex(const Invocation& invocation, std::ostream& out,
               std::ostream& err);
int RunOutbox(const Invocation& invocation, std::ostream& out,
              std::ostream& err);
int RunNotifyCommand(const Invocation& invocation, std::ostream& out,
                     std::ostream& err);
int RunRegistrationsCommand(const Invocation& invocation, std::ostream& out,
                            std::ostream& err);
int RunBounceCommand(const Invocation& invocation, std::ostream& out,
                     std::ostream& err);

// One command of the table: its name, then its handler (so that an entry
// cannot be written without one), then what its help says.
struct Command {
  const char* name;
  CommandHandler run;
  const char* summary;
  const char* arguments;  // positional arguments, for the usage line
  size_t min_positional;
  size_t max_positional;
  std::set<std::string> flags;    // options without a value
  std::set<std::string> options;  // options with a value
  const char* details;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"site",
       RunSite,
       "lay out a fresh site home",
       "[DIR]",
       0,
       1,
       {},
       {"--owner"},
       "Makes the folders pw/, received/, settings/ and outbox/ and the files\n"
       "pw/qevo.txt (four lines; line 3 the connection string, --database or\n"
       "sqlite:jobs.db), pw/mail.txt (three placeholder lines),\n"
       "received/worqlet.txt (empty) and a commented site.conf in DIR (or\n"
       "the site home). Files that exist are left alone.\n"
       "Only the owner may write anything; pw/, received/ and settings/ and\n"
       "their files are the owner's alone (folders 0700, files 0600); the\n"
       "home (0750, it holds the database) is the owner's and the group's,\n"
       "and site.conf (0644) may be read by all.\n"
       "  --owner USER[:GROUP]  hand the whole site home to USER (the web\n"
       "                      server's user, for example www-data; its own\n"
       "                      group unless GROUP is given; run as root), and\n"
       "                      take from the folders and files above, also\n"
       "                      those that existed, what others may do beyond\n"
       "                      these modes\n"},
      {"check",
       RunCheck,
       "tell whether the site home is ready for the web server",
       "",
       0,
       0,
       {},
       {"--user"},
       "Looks at every file and folder the programs use, with the access\n"
       "the web server's user needs; at site.conf (it parses, every key is\n"
       "known); at the database (it opens as that user, its tables have\n"
       "their columns); and at each mail relay (it answers EHLO and offers\n"
       "STARTTLS and AUTH where logins are configured; no mail is sent).\n"
       "Each problem comes with what to do; the exit status is 1 when there\n"
       "is any.\n"
       "  --user NAME         the user the web server runs the programs as\n"
       "                      (default www-data)\n"},
      {"init",
       RunInit,
       "create the job table 求人 and the registration tables",
       "",
       0,
       0,
       {},
       {},
       "Creates the table 求人 and its index, and the tables of the\n"
       "registrations for the daily mail, in one transaction. A site whose\n"
       "job table exists gets the registration tables alone. Fails,\n"
       "changing nothing, when all of them exist. A SQLite database is put\n"
       "into write-ahead-log mode, and it and its folder are kept from\n"
       "others than the owner and the group (they hold visitors' "
       "addresses);\n"
       "the site's token key pw/token_key is made when there is none.\n"},
      {"migrate",
       RunMigrate,
       "bring a database made by an earlier version up to date",
       "",
       0,
       0,
       {},
       {},
       "Does to an existing database what init does to a new one: a SQLite\n"
       "database goes into write-ahead-log mode, and it and its folder are\n"
       "kept from others than the owner and the group. On both engines it\n"
       "makes the site's token key pw/token_key when there is none, and\n"
       "seals the tokens of registrations stored as they are (their links\n"
       "keep working). Safe to run again; run it once after an upgrade, as\n"
       "the site's owner.\n"},
      {"import",
       RunImport,
       "load jobs from a UTF-8 CSV file",
       "FILE.csv",
       1,
       1,
       {"--replace"},
       {},
       "The first line names the columns: any of the job columns, in any\n"
       "order. Quoting as in RFC 4180, lines ending in CR LF or LF, a UTF-8\n"
       "byte order mark allowed. An empty field is null; whole numbers in\n"
       "digits (-1 and so on as they stand); times 8:30 (on 2000/01/01) or\n"
       "2000/01/02 6:00:00 (or ISO); dates 2026/12/20 (or ISO).\n"
       "All rows are loaded in one transaction: on any bad row nothing is\n"
       "loaded and the row's line and column are reported. Then the new\n"
       "jobs are numbered for the daily mail (see notify).\n"
       "  --replace           replace the rows of the table (in the same\n"
       "                      transaction) instead of adding to them\n"},
      {"generate",
       RunGenerate,
       "write N synthetic jobs",
       "N",
       1,
       1,
       {"--replace"},
       {"--seed", "--csv"},
       "Writes N realistic made-up jobs, the same ones for the same N and\n"
       "seed on every machine, in one transaction, and numbers them for the\n"
       "daily mail (see notify). Their deadlines lie around today, so the\n"
       "same seed on another day gives the same jobs, dated anew.\n"
       "  --seed S            the seed, a whole number (default 20260401)\n"
       "  --replace           replace the rows of the table instead of "
       "adding\n"
       "  --csv FILE          write the jobs as CSV (the form import reads)\n"
       "                      to FILE, or to standard output for -, instead\n"
       "                      of into the database\n"},
      {"reindex",
       RunReindex,
       "rebuild the word index of the job table",
       "",
       0,
       0,
       {"--remove"},
       {},
       "Builds the word index of the job table anew from every job, in one\n"
       "transaction, creating it when the site has none. Searches with job\n"
       "words, places or content words read the index for the jobs that\n"
       "may match instead of reading the whole table; import and generate\n"
       "keep it. After jobs were added, changed or deleted by hand (not\n"
       "through import or generate) searches read the whole table, as\n"
       "check tells, until the index is rebuilt.\n"
       "  --remove            remove the index instead; searches then read\n"
       "                      the whole table\n"},
      {"outbox",
       RunOutbox,
       "list, or send, the mails that wait in the outbox",
       "",
       0,
       0,
       {"--send"},
       {},
       "Lists the mails of outbox/ in the site home that no relay accepted\n"
       "when they were first sent: oldest first, each with its kind,\n"
       "recipient, age, subject and the last relay's answer.\n"
       "  --send              send each one along the relays and accounts of\n"
       "                      its kind (the logins of pw/ as they are now)\n"
       "                      and remove it once a relay accepts it; exits\n"
       "                      with 1 when any is left\n"},
      {"notify",
       RunNotifyCommand,
       "send the daily job-match mails",
       "",
       0,
       0,
       {"--dry-run"},
       {"--only"},
       "Mails each active registration the jobs its conditions match that\n"
       "are new to it since it was made or since its last daily mail, at\n"
       "most its daily maximum, best first; no mail when there is none. A\n"
       "job reaches a registration once, also when the same jobs are\n"
       "imported again. Run it once a day after the import; a second run\n"
       "sends nothing twice, and an interrupted or failed run is simply run\n"
       "again. Ends with a summary line; the status is 1 when any mail was\n"
       "given up.\n"
       "  --dry-run           list who would get how many jobs; send and\n"
       "                      change nothing\n"
       "  --only ADDRESS      only the registrations of ADDRESS\n"},
      {"registrations",
       RunRegistrationsCommand,
       "show, stop or export the registrations",
       "[ADDRESS | stop ADDRESS [NUMBER]]",
       0,
       3,
       {},
       {"--csv"},
       "Without arguments, counts the registrations (active, stopped, and\n"
       "active per registration number). With ADDRESS, lists its\n"
       "registrations and their searches. \"stop ADDRESS\" stops all of\n"
       "its registrations, \"stop ADDRESS NUMBER\" the one with that number.\n"
       "  --csv FILE          write every registration as CSV (without the\n"
       "                      tokens of the links) to FILE, or to standard\n"
       "                      output for -\n"},
      {"bounce",
       RunBounceCommand,
       "read bounces of the match mails",
       "",
       0,
       0,
       {},
       {"--maildir"},
       "Reads one bounce from standard input (a mail server's pipe alias\n"
       "for [mail] bounce_address runs it so) and counts a permanent\n"
       "failure (a delivery status notification with status 5.x.x) against\n"
       "its registration; after [mail] bounces_to_stop of them the\n"
       "registration is stopped. Anything else is left alone (status 0,\n"
       "one line). When the database fails, the status is 75, so that the\n"
       "mail server keeps the bounce and tries again.\n"
       "  --maildir DIR       read every new message of the Maildir DIR\n"
       "                      instead, moving each to DIR/cur once read\n"},
  };
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& command : Commands()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

std::string CommandHelp(const Command& command) {
  std::string text = "usage: q_lok-admin " + std::string(command.name);
  if (*command.arguments != '\0') text += " " + std::string(command.arguments);
  std::string summary = command.summary;
  summary[0] = static_cast<char>(std::toupper(summary[0]));
  text += " [OPTIONS]\n\n" + summary + ".\n" + command.details +
          "\noptions of every command:\n" + kCommonOptions;
  return text;
}

// Thrown for wrong usage; RunAdmin answers with status kAdminWrongUsage.
struct UsageError {
  std::string message;
};

Invocation Parse(const Command& command, const std::vector<std::string>& args) {
  Invocation invocation;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      invocation.help = true;
      continue;
    }
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      invocation.positional.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (size_t equals = arg.find('='); equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (command.flags.count(name) != 0) {
      if (value) throw UsageError{name + " takes no value"};
      invocation.flags.insert(name);
    } else if (command.options.count(name) != 0 || name == "--home" ||
               name == "--database") {
      if (!value) {
        if (i + 1 == args.size()) throw UsageError{name + " needs a value"};
        value = args[++i];
      }
      invocation.options[name] = *value;
    } else {
      throw UsageError{"unknown option " + name + " for " + command.name};
    }
  }
  if (!invocation.help &&
      (invocation.positional.size() < command.min_positional ||
       invocation.positional.size() > command.max_positional)) {
    throw UsageError{std::string(command.name) +
                     (*command.arguments != '\0'
                          ? " takes " + std::string(command.arguments)
                          : std::string(" takes no arguments"))};
  }
  return invocation;
}

std::optional<std::string> Option(const Invocation& invocation,
                                  const std::string& name) {
  auto it = invocation.options.find(name);
  if (it == invocation.options.end()) return std::nullopt;
  return it->second;
}

uint64_t WholeNumber(const std::string& text, const std::string& what) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError{what + " must be a whole number: " + text};
  }
  return std::stoull(text);
}

std::string SiteHomeOf(const Invocation& invocation) {
  return Option(invocation, "--home").value_or(SiteHome());
}

// The connection string: --database, or line 3 of pw/qevo.txt.
std::u16string ConnectionString(const Invocation& invocation,
                                const std::string& home, std::ostream& err) {
  if (std::optional<std::string> given = Option(invocation, "--database")) {
    if (given->empty()) throw UsageError{"--database needs a value"};
    return U16(*given);
  }
  const std::string file = home + "/pw/qevo.txt";
  std::vector<std::u16string> lines;
  try {
    lines = NewSiteTextFiles(home)->ReadLines("pw/qevo.txt", 4);
  } catch (const Failure& failure) {
    throw Failure(std::string(failure.what()) +
                  " (lay out the site home with \"q_lok-admin site\", or "
                  "give --database)");
  }
  if (lines.size() < 3 || lines[2].empty()) {
    throw Failure(file + ": line 3 should be the connection string");
  }
  if (lines.size() < 4) {
    err << "q_lok-admin: warning: " << file
        << " has fewer than four lines; the search page needs four\n";
  }
  return lines[2];
}

// The system's words for the error number `error`.
std::string Reason(int error) {
  return error != 0 ? std::strerror(error) : "unknown error";
}

// Opens the database with the connect timeout of the site's site.conf;
// statements run without a time limit, since loading many jobs may take
// long. Only `create_missing` (init) makes a missing SQLite file.
std::unique_ptr<Connection> OpenDatabase(const Invocation& invocation,
                                         std::u16string* named,
                                         std::ostream& err,
                                         bool create_missing = false) {
  const std::string home = SiteHomeOf(invocation);
  *named = ConnectionString(invocation, home, err);
  DatabaseOptions options;
  options.connect_timeout_seconds =
      LoadSiteConfig(home + "/site.conf").database_connect_timeout;
  options.create_missing = create_missing;
  return OpenConnection(*named, home, options);
}

// The database of a command that fills the job table: it and the table
// must exist already. A missing SQLite file is reported before anything is
// opened, so that no empty database is left behind.
std::unique_ptr<Connection> OpenJobDatabase(const Invocation& invocation,
                                            std::u16string* named,
                                            std::ostream& err) {
  const std::string home = SiteHomeOf(invocation);
  *named = ConnectionString(invocation, home, err);
  if (std::optional<std::string> file = SqliteFileOf(*named, home)) {
    struct stat status;
    if (::stat(file->c_str(), &status) != 0) {
      if (errno == ENOENT) {
        throw Failure(*file +
                      ": no such database; run \"q_lok-admin init\" first "
                      "to create it with the job table");
      }
      throw Failure(*file + ": cannot be opened: " + Reason(errno));
    }
  }
  std::unique_ptr<Connection> db = OpenDatabase(invocation, named, err);
  if (std::optional<std::string> problem = TableProblem(*db, kJobTable)) {
    throw Failure("the job table " + U8(kJobTable) + " cannot be read in " +
                  RedactedConnectionString(U8(*named)) +
                  "; if it does not exist yet, run \"q_lok-admin init\" "
                  "first (" +
                  *problem + ")");
  }
  return db;
}

}  // namespace

std::string RedactedConnectionString(std::string_view text) {
  std::string out(text);
  // postgresql://user:password@host/...
  if (size_t scheme = out.find("://"); scheme != std::string::npos) {
    const size_t begin = scheme + 3;
    const size_t end = out.find_first_of("/?#", begin);
    const size_t at =
        out.rfind('@', end == std::string::npos ? out.size() : end);
    if (at != std::string::npos && at >= begin) {
      const size_t colon = out.find(':', begin);
      if (colon != std::string::npos && colon < at) {
        out.replace(colon + 1, at - colon - 1, "***");
      }
    }
  }
  // ...?password=secret&...
  for (size_t key = out.find("password="); key != std::string::npos;
       key = out.find("password=", key + 1)) {
    if (key > 0 && out[key - 1] != '?' && out[key - 1] != '&') continue;
    const size_t begin = key + 9;
    const size_t end = std::min(out.find('&', begin), out.size());
    out.replace(begin, end - begin, "***");
  }
  return out;
}

namespace {

std::vector<std::u16string> AllColumns() {
  std::vector<std::u16string> names;
  for (const JobColumn& column : JobColumns()) names.emplace_back(column.name);
  return names;
}

// Generated jobs, dated around today (the local day of the machine's clock).
class GeneratedRows : public JobRowSource {
 public:
  GeneratedRows(uint64_t seed, uint64_t count)
      : seed_(seed), count_(count), day_(NewSystemClock()->Now()) {}
  bool Next(std::vector<Value>& row) override {
    if (next_ == count_) return false;
    row = GenerateJob(seed_, next_++, day_);
    return true;
  }
  std::string Where() const override {
    return "generated job " + std::to_string(next_);
  }

 private:
  uint64_t seed_;
  uint64_t count_;
  DateTime day_;
  uint64_t next_ = 0;
};

void WriteCsv(std::ostream& out, uint64_t seed, uint64_t count) {
  std::vector<std::string> fields;
  for (const JobColumn& column : JobColumns()) {
    fields.push_back(U8(column.name));
  }
  out << CsvLine(fields);
  GeneratedRows rows(seed, count);
  std::vector<Value> row;
  while (rows.Next(row)) {
    fields.clear();
    for (const Value& value : row) fields.push_back(JobFieldText(value));
    out << CsvLine(fields);
  }
}

int RunSite(const Invocation& invocation, std::ostream& out,
            std::ostream& err) {
  const std::string home = invocation.positional.empty()
                               ? SiteHomeOf(invocation)
                               : invocation.positional[0];
  const std::string database =
      Option(invocation, "--database").value_or("sqlite:jobs.db");
  if (database.empty()) throw UsageError{"--database needs a value"};
  // The owner is looked up before anything is made.
  std::optional<SiteOwner> owner;
  if (std::optional<std::string> given = Option(invocation, "--owner")) {
    owner = ParseSiteOwner(*given);
  }
  const std::vector<std::string> made = LayOutSite(home, database);
  std::vector<std::string> changed;
  if (owner) changed = SetSiteModes(home);
  if (made.empty() && changed.empty() && !owner) {
    out << "site home " << home << " is complete; nothing to do\n";
  }
  for (const std::string& path : made) {
    out << "made " << home << "/" << path << "\n";
  }
  for (const std::string& change : changed) {
    out << "mode " << home << "/" << change << "\n";
  }
  if (owner) {
    const size_t handed = HandSiteTo(home, *owner);
    out << "handed " << home << " to " << owner->text << " (" << handed
        << " folders and files)\n";
  } else if (!made.empty() && ::geteuid() == 0) {
    err << "q_lok-admin site: note: what was made belongs to root alone; "
           "unless the web server runs programs as root, hand the site home "
           "to its user (--owner www-data, for example)\n";
  }
  return kAdminDone;
}

int RunInit(const Invocation& invocation, std::ostream& out,
            std::ostream& err) {
  std::u16string named;
  std::unique_ptr<Connection> db =
      OpenDatabase(invocation, &named, err, /*create_missing=*/true);
  for (const std::string& made : CreateSiteTables(*db)) {
    out << "created " << made << " in " << RedactedConnectionString(U8(named))
        << "\n";
  }
  KeepDatabaseSound(SiteHomeOf(invocation), named, *db, out);
  return kAdminDone;
}

int RunMigrate(const Invocation& invocation, std::ostream& out,
               std::ostream& err) {
  std::u16string named;
  std::unique_ptr<Connection> db = OpenJobDatabase(invocation, &named, err);
  KeepDatabaseSound(SiteHomeOf(invocation), named, *db, out);
  return kAdminDone;
}

int RunImport(const Invocation& invocation, std::ostream& out,
              std::ostream& err) {
  const std::string& path = invocation.positional[0];
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Failure(path + ": cannot be opened: " + Reason(errno));
  std::u16string named;
  std::unique_ptr<Connection> db = OpenJobDatabase(invocation, &named, err);
  const bool replace = invocation.flags.count("--replace") != 0;
  const size_t count = ImportJobs(*db, file, path, replace);
  out << (replace ? "replaced the jobs in " : "added to ")
      << RedactedConnectionString(U8(named)) << ": " << count << " jobs from "
      << path << "\n";
  NumberNewJobs(SiteHomeOf(invocation), named, out, err);
  return kAdminDone;
}

int RunGenerate(const Invocation& invocation, std::ostream& out,
                std::ostream& err) {
  const uint64_t count = WholeNumber(invocation.positional[0], "N");
  const uint64_t seed =
      WholeNumber(Option(invocation, "--seed")
                      .value_or(std::to_string(kDefaultGeneratorSeed)),
                  "--seed");
  if (std::optional<std::string> csv = Option(invocation, "--csv")) {
    if (invocation.flags.count("--replace") != 0 ||
        Option(invocation, "--database")) {
      throw UsageError{
          "--csv writes a file; --replace and --database do "
          "not go with it"};
    }
    if (*csv == "-") {
      WriteCsv(out, seed, count);
      out.flush();
      if (!out) throw Failure("standard output cannot be written");
      return kAdminDone;
    }
    // Written beside the target and renamed at the end, so that a failed
    // run leaves no half-written file under the name asked for.
    const std::string partial = *csv + ".partial";
    errno = 0;
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    if (!file) {
      throw Failure(partial + ": cannot be created: " + Reason(errno));
    }
    try {
      WriteCsv(file, seed, count);
    } catch (...) {
      file.close();
      std::remove(partial.c_str());
      throw;
    }
    errno = 0;
    file.close();
    if (!file || std::rename(partial.c_str(), csv->c_str()) != 0) {
      const int error = errno;
      std::remove(partial.c_str());
      throw Failure(*csv + ": cannot be written: " + Reason(error));
    }
    out << "wrote " << count << " jobs (seed " << seed << ") to " << *csv
        << "\n";
    return kAdminDone;
  }
  std::u16string named;
  std::unique_ptr<Connection> db = OpenJobDatabase(invocation, &named, err);
  const bool replace = invocation.flags.count("--replace") != 0;
  GeneratedRows rows(seed, count);
  const size_t written = WriteJobs(*db, AllColumns(), replace, rows);
  out << (replace ? "replaced the jobs in " : "added to ")
      << RedactedConnectionString(U8(named)) << ": " << written
      << " generated jobs (seed " << seed << ")\n";
  NumberNewJobs(SiteHomeOf(invocation), named, out, err);
  return kAdminDone;
}

int RunCheck(const Invocation& invocation, std::ostream& out,
             std::ostream& err) {
  const int problems =
      CheckSite({SiteHomeOf(invocation),
                 Option(invocation, "--user").value_or("www-data"),
                 Option(invocation, "--database")},
                out);
  return problems == 0 ? kAdminDone : kAdminFailed;
}

int RunOutbox(const Invocation& invocation, std::ostream& out,
              std::ostream& err) {
  return RunOutboxCommand(SiteHomeOf(invocation),
                          invocation.flags.count("--send") != 0, out, err);
}

int RunNotifyCommand(const Invocation& invocation, std::ostream& out,
                     std::ostream& err) {
  const std::string home = SiteHomeOf(invocation);
  return RunNotify({home, ConnectionString(invocation, home, err),
                    invocation.flags.count("--dry-run") != 0,
                    Option(invocation, "--only").value_or("")},
                   out, err);
}

int RunRegistrationsCommand(const Invocation& invocation, std::ostream& out,
                            std::ostream& err) {
  const std::string home = SiteHomeOf(invocation);
  return RunRegistrations({home, ConnectionString(invocation, home, err),
                           invocation.positional, Option(invocation, "--csv")},
                          out, err);
}

int RunReindex(const Invocation& invocation, std::ostream& out,
               std::ostream& err) {
  std::u16string named;
  std::unique_ptr<Connection> db = OpenJobDatabase(invocation, &named, err);
  const std::string where = RedactedConnectionString(U8(named));
  if (invocation.flags.count("--remove") != 0) {
    RemoveGramIndex(*db);
    out << "removed the word index from " << where << "\n";
    return kAdminDone;
  }
  const int64_t count = RebuildGramIndex(*db);
  out << "rebuilt the word index of " << where << ": " << count << " jobs\n";
  return kAdminDone;
}

int RunBounceCommand(const Invocation& invocation, std::ostream& out,
                     std::ostream& err) {
  const std::string home = SiteHomeOf(invocation);
  return RunBounce({home, ConnectionString(invocation, home, err),
                    Option(invocation, "--maildir")},
                   std::cin, out, err);
}

}  // namespace

std::string AdminUsage() {
  std::string text =
      "usage: q_lok-admin COMMAND [ARGUMENTS] [OPTIONS]\n\n"
      "Prepares and fills the job database of a q_lok site.\n\n"
      "commands:\n";
  for (const Command& command : Commands()) {
    std::string left = std::string(command.name);
    if (*command.arguments != '\0')
      left += " " + std::string(command.arguments);
    left.resize(std::max<size_t>(left.size() + 1, 20), ' ');
    text += "  " + left + command.summary + "\n";
  }
  text += "\noptions of every command:\n";
  text += kCommonOptions;
  text +=
      "\n\"q_lok-admin COMMAND --help\" tells more about a command; "
      "\"q_lok-admin --version\"\nprints the version.\n";
  return text;
}

int RunAdmin(const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
  if (args.empty()) {
    err << AdminUsage();
    return kAdminWrongUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out << AdminUsage();
    return kAdminDone;
  }
  if (args[0] == "--version") {
    out << "q_lok-admin " << QLOK_VERSION << "\n";
    return kAdminDone;
  }
  const Command* command = FindCommand(args[0]);
  if (command == nullptr) {
    err << "q_lok-admin: unknown command " << args[0]
        << " (\"q_lok-admin --help\" lists them)\n";
    return kAdminWrongUsage;
  }
  try {
    Invocation invocation = Parse(*command, args);
    if (invocation.help) {
      out << CommandHelp(*command);
      return kAdminDone;
    }
    return command->run(invocation, out, err);
  } catch (const UsageError& error) {
    err << "q_lok-admin " << command->name << ": " << error.message
        << " (\"q_lok-admin " << command->name << " --help\" tells more)\n";
    return kAdminWrongUsage;
  } catch (const Failure& failure) {
    err << "q_lok-admin " << command->name << ": " << failure.what() << "\n";
    return kAdminFailed;
  } catch (const std::exception& error) {
    err << "q_lok-admin " << command->name << ": " << error.what() << "\n";
    return kAdminFailed;
  }
}

}  // namespace qlok
