// Runs the reader and sorak's plan (compiled to WebAssembly) off the page's
// thread, so that no image, however hostile, can freeze the page. The build
// joins this file to the module's loader (createSorakModule), the ZIP writer
// (SorakZip) and the module itself, gzipped, as base64 (sorakModuleGzip64):
// the worker loads nothing, and makes no request of any kind.
'use strict';

let sorak = null;
// The image the module holds (it frees it at the next open): where its
// bytes lie in wasm memory and how many, for the map's view of a record.
let image = { data: 0, size: 0 };

// The module's bytes, unpacked here by the browser's own gzip reader; the
// loader is handed them and then fetches nothing.
function moduleBytes() {
  if (typeof DecompressionStream === 'undefined') {
    return Promise.reject(new Error('this browser cannot unpack it (it has no DecompressionStream)'));
  }
  const text = atob(sorakModuleGzip64);
  const packed = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) packed[i] = text.charCodeAt(i);
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Response(stream).arrayBuffer().then((buffer) => new Uint8Array(buffer));
}

moduleBytes().then((wasmBinary) => createSorakModule({ wasmBinary })).then(
  (module) => {
    sorak = module;
    postMessage({ type: 'ready' });
  },
  (error) => postMessage({ type: 'fatal', message: String((error && error.message) || error) }),
);

function cString(text) {
  const size = sorak.lengthBytesUTF8(text) + 1;
  const ptr = sorak._malloc(size);
  if (ptr) sorak.stringToUTF8(text, ptr, size);
  return ptr;
}

function open(name, buffer) {
  const bytes = new Uint8Array(buffer);
  const data = sorak._malloc(Math.max(bytes.length, 1));
  const namePtr = data ? cString(name) : 0;
  if (!data || !namePtr) {
    if (data) sorak._free(data);
    return { error: `${name}: the image (${bytes.length} bytes) is too large to read in this page` };
  }
  sorak.HEAPU8.set(bytes, data);
  const opened = sorak._sorak_open(data, bytes.length, namePtr);
  image = { data, size: bytes.length };
  sorak._free(namePtr);
  if (!opened) return { error: `${name}: the image could not be read in this page` };
  const text = sorak.UTF8ToString(sorak._sorak_listing());
  const listing = JSON.parse(text);
  return listing.error ? { error: listing.error } : { listing, listingBytes: text.length };
}

// Hands the module a plan's text, which it keeps for the cuts and puts
// that follow: the plan's files, or the line sorak prints for its fault.
function plan(name, buffer) {
  const bytes = new Uint8Array(buffer);
  const data = sorak._malloc(Math.max(bytes.length, 1));
  const namePtr = data ? cString(name) : 0;
  if (!data || !namePtr) {
    if (data) sorak._free(data);
    return { error: 'not enough memory to read the plan in this page' };
  }
  sorak.HEAPU8.set(bytes, data);
  const result = JSON.parse(sorak.UTF8ToString(sorak._sorak_plan(data, bytes.length, namePtr)));
  sorak._free(namePtr);
  sorak._free(data);
  return { result };
}

// The map of one disk, lettered by the plan in use unless `letters` is
// false (the page follows no plan while it shows a plan's fault).
function map(disk, letters) {
  const doc = JSON.parse(sorak.UTF8ToString(sorak._sorak_map(disk, letters ? 1 : 0)));
  return doc.error ? { error: doc.error } : { map: doc };
}

// One disk's own files as d88info --files lists them.
function diskFiles(disk) {
  const doc = JSON.parse(sorak.UTF8ToString(sorak._sorak_files(disk)));
  return doc.error ? { error: doc.error } : { files: doc };
}

// The most bytes the map shows of one record: a data size field holds no
// more than 65,535.
const kMaxRecordBytes = 65536;

// A copy of `length` bytes of the image from `offset`: a record's data as
// the file holds it. Anything outside the image gives none.
function bytes(offset, length) {
  const ok = Number.isSafeInteger(offset) && Number.isSafeInteger(length) && offset >= 0 && length >= 0
    && length <= kMaxRecordBytes && offset <= image.size - length;
  if (!ok) return { error: `no bytes at offset ${offset} (${length} asked) in the image` };
  return { bytes: sorak.HEAPU8.slice(image.data + offset, image.data + offset + length) };
}

function cut(disk) {
  const result = JSON.parse(sorak.UTF8ToString(sorak._sorak_cut(disk)));
  const base = sorak._sorak_file_bytes();
  const heap = sorak.HEAPU8;
  const files = result.files.map((f) => ({
    name: f.name,
    size: f.size,
    read: f.read,
    flagged: f.flagged,
    bytes: heap.slice(base + f.offset, base + f.offset + f.size),
  }));
  const zip = files.length > 0 ? SorakZip.make(withFolders(files, result.folders), new Date()) : null;
  return { result, files, zip };
}

// The ZIP's entries: the files, and the disk's folders (each before what it
// holds, in the disk's directory order) as sorak makes them under DIR.
function withFolders(files, folders) {
  if (folders.length === 0) return files;
  const entries = [];
  let next = 0;
  for (const folder of folders) {
    while (next < folder.before && next < files.length) entries.push(files[next++]);
    entries.push({ name: `${folder.path}/`, folder: true });
  }
  while (next < files.length) entries.push(files[next++]);
  return entries;
}

// Puts the chosen files back into a copy of the image: each of `files` is
// { index (in the plan, or among the disk's own files), state: 'present'
// with its size and first bytes, or 'unreadable' with the browser's reason };
// the plan's files not given are absent.
function put(disk, newName, files) {
  sorak._sorak_put_clear(disk);
  for (const f of files) {
    let data = 0;
    let reason = 0;
    const bytes = f.buffer ? new Uint8Array(f.buffer) : new Uint8Array(0);
    if (f.state === 'present') {
      data = sorak._malloc(Math.max(bytes.length, 1));
      if (!data) return { error: `${f.name}: too large to read in this page` };
      sorak.HEAPU8.set(bytes, data);
    } else {
      reason = cString(f.reason);
      if (!reason) return { error: `${f.name}: too large to read in this page` };
    }
    sorak._sorak_put_file(f.index, f.state === 'present' ? 2 : 1, f.size, data, bytes.length, reason);
    if (data) sorak._free(data);
    if (reason) sorak._free(reason);
  }
  const namePtr = cString(newName);
  if (!namePtr) return { error: `${newName}: no memory left in this page` };
  const result = JSON.parse(sorak.UTF8ToString(sorak._sorak_put(disk, namePtr)));
  sorak._free(namePtr);
  return putOutcome(result);
}

// A put's result with the new image's bytes taken out of the module when
// it is ready (its copy there released), or the error.
function putOutcome(result) {
  if (result.error) return { error: result.error };
  let image = null;
  if (result.ready) {
    const base = sorak._sorak_put_image();
    image = sorak.HEAPU8.slice(base, base + result.size);
    sorak._sorak_put_release();
  }
  return { result, image };
}

// Writes files into a copy of the image through the disk's own file
// system: each of `m.files` is { path (under the folder the put reads),
// time (seconds since 1970), state: 'present' with its size and first
// bytes, or 'unreadable' with the browser's reason }; `m.deletes` are the
// disk's paths to delete; `m.kind` the new files' type (0 binary, 1 basic,
// 2 ascii), `m.force` and `m.dryRun` as sorak's options.
function filesPut(m) {
  sorak._sorak_files_put_clear();
  const fail = (name) => {
    sorak._sorak_files_put_clear();
    return { error: `${name}: too large to read in this page` };
  };
  for (const f of m.files) {
    const bytes = f.buffer ? new Uint8Array(f.buffer) : new Uint8Array(0);
    const pathPtr = cString(f.path);
    const data = f.state === 'present' ? sorak._malloc(Math.max(bytes.length, 1)) : 0;
    const reason = f.state === 'present' ? 0 : cString(f.reason);
    if (!pathPtr || (f.state === 'present' ? !data : !reason)) {
      for (const p of [pathPtr, data, reason]) if (p) sorak._free(p);
      return fail(f.path);
    }
    if (data) sorak.HEAPU8.set(bytes, data);
    sorak._sorak_files_put_file(pathPtr, f.state === 'present' ? 2 : 1, f.size, data, bytes.length, reason, f.time);
    for (const p of [pathPtr, data, reason]) if (p) sorak._free(p);
  }
  for (const d of m.deletes) {
    const ptr = cString(d);
    if (!ptr) return fail(d);
    sorak._sorak_files_put_delete(ptr);
    sorak._free(ptr);
  }
  const namePtr = cString(m.newName);
  if (!namePtr) return fail(m.newName);
  const result = JSON.parse(sorak.UTF8ToString(
    sorak._sorak_files_put(m.disk, m.kind, m.force ? 1 : 0, m.dryRun ? 1 : 0, namePtr)));
  sorak._free(namePtr);
  return putOutcome(result);
}

// Makes an image as d88make does: a blank disk, a raw file made into one,
// or a copy of the image read with a disk's header changed. The strings
// are handed over as C strings; the result is the lines d88make prints,
// its status and the new image's bytes when it would write them.
function make(m) {
  const strings = [m.geometry || '', m.name || '', m.media || '', m.rawName || '', m.newName];
  const ptrs = strings.map(cString);
  const bytes = m.buffer ? new Uint8Array(m.buffer) : null;
  const data = bytes ? sorak._malloc(Math.max(bytes.length, 1)) : 0;
  const freeAll = () => {
    for (const p of ptrs) if (p) sorak._free(p);
    if (data) sorak._free(data);
  };
  if (ptrs.some((p) => !p) || (bytes && !data)) {
    freeAll();
    return { error: `${m.rawName || m.newName}: too large to read in this page` };
  }
  if (bytes) sorak.HEAPU8.set(bytes, data);
  const [geometry, name, media, rawName, newName] = ptrs;
  const setName = m.setName ? 1 : 0;
  let text;
  if (m.kind === 'blank') text = sorak._sorak_make_blank(geometry, setName, name, newName);
  else if (m.kind === 'raw') text = sorak._sorak_make_raw(geometry, setName, name, data, bytes.length, rawName, newName);
  else text = sorak._sorak_make_edit(m.disk, setName, name, m.protect, media, newName);
  const result = JSON.parse(sorak.UTF8ToString(text));
  freeAll();
  if (result.error) return { error: result.error };
  let image = null;
  if (result.ready) {
    const base = sorak._sorak_made_bytes();
    image = sorak.HEAPU8.slice(base, base + result.size);
  }
  sorak._sorak_made_release();
  return { result, image };
}

onmessage = (event) => {
  const message = event.data;
  if (!sorak) {
    postMessage({ type: 'error', id: message.id, message: 'The reader has not loaded yet.' });
    return;
  }
  try {
    if (message.type === 'open') {
      postMessage({ type: 'opened', id: message.id, name: message.name, ...open(message.name, message.buffer) });
    } else if (message.type === 'plan') {
      postMessage({ type: 'plan', id: message.id, name: message.name, ...plan(message.name, message.buffer) });
    } else if (message.type === 'builtin-plan') {
      sorak._sorak_plan_clear();
      postMessage({ type: 'builtin-plan', id: message.id });
    } else if (message.type === 'files-plan') {
      sorak._sorak_plan_files();
      postMessage({ type: 'files-plan', id: message.id });
    } else if (message.type === 'files') {
      postMessage({ type: 'files', id: message.id, disk: message.disk, ...diskFiles(message.disk) });
    } else if (message.type === 'map') {
      postMessage({ type: 'map', id: message.id, disk: message.disk, ...map(message.disk, message.letters) });
    } else if (message.type === 'bytes') {
      const reply = bytes(message.offset, message.length);
      postMessage({ type: 'bytes', id: message.id, ...reply }, reply.bytes ? [reply.bytes.buffer] : []);
    } else if (message.type === 'cut') {
      const reply = cut(message.disk);
      const transfer = reply.files.map((f) => f.bytes.buffer);
      if (reply.zip) transfer.push(reply.zip.buffer);
      postMessage({ type: 'cut', id: message.id, disk: message.disk, ...reply }, transfer);
    } else if (message.type === 'make') {
      const reply = make(message);
      postMessage({ type: 'make', id: message.id, kind: message.kind, newName: message.newName, ...reply },
        reply.image ? [reply.image.buffer] : []);
    } else if (message.type === 'files-put') {
      const reply = filesPut(message);
      postMessage({ type: 'files-put', id: message.id, disk: message.disk, newName: message.newName,
        dryRun: message.dryRun, ...reply }, reply.image ? [reply.image.buffer] : []);
    } else if (message.type === 'put') {
      const reply = put(message.disk, message.newName, message.files);
      postMessage({ type: 'put', id: message.id, disk: message.disk, newName: message.newName, ...reply },
        reply.image ? [reply.image.buffer] : []);
    }
  } catch (error) {
    postMessage({ type: 'error', id: message.id, message: String((error && error.message) || error) });
  }
};
