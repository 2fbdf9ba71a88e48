// klio: the command line of the kLIO parser. Each subcommand lives in its own
// Cmd*.cpp file and registers itself (see Command.h).
#include "Command.h"

#include <klio/Version.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace klio::cli {

Command::Command(std::string n, std::string d, int o, Setup s)
    : name(std::move(n)), description(std::move(d)), order(o), setup(std::move(s)) {
  // Each Command adds itself to the registry as it is constructed; registry() is a function-local
  // static, so it exists before any static Command in another file is built.
  registry().push_back(this);
}

std::vector<const Command*>& Command::registry() {
  static std::vector<const Command*> commands;
  return commands;
}

std::vector<std::string>& Command::arguments() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace klio::cli

int main(int argc, char** argv) {
  using namespace klio::cli;
  // Keeps the raw arguments, program name first, for later use through Command::arguments().
  Command::arguments().assign(argv, argv + argc);
  CLI::App app{
      "kLIO parser: reads the JSON-lines files of a kLIO data logger campaign and "
      "writes CSV, LVJ and LVB files for the spectrum-analysis program.",
      "klio"};
  app.set_version_flag("--version", std::string("kLIO parser ") + klio::kVersionText);
  // No subcommand is also accepted; the program's help is then printed at the end.
  app.require_subcommand(0, 1);

  auto commands = Command::registry();
  // Registration follows the order in which static objects are constructed, so subcommands are
  // sorted by their order field before being added to the app.
  std::sort(commands.begin(), commands.end(), [](const Command* a, const Command* b) { return a->order < b->order; });
  std::map<CLI::App*, Command::Runner> runners;
  for (const Command* c : commands) {
    CLI::App* sub = app.add_subcommand(c->name, c->description);
    // setup declares the subcommand's options and hands back the runner that is called once
    // parsing has picked this subcommand.
    runners[sub] = c->setup(*sub);
  }

  // klio help [SUBCOMMAND...]: the help of the program or of a subcommand.
  std::vector<std::string> helpTopic;
  CLI::App* help = app.add_subcommand("help", "Show the help of klio or of a subcommand (klio help parse)");
  help->add_option("SUBCOMMAND", helpTopic, "A subcommand, e.g. parse or template new");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the message, or the help or version text; its code 0, as for --help or
    // --version, becomes kOk and any other code becomes kAborted.
    const int rc = app.exit(e);
    return rc == 0 ? kOk : kAborted;
  }

  if (help->parsed()) {
    const CLI::App* topic = &app;
    std::string usageName = "klio";
    // Each word goes one level down: in "klio help template new", template is looked up among
    // klio's subcommands, then new among template's subcommands.
    for (const std::string& word : helpTopic) {
      usageName += " " + word;
      const CLI::App* next = nullptr;
      for (const CLI::App* sub : topic->get_subcommands([](const CLI::App*) { return true; }))
        if (sub->get_name() == word) next = sub;
      if (next == nullptr) {
        std::cerr << "klio help: no subcommand " << word << "\n";
        return kAborted;
      }
      topic = next;
    }
    // Through the formatter: App::help() of a parsed app shows the help of
    // the subcommand parsed (here: help itself).
    std::cout << topic->get_formatter()->make_help(topic, usageName, CLI::AppFormatMode::Normal);
    return kOk;
  }

  // At most one subcommand was parsed, so at most one runner runs; its exceptions are reported
  // with the subcommand's name.
  for (auto& [sub, run] : runners) {
    if (sub->parsed()) {
      try {
        return run();
      } catch (const std::exception& e) {
        std::cerr << "klio " << sub->get_name() << ": " << e.what() << "\n";
        return kAborted;
      }
    }
  }
  // No subcommand was given, so the program's help is printed and the exit is kOk.
  std::cout << app.help();
  return kOk;
}
