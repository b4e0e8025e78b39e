#include <filesystems/detail/kinds.h>
#include <filesystems/file_system.h>
#include <filesystems/host_names.h>
#include <words/format.h>

#include <algorithm>
#include <unordered_map>

namespace filesystems {

namespace {

using detail::DiskSectors;

bool ReadKind(Kind kind, DiskSectors& disk, bool forced, Reading* out, std::string* why) {
  switch (kind) {
    case Kind::kFat12:
      return detail::ReadFat12(disk, forced, out, why);
    case Kind::kFBasic:
      return detail::ReadFBasic(disk, forced, out, why);
    case Kind::kN88Basic:
      return detail::ReadN88Basic(disk, forced, out, why);
    case Kind::kHuBasic:
      return detail::ReadHuBasic(disk, forced, out, why);
  }
  return false;
}

// The most other files a file's faults name one by one; the rest are
// counted, so that a table that links every file to every other costs no
// more than its files.
constexpr size_t kSharersNamed = 8;

struct Sharing {
  int64_t count = 0;
  int first = 0;
};

// Two entries whose chains meet: each is told the other's path. The
// clusters are sorted rather than hashed: one allocation, whatever the disk.
void NameSharedClusters(Reading& reading) {
  std::vector<std::pair<int, size_t>> held;
  for (size_t i = 0; i < reading.entries.size(); ++i) {
    for (const int cluster : reading.entries[i].clusters) held.emplace_back(cluster, i);
  }
  // By cluster, then by entry: the first of each cluster is its owner.
  std::sort(held.begin(), held.end());
  // For each entry, the entries it shares with, in the order met.
  std::vector<std::vector<std::pair<size_t, Sharing>>> shares(reading.entries.size());
  std::vector<bool> unnamed(reading.entries.size(), false);
  const auto note = [&](size_t a, size_t b, int cluster) {
    for (auto& [other, sharing] : shares[a]) {
      if (other == b) {
        ++sharing.count;
        sharing.first = std::min(sharing.first, cluster);
        return;
      }
    }
    if (shares[a].size() < kSharersNamed) {
      shares[a].push_back({b, Sharing{1, cluster}});
    } else {
      unnamed[a] = true;
    }
  };
  for (size_t start = 0; start < held.size();) {
    size_t end = start + 1;
    while (end < held.size() && held[end].first == held[start].first) ++end;
    const size_t owner = held[start].second;
    for (size_t k = start + 1; k < end; ++k) {
      if (held[k].second == held[k - 1].second || held[k].second == owner) continue;
      note(held[k].second, owner, held[k].first);
      note(owner, held[k].second, held[k].first);
    }
    start = end;
  }
  for (size_t i = 0; i < reading.entries.size(); ++i) {
    Entry& entry = reading.entries[i];
    for (const auto& [other, sharing] : shares[i]) {
      const std::string& path = reading.entries[other].path;
      entry.faults.push_back(
          sharing.count == 1 ? "shares cluster " + std::to_string(sharing.first) + " with " + path
                             : "shares " + image_words::Grouped(sharing.count) + " clusters with " +
                                   path + " (the first " + std::to_string(sharing.first) + ")");
    }
    if (unnamed[i]) entry.faults.push_back("shares clusters with more files besides");
  }
}

// A run being made of pieces: its heads and its sector range are settled
// by its first step to another track.
struct RunState {
  int heads = 0;  // 0 until settled
  int first = -1;
  int last = -1;
  int highest = 0;  // the highest sector number taken, for a run within one track
};

// Whether `next` is the sector the reader's run steps to after `previous`,
// and if so the run's state after it.
bool Follows(const Piece& previous, const Piece& next, RunState* state) {
  const int p = previous.id.r;
  if (next.track == previous.track && next.id.r == p + 1 && (state->last < 0 || p < state->last)) {
    return true;
  }
  // A track's range runs from its first sector up to its last.
  if ((state->last >= 0 && p != state->last) || (state->first >= 0 && next.id.r != state->first) ||
      next.id.r > p) {
    return false;
  }
  for (const int heads : {2, 1}) {
    if (state->heads != 0 && heads != state->heads) continue;
    const bool stepped =
        heads == 2 ? next.track == previous.track + 1 &&
                         (previous.id.h == 0 ? next.id.h == 1 && next.id.c == previous.id.c
                                             : next.id.h == 0 && next.id.c == previous.id.c + 1)
                   : next.track == previous.track + 2 && next.id.h == previous.id.h &&
                         next.id.c == previous.id.c + 1;
    if (stepped) {
      state->heads = heads;
      state->first = next.id.r;
      state->last = p;
      return true;
    }
  }
  return false;
}

void Settle(plans::Run& run, const RunState& state) {
  if (state.last >= 0) {
    run.shape = D88Image::RunShape{state.first, state.last, state.heads};
  } else {
    run.shape = D88Image::RunShape{run.r, state.highest, 2};
  }
}

// Pieces that follow each other as a run of the reader's steps are one run,
// so a file laid out in order costs a run, not a run a sector.
std::vector<plans::Run> RunsOf(const std::vector<Piece>& pieces) {
  std::vector<plans::Run> runs;
  RunState state;
  const Piece* previous = nullptr;
  for (const Piece& piece : pieces) {
    if (piece.length <= 0) continue;
    if (previous != nullptr && piece.id.n == previous->id.n && piece.offset == 0 &&
        previous->offset + previous->length == (128 << previous->id.n) &&
        Follows(*previous, piece, &state)) {
      runs.back().length += piece.length;
      state.highest = std::max(state.highest, int(piece.id.r));
      previous = &piece;
      continue;
    }
    if (!runs.empty()) Settle(runs.back(), state);
    plans::Run run;
    run.c = piece.id.c;
    run.h = piece.id.h;
    run.r = piece.id.r;
    run.n = piece.id.n;
    run.skip = piece.offset;
    run.length = piece.length;
    runs.push_back(run);
    state = RunState();
    state.highest = piece.id.r;
    previous = &piece;
  }
  if (!runs.empty()) Settle(runs.back(), state);
  return runs;
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kFat12:
      return "fat12";
    case Kind::kFBasic:
      return "f-basic";
    case Kind::kN88Basic:
      return "n88-basic";
    case Kind::kHuBasic:
      return "hu-basic";
  }
  return "";
}

bool KindFromName(const std::string& word, Kind* kind) {
  for (const Kind k : kKinds) {
    if (word == KindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

const char* KindNames() { return "fat12, hu-basic, n88-basic, f-basic"; }

Reading ReadFileSystem(D88Image& image, const Kind* forced) {
  DiskSectors disk(image);
  Reading reading;
  std::string why;
  for (const Kind kind : kKinds) {
    if (forced != nullptr && kind != *forced) continue;
    Reading tried;
    std::string refused;
    if (ReadKind(kind, disk, forced != nullptr, &tried, &refused)) {
      tried.found = true;
      tried.kind = kind;
      tried.code = kind == Kind::kFat12 ? NameCode::kCp932 : NameCode::kJisX0201;
      NameEntries(tried.entries, tried.code);
      NameSharedClusters(tried);
      return tried;
    }
    if (!why.empty()) why += "; ";
    why += std::string(KindName(kind)) + ": " + refused;
  }
  reading.why = why;
  return reading;
}

plans::Plan PlanOf(const Reading& reading) {
  plans::Plan plan;
  for (const Entry& entry : reading.entries) {
    if (entry.isFolder) continue;
    plans::File file;
    file.path = entry.path;
    file.runs = RunsOf(entry.pieces);
    int64_t taken = 0;
    for (const plans::Run& run : file.runs) taken += run.length;
    const bool recorded = entry.sizeFrom == SizeFrom::kDirectory;
    file.length = recorded ? entry.size : taken;
    for (size_t k = 0; k < entry.faults.size(); ++k) {
      if (recorded && int(k) == entry.stop && taken < entry.size) {
        file.cause = entry.faults[k];
      } else {
        file.faults.push_back(entry.faults[k]);
      }
    }
    file.notes = entry.notes;
    plan.files.push_back(std::move(file));
  }
  return plan;
}

}  // namespace filesystems
