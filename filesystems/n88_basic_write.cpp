#include <filesystems/detail/kinds.h>

namespace filesystems {
namespace detail {

std::vector<std::string> N88BasicVariants() { return {}; }

bool FormatN88Basic(DiskSectors&, const std::string&, const std::string&, std::vector<SectorWrite>*,
                    std::string* why) {
  *why = "not written yet";
  return false;
}

EditResult EditN88Basic(DiskSectors&, const Reading&, const std::vector<FileChange>&) {
  EditResult result;
  result.refusals.push_back("not written yet");
  return result;
}

}  // namespace detail
}  // namespace filesystems
