#pragma once

// Helpers shared by the harnesses: a scratch file per process for the readers
// that take a path, a project's whole content as text for comparisons, and a
// check that stops the run with a message when an invariant fails.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "model/TLumvarProject.h"

namespace klio::fuzz {

// Aborts with the message (the fuzzer keeps the input as a crash).
inline void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz invariant failed: %s\n", what);
    std::abort();
  }
}

// A folder of this process's own under /dev/shm (memory) or the temporary
// folder, removed at exit.
inline const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                     : std::filesystem::temp_directory_path();
    std::filesystem::path p = base / ("klio_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratchFolder(), ec);
    });
    return p;
  }();
  return folder;
}

// Writes the bytes to scratchFolder()/name and answers the path.
inline std::string writeScratch(const std::string& name, std::string_view bytes) {
  const std::string path = (scratchFolder() / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

inline std::string readScratch(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything a reader put into the project, one record per line.
inline std::string projectText(const TLumvarProject& p) {
  std::string t = p.system().asJSONString() + "\n";
  for (const auto& r : p.sets()) t += r->asJSONString() + "\n";
  for (const auto& r : p.sensors()) t += r->asJSONString() + "\n";
  for (const auto& r : p.quantities()) t += r->asJSONString() + "\n";
  for (const auto& r : p.units()) t += r->asJSONString() + "\n";
  for (const auto& r : p.measurements()) t += r->asJSONString() + "\n";
  for (const auto& s : p.OCFStrings()) t += s + "\n";
  return t;
}

}  // namespace klio::fuzz
