#include <filesystems/detail/kinds.h>

namespace filesystems {
namespace detail {

std::vector<std::string> HuBasicVariants() { return {}; }

bool FormatHuBasic(DiskSectors&, const std::string&, const std::string&, std::vector<SectorWrite>*,
                   std::string* why) {
  *why = "not written yet";
  return false;
}

EditResult EditHuBasic(DiskSectors&, const Reading&, const std::vector<FileChange>&) {
  EditResult result;
  result.refusals.push_back("not written yet");
  return result;
}

}  // namespace detail
}  // namespace filesystems
