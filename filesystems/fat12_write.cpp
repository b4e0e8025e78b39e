#include <filesystems/detail/kinds.h>

namespace filesystems {
namespace detail {

std::vector<std::string> Fat12Variants() { return {}; }

bool FormatFat12(DiskSectors&, const std::string&, const std::string&, std::vector<SectorWrite>*,
                 std::string* why) {
  *why = "not written yet";
  return false;
}

EditResult EditFat12(DiskSectors&, const Reading&, const std::vector<FileChange>&) {
  EditResult result;
  result.refusals.push_back("not written yet");
  return result;
}

}  // namespace detail
}  // namespace filesystems
