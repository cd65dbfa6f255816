// The two places outputs go: files on disk, and bytes in memory.
#include "output/output_opener.hpp"

#include <utility>

#include "output/output_file.hpp"

namespace sinkmark {

std::unique_ptr<Output> FileOutputs::create(const std::string& name, Placement placement) const {
  return std::make_unique<OutputFile>(name, placement);
}

void FileOutputs::place_together(const std::vector<Output*>& outputs) const {
  std::vector<OutputFile*> files;
  files.reserve(outputs.size());
  // Every output of this opener is one of its files.
  for (Output* output : outputs) files.push_back(static_cast<OutputFile*>(output));
  sinkmark::place_together(files);
}

// An output's bytes, held until it is in place in the opener's files.
class MemoryOutputs::MemoryOutput final : public Output {
 public:
  MemoryOutput(std::string name, Placement placement, std::map<std::string, std::string>& files)
      : name_(std::move(name)), placement_(placement), files_(files) {}
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  bool appears_at_commit() const override { return true; }
  const std::string& temporary_path() override { return no_path_; }
  void commit() override {
    if (placement_ == Placement::at_commit) place();
  }
  void place() { files_[name_] = std::move(bytes_); }

 private:
  std::string name_;
  Placement placement_;
  std::map<std::string, std::string>& files_;
  std::string bytes_;
  const std::string no_path_;
};

std::unique_ptr<Output> MemoryOutputs::create(const std::string& name, Placement placement) const {
  return std::make_unique<MemoryOutput>(name, placement, files_);
}

void MemoryOutputs::place_together(const std::vector<Output*>& outputs) const {
  for (Output* output : outputs) static_cast<MemoryOutput*>(output)->place();
}

}  // namespace sinkmark
