/*
 * Runs the create command from its arguments to the exit status. RunCreateCommand parses, fetches
 * the password from a file or by prompt, fills in a local address when none was given, and hands
 * the request to CreateLocalInstance together with a TerminalEvents object that answers the
 * creation's callbacks. Prompts, warnings and errors go to err; out gets just the report of a
 * created instance.
 */
#include "tools/config/cli_create.h"

#include "core/common/result_codes.h"
#include "platform/atomic_file.h"
#include "platform/system_error.h"
#include "platform/terminal_input.h"
#include "tools/config/cli_arguments.h"
#include "tools/config/cli_texts.h"
#include "tools/config/creation_events.h"
#include "tools/config/instance_creation.h"
#include "tools/config/ipv4_text.h"

namespace trelun {
namespace {

constexpr const char* kProgram = "trelun-config: ";
constexpr size_t kMaxPasswordFileBytes = 4096;

class TerminalEvents : public CreationEvents {
 public:
  TerminalEvents(bool assume_yes, std::ostream& err) : assume_yes_(assume_yes), err_(err) {}

  void Progress(int32_t, CreationStep) override {}

  void Notify(const CreationNotice& notice) override { err_ << kProgram << NoticeText(notice) << "\n"; }

  // The warning is printed even with assume_yes_, so the output of a script still shows what was
  // accepted. Without a terminal the answer is no at once, and nothing waits for input.
  bool Confirm(const CreationWarning& warning) override {
    err_ << kProgram << "warning: " << WarningText(warning) << "\n";
    if (assume_yes_) return true;
    if (!platform::CanAskOnTerminal()) {
      err_ << kProgram << "not confirmed (give --yes to accept)\n";
      return false;
    }
    err_ << "Go on all the same? [y/N] " << std::flush;
    std::string answer;
    if (platform::ReadTerminalLine(false, &answer) != 0) return false;
    // Whatever else is typed counts as no, an empty line and "YES" included.
    return answer == "y" || answer == "Y" || answer == "yes";
  }

 private:
  bool assume_yes_;
  std::ostream& err_;
};

// The first line of the file, without its line end.
int ReadPasswordFile(const std::string& path, std::string* password) {
  std::string content;
  // The size limit is set for the whole file, though just its first line is used. A nonzero rc
  // goes back unchanged, and the caller turns it into text with SystemErrorText.
  if (int rc = platform::ReadWholeFile(path, &content, kMaxPasswordFileBytes); rc != 0) return rc;
  *password = content.substr(0, content.find('\n'));
  // A file with Windows line ends gives "abc\r" here, which becomes "abc". In a file without a
  // line feed, find returns npos and substr takes the whole content. back() must not be called on
  // an empty string, hence the test before it.
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return 0;
}

// Asked twice, so that a typing error is not made the password.
bool AskPassword(std::string* password, std::ostream& err) {
  if (!platform::CanAskOnTerminal()) {
    err << kProgram << "--ask-password needs a terminal\n";
    return false;
  }
  std::string again;
  err << "Root password: " << std::flush;
  int rc = platform::ReadTerminalLine(true, password);
  err << "\nAgain: " << std::flush;
  // The second read is skipped when the first failed, so rc keeps that first error.
  if (rc == 0) rc = platform::ReadTerminalLine(true, &again);
  err << "\n";
  if (rc != 0 || *password != again) {
    err << kProgram << "the two passwords differ\n";
    return false;
  }
  return true;
}

void PrintCreated(const CreateCommand& command, const CreationOutcome& outcome, std::ostream& out) {
  out << "Created instance " << command.request.name << " in " << outcome.paths.home << "\n"
      << "  configuration: " << outcome.paths.config_file << "\n"
      << "  system file:   " << outcome.system_file << "\n"
      << "  data files:    " << outcome.paths.statements_file << " (statements for the running server)\n";
  // This block is for a password the creation made up; one supplied by the user is not printed.
  if (!outcome.generated_password.empty()) {
    out << "The root password is: " << outcome.generated_password << "\n"
        << "It is shown only this once; it is kept in " << outcome.paths.password_file
        << ", readable by this user only.\n";
  }
}

}  // namespace

int RunCreateCommand(const std::vector<std::string>& arguments, const CreationEnvironment& environment,
                     std::ostream& out, std::ostream& err) {
  CreateCommand command;
  std::string error;
  if (int status = ParseCreateCommand(arguments, &command, &error); status != kExitCreated) {
    err << kProgram << error << "\n";
    if (status == kExitUsage) err << UsageText();
    return status;
  }
  // The parser has already rejected the two sources together, so at most one branch applies. With
  // neither, request.password is left untouched and password_given is false.
  if (!command.password_file.empty()) {
    if (int rc = ReadPasswordFile(command.password_file, &command.request.password); rc != 0) {
      err << kProgram << "cannot read " << command.password_file << ": " << platform::SystemErrorText(rc) << "\n";
      return kExitRefused;
    }
  } else if (command.ask_password && !AskPassword(&command.request.password, err)) {
    return kExitRefused;
  }
  // Done after parsing, so that an address given with --local-ip wins over the looked-up one.
  if (command.request.local_ip.empty()) command.request.local_ip = LocalIpv4Text();
  TerminalEvents events(command.assume_yes, err);
  CreationOutcome outcome;
  int32_t rc = CreateLocalInstance(command.request, environment, events, &outcome);
  if (rc == kOk) PrintCreated(command, outcome, out);
  return ExitStatusOf(rc);
}

}  // namespace trelun
