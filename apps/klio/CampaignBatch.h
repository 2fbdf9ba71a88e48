#pragma once

// Several campaigns in one command: `klio parse A B C -o OUT/ --jobs N` runs
// one klio process per campaign (the same command line, told which of its
// folders is its own), up to N at once. Each process has a process group of
// its own, so a Ctrl-C reaches the batch, which stops starting campaigns and
// asks each running one to end (each then removes its temporary files, and
// every older output stays as it was). A campaign's standard output and
// error are kept until it ends and then shown whole, headed by its folder,
// so that campaigns side by side never mix their lines. At the end standard
// error gets one table (campaign, rows, outputs, errors, time, status), and
// the batch exits with the worst status of its campaigns.

#include <cstdint>
#include <string>
#include <vector>

namespace klio::cli {

// What a campaign's process tells the batch at its end, through a file of its
// own (not its display texts).
struct CampaignReport {
  std::int64_t rows = -1;  // rows written; -1 when nothing was exported
  std::int64_t errors = 0;
  std::vector<std::string> outputs;  // the paths written
};

// Writes and reads that file (a JSON object); readReport answers false when
// the file is missing or not a report, e.g. after a crash.
void writeCampaignReport(const std::string& path, const CampaignReport& report);
bool readCampaignReport(const std::string& path, CampaignReport& report);

class CampaignBatch {
 public:
  // `arguments`: the whole command line of the batch (argv, program first).
  // A campaign's process gets it with `--batch-member K --batch-report FILE`
  // appended.
  CampaignBatch(std::string command, std::vector<std::string> arguments, const std::vector<std::string>& folders);
  ~CampaignBatch();
  CampaignBatch(const CampaignBatch&) = delete;
  CampaignBatch& operator=(const CampaignBatch&) = delete;

  // Why the batch cannot run (two campaigns would write the same outputs,
  // -o is not a folder); empty when it can.
  std::string problem(const std::string& output) const;

  // Runs every campaign, `jobs` at once; returns the worst exit status.
  int run(int jobs);

  // Campaigns side by side when --jobs is not given: the cores, fewer when
  // the largest campaign's estimated memory (twice its JSON bytes plus
  // 64 MB, about what a parse with every output peaks at) would not fit that
  // many times into the memory available now. At least 1.
  static int defaultJobs(const std::vector<std::string>& folders);

 private:
  struct Campaign;
  void start(Campaign& c);
  void finish(Campaign& c, int status);
  void printTable() const;

  std::string command_;
  std::vector<std::string> arguments_;
  std::vector<Campaign> campaigns_;
  std::string scratch_;
};

}  // namespace klio::cli
