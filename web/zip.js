// A ZIP archive of stored (uncompressed) files and folders: local headers,
// the data, the central directory and its end record, with each file's
// CRC-32. A name is stored as UTF-8; one that is not ASCII is flagged so
// (general purpose bit 11), so that unzippers do not read it as code page
// 437. An archive of ASCII files alone is what it always was.
'use strict';

const SorakZip = (() => {
  const crcTable = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }

  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // MS-DOS time and date fields, local time, two-second steps; dates
  // before 1980 cannot be stored and become 1980-01-01.
  function dosDateTime(date) {
    if (date.getFullYear() < 1980) return { time: 0, date: (1 << 5) | 1 };
    return {
      time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
      date: ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
    };
  }

  // The flag of a name in UTF-8 that is not ASCII.
  const kUtf8Name = 1 << 11;
  // MS-DOS's folder attribute, in the external attributes' low byte.
  const kFolderAttribute = 0x10;

  // files: [{name: string, bytes: Uint8Array}], each under 4 GiB; a folder
  // is {name: 'PATH/', folder: true}, with no bytes. A folder entry needs
  // version 2.0 to extract; a stored file 1.0.
  function make(files, when) {
    const stamp = dosDateTime(when);
    const entries = files.map((f) => {
      const bytes = f.folder ? new Uint8Array(0) : f.bytes;
      return {
        name: new TextEncoder().encode(f.name),
        flags: /^[\x00-\x7f]*$/.test(f.name) ? 0 : kUtf8Name,
        version: f.folder ? 20 : 10,
        attributes: f.folder ? kFolderAttribute : 0,
        bytes,
        crc: crc32(bytes),
        offset: 0,
      };
    });
    let size = 22;
    for (const e of entries) size += 30 + e.name.length + e.bytes.length + 46 + e.name.length;
    const out = new Uint8Array(size);
    const view = new DataView(out.buffer);
    let pos = 0;
    const u16 = (v) => { view.setUint16(pos, v, true); pos += 2; };
    const u32 = (v) => { view.setUint32(pos, v, true); pos += 4; };
    const raw = (b) => { out.set(b, pos); pos += b.length; };

    for (const e of entries) {
      e.offset = pos;
      u32(0x04034b50);
      u16(e.version); // version needed: 1.0 for stored files, 2.0 for folders
      u16(e.flags);
      u16(0); // method: stored
      u16(stamp.time);
      u16(stamp.date);
      u32(e.crc);
      u32(e.bytes.length);
      u32(e.bytes.length);
      u16(e.name.length);
      u16(0); // extra field length
      raw(e.name);
      raw(e.bytes);
    }
    const directory = pos;
    for (const e of entries) {
      u32(0x02014b50);
      u16(e.version); // made by: MS-DOS attributes, the version needed
      u16(e.version);
      u16(e.flags);
      u16(0);
      u16(stamp.time);
      u16(stamp.date);
      u32(e.crc);
      u32(e.bytes.length);
      u32(e.bytes.length);
      u16(e.name.length);
      u16(0); // extra
      u16(0); // comment
      u16(0); // disk number
      u16(0); // internal attributes
      u32(e.attributes); // external attributes
      u32(e.offset);
      raw(e.name);
    }
    const directorySize = pos - directory;
    u32(0x06054b50);
    u16(0);
    u16(0);
    u16(entries.length);
    u16(entries.length);
    u32(directorySize);
    u32(directory);
    u16(0); // comment length
    return out;
  }

  return { crc32, make };
})();

if (typeof module !== 'undefined') module.exports = SorakZip;
