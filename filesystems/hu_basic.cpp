#include <filesystems/detail/kinds.h>

namespace filesystems {
namespace detail {

bool ReadHuBasic(DiskSectors&, bool, Reading*, std::string* why) {
  *why = "not read yet";
  return false;
}

}  // namespace detail
}  // namespace filesystems
