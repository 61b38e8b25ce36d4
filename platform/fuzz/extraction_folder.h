// The folder of a fuzz target that extracts an input file into a folder: made once per process
// below /tmp, it holds the input and "out", the extraction's target. After each run nothing else
// may be in it (an entry that escaped "out" aborts the process), and "out" is removed.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

class ExtractionFuzzFolder {
 public:
  // prefix names the folder ("/tmp/<prefix>_XXXXXX"); input_name is the input file's name in it.
  ExtractionFuzzFolder(const std::string& prefix, const std::string& input_name) : input_name_(input_name) {
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    folder_ = pattern;
  }

  // Writes one input and gives its path.
  std::string WriteInput(const std::uint8_t* data, std::size_t size) const {
    const std::string path = folder_ + "/" + input_name_;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
  }
  std::string Target() const { return folder_ + "/out"; }

  // Aborts when the run left anything beside the input and "out"; then removes "out".
  void CheckAndClear() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name != input_name_ && name != "out") abort();
    }
    std::error_code error;
    std::filesystem::remove_all(Target(), error);
  }

 private:
  std::string folder_;
  std::string input_name_;
};
