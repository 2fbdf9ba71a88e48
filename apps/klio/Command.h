#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace klio::cli {

// Exit status of every subcommand.
enum ExitCode : int { kOk = 0, kErrorsReported = 1, kAborted = 2 };

// A subcommand registers itself with a static Command object in its own file:
// `setup` adds its options to the given subcommand and returns the function
// that runs it once the command line was parsed.
struct Command {
  using Runner = std::function<int()>;
  using Setup = std::function<Runner(CLI::App& sub)>;

  Command(std::string name, std::string description, int order, Setup setup);

  std::string name;
  std::string description;
  int order;
  Setup setup;

  static std::vector<const Command*>& registry();
  // The whole command line of this process (argv, program first), for a
  // command that runs itself again (CampaignBatch).
  static std::vector<std::string>& arguments();
};

}  // namespace klio::cli
