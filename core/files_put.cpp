#include <core/files.h>
#include <core/files_put.h>
#include <words/format.h>
#include <words/messages.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace {

using filesystems::Entry;
using filesystems::FileChange;
using filesystems::Kind;
using filesystems::Reading;

// What the put does with one of DIR's files or one --delete.
enum class Step : uint8_t {
  kUnchanged,   // equal to the disk's: left alone
  kSameLength,  // other bytes of the same length: into the sectors it is cut from
  kEdit,        // through the file system: it grows, shrinks or arrives
  kDelete,
};

struct Item {
  Step step = Step::kUnchanged;
  int host = -1;    // index into the files, or -1 for a delete
  int entry = -1;   // the disk's entry it is, or -1 for a new file
  int change = -1;  // its index among the edit's changes
  std::string shown;
};

std::string Fold(const std::string& path) {
  std::string folded = path;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return folded;
}

int Depth(const std::string& path) { return int(std::count(path.begin(), path.end(), '/')); }

// The bytes cutting gives of an entry: its pieces, zeros where a sector
// is not there whole and past the pieces up to its size.
std::vector<uint8_t> ContentOf(D88Image& image, const Entry& entry) {
  std::vector<uint8_t> out;
  out.reserve(size_t(std::max<int64_t>(entry.size, 0)));
  std::vector<uint8_t> sector;
  for (const filesystems::Piece& piece : entry.pieces) {
    sector.assign(size_t(128) << (piece.id.n & 7), 0);
    const int got = image.ReadSector(piece.track, piece.id.c, piece.id.h, piece.id.r, piece.id.n,
                                     sector.data(), int(sector.size()));
    for (int k = 0; k < piece.length; ++k) {
      const int64_t at = int64_t(piece.offset) + k;
      out.push_back(at < got ? sector[size_t(at)] : uint8_t(0));
    }
  }
  if (int64_t(out.size()) < entry.size) out.resize(size_t(entry.size), 0);
  return out;
}

// Whether `got`, as a reading gives it back, holds `want`: exactly, or on
// a kind whose sizes are its sectors', `want` then zeros.
bool HoldsBytes(const std::vector<uint8_t>& got, const ByteSpan& want, filesystems::SizeFrom from) {
  if (got.size() < want.size()) return false;
  if (!std::equal(want.begin(), want.begin() + want.size(), got.begin())) return false;
  if (got.size() == want.size()) return true;
  if (from != filesystems::SizeFrom::kSectors) return false;
  return std::all_of(got.begin() + std::ptrdiff_t(want.size()), got.end(),
                     [](uint8_t b) { return b == 0; });
}

class FilesPut {
 public:
  FilesPut(D88Image& reader, uint8_t* image, size_t size, const std::vector<HostFile>& files,
           const FilesPutRequest& request)
      : m_reader(reader), m_image(image), m_size(size), m_files(files), m_request(request) {}

  PutResult Run() {
    for (const std::string& line : m_request.put.refusals) m_errors.push_back(line);
    if (!Disk() || !Protection() || !FileSystem()) return Refused();
    MatchFiles();
    MatchDeletes();
    if (!m_errors.empty()) return Refused();
    Order();
    if (!m_errors.empty()) return Refused();
    if (!EditDisk()) return Refused();
    if (!PutSameLength()) return std::move(m_result);
    if (!ReadBack()) return Refused();
    return Finish();
  }

 private:
  const PutRequest& Req() const { return m_request.put; }

  void Refuse(const std::string& words) { m_errors.push_back("sorak: " + words); }

  PutResult Refused() {
    m_result.ready = false;
    m_result.status = kExitFailure;
    m_result.lines.clear();
    const std::string last = m_errors.back();
    m_errors.pop_back();
    for (const std::string& line : m_errors) {
      m_result.lines.push_back(Line{LineKind::kMessage, -1, line});
    }
    for (const Line& line : PutNotWritten(m_result, Req(), last)) m_result.lines.push_back(line);
    return std::move(m_result);
  }

  bool Disk() {
    m_result.diskCount = m_reader.GetDiskCount();
    if (!m_errors.empty()) return false;
    if (m_result.diskCount == 0) {
      Refuse(image_words::NoDiskText(Req().image));
    } else if (Req().disk < 0 || Req().disk >= m_result.diskCount) {
      Refuse(image_words::NoSuchDiskText(Req().image, Req().disk, m_result.diskCount));
    } else if (!m_reader.SelectDisk(Req().disk) ||
               !m_reader.GetDiskExtent(Req().disk, &m_diskOffset, &m_diskSize)) {
      // Memory holds every byte the scan found: only a broken reader gets here.
      Refuse("cannot read " + Req().image + ": " + std::strerror(EIO));
    }
    return m_errors.empty();
  }

  // The header's write-protect byte is the machine's: a disk so marked is
  // one its owner meant to keep, so only --force writes it.
  bool Protection() {
    const int64_t at = m_diskOffset + 0x1A;
    if (m_request.force || at < 0 || at >= int64_t(m_size) || m_image[at] == 0) return true;
    Refuse(Req().image + ": disk " + std::to_string(Req().disk) +
           " is write-protected; --force writes it anyway");
    return false;
  }

  bool FileSystem() {
    m_before = filesystems::ReadFileSystem(m_reader, m_request.forced);
    if (m_before.found) return true;
    Refuse(image_words::NoFileSystemText(Req().image, Req().disk, m_before.why));
    return false;
  }

  bool Fat12Folding() const { return m_request.matchCase && m_before.kind == Kind::kFat12; }

  // Each file of DIR is the disk's file of its path, or (FAT12) of its
  // path in other case; a disk file two of DIR's files claim is refused.
  void MatchFiles() {
    std::map<std::string, int>& exact = m_entryByPath;
    std::map<std::string, std::vector<int>> folded;
    for (size_t e = 0; e < m_before.entries.size(); ++e) {
      exact.emplace(m_before.entries[e].path, int(e));
      folded[Fold(m_before.entries[e].path)].push_back(int(e));
    }
    m_byPath.resize(m_files.size());
    for (size_t i = 0; i < m_byPath.size(); ++i) m_byPath[i] = int(i);
    std::sort(m_byPath.begin(), m_byPath.end(),
              [this](int a, int b) { return m_files[size_t(a)].path < m_files[size_t(b)].path; });
    std::map<std::string, int> hostPaths;
    for (size_t i = 0; i < m_files.size(); ++i) hostPaths.emplace(m_files[i].path, int(i));
    std::map<int, int> claimed;  // entry -> the file of DIR it is
    m_hostEntry.assign(m_files.size(), -1);
    for (size_t i = 0; i < m_files.size(); ++i) {
      const HostFile& file = m_files[i];
      int entry = -1;
      const auto found = exact.find(file.path);
      if (found != exact.end()) {
        entry = found->second;
      } else if (Fat12Folding()) {
        const auto near = folded.find(Fold(file.path));
        if (near != folded.end() && near->second.size() == 1 &&
            hostPaths.count(m_before.entries[size_t(near->second.front())].path) == 0) {
          entry = near->second.front();
        }
      }
      if (entry >= 0 && m_before.entries[size_t(entry)].isFolder) {
        Refuse(file.shown + ": the disk holds a folder of that name");
        continue;
      }
      if (entry >= 0) {
        const auto other = claimed.emplace(entry, int(i));
        if (!other.second) {
          Refuse(m_files[size_t(other.first->second)].shown + " and " + file.shown +
                 " give one name on the disk: " + m_before.entries[size_t(entry)].path);
          continue;
        }
      }
      m_hostEntry[i] = entry;
      CheckReadable(file);
    }
  }

  void CheckReadable(const HostFile& file) {
    if (file.state == PutFileState::kUnreadable) {
      Refuse("cannot read " + file.shown + ": " + file.reason);
    } else if (file.size > m_diskSize || int64_t(file.bytes.size()) != file.size) {
      Refuse(file.shown + ": " + image_words::Grouped(file.size) +
             " bytes, more than the disk holds");
    }
  }

  // A delete names the disk's file or folder as the files listing gives
  // it; one that DIR also holds (or holds something in) is refused, since
  // the put cannot both remove it and write it.
  void MatchDeletes() {
    const std::map<std::string, int>& exact = m_entryByPath;
    std::vector<int> claimedBy(m_before.entries.size(), -1);
    for (size_t i = 0; i < m_hostEntry.size(); ++i) {
      if (m_hostEntry[i] >= 0) claimedBy[size_t(m_hostEntry[i])] = int(i);
    }
    std::vector<bool> deleted(m_before.entries.size(), false);
    for (const std::string& path : m_request.deletes) {
      const auto found = exact.find(path);
      if (found == exact.end()) {
        Refuse("--delete=" + path + ": no such file on the disk");
        continue;
      }
      const int entry = found->second;
      const std::string* inDir = nullptr;
      if (claimedBy[size_t(entry)] >= 0) {
        inDir = &m_files[size_t(claimedBy[size_t(entry)])].shown;
      } else {
        // A file of DIR inside the folder to delete: the first path after
        // "PATH/" in order, if it starts so.
        const std::string below = path + "/";
        const auto at = std::lower_bound(
            m_byPath.begin(), m_byPath.end(), below,
            [this](int i, const std::string& p) { return m_files[size_t(i)].path < p; });
        if (at != m_byPath.end() &&
            m_files[size_t(*at)].path.compare(0, below.size(), below) == 0) {
          inDir = &m_files[size_t(*at)].shown;
        }
      }
      if (inDir != nullptr) {
        Refuse("--delete=" + path + ": " + *inDir +
               " is there to put (a file deleted and put at once)");
        continue;
      }
      if (deleted[size_t(entry)]) continue;
      deleted[size_t(entry)] = true;
      Item item;
      item.step = Step::kDelete;
      item.entry = entry;
      item.shown = path;
      m_deletes.push_back(std::move(item));
    }
  }

  // The put's order (see files_put.h): deletes, a folder's files before
  // it; then the files that shrink; then the rest of DIR in path order.
  void Order() {
    std::stable_sort(m_deletes.begin(), m_deletes.end(),
                     [](const Item& a, const Item& b) { return Depth(a.shown) > Depth(b.shown); });
    std::vector<Item> shrinks;
    std::vector<Item> rest;
    for (int i : m_byPath) {
      const HostFile& file = m_files[size_t(i)];
      Item item;
      item.host = i;
      item.entry = m_hostEntry[size_t(i)];
      item.shown = file.shown;
      if (item.entry < 0) {
        item.step = Step::kEdit;
        rest.push_back(std::move(item));
        continue;
      }
      const Entry& entry = m_before.entries[size_t(item.entry)];
      if (file.size == entry.size) {
        const std::vector<uint8_t> now = ContentOf(m_reader, entry);
        item.step = std::equal(now.begin(), now.end(), file.bytes.begin()) ? Step::kUnchanged
                                                                           : Step::kSameLength;
        // A fault of its chain (a cluster shared with another file, ...)
        // is one the rewrite would write through, as the edit refuses it.
        if (item.step == Step::kSameLength && !entry.faults.empty()) {
          Refuse(file.shown + ": " + entry.faults.front());
        }
        rest.push_back(std::move(item));
      } else {
        item.step = Step::kEdit;
        (file.size < entry.size ? shrinks : rest).push_back(std::move(item));
      }
    }
    m_items = std::move(m_deletes);
    for (Item& item : shrinks) m_items.push_back(std::move(item));
    for (Item& item : rest) m_items.push_back(std::move(item));
  }

  // The changes of length, the new files and the deletes, through the
  // file system's edit; its writes go into a copy of the image.
  bool EditDisk() {
    std::vector<FileChange> changes;
    for (Item& item : m_items) {
      if (item.step != Step::kEdit && item.step != Step::kDelete) continue;
      FileChange change;
      change.shown = item.shown;
      change.entry = item.entry;
      if (item.step == Step::kDelete) {
        change.what = FileChange::What::kDelete;
      } else {
        const HostFile& file = m_files[size_t(item.host)];
        change.what = item.entry < 0 ? FileChange::What::kAdd : FileChange::What::kReplace;
        change.path = file.path;
        change.bytes.assign(file.bytes.begin(), file.bytes.begin() + file.bytes.size());
        change.type = m_request.type;
        change.time = file.time;
      }
      item.change = int(changes.size());
      changes.push_back(std::move(change));
    }
    m_copy.assign(m_image, m_image + m_size);
    if (changes.empty()) return true;
    const filesystems::EditResult edit = filesystems::Edit(m_reader, m_before, changes);
    if (!edit.ok) {
      for (const std::string& words : edit.refusals) Refuse(words);
      if (m_errors.empty()) Refuse("the file system refused the put");
      return false;
    }
    m_done = edit.done;
    std::string why;
    if (!filesystems::ApplyWrites(m_reader, m_copy.data(), m_copy.size(), edit.writes, &why)) {
      Refuse("cannot put the files: " + why);
      return false;
    }
    return true;
  }

  // The files of the same length go back as a plan's put puts them: byte
  // for byte into the sectors cutting reads, the rest of each sector kept.
  bool PutSameLength() {
    m_reader.OpenMemory(m_copy.data(), m_copy.size());
    m_reader.SelectDisk(Req().disk);
    plans::Plan plan = filesystems::PlanOf(m_before);
    std::vector<int> planIndex(m_before.entries.size(), -1);
    int next = 0;
    for (size_t e = 0; e < m_before.entries.size(); ++e) {
      if (!m_before.entries[e].isFolder) planIndex[e] = next++;
    }
    std::vector<PutFile> files(plan.files.size());
    bool any = false;
    for (const Item& item : m_items) {
      if (item.step != Step::kSameLength) continue;
      const HostFile& host = m_files[size_t(item.host)];
      const int p = planIndex[size_t(item.entry)];
      plan.files[size_t(p)].path = host.path;
      files[size_t(p)].state = PutFileState::kPresent;
      files[size_t(p)].size = host.size;
      files[size_t(p)].bytes = host.bytes;
      any = true;
    }
    m_planIndex = std::move(planIndex);
    if (!any) return true;
    PutResult put = ::Put(m_reader, m_copy.data(), m_copy.size(), plan, files, Req());
    if (!put.ready) {
      m_result = std::move(put);
      return false;
    }
    m_putLines = std::move(put.lines);
    m_result.status = put.status;
    return true;
  }

  // The disk read again as the put leaves it: every file put reads back
  // as given (a safety net under the edit), and the free space to say.
  bool ReadBack() {
    m_reader.OpenMemory(m_copy.data(), m_copy.size());
    m_reader.SelectDisk(Req().disk);
    const Kind kind = m_before.kind;
    m_after = filesystems::ReadFileSystem(m_reader, &kind);
    if (!m_after.found) {
      Refuse("the disk does not read back as " + std::string(filesystems::KindName(kind)) +
             " after the put: " + m_after.why);
      return false;
    }
    std::map<std::string, const Entry*> exact;
    std::map<std::string, const Entry*> folded;
    for (const Entry& entry : m_after.entries) {
      exact.emplace(entry.path, &entry);
      folded.emplace(Fold(entry.path), &entry);
    }
    for (const Item& item : m_items) {
      if (item.step == Step::kDelete || item.step == Step::kUnchanged) continue;
      const HostFile& host = m_files[size_t(item.host)];
      const Entry* entry = nullptr;
      const auto found = exact.find(host.path);
      if (found != exact.end()) {
        entry = found->second;
      } else if (kind == Kind::kFat12) {
        const auto near = folded.find(Fold(host.path));
        if (near != folded.end()) entry = near->second;
      }
      // A name the host-name rule gives back otherwise (a copy number
      // kept as written) is not looked for; its bytes were put all the same.
      if (entry == nullptr) continue;
      if (!HoldsBytes(ContentOf(m_reader, *entry), host.bytes, entry->sizeFrom)) {
        Refuse(item.shown + ": reads back otherwise after the put");
        return false;
      }
    }
    return true;
  }

  std::string DoneOf(const Item& item) const {
    if (item.step == Step::kUnchanged) return "unchanged";
    if (item.step == Step::kSameLength) {
      return "rewritten, " + image_words::Grouped(m_files[size_t(item.host)].size) + " bytes";
    }
    if (item.change >= 0 && size_t(item.change) < m_done.size()) return m_done[size_t(item.change)];
    return std::string();
  }

  PutResult Finish() {
    std::vector<Lines> byFile(m_planIndex.size());
    for (const Line& line : m_putLines) {
      if (line.kind != LineKind::kProgress && line.file >= 0 && size_t(line.file) < byFile.size()) {
        byFile[size_t(line.file)].push_back(line);
      }
    }
    Lines lines;
    for (const Item& item : m_items) {
      std::string done = DoneOf(item);
      if (item.step == Step::kDelete) {
        // "deleted, 2 clusters freed" says itself after "deleting ...".
        if (done.compare(0, 9, "deleted, ") == 0) done.erase(0, 9);
        if (done == "deleted folder") done = "folder";
        lines.push_back(Line{LineKind::kProgress, -1,
                             "deleting ... " + item.shown + (done.empty() ? "" : ": " + done)});
        continue;
      }
      const int p = item.entry >= 0 ? m_planIndex[size_t(item.entry)] : -1;
      lines.push_back(Line{LineKind::kProgress, p, "putting ... " + item.shown + ": " + done});
      if (item.step != Step::kSameLength) continue;
      // The put's own words about the file's sectors (one marked, written
      // as stored) follow its line.
      if (p >= 0 && size_t(p) < byFile.size()) {
        lines.insert(lines.end(), byFile[size_t(p)].begin(), byFile[size_t(p)].end());
      }
    }
    lines.push_back(Line{LineKind::kProgress, -1, d88info::FreeLine(m_after)});
    m_result.lines = std::move(lines);
    if (m_request.dryRun) {
      m_result.lines.push_back(
          Line{LineKind::kProgress, -1, "dry run: nothing written to " + Req().newImage});
      m_result.ready = false;
      m_result.status = kExitSuccess;
      return std::move(m_result);
    }
    std::copy(m_copy.begin(), m_copy.end(), m_image);
    m_result.ready = true;
    if (m_result.status != kExitIncomplete) m_result.status = kExitSuccess;
    return std::move(m_result);
  }

  D88Image& m_reader;
  uint8_t* m_image;
  size_t m_size;
  const std::vector<HostFile>& m_files;
  const FilesPutRequest& m_request;

  PutResult m_result;
  std::vector<std::string> m_errors;
  int64_t m_diskOffset = 0;
  int64_t m_diskSize = 0;
  Reading m_before;
  Reading m_after;
  std::map<std::string, int> m_entryByPath;  // the disk's entries by their paths
  std::vector<int> m_byPath;                 // the files of DIR in path order
  std::vector<int> m_hostEntry;              // per file of DIR: the disk's entry it is, or -1
  std::vector<Item> m_deletes;
  std::vector<Item> m_items;  // in the put's order
  std::vector<int> m_planIndex;
  std::vector<std::string> m_done;
  std::vector<uint8_t> m_copy;
  Lines m_putLines;
};

}  // namespace

PutResult PutDiskFiles(D88Image& reader, uint8_t* image, size_t size,
                       const std::vector<HostFile>& files, const FilesPutRequest& request) {
  PutResult result = FilesPut(reader, image, size, files, request).Run();
  // The put reads copies of the bytes; the caller's reader is left over its own.
  reader.OpenMemory(image, size);
  if (request.put.disk >= 0 && request.put.disk < reader.GetDiskCount()) {
    reader.SelectDisk(request.put.disk);
  }
  return result;
}
