#include <core/extraction.h>
#include <words/format.h>
#include <words/image_words.h>
#include <words/messages.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace {

void Say(Lines& lines, int file, const std::string& text) {
  lines.push_back(Line{LineKind::kMessage, file, text});
}

// The lines of one file cut: its progress line, then why it is short and
// which of the sectors copied into it the image marks, from the spans of
// its runs.
void WordFile(D88Image& image, const plans::File& given, int index, const PlannedFile& planned,
              ExtractedFile* file, Lines& lines) {
  lines.push_back(Line{LineKind::kProgress, index, "cutting ... " + file->shown});
  if (file->got < given.length) {
    std::string count = "sorak: " + file->shown + ": ";
    image_words::AppendFormat(count, "%d of %lld bytes read, the rest filled with zeros", file->got,
                              static_cast<long long>(given.length));
    Say(lines, index, count);
    if (planned.shortRun >= 0) {
      const int n = given.runs[size_t(planned.shortRun)].n;
      const D88Image::RunOutcome& end = planned.runs[size_t(planned.shortRun)].outcome;
      Say(lines, index,
          "sorak: " + file->shown + ": " +
              image_words::StopText(image, end.endTrack, end.endC, end.endH, end.endR, n));
    } else if (!given.cause.empty()) {
      Say(lines, index, "sorak: " + file->shown + ": " + given.cause);
    }
  }
  for (const std::string& fault : given.faults) {
    file->flagged = true;
    Say(lines, index, "sorak: " + file->shown + ": " + fault);
  }
  for (const std::string& note : given.notes) {
    lines.push_back(Line{LineKind::kNote, index, "sorak: note: " + file->shown + ": " + note});
  }
  for (size_t k = 0; k < planned.runs.size(); ++k) {
    const PlannedRun& run = planned.runs[k];
    int64_t at = 0;
    for (const D88Image::RunSpan& span : run.spans) {
      if (SpanInFile(run, given.runs[k], at, span) && image_words::IsMarked(span.record)) {
        file->flagged = true;
        Say(lines, index,
            "sorak: " + file->shown + ": sector " + image_words::IdText(span.record.id) +
                " is marked " + image_words::FlagText(span.record) + "; copied as stored");
      }
      at += span.length;
    }
  }
}

}  // namespace

size_t StorageFor(const plans::Plan& plan) {
  size_t filesSize = 0;
  size_t largestSkip = 0;
  for (const plans::File& file : plan.files) {
    filesSize += size_t(file.length);
    for (const plans::Run& run : file.runs) {
      if (size_t(run.skip) > largestSkip) largestSkip = size_t(run.skip);
    }
  }
  return filesSize + largestSkip;
}

int ExtractionResult::Status() const {
  switch (outcome) {
    case ExtractionOutcome::kFiles:
      for (const ExtractedFile& file : files) {
        if (file.got < int(file.bytes.size()) || file.flagged) return kExitIncomplete;
      }
      return kExitSuccess;
    case ExtractionOutcome::kReadFailed:
      return kExitFailure;
    default:
      return kExitIncomplete;
  }
}

ExtractionResult Extract(D88Image& image, const plans::Plan& plan,
                         const ExtractionRequest& request) {
  ExtractionResult result;
  result.diskCount = image.GetDiskCount();
  const std::string& shownImage = request.image;
  if (result.diskCount == 0) {
    result.outcome = ExtractionOutcome::kNoDisk;
    Say(result.lines, -1, "sorak: " + image_words::NoDiskText(shownImage));
    return result;
  }
  if (request.disk < 0 || request.disk >= result.diskCount) {
    result.outcome = ExtractionOutcome::kNoSuchDisk;
    Say(result.lines, -1,
        "sorak: " + image_words::NoSuchDiskText(shownImage, request.disk, result.diskCount));
    return result;
  }
  const auto readFailed = [&](int error) {
    result.outcome = ExtractionOutcome::kReadFailed;
    result.ioError = error;
    result.files.clear();
    result.storage.reset();
    result.lines.clear();
    Say(result.lines, -1, "sorak: cannot read " + shownImage + ": " + std::strerror(error));
  };
  if (!image.SelectDisk(request.disk)) {
    // The header read when the image was opened cannot be read now.
    readFailed(image.GetIoError() != 0 ? image.GetIoError() : EIO);
    return result;
  }

  if (plan.files.empty()) {
    readFailed(EINVAL);
    return result;
  }
  const size_t needed = request.deferCut ? 0 : StorageFor(plan);
  uint8_t* storage = request.storage;
  size_t room = request.storageSize;
  if (storage == nullptr && !request.deferCut) {
    // Not zeroed here: every byte is either read or zero-filled by the run.
    room = needed;
    result.storage.reset(new (std::nothrow) uint8_t[room > 0 ? room : 1]);
    storage = result.storage.get();
    if (storage == nullptr) {
      readFailed(ENOMEM);
      return result;
    }
  }
  if (room < needed) {
    readFailed(EINVAL);
    return result;
  }

  // Every file's runs planned together: each track read once, whatever
  // the plan, rather than once for every file that crosses it.
  std::vector<PlannedFile> planned;
  try {
    planned = plans::PlanFiles(image, plan);
  } catch (const std::bad_alloc&) {
    // A plan's spans take a few dozen bytes a sector of its files.
    readFailed(ENOMEM);
    return result;
  }
  size_t used = 0;
  int64_t total = 0;
  const int count = int(plan.files.size());
  result.files.resize(size_t(count));
  // A progress line each, and room for a few words: most runs grow no further.
  result.lines.reserve(2 * size_t(count));
  for (int i = 0; i < count; ++i) {
    const plans::File& given = plan.files[size_t(i)];
    const PlannedFile& runs = planned[size_t(i)];
    ExtractedFile& file = result.files[size_t(i)];
    file.name = given.path;
    file.shown = request.prefix + given.path;
    if (request.deferCut) {
      file.got = int(runs.got);
      file.bytes = ByteSpan{nullptr, size_t(given.length)};
    } else {
      file.got = int(CutPlanned(image, given, runs, storage + used));
      file.bytes = ByteSpan{storage + used, size_t(given.length)};
      used += size_t(given.length);
    }
    total += file.got;
    WordFile(image, given, i, runs, &file, result.lines);
  }
  if (request.deferCut) result.planned = std::move(planned);
  if (image.GetIoError() != 0) {
    readFailed(image.GetIoError());
    return result;
  }
  // A disk's own files may all be empty: then there was nothing to find.
  bool wanted = false;
  for (const plans::File& given : plan.files) wanted = wanted || given.length > 0;
  if (total == 0 && wanted) {
    result.outcome = ExtractionOutcome::kNoneFound;
    result.files.clear();
    result.storage.reset();
    result.lines.clear();
    Say(result.lines, -1,
        "sorak: " + shownImage + ": disk " + std::to_string(request.disk) +
            " holds none of the sectors to cut; no file written");
    if (!plan.files.front().runs.empty()) {
      const plans::Run& first = plan.files.front().runs.front();
      Say(result.lines, -1,
          "sorak: " + shownImage + ": " +
              image_words::StopText(image, first.Track(), first.c, first.h, first.r, first.n));
    }
    // What the header gets wrong often explains why nothing was found.
    for (const std::string& warning : image_words::DiskWarnings(image, request.fileSize)) {
      Say(result.lines, -1, "sorak: " + request.image + ": warning: " + warning);
    }
    return result;
  }
  result.outcome = ExtractionOutcome::kFiles;
  return result;
}
