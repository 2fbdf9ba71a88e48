/*
 * Runs several campaign folders at once by starting this same program once per folder, each with
 * its standard output and error sent to files in a scratch folder, with at most a given number
 * running at a time. run makes the scratch folder, calls start to fill the free slots, reaps
 * children with waitpid and hands each one to finish. finish reads the child's JSON report and
 * prints its saved output whole. A Ctrl-C stops new starts and sends SIGINT to each running child.
 * At the end printTable writes the summary, run returns the worst status, and the destructor
 * deletes the scratch folder.
 */
#include "CampaignBatch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "Command.h"
#include "Interruption.h"
#include "json/Document.h"
#include "json/Read.h"
#include "json/Writer.h"
#include "platform/Paths.h"

extern char** environ;

namespace klio::cli {

namespace fs = std::filesystem;

// pid stays -1 until a spawn succeeds; status starts as kAborted, so a campaign that is never
// reaped counts as aborted.
struct CampaignBatch::Campaign {
  std::string folder;
  std::string name;
  std::string stdoutPath;
  std::string stderrPath;
  std::string reportPath;
  pid_t pid = -1;
  bool started = false;
  bool ended = false;
  int status = kAborted;
  std::chrono::steady_clock::time_point start;
  double seconds = 0;
  CampaignReport report;
  bool reported = false;
};

// Builds the JSON text by hand and escapes only the output paths; a failed write is not detected
// here.
void writeCampaignReport(const std::string& path, const CampaignReport& report) {
  std::string text = "{\"rows\": " + std::to_string(report.rows) + ", \"errors\": " + std::to_string(report.errors) +
                     ", \"outputs\": [";
  for (std::size_t i = 0; i < report.outputs.size(); ++i) {
    if (i > 0) text += ", ";
    json::appendQuotedString(text, report.outputs[i]);
  }
  text += "]}\n";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Answers false when the file is missing, does not parse, is not an object, has rows or errors
// that cannot be read, or has outputs that are not an array of texts; finish stores this answer as
// `reported`.
bool readCampaignReport(const std::string& path, CampaignReport& report) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  json::Document doc;
  if (!doc.tryParse(buffer.str())) return false;
  const json::Value root = doc.root();
  if (!root.isObject()) return false;
  if (json::read(root, "rows", report.rows) != json::ReadStatus::Ok) return false;
  if (json::read(root, "errors", report.errors) != json::ReadStatus::Ok) return false;
  report.outputs.clear();
  const json::Value outputs = root.find("outputs");
  if (!outputs.isArray()) return false;
  for (const json::Value v : outputs.elements()) {
    std::string text;
    if (!json::toText(v, text)) return false;
    report.outputs.push_back(text);
  }
  return true;
}

// One Campaign per folder, kept in the given order; that order sets each campaign's index, its
// scratch file names and the rows of the table.
CampaignBatch::CampaignBatch(std::string command, std::vector<std::string> arguments,
                             const std::vector<std::string>& folders)
    : command_(std::move(command)), arguments_(std::move(arguments)) {
  for (const std::string& folder : folders) {
    Campaign c;
    c.folder = folder;
    c.name = folderNameOf(folder);
    campaigns_.push_back(std::move(c));
  }
}

// scratch_ is set only after mkdtemp succeeds, so this removes only a folder that run created,
// with every saved output and report inside it.
CampaignBatch::~CampaignBatch() {
  if (!scratch_.empty()) {
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }
}

// Examples: "-o out", where out is not a folder, gives the first message; "-o out/" for a missing
// folder gives the second. Folders such as a/x and b/x share the name x and are refused.
std::string CampaignBatch::problem(const std::string& output) const {
  std::error_code ec;
  if (!output.empty() && output.back() != '/' && !fs::is_directory(output, ec))
    return "with several campaign folders, -o must name a folder (" + output + "/ for a new one is not made)";
  if (!output.empty() && !fs::is_directory(output, ec)) return "the folder " + output + " does not exist";
  std::set<std::string> names;
  for (const Campaign& c : campaigns_) {
    if (!names.insert(c.name).second)
      return "two campaign folders are named " + c.name + ": their outputs would overwrite each other";
  }
  return {};
}

// Example: the largest folder holds 100 MB of JSON, so perCampaign is 200 MB + 64 MB = 264 MB;
// with MemAvailable at 2 GB that gives 2147483648 / 276824064 = 7, and with 8 cores the result is
// 7. If the value cannot be read, available stays 0 and the cores are used.
int CampaignBatch::defaultJobs(const std::vector<std::string>& folders) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::uintmax_t largest = 0;
  for (const std::string& folder : folders) {
    std::uintmax_t bytes = 0;
    std::error_code ec;
    // A folder that cannot be listed ends its loop and adds no bytes.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sizeError;
      if (it->path().extension() == ".json" && it->is_regular_file(sizeError)) bytes += it->file_size(sizeError);
    }
    largest = std::max(largest, bytes);
  }
  const std::uintmax_t perCampaign = 2 * largest + (std::uintmax_t{64} << 20);
  std::uintmax_t available = 0;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uintmax_t kb = 0;
  std::string unit;
  while (meminfo >> key >> kb >> unit) {
    if (key == "MemAvailable:") {
      available = kb * 1024;
      break;
    }
  }
  std::uintmax_t byMemory = available == 0 ? cores : available / perCampaign;
  // The clamp keeps at least 1 job when even one campaign would not fit (byMemory 0).
  return static_cast<int>(std::clamp<std::uintmax_t>(std::min<std::uintmax_t>(cores, byMemory), 1, cores));
}

void CampaignBatch::start(Campaign& c) {
  // c is an element of campaigns_, so this gives its index, which is used both for the file names
  // and for --batch-member.
  const std::size_t index = static_cast<std::size_t>(&c - campaigns_.data());
  const std::string stem = scratch_ + "/" + std::to_string(index);
  c.stdoutPath = stem + ".out";
  c.stderrPath = stem + ".err";
  c.reportPath = stem + ".json";

  std::vector<std::string> args = arguments_;
  args.insert(args.end(), {"--batch-member", std::to_string(index), "--batch-report", c.reportPath});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so a child cannot wait on the terminal for an answer.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, c.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, c.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own: the terminal's Ctrl-C reaches the batch only, which
  // passes one request on to each campaign.
  posix_spawnattr_setpgroup(&attributes, 0);
  // SIGINT and SIGTERM go back to their default actions in the child, so an ignored disposition is
  // not carried across the exec.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  // The start time and started flag are set before the spawn, so a campaign that fails to start
  // still shows a time and a status in the table.
  c.start = std::chrono::steady_clock::now();
  c.started = true;
  // /proc/self/exe runs this same program again; argv[0] is still the batch's own first argument.
  const int rc = posix_spawn(&c.pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // On failure the campaign is finished at once, so ended is true and run does not count it as
  // running.
  if (rc != 0) {
    c.pid = -1;
    std::cerr << "klio " << command_ << ": cannot start the campaign " << c.folder << ": " << std::strerror(rc) << "\n";
    finish(c, kAborted);
  }
}

namespace {

// Copies a file's bytes to a stream. An empty file is not inserted: inserting
// a buffer that gives no character sets the stream's failbit, which would
// silence every later line of the batch (a campaign that printed nothing, or
// one ended by Ctrl-C before it could print).
void copyTo(const std::string& path, std::ostream& out) {
  std::ifstream in(path, std::ios::binary);
  if (in && in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
  out.flush();
}

// Example: 12.345 seconds prints as "12.3 s".
std::string secondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  return buf;
}

}  // namespace

// The header is flushed before the copies so that it comes before the campaign's output. A child
// that crashed leaves no readable report, so reported stays false.
void CampaignBatch::finish(Campaign& c, int status) {
  c.ended = true;
  c.status = status;
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.start).count();
  c.reported = readCampaignReport(c.reportPath, c.report);
  std::cout << "==> " << c.folder << " <==\n";
  std::cout.flush();
  copyTo(c.stdoutPath, std::cout);
  copyTo(c.stderrPath, std::cerr);
}

int CampaignBatch::run(int jobs) {
  // mkdtemp fills in the XXXXXX of this buffer in place.
  char pattern[] = "/tmp/klio-batch-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::cerr << "klio " << command_ << ": cannot make a scratch folder: " << std::strerror(errno) << "\n";
    return kAborted;
  }
  scratch_ = pattern;

  Interruption interruption;
  bool stopping = false;
  std::size_t next = 0;
  std::size_t running = 0;
  // A jobs value of 0 or less runs one campaign at a time.
  const std::size_t limit = static_cast<std::size_t>(std::max(1, jobs));
  while (next < campaigns_.size() || running > 0) {
    if (!stopping && Interruption::requested()) {
      stopping = true;
      for (Campaign& c : campaigns_)
        if (c.started && !c.ended && c.pid > 0) ::kill(c.pid, SIGINT);
    }
    // Once stopping, no campaign is started; those left keep started false, show as "not run" and
    // count as aborted.
    while (!stopping && running < limit && next < campaigns_.size()) {
      Campaign& c = campaigns_[next++];
      start(c);
      if (!c.ended) ++running;
    }
    // This is reached only when stopping or when every campaign has ended, because otherwise the
    // loop above would have filled a slot.
    if (running == 0) break;
    int wstatus = 0;
    // Waits for any child. A signal interrupts the wait with EINTR, so the next pass sees the
    // Ctrl-C request.
    const pid_t pid = ::waitpid(-1, &wstatus, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;  // a signal: look at it above
      break;
    }
    for (Campaign& c : campaigns_) {
      if (c.pid != pid || c.ended) continue;
      // A child ended by a signal rather than by exit counts as kAborted.
      const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : kAborted;
      finish(c, status);
      --running;
    }
  }
  printTable();

  int worst = kOk;
  // Relies on kOk < kErrorsReported < kAborted (0, 1, 2), so the largest value is the worst.
  for (const Campaign& c : campaigns_) worst = std::max(worst, c.started ? c.status : int{kAborted});
  return worst;
}

// The name column is at least 8 wide to fit "campaign"; rows shows "-" unless a report gave a
// count of 0 or more.
void CampaignBatch::printTable() const {
  std::size_t width = 8;
  for (const Campaign& c : campaigns_) width = std::max(width, c.name.size());
  auto pad = [](std::string text, std::size_t n) {
    if (text.size() < n) text.append(n - text.size(), ' ');
    return text;
  };
  std::ostringstream table;
  table << "Campaigns:\n";
  table << "  " << pad("campaign", width) << "  " << pad("rows", 9) << "  " << pad("errors", 6) << "  "
        << pad("time", 9) << "  " << pad("status", 6) << "  outputs\n";
  for (const Campaign& c : campaigns_) {
    std::string rows = "-", errors = "-", outputs, time = "-", status = "not run";
    if (c.started) {
      time = secondsText(c.seconds);
      status = std::to_string(c.status);
    }
    if (c.reported) {
      if (c.report.rows >= 0) rows = std::to_string(c.report.rows);
      errors = std::to_string(c.report.errors);
      for (const std::string& path : c.report.outputs) outputs += (outputs.empty() ? "" : ", ") + path;
    }
    if (outputs.empty()) outputs = "none";
    table << "  " << pad(c.name, width) << "  " << pad(rows, 9) << "  " << pad(errors, 6) << "  " << pad(time, 9)
          << "  " << pad(status, 6) << "  " << outputs << "\n";
  }
  // The table is built first and written in one piece, so it is not split by other writes to
  // standard error.
  std::cerr << table.str();
  std::cerr.flush();
}

}  // namespace klio::cli
