// The commands of the operator tool q_lok-admin:
//   site [DIR]       lays out a fresh site home;
//   check            tells whether a site home is ready for the web server;
//   init             creates the job table;
//   import FILE.csv  loads jobs from CSV;
//   generate N       writes synthetic jobs, into the database or as CSV;
//   outbox           lists, or sends, the mails that wait in the outbox;
//   check            tells whether the site home is ready (tools/site_check.h);
//   notify           sends the daily job-match mails (tools/notify_command.h);
//   registrations    shows, stops or exports the registrations
//                    (tools/registrations_command.h).
// AdminUsage() and the --help of each command describe the options.
#ifndef QLOK_TOOLS_ADMIN_COMMANDS_H_
#define QLOK_TOOLS_ADMIN_COMMANDS_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qlok {

// Exit statuses of RunAdmin.
inline constexpr int kAdminDone = 0;
inline constexpr int kAdminFailed = 1;      // the command failed
inline constexpr int kAdminWrongUsage = 2;  // unknown command or option

// Runs the command that `args` (the arguments after the program name)
// give. Reports go to `out`; errors go to `err` as "q_lok-admin: ..." and
// give a status other than kAdminDone. Nothing is thrown.
int RunAdmin(const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err);

// `connection_string` with its password, if it has one, written as "***",
// for reports: "postgresql://u:***@host/db", "...?password=***&...".
std::string RedactedConnectionString(std::string_view connection_string);

// The overview of all commands (what "q_lok-admin --help" prints).
std::string AdminUsage();

}  // namespace qlok

#endif  // QLOK_TOOLS_ADMIN_COMMANDS_H_
