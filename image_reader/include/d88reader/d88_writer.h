// D88Writer: the writer of D88 floppy disk images (see d88_format.h for the
// layout), the other half of D88Image. It makes an image of one or more
// disks, each a name, a media type byte, a write-protect byte, a header size
// and tracks; each track a list of records, and each record a sector's
// identifier (C, H, R, N), density, deleted-data mark, status byte and data.
//
// The writer computes every field it is not given: a record's sector count
// is its track's number of records, its data size field the length of its
// data, a track's table entry the disk offset where its first record lands
// (0 for a table index given no records), and the disk size the disk's
// bytes, header included. A disk's bytes are its header, then its tracks'
// records back to back in the order Disk::tracks gives them (not sorted by
// index), each record a 16-byte header and its data; unused header bytes
// and the name's padding are zeros. D88Image reads back what was given.
//
// Calling order: construct (the image in the writer's own memory, or each
// byte handed to a Sink of the caller's); AddDisk once per disk, in file
// order, up to 64 disks; GetData and GetSize give the image made so far at
// any time; Clear to start a new image, or destruction.
//
// Failures: the writer never prints and never throws. AddDisk checks the
// whole disk before it writes a byte and refuses what the format cannot
// hold: a name of more than 16 bytes, a header size other than 0x2B0 or
// 0x2A0, a table index outside the table, one index given to two tracks,
// more than 65,535 records in a track or data bytes in a record, a disk of
// more than 2^31 - 1 bytes, an image that would pass 2^31 - 1 bytes (the
// offsets are 32-bit fields, and readers, this one too, follow the chain of
// disks no further), or a 65th disk; and a null array given a count. Its
// Result says which and where, and the image is left as it was. Memory the
// image cannot get is refused the same way (kNoMemory). A sink that fails
// keeps the part of the disk it took; every later AddDisk is then refused
// (kSinkFailed) until Clear.
//
// Cost: one pass over the records given; each byte of the image is written
// once, in file order, and nothing is read back. The records' data is
// copied into the image as the disk is written: no pointer given is kept
// after AddDisk returns. In memory, the room for a disk is had before its
// first byte is written, doubling as the image grows, so the disks already
// written are moved to a larger room at most once per doubling (fewer bytes
// in all than the image holds), and a one-disk image is one allocation. To
// a sink, the writer allocates nothing at all.
//
// Threads: one instance serves one thread at a time. Instances share
// nothing and the library has no global state: separate instances may be
// used from separate threads freely.
//
// Terms used below:
// - table index: a track's place in the disk's track table, 0 to 163 (0 to
//   159 with the 0x2A0 header); a disk of cylinders and two heads usually
//   stores cylinder c, head h at 2c + h, but the writer only fills the table.
// - record: one sector as stored, its 16-byte header followed by its data.
//
// The 0x2A0 header: its table ends where the first track begins, and
// readers (D88Image too) tell it from the 0x2B0 one by the first non-zero
// entry in table order, which must then be below 0x2B0: give the track of
// the lowest index first. A 0x2A0 disk with no record at all is 0x2A0
// bytes, shorter than the 0x2B0 a reader reads as a header, so no disk
// after it is found.
#ifndef SORAK_IMAGE_READER_D88_WRITER_H
#define SORAK_IMAGE_READER_D88_WRITER_H

#include <d88reader/d88_format.h>
#include <d88reader/d88_image.h>
#include <d88reader/export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

class D88READER_API D88Writer {
 public:
  // The header size of a disk whose table holds 160 entries.
  static constexpr int kShortHeaderSize = 0x2A0;
  // The most records a track holds and data bytes a record holds: both are
  // counted by 16-bit fields.
  static constexpr size_t kMaxRecords = 0xFFFF;
  static constexpr size_t kMaxDataSize = 0xFFFF;

  // One sector as it is to be stored.
  struct Record {
    SectorId id = {0, 0, 0, 0};     // C, H, R, N, stored as given (N is not
                                    // checked against the data's length)
    uint8_t density = 0x00;         // 0x00 double density (MFM), 0x40 single (FM)
    uint8_t deleted = 0x00;         // deleted-data mark: 0x00 normal data, 0x10 deleted
    uint8_t status = 0x00;          // controller status: 0x00 good (d88_format.h lists the rest)
    const uint8_t* data = nullptr;  // the data's bytes, or null for `size` zero bytes
    size_t size = 0;                // bytes of data, 0 to 65,535
  };

  // The records of one track: `count` of them from `records` (which may be
  // null when count is 0; such a track is left absent, its entry 0).
  struct Track {
    int index = 0;  // table index, 0 to 163 (0 to 159 with the 0x2A0 header)
    const Record* records = nullptr;
    size_t count = 0;  // 0 to 65,535
  };

  // One disk: its header's fields and its tracks, laid out in this order.
  struct Disk {
    std::string_view name;                  // up to 16 bytes, any bytes; padded with zeros,
                                            // with no NUL after it when it fills all 16
    uint8_t mediaType = 0x00;               // 0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD
    uint8_t writeProtect = 0x00;            // 0x00 writable, 0x10 protected
    int headerSize = d88::kDiskHeaderSize;  // 0x2B0, or kShortHeaderSize
    const Track* tracks = nullptr;          // may be null when trackCount is 0
    size_t trackCount = 0;
  };

  // Why AddDisk refused a disk.
  enum class Error : uint8_t {
    kNone,               // the disk was added
    kNameTooLong,        // the name has more than 16 bytes
    kBadHeaderSize,      // the header size is neither 0x2B0 nor 0x2A0
    kNullArray,          // tracks, or a track's records, null with a count above 0
    kTrackOutsideTable,  // a table index outside the table of the header size
    kTrackTwice,         // a table index that an earlier track of the disk has
    kTooManyRecords,     // a track of more than 65,535 records
    kDataTooLong,        // a record of more than 65,535 data bytes
    kDiskTooLarge,       // the disk would be more than 2^31 - 1 bytes
    kImageTooLarge,      // the image would be more than 2^31 - 1 bytes
    kTooManyDisks,       // the image holds 64 disks already
    kNoMemory,           // the image's room in memory could not be had
    kSinkFailed,         // the sink refused bytes, of this disk or an earlier one
  };

  // What AddDisk did: error kNone when the disk was added; otherwise why
  // not, and the element at fault where there is one (-1 where the disk as
  // a whole is): `track` indexes Disk::tracks, `record` that track's records.
  struct Result {
    Error error;
    int track;
    int record;
  };

  // Where a writer made with one hands the image's bytes, in file order. A
  // sink reports a failure by returning false; it must not throw.
  class D88READER_API Sink {
   public:
    virtual ~Sink();
    // Takes the next n bytes of the image (n above 0). False stops the
    // writer: AddDisk returns kSinkFailed.
    virtual bool Write(const uint8_t* bytes, size_t n) = 0;
    // Takes the next n zero bytes (n above 0): the data of records given no
    // bytes. By default passes them to Write, 4 KiB at a time; a sink may
    // skip them instead, as a sparse file leaves a hole.
    virtual bool WriteZeros(uint64_t n);
  };

  // The image in the writer's own memory.
  D88Writer();
  // Each byte handed to `sink` (not owned: it must outlive the writer's
  // calls); a null sink is the same as none: the image in memory.
  explicit D88Writer(Sink* sink);
  ~D88Writer();
  D88Writer(const D88Writer&) = delete;
  D88Writer& operator=(const D88Writer&) = delete;

  // Checks `disk` and, if the format holds it, appends it to the image.
  // Returns kNone when it was added; on any refusal nothing is written,
  // except by a sink that failed part-way (see Failures above).
  Result AddDisk(const Disk& disk);

  // Forgets the image (in memory, its room is freed), and a sink's failure:
  // the next AddDisk starts a new image at offset 0 with the same sink.
  void Clear();

  // The image made so far in memory, GetSize bytes of whole disks; null
  // when the image goes to a sink or holds no byte yet. Valid until the
  // next AddDisk, Clear or destruction.
  const uint8_t* GetData() const { return m_sink == nullptr ? m_data.get() : nullptr; }
  // Bytes of the image so far: in memory, or taken by the sink (which may
  // include part of a disk when the sink failed).
  int64_t GetSize() const { return m_size; }
  // Disks added whole, 0 to 64.
  int GetDiskCount() const { return m_diskCount; }

 private:
  // Room in memory for `size` bytes in all, the bytes so far kept.
  bool MakeRoom(int64_t size);
  // Appends bytes, or zeros; false when the sink refuses them.
  bool Put(const uint8_t* bytes, size_t n);
  bool PutZeros(uint64_t n);

  Sink* m_sink;
  std::unique_ptr<uint8_t[]> m_data;
  int64_t m_capacity;
  int64_t m_size;
  int m_diskCount;
  bool m_sinkFailed;
};

#endif  // SORAK_IMAGE_READER_D88_WRITER_H
