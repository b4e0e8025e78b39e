// The page: starts the worker from the text the page holds, hands it the
// chosen image and the chosen plan (or the disks' own files), shows the
// listing, the files and the map of the chosen disk, offers the cut files,
// puts edited files back into a copy of the image (by a plan's sectors, or
// through the disk's own file system: files added, replaced, deleted), and
// makes images as
// d88make does (a blank disk, a raw file made a disk, a copy of the image
// with a disk's header changed). Everything the image
// and the plan say (disk names, file names, messages) and the names of
// files chosen are untrusted text: they only ever reach the page as text
// nodes.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const fileInput = $('file');
  const chosen = $('chosen');
  const state = $('state');
  const errorBox = $('error');
  const listingSection = $('listing-section');
  const listing = $('listing');
  const cutSection = $('cut-section');
  const cutForm = $('cut-form');
  const diskSelect = $('disk');
  const cutButton = $('cut');
  const command = $('command');
  const results = $('results');
  const putArea = $('put');
  const putInput = $('put-files');
  const putCommand = $('put-command');
  const putResults = $('put-results');
  const putHint = $('put-hint');
  const planInput = $('plan-file');
  const planChosen = $('plan-chosen');
  const planFiles = $('plan-files');
  const planError = $('plan-error');
  const planBuiltin = $('plan-builtin');
  const planOwn = $('plan-own');
  const planBlocked = $('plan-blocked');
  const editForm = $('edit-form');
  const editName = $('edit-name');
  const editProtect = $('edit-protect');
  const editMedia = $('edit-media');
  const editButton = $('edit-make');
  const editCommand = $('edit-command');
  const editResults = $('edit-results');
  const makeForm = $('make-form');
  const geometryInput = $('geometry');
  const makeName = $('make-name');
  const makeBlankButton = $('make-blank');
  const rawInput = $('raw-file');
  const makeCommand = $('make-command');
  const makeResults = $('make-results');
  // The hint for the built-in plan's names, as the page is written.
  const builtinPutHint = [...putHint.childNodes].map((node) => node.cloneNode(true));

  let worker = null;
  let ready = false;
  let busy = false;
  let request = 0; // id of the request whose answer is awaited
  let imageName = ''; // the image read, whose listing and files are shown
  let urls = [];
  // The last cut that gave files: its disk and its files' names and sizes,
  // which the put takes the chosen files for. Null when there is none.
  let lastCut = null;
  let putUrls = [];
  let editUrls = [];
  let makeUrls = [];
  // The chosen files of the put awaited: which was taken for which name,
  // and those that are none of the plan's.
  let pendingPut = null;
  // The plan the cuts and puts follow: null for the built-in one, { own:
  // true } for each disk's own files (sorak --files), else its name as
  // chosen and either its files ({ name, length }, in its order) or the
  // line sorak prints for its fault. It stays for every image read until
  // another plan is chosen or the built-in one is taken back.
  let plan = null;

  // The tools read no more than this from a stream; the page holds the
  // whole image in memory, so it takes no more either.
  const kMaxImage = 2 ** 30;
  // sorak reads no plan longer than this.
  const kMaxPlan = 2 ** 20;

  // An element with attributes and children; strings become text nodes.
  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attrs || {})) {
      if (key === 'class') node.className = value;
      else node.setAttribute(key, value);
    }
    for (const child of children) {
      if (child === null || child === undefined) continue;
      node.append(typeof child === 'string' ? document.createTextNode(child) : child);
    }
    return node;
  }

  function showError(text) {
    errorBox.textContent = text;
    errorBox.hidden = false;
  }

  function clearError() {
    errorBox.textContent = '';
    errorBox.hidden = true;
  }

  const planFaulty = () => plan !== null && !plan.own && plan.fault !== null;
  const planOwnFiles = () => plan !== null && plan.own === true;

  function setBusy(value, text) {
    busy = value;
    fileInput.disabled = !ready || value;
    // A plan with a fault gives nothing to cut, as sorak stops at it.
    cutButton.disabled = !ready || value || planFaulty();
    putInput.disabled = !ready || value;
    planInput.disabled = !ready || value;
    planBuiltin.disabled = !ready || value;
    planOwn.disabled = !ready || value;
    editButton.disabled = !ready || value;
    makeBlankButton.disabled = !ready || value;
    rawInput.disabled = !ready || value;
    disableFilesPut();
    state.textContent = text;
  }

  function releaseUrls() {
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
  }

  function releaseUrlList(list) {
    for (const url of list) URL.revokeObjectURL(url);
    list.length = 0;
  }

  function releasePutUrls() {
    for (const url of putUrls) URL.revokeObjectURL(url);
    putUrls = [];
  }

  // Drops the put's section with what it offered: the put follows the cut
  // shown, and that follows the image.
  function forgetPut() {
    lastCut = null;
    pendingPut = null;
    putResults.replaceChildren();
    releasePutUrls();
    putCommand.textContent = '';
    putArea.hidden = true;
  }

  // Drops everything shown of the image read before, so that no listing,
  // command or file of it can pass for the next one's, whatever becomes of
  // the next read.
  function forgetImage() {
    imageName = '';
    imageSize = 0;
    chosen.textContent = 'No image read.';
    clearError();
    results.replaceChildren();
    releaseUrls();
    cutSection.hidden = true;
    diskSelect.replaceChildren();
    command.textContent = '';
    listing.replaceChildren();
    listingSection.hidden = true;
    listedDisks = null;
    imageDisks = [];
    forgetFiles();
    forgetMap();
    forgetPut();
    editResults.replaceChildren();
    releaseUrlList(editUrls);
    editCommand.textContent = '';
  }

  const number = (n) => n.toLocaleString('en-US');

  // The identifiers of a track's line, each flagged one marked: the runs
  // come as the listing gives them, plain and flagged in turn, the first
  // plain, a flagged identifier a run of its own.
  function idsCell(runs) {
    const cell = el('td', { class: 'ids mono' });
    runs.forEach((run, i) => {
      if (run === '') return;
      cell.append(i % 2 === 1 ? el('span', { class: 'flagged' }, run) : run);
    });
    return cell;
  }

  // The listing as d88info shows it, one folding table per disk: the disk's
  // line, its warnings, then a row per track; the image's warnings after.
  function listingNodes(doc) {
    const nodes = [];
    for (const disk of doc.disks) {
      const details = el('details', { class: 'disk' }, el('summary', { class: 'mono' }, disk.line));
      if (doc.disks.length === 1) details.open = true;
      for (const warning of disk.warnings) details.append(el('p', { class: 'mono warning' }, warning));
      if (disk.tracks.length === 0) {
        details.append(el('p', {}, 'Every track of this disk is absent.'));
      } else {
        // A disk's table is built when it is first opened: 64 disks of
        // tracks at once would keep the page busy for nothing.
        const build = () => {
          if (details.dataset.built) return;
          details.dataset.built = 'true';
          details.append(trackTable(disk.index, disk.tracks));
        };
        if (doc.disks.length === 1) build();
        else details.addEventListener('toggle', () => { if (details.open) build(); });
      }
      nodes.push(details);
    }
    for (const warning of doc.warnings) nodes.push(el('p', { class: 'mono warning' }, warning));
    return nodes;
  }

  function trackTable(index, tracks) {
    const body = el('tbody');
    for (const t of tracks) {
      body.append(el('tr', {},
        el('td', { class: 'mono' }, String(t.track)),
        el('td', { class: 'mono col-offset' }, String(t.offset)),
        el('td', {}, t.summary),
        idsCell(t.ids)));
    }
    return el('div', { class: 'scroll' }, el('table', {},
      el('caption', { class: 'hint' }, `Tracks of disk ${index}: identifiers are cylinder/head/sector/size code, in stored order`),
      el('thead', {}, el('tr', {},
        el('th', { scope: 'col' }, 'Track'),
        el('th', { scope: 'col', class: 'col-offset' }, 'Offset'),
        el('th', { scope: 'col' }, 'Sectors'),
        el('th', { scope: 'col' }, 'Identifiers'))),
      body));
  }

  // The chosen disk's own files, as d88info --files lists them: its file
  // system's line (or why none was found), the disk's faults and notes, a
  // row a file or folder, and the free space. Its data comes from the
  // worker (sorak_files). Paths are the disk's names made into host names:
  // text, like every name the image holds.
  const filesArea = $('files-area');
  const filesHeading = $('files-heading');
  const fsLine = $('fs-line');
  const fsRemarks = $('fs-remarks');
  const filesList = $('files-list');
  const fsFree = $('fs-free');
  // The disks of the listing shown, complete or not: their labels.
  let imageDisks = [];
  // The id of the files request awaited, a string as the map's are.
  let filesId = 0;
  let filesDraws = 0;
  // The files document drawn, and each row drawn with its entry.
  let filesDoc = null;
  let filesRows = [];

  function forgetFiles() {
    filesId += 1;
    filesDoc = null;
    forgetFilesPut();
    filesArea.hidden = true;
    delete filesArea.dataset.state;
    delete filesArea.dataset.disk;
    for (const node of [fsLine, fsRemarks, filesList, fsFree]) node.replaceChildren();
    fsFree.hidden = true;
  }

  function requestFiles() {
    const disk = Number(diskSelect.value || 0);
    filesId += 1;
    if (!ready || !imageDisks[disk]) {
      forgetFiles();
      return;
    }
    filesArea.dataset.state = 'waiting';
    worker.postMessage({ type: 'files', id: `files${filesId}`, disk });
  }

  // A file's faults and notes, one a line, as d88info --files gives them.
  function remarks(faults, notes) {
    const list = el('ul', { class: 'file-remarks' });
    for (const f of faults) list.append(el('li', { class: 'fault' }, f));
    for (const n of notes) list.append(el('li', { class: 'note' }, `note: ${n}`));
    return list;
  }

  function drawFiles(doc) {
    forgetFilesPut();
    filesDoc = doc;
    filesRows = [];
    filesHeading.textContent = `Files of ${imageDisks[doc.disk].label}`;
    fsLine.textContent = doc.line;
    fsRemarks.replaceChildren(...doc.faults.map((f) => el('li', { class: 'fault' }, `fault: ${f}`)),
      ...doc.notes.map((n) => el('li', { class: 'note' }, `note: ${n}`)));
    if (!doc.found) {
      filesList.replaceChildren(el('p', { class: 'hint' }, 'No file of this disk can be read by name.'));
    } else if (doc.count === 0) {
      filesList.replaceChildren(el('p', { class: 'hint' }, 'The file system holds no file.'));
    } else {
      const body = el('tbody');
      for (const e of doc.entries) {
        const row = el('tr', e.is_folder ? { class: 'folder' } : {},
          el('td', { class: 'path mono' }, e.path),
          el('td', { class: 'type' }, e.type));
        if (e.is_folder) {
          row.append(el('td', { class: 'num' }), el('td'), el('td'), el('td', { class: 'num' }));
        } else {
          row.append(el('td', { class: 'num size' }, number(e.size)),
            el('td', { class: 'from' }, e.size_from),
            el('td', { class: 'first mono' }, e.first),
            el('td', { class: 'num sectors' }, number(e.sectors)));
        }
        row.append(el('td', { class: 'remarks' }, remarks(e.faults, e.notes)));
        filesRows.push({ entry: e, row });
        body.append(row);
      }
      const files = doc.entries.filter((e) => !e.is_folder).length;
      const folders = doc.entries.length - files;
      const parts = [el('div', { class: 'scroll' }, el('table', { class: 'files-table' },
        el('caption', { class: 'hint' }, `${number(files)} ${files === 1 ? 'file' : 'files'}`
          + `${folders > 0 ? ` and ${number(folders)} ${folders === 1 ? 'folder' : 'folders'}` : ''}, in the disk's directory order`),
        el('thead', {}, el('tr', {},
          el('th', { scope: 'col' }, 'Path'),
          el('th', { scope: 'col' }, 'Type'),
          el('th', { scope: 'col', class: 'num' }, 'Bytes'),
          el('th', { scope: 'col' }, 'Size from'),
          el('th', { scope: 'col' }, 'First sector'),
          el('th', { scope: 'col', class: 'num' }, 'Sectors'),
          el('th', { scope: 'col' }, 'Faults and notes'),
          el('th', { scope: 'col', class: 'act', hidden: '' }, 'Change'))),
        body))];
      if (doc.count > doc.entries.length) {
        parts.push(el('p', { class: 'warning' }, `The disk names ${number(doc.count)} files and folders: `
          + `the first ${number(doc.entries.length)} are shown; d88info --files lists them all.`));
      }
      filesList.replaceChildren(...parts);
    }
    fsFree.textContent = doc.free || '';
    fsFree.hidden = !doc.free;
    filesArea.hidden = false;
    showFilesPut();
    filesDraws += 1;
    filesArea.dataset.disk = String(doc.disk);
    filesArea.dataset.draws = String(filesDraws);
    filesArea.dataset.state = 'drawn';
  }

  // The put through the disk's own file system (sorak --files --put), while
  // the page follows the disks' own files: files chosen or dropped on the
  // files' list are added to the folder chosen or replace the disk's file
  // of exactly that path; a row's button marks a file or folder to delete.
  // The changes wait, each with its undo, until the put or its dry run,
  // which hands them to the worker with the type, --force and --dry-run.
  const fsPut = $('fs-put');
  const fsPutFolder = $('fs-put-folder');
  const fsPutInput = $('fs-put-files');
  const fsPending = $('fs-pending');
  const fsPutForm = $('fs-put-form');
  const fsPutType = $('fs-put-type');
  const fsPutForce = $('fs-put-force');
  const fsPutGo = $('fs-put-go');
  const fsPutDry = $('fs-put-dry');
  const fsPutCommand = $('fs-put-command');
  const fsPutResults = $('fs-put-results');
  // The changes waiting: files by the path they go to ({ path, file,
  // replaces }), deletes by the disk's path; and the put's count, for its
  // test.
  let fsAdds = new Map();
  let fsDeletes = new Set();
  // The disk's folders, which the folder chooser names by their index.
  let fsFolders = [];
  let fsPutUrls = [];
  let fsPutRuns = 0;
  let fsPutPending = null;
  // The image read's size: a file put is read no further than that and one
  // byte, as sorak reads one, which is enough to tell that it cannot fit.
  let imageSize = 0;

  const filesPutOn = () => planOwnFiles() && filesDoc !== null && filesDoc.found;
  const typeCodes = { binary: 0, basic: 1, ascii: 2 };

  // Everything of the put goes with the disk it was for; so does --force,
  // which no other disk should get unasked.
  function forgetFilesPut() {
    fsAdds = new Map();
    fsDeletes = new Set();
    fsPutForce.checked = false;
    fsPutPending = null;
    fsPutResults.replaceChildren();
    releaseUrlList(fsPutUrls);
    fsPending.replaceChildren();
    fsPutCommand.textContent = '';
    delete fsPut.dataset.state;
  }

  // Shows the put's controls, and a Delete button in each row, while the
  // page follows the disk's own files; hides them otherwise.
  function showFilesPut() {
    const on = filesPutOn();
    if (!on && (fsAdds.size > 0 || fsDeletes.size > 0 || fsPutResults.hasChildNodes())) forgetFilesPut();
    fsPut.hidden = !on;
    const head = filesList.querySelector('th.act');
    if (head) head.hidden = !on;
    filesRows.forEach(({ entry, row }, i) => {
      const old = row.querySelector('td.act');
      if (old) old.remove();
      if (!on) return;
      // Named by the button's word and the row's path, read from its cell:
      // a path reaches the page as text only.
      const pathCell = row.querySelector('td.path');
      pathCell.id = `fs-row-${i}`;
      const button = el('button', { type: 'button', class: 'secondary toggle', 'aria-pressed': 'false',
        id: `fs-del-${i}`, 'aria-labelledby': `fs-del-${i} fs-row-${i}` }, 'Delete');
      button.addEventListener('click', () => toggleDelete(entry.path));
      row.append(el('td', { class: 'act' }, button));
    });
    if (!on) return;
    fsFolders = filesDoc.entries.filter((e) => e.is_folder).map((e) => e.path);
    fsPutFolder.replaceChildren(el('option', { value: '' }, 'the root'),
      ...fsFolders.map((f, i) => el('option', { value: String(i) }, f)));
    fsPutFolder.value = '';
    drawPending();
  }

  function toggleDelete(path) {
    if (!ready || busy || !filesPutOn()) return;
    if (fsDeletes.has(path)) fsDeletes.delete(path);
    else fsDeletes.add(path);
    drawPending();
  }

  // Files chosen or dropped: each at its name under the folder chosen, the
  // last of two for one path kept. sorak reads no name that starts with
  // "." in the folder it puts from, so none is taken here either.
  function addFilesPut(list) {
    if (!ready || busy || !filesPutOn()) return;
    const folder = fsPutFolder.value === '' ? '' : fsFolders[Number(fsPutFolder.value)] || '';
    const skipped = [];
    for (const file of [...list]) {
      if (file.name.startsWith('.')) {
        skipped.push(file.name);
        continue;
      }
      const at = folder ? `${folder}/${file.name}` : file.name;
      const replaces = filesDoc.entries.some((e) => !e.is_folder && e.path === at);
      fsAdds.delete(at);
      fsAdds.set(at, { path: at, file, replaces });
    }
    fsPutResults.replaceChildren();
    releaseUrlList(fsPutUrls);
    if (skipped.length > 0) {
      fsPutResults.append(el('p', { class: 'warning' },
        `Left out, as sorak reads no name that starts with “.”: ${skipped.join(', ')}`));
    }
    drawPending();
  }

  // The deletes in the disk's directory order, as the put takes them.
  const deleteOrder = () => filesDoc.entries.map((e) => e.path).filter((p) => fsDeletes.has(p));
  const addOrder = () => [...fsAdds.values()].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));

  function drawPending() {
    const hadFocus = fsPending.contains(document.activeElement);
    const list = el('ul', { class: 'pending' });
    const item = (words, undo) => {
      const k = list.childElementCount;
      const button = el('button', { type: 'button', class: 'secondary', id: `fs-undo-${k}`,
        'aria-labelledby': `fs-undo-${k} fs-change-${k}` }, 'Undo');
      button.addEventListener('click', () => {
        if (busy) return;
        undo();
        drawPending();
      });
      list.append(el('li', {}, el('span', { class: 'mono', id: `fs-change-${k}` }, words), button));
    };
    for (const p of deleteOrder()) item(`delete ${p}`, () => fsDeletes.delete(p));
    for (const a of addOrder()) {
      item(`${a.replaces ? 'replace' : 'add'} ${a.path} (${number(a.file.size)} bytes, from ${a.file.name})`,
        () => fsAdds.delete(a.path));
    }
    const any = list.hasChildNodes();
    fsPending.replaceChildren(any ? list : el('p', { class: 'hint' }, 'None yet.'));
    for (const { entry, row } of filesRows) {
      const marked = fsDeletes.has(entry.path);
      row.classList.toggle('marked', marked);
      const button = row.querySelector('td.act button');
      if (button) button.setAttribute('aria-pressed', marked ? 'true' : 'false');
    }
    // An undo gone takes the focus to the next one, or to the chooser.
    if (hadFocus && !fsPending.contains(document.activeElement)) {
      const next = fsPending.querySelector('button');
      (next || fsPutInput).focus();
    }
    disableFilesPut();
    updateFilesPutCommand();
  }

  // The put's controls, usable while nothing else runs; the put itself
  // once a change waits.
  function disableFilesPut() {
    const off = !ready || busy;
    const none = fsAdds.size === 0 && fsDeletes.size === 0;
    fsPutInput.disabled = off;
    fsPutType.disabled = off;
    fsPutForce.disabled = off;
    fsPutFolder.disabled = off || fsPutFolder.options.length <= 1;
    fsPutGo.disabled = off || none;
    fsPutDry.disabled = off || none;
  }

  function filesPutOptions(dryRun) {
    let options = deleteOrder().map((p) => ` --delete=${optionWord(p)}`).join('');
    if (fsPutType.value !== 'binary') options += ` --type=${fsPutType.value}`;
    if (fsPutForce.checked) options += ' --force';
    if (dryRun) options += ' --dry-run';
    return options;
  }

  function updateFilesPutCommand(dryRun = false) {
    fsPutCommand.textContent = !filesPutOn() ? ''
      : `sorak --disk ${filesDoc.disk} --files --put=${shellWord(putName())}${filesPutOptions(dryRun)} ${shellWord(imageName)}`;
  }

  // Reads the files waiting (no further than the image's size and one
  // byte) and hands them, with the deletes, to the worker.
  function runFilesPut(dryRun) {
    if (!ready || busy || !filesPutOn() || (fsAdds.size === 0 && fsDeletes.size === 0)) return;
    fsPutResults.replaceChildren();
    releaseUrlList(fsPutUrls);
    clearError();
    request += 1;
    const id = request;
    const disk = filesDoc.disk;
    const newName = putName();
    const adds = addOrder();
    const deletes = deleteOrder();
    updateFilesPutCommand(dryRun);
    fsPutPending = { command: fsPutCommand.textContent, files: adds.length, deletes: deletes.length };
    fsPut.dataset.state = 'putting';
    setBusy(true, dryRun ? 'Trying the put…' : 'Putting the files into a copy of the image…');
    // A file no longer than that is read as it is, not as a slice (see startPut).
    const part = (file) => (file.size <= imageSize ? file : file.slice(0, imageSize + 1));
    Promise.all(adds.map(({ path: at, file }) => {
      const base = { path: at, size: file.size, time: Math.trunc(file.lastModified / 1000) };
      return part(file).arrayBuffer().then(
        (buffer) => ({ ...base, state: 'present', buffer }),
        (error) => ({ ...base, state: 'unreadable', reason: String((error && error.message) || error) }));
    })).then((files) => {
      if (id !== request) return;
      worker.postMessage({ type: 'files-put', id, disk, newName, files, deletes,
        kind: typeCodes[fsPutType.value] || 0, force: fsPutForce.checked, dryRun },
      files.filter((f) => f.buffer).map((f) => f.buffer));
    });
  }

  // What the put did: the new image to save when sorak would write it, or
  // its refusal, and the lines sorak prints with its exit status.
  function renderFilesPut(reply) {
    fsPutResults.replaceChildren();
    releaseUrlList(fsPutUrls);
    const pending = fsPutPending || { command: fsPutCommand.textContent };
    fsPutPending = null;
    // The command under the controls is the put's again; the run's is
    // shown with its lines.
    updateFilesPutCommand();
    fsPutRuns += 1;
    fsPut.dataset.runs = String(fsPutRuns);
    fsPut.dataset.state = 'done';
    if (reply.error) {
      fsPutResults.append(el('div', { class: 'error', role: 'alert' }, reply.error));
      return;
    }
    const { result, image, newName } = reply;
    if (image) {
      fsPutResults.append(el('p', { class: 'zip' }, 'The new image: ',
        download(image, newName, 'application/octet-stream', fsPutUrls),
        el('span', { class: 'size' }, `${number(image.length)} bytes`)));
    } else if (result.status === 0) {
      fsPutResults.append(el('p', {}, 'A dry run: nothing was written.'));
    } else {
      const errors = result.lines.filter((l) => l.kind === 'message');
      fsPutResults.append(el('div', { class: 'error mono', role: 'alert' }, errors.map((l) => l.text).join('\n')));
    }
    const transcript = el('pre', { class: 'transcript' });
    for (const l of result.lines) transcript.append(el('span', { class: l.stream }, l.text), '\n');
    fsPutResults.append(el('h5', {}, 'What sorak prints'), el('p', { class: 'hint' }, 'Same as ', el('code', {}, pending.command)),
      transcript, el('p', { class: 'put-status' }, `Exit status: ${result.status}`));
  }

  function filesPutSummary(reply, pending) {
    if (reply.error) return '';
    const { result, newName } = reply;
    if (!result.ready && reply.dryRun && result.status === 0) {
      return `${imageName}: a dry run, nothing written to ${newName}; exit status 0.`;
    }
    if (!result.ready) return `${imageName}: nothing written to ${newName}; exit status ${result.status}.`;
    const parts = [];
    if (pending.files > 0) parts.push(`${number(pending.files)} ${pending.files === 1 ? 'file' : 'files'} put`);
    if (pending.deletes > 0) parts.push(`${number(pending.deletes)} deleted`);
    const status = result.status !== 0 ? `; exit status ${result.status}` : '';
    return `${imageName}: ${parts.join(', ')} into ${newName}${status}.`;
  }

  fsPutInput.addEventListener('change', () => {
    addFilesPut(fsPutInput.files);
    fsPutInput.value = '';
  });
  fsPutForm.addEventListener('submit', (event) => {
    event.preventDefault();
    runFilesPut(false);
  });
  fsPutDry.addEventListener('click', () => runFilesPut(true));
  fsPutType.addEventListener('change', () => updateFilesPutCommand());
  fsPutForce.addEventListener('change', () => updateFilesPutCommand());

  // The map of the disk chosen: a row a cylinder, the two heads side by
  // side, a cell a record in stored order, as d88info --map draws it, with
  // the plan's files in colours of their own. Its data comes from the
  // worker (sorak_map); a record's bytes are asked for when it is chosen.
  const mapArea = $('map-area');
  const mapHeading = $('map-heading');
  const mapLegend = $('map-legend');
  const mapGrid = $('map');
  const mapRecord = $('map-record');
  const mapNotes = $('map-notes');
  const mapBytes = $('map-bytes');
  const mapBytesHeading = $('map-bytes-heading');
  const mapHex = $('map-hex');

  // The disks of the listing shown, when it is complete: the map draws
  // only what the listing lists.
  let listedDisks = null;
  let mapView = null;
  // Ids of the map and bytes requests awaited; replies to older ones are
  // dropped. They are strings, never a number that `request` could hold.
  let mapId = 0;
  let bytesId = 0;
  let mapDraws = 0;

  // The page's own words for a track it draws empty; every other cell's
  // words and colour group are d88info's, from the map's document.
  const kEmptyWords = ['-', 'a track with no sectors'];
  const fileClass = (colour) => `f${colour}`;
  const markClass = (group) => (group ? `m-${group}` : '');
  const hex = (n, width) => n.toString(16).toUpperCase().padStart(width, '0');
  const trackPlace = (track) => `track ${track} (cylinder ${track >> 1}, head ${track & 1})`;

  function forgetMap() {
    mapId += 1;
    bytesId += 1;
    mapView = null;
    mapArea.hidden = true;
    delete mapArea.dataset.state;
    for (const node of [mapLegend, mapGrid, mapRecord, mapNotes, mapHex]) node.replaceChildren();
    mapBytes.hidden = true;
  }

  // Asks for the map of the disk chosen, lettered by the plan in use (by
  // none while the page shows a plan's fault).
  function requestMap() {
    const disk = Number(diskSelect.value || 0);
    mapId += 1;
    if (!ready || !listedDisks || !listedDisks[disk]) {
      forgetMap();
      return;
    }
    mapArea.dataset.state = 'waiting';
    performance.clearMarks('sorak-map');
    performance.mark('sorak-map');
    worker.postMessage({ type: 'map', id: `map${mapId}`, disk, letters: !planFaulty() });
  }

  function cellNode(ch, classes) {
    const node = document.createElement('span');
    node.className = classes;
    node.textContent = ch;
    return node;
  }

  // The classes of a track's cell i: its mark's colour, or its file's, or
  // both (a marked record a file reads keeps its mark, with a bar of the
  // file's colour under it), as the map's document groups them.
  function cellClasses(legend, t, i) {
    let classes = 'cell';
    const mark = markClass(legend[t.kinds[i]].group);
    if (mark) classes += ` ${mark}`;
    if (t.colours && t.colours[i] >= 0) classes += ` ${fileClass(t.colours[i])}${t.lettered[i] ? ' lettered' : ' read'}`;
    return classes;
  }

  // The words of a track's cell i: its legend entry's.
  const cellWords = (t, i) => mapView.doc.legend[t.kinds[i]].words;

  function drawMap(doc) {
    const sameDisk = mapView !== null && mapView.disk === doc.disk;
    const had = sameDisk && mapView.focus ? mapView.placeOf.get(mapView.focus) : null;
    const chosen = sameDisk && mapView.chosen ? mapView.placeOf.get(mapView.chosen) : null;
    const hadFocus = mapGrid.contains(document.activeElement);
    const view = { disk: doc.disk, doc, rows: [], placeOf: new WeakMap(), focus: null, chosen: null };
    const shortTracks = new Map();
    doc.files.forEach((f, i) => {
      if (f.short >= 0 && !shortTracks.has(f.short)) shortTracks.set(f.short, i);
    });
    const byCylinder = new Map(doc.rows.map((r) => [r.cylinder, r.heads]));
    const { width } = doc;
    let anyEmpty = false;
    const fragment = document.createDocumentFragment();
    const head = el('div', { class: 'map-row map-head', role: 'row' },
      el('span', { class: 'map-cyl', role: 'columnheader' }, 'cyl'),
      el('span', { class: 'map-track', role: 'columnheader' }, 'head 0'),
      el('span', { class: 'map-track', role: 'columnheader' }, 'head 1'));
    head.children[1].style.minWidth = `calc(${width} * var(--cell-step))`;
    fragment.append(head);
    for (const { cylinder, heads: tracks } of doc.rows) {
      const row = el('div', { class: 'map-row', role: 'row' },
        el('span', { class: 'map-cyl', role: 'rowheader' }, String(cylinder)));
      const heads = [null, null];
      const rowIndex = view.rows.length;
      tracks.forEach((t, h) => {
        const box = el('div', { class: 'map-track', role: 'presentation' });
        if (h === 0) box.style.minWidth = `calc(${width} * var(--cell-step))`;
        row.append(box);
        if (t === null) return;
        box.dataset.track = String(t.track);
        if (shortTracks.has(t.track)) {
          box.classList.add('short-cause');
          row.classList.add('short-cause');
        }
        const shown = { t, els: [] };
        if (t.cells.length === 0) {
          anyEmpty = true;
          const node = cellNode('-', 'cell empty');
          shown.els.push(node);
        }
        for (let i = 0; i < t.cells.length; i++) shown.els.push(cellNode(t.cells[i], cellClasses(doc.legend, t, i)));
        shown.els.forEach((node, i) => {
          node.setAttribute('role', 'gridcell');
          node.tabIndex = -1;
          view.placeOf.set(node, { row: rowIndex, head: h, index: i, shown });
        });
        box.append(...shown.els);
        heads[h] = shown;
      });
      view.rows.push({ cylinder, heads, node: row });
      fragment.append(row);
    }
    mapView = view;
    mapGrid.replaceChildren(fragment);
    mapHeading.textContent = `Map of ${listedDisks[doc.disk].label}`;
    drawLegend(doc, anyEmpty, shortTracks, byCylinder);
    mapNotes.replaceChildren(...doc.notes.map((n) => el('li', {}, `track ${n.track}: ${n.note}`)));
    mapArea.hidden = false;

    // The cell that had the focus keeps it, and the one chosen stays
    // chosen, when a plan draws the same disk again.
    const again = (place) => {
      if (!place || !view.rows[place.row]) return null;
      const shown = view.rows[place.row].heads[place.head];
      return shown ? shown.els[Math.min(place.index, shown.els.length - 1)] : null;
    };
    const first = view.rows.length > 0 ? line(0)[0] : null;
    const keep = again(had) || first;
    if (keep) setFocus(keep, hadFocus);
    if (!sameDisk) {
      bytesId += 1;
      mapBytes.hidden = true;
      mapHex.replaceChildren();
    }
    const pick = again(chosen);
    if (pick) markChosen(pick);
    if (!pick && keep) showRecord(keep);
    if (!first) mapRecord.replaceChildren(el('p', { class: 'hint' }, 'This disk has no track to draw.'));
    performance.clearMeasures('sorak-map-drawn');
    performance.measure('sorak-map-drawn', 'sorak-map');
    mapDraws += 1;
    mapArea.dataset.disk = String(doc.disk);
    mapArea.dataset.draws = String(mapDraws);
    mapArea.dataset.state = 'drawn';
  }

  function swatch(ch, classes) {
    return cellNode(ch, `cell swatch ${classes}`);
  }

  function drawLegend(doc, anyEmpty, shortTracks, byCylinder) {
    const parts = [];
    // The kinds of cell the map uses, in d88info's legend's order, then an
    // empty track's.
    const cells = el('p', { class: 'map-key' }, 'Cells: ');
    const used = doc.legend.filter((entry) => entry.used);
    for (const entry of used) cells.append(el('span', { class: 'key-item' }, swatch(entry.cell, markClass(entry.group)), ` ${entry.words}`));
    if (anyEmpty) cells.append(el('span', { class: 'key-item' }, swatch(kEmptyWords[0], 'empty'), ` ${kEmptyWords[1]}`));
    if (used.length > 0 || anyEmpty) parts.push(cells);
    if (!doc.letters) {
      parts.push(el('p', { class: 'hint' }, 'No file is lettered: the plan has a fault.'));
    } else if (doc.files.length > 0) {
      const files = el('p', { class: 'map-key' }, 'Files: ');
      // A plan may name a thousand files: the first few are listed.
      const shown = doc.files.slice(0, 40);
      shown.forEach((f, i) => {
        let words = ` ${f.name}: ${number(f.sectors)} ${f.sectors === 1 ? 'sector' : 'sectors'}`;
        const shared = f.shared.map(([other, count]) => `${number(count)} also in ${doc.files[other].name}`);
        if (f.shared_more > 0) shared.push(`and in ${number(f.shared_more)} more files`);
        if (shared.length > 0) words += ` (${shared.join(', ')})`;
        if (f.marked > 0) words += `, ${number(f.marked)} marked`;
        files.append(el('span', { class: 'key-item' }, swatch(f.letter, `${fileClass(f.colour)} lettered`), words));
      });
      if (doc.files.length > shown.length) files.append(el('span', { class: 'key-item' }, `and ${number(doc.files.length - shown.length)} more`));
      parts.push(files);
      parts.push(el('p', { class: 'hint' }, `${doc.files.length > doc.file_colours ? 'Files after the tenth share one colour. ' : ''}`
        + 'A marked cell that a file reads keeps its mark, with a bar of the file\'s colour.'));
      for (const [track, file] of shortTracks) {
        const drawn = byCylinder.has(track >> 1) && byCylinder.get(track >> 1)[track & 1] !== null;
        const names = doc.files.filter((f) => f.short === track).map((f) => f.name);
        const shownNames = names.length > 5 ? [...names.slice(0, 5), `${names.length - 5} more`] : names;
        parts.push(el('p', { class: 'map-short' }, swatch(doc.files[file].letter, 'short-swatch'),
          ` ${shownNames.join(', ')} ${names.length === 1 ? 'stops' : 'stop'} short at ${trackPlace(track)}`
          + (drawn ? ', outlined in the map.' : ', which the image does not hold.')));
      }
    }
    mapLegend.replaceChildren(...parts);
  }

  // A row's cells, head 0's then head 1's: left and right go along it.
  function line(row) {
    const heads = mapView.rows[row].heads;
    return [...(heads[0] ? heads[0].els : []), ...(heads[1] ? heads[1].els : [])];
  }

  // What a cell is, in a few words, for a screen reader.
  function cellLabel(place) {
    const { t } = place.shown;
    if (t.cells.length === 0) return `${trackPlace(t.track)}: no sectors`;
    const { c, h, r, n } = t.records[place.index];
    let label = `${c}/${h}/${r}/${n}, ${cellWords(t, place.index)}`;
    const reader = t.readers ? t.readers[place.index] : -1;
    if (reader >= 0) label += `, read by ${mapView.doc.files[reader].name}`;
    return label;
  }

  function setFocus(node, focus) {
    if (mapView.focus && mapView.focus !== node) {
      mapView.focus.tabIndex = -1;
      mapView.focus.removeAttribute('aria-label');
    }
    mapView.focus = node;
    node.tabIndex = 0;
    node.setAttribute('aria-label', cellLabel(mapView.placeOf.get(node)));
    if (focus) node.focus();
  }

  // The record of a cell: where it lies, its identifier and flags, where
  // its data is in the file and which file of the plan reads it.
  function showRecord(node) {
    const place = mapView.placeOf.get(node);
    if (!place) return;
    const { t } = place.shown;
    const rows = [];
    const item = (term, value) => rows.push(el('dt', {}, term), el('dd', {}, value));
    if (t.cells.length === 0) {
      item('Track', `${trackPlace(t.track)}: ${t.note || 'no sectors'}`);
      mapRecord.replaceChildren(el('dl', {}, ...rows));
      return;
    }
    const { c, h, r, n, size, offset, present, flags } = t.records[place.index];
    const ch = t.cells[place.index];
    item('Record', `${c}/${h}/${r}/${n}, ${place.index + 1} of ${number(t.walked)} on ${trackPlace(t.track)}`);
    item('Flags', flags ? flags.replace(/,/g, ', ') : 'none');
    item('Map', `${ch}: ${cellWords(t, place.index)}${t.lettered && t.lettered[place.index] ? ', read by a file' : ''}`);
    item('Data', present === 0 ? `none in the file (its size field says ${number(size)} bytes)` : dataWords(size, offset, present));
    const reader = t.readers ? t.readers[place.index] : -1;
    let read = planOwnFiles() ? 'no file of the disk' : 'no file of the plan';
    if (!mapView.doc.letters) read = 'not shown: the plan has a fault';
    else if (reader >= 0) read = `${mapView.doc.files[reader].name} (${mapView.doc.files[reader].letter})`;
    item('Read by', read);
    mapRecord.replaceChildren(el('dl', {}, ...rows));
  }

  // Where a record's data lies, and how much of it the file holds.
  const dataWords = (size, offset, present) => `${present < size ? `${number(present)} of ` : ''}${number(size)} bytes`
    + ` at file offset ${number(offset)} (0x${hex(offset, 1)})`;

  function markChosen(node) {
    if (mapView.chosen) mapView.chosen.classList.remove('chosen');
    mapView.chosen = node;
    node.classList.add('chosen');
    showRecord(node);
  }

  // Shows the bytes of the cell's record: what its data holds in the file.
  function choose(node) {
    setFocus(node, true);
    markChosen(node);
    const place = mapView.placeOf.get(node);
    const { t } = place.shown;
    bytesId += 1;
    mapBytes.hidden = false;
    mapHex.replaceChildren();
    if (t.cells.length === 0) {
      mapBytesHeading.textContent = `${trackPlace(t.track)} holds no record.`;
      return;
    }
    const { c, h, r, n, size, offset, present } = t.records[place.index];
    const id = `${c}/${h}/${r}/${n}`;
    if (present === 0) {
      mapBytesHeading.textContent = `${id} on ${trackPlace(t.track)}: its data holds no bytes in the file (size field ${number(size)}).`;
      return;
    }
    mapBytesHeading.textContent = `${id} on ${trackPlace(t.track)}: ${dataWords(size, offset, present)}`;
    mapHex.textContent = 'Reading…';
    worker.postMessage({ type: 'bytes', id: `bytes${bytesId}`, offset, length: present });
  }

  // Offset in the record, 16 bytes in hex, the same as printable ASCII.
  function hexDump(bytes) {
    const rows = [];
    for (let at = 0; at < bytes.length; at += 16) {
      const part = bytes.subarray(at, at + 16);
      let text = '';
      let chars = '';
      for (let i = 0; i < 16; i++) {
        text += i < part.length ? `${hex(part[i], 2)} ` : '   ';
        if (i === 7) text += ' ';
        if (i < part.length) chars += part[i] >= 0x20 && part[i] < 0x7F ? String.fromCharCode(part[i]) : '.';
      }
      rows.push(`${hex(at, 4)}  ${text} |${chars}|`);
    }
    return rows.join('\n');
  }

  function onMapMessage(m) {
    if (m.id === `files${filesId}`) {
      if (m.type === 'files' && !m.error) {
        drawFiles(m.files);
      } else {
        forgetFiles();
        showError(m.error || m.message);
      }
    } else if (m.id === `map${mapId}`) {
      if (m.type === 'map' && !m.error) {
        drawMap(m.map);
      } else {
        forgetMap();
        showError(m.error || m.message);
      }
    } else if (m.id === `bytes${bytesId}`) {
      mapHex.textContent = m.bytes ? hexDump(m.bytes) : m.error || m.message;
    }
  }

  // Arrows go along a row and between cylinders, keeping the head; Home and
  // End to a row's ends (with Ctrl, the map's); Page Up and Down ten rows.
  function moveFrom(node, key, ctrl) {
    const place = mapView.placeOf.get(node);
    const here = line(place.row);
    const at = here.indexOf(node);
    const vertical = (step, times) => {
      let found = null;
      let row = place.row;
      for (let moved = 0; moved < times;) {
        row += step;
        if (row < 0 || row >= mapView.rows.length) break;
        const shown = mapView.rows[row].heads[place.head];
        if (!shown) continue;
        found = shown.els[Math.min(place.index, shown.els.length - 1)];
        moved += 1;
      }
      return found;
    };
    switch (key) {
      case 'ArrowLeft': return here[at - 1];
      case 'ArrowRight': return here[at + 1];
      case 'ArrowUp': return vertical(-1, 1);
      case 'ArrowDown': return vertical(1, 1);
      case 'PageUp': return vertical(-1, 10);
      case 'PageDown': return vertical(1, 10);
      case 'Home': return ctrl ? line(0)[0] : here[0];
      case 'End': {
        if (!ctrl) return here[here.length - 1];
        const last = line(mapView.rows.length - 1);
        return last[last.length - 1];
      }
      default: return undefined;
    }
  }

  mapGrid.addEventListener('keydown', (event) => {
    if (!mapView || !mapView.placeOf.has(event.target)) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      choose(event.target);
      return;
    }
    const next = moveFrom(event.target, event.key, event.ctrlKey || event.metaKey);
    if (next === undefined) return;
    event.preventDefault();
    if (next) {
      setFocus(next, true);
      showRecord(next);
    }
  });
  mapGrid.addEventListener('focusin', (event) => {
    if (mapView && mapView.placeOf.has(event.target)) showRecord(event.target);
  });
  mapGrid.addEventListener('mouseover', (event) => {
    if (mapView && mapView.placeOf.has(event.target)) showRecord(event.target);
  });
  mapGrid.addEventListener('mouseleave', () => {
    if (mapView && (mapView.chosen || mapView.focus)) showRecord(mapView.chosen || mapView.focus);
  });
  mapGrid.addEventListener('click', (event) => {
    if (mapView && mapView.placeOf.has(event.target)) choose(event.target);
  });

  // The listing's document: every disk (with its tracks when the listing
  // is complete), the image's warnings, what d88info says of an image with
  // no disk, and, for a listing too long to hold, its text as far as it fits.
  function renderListing(reply) {
    listing.replaceChildren();
    for (const message of reply.messages) listing.append(el('p', { class: 'error' }, message));
    if (reply.complete) {
      listing.append(...listingNodes(reply));
    } else {
      listing.append(el('p', { class: 'warning' },
        `The listing of ${imageName} is too long to show here; it stops after the lines below. ` +
        `d88info ${imageName} lists it in full.`));
      listing.append(el('pre', { class: 'transcript listing-text' }, reply.text));
    }
    listingSection.hidden = false;

    diskSelect.replaceChildren();
    const count = Math.max(reply.disks.length, 1);
    for (let i = 0; i < count; i++) {
      const disk = reply.disks[i];
      // Each disk is named as its line in the listing begins.
      const label = disk !== undefined ? disk.label : `disk ${i} (no disk found)`;
      diskSelect.append(el('option', { value: String(i) }, label));
    }
    updateCommand();
    results.replaceChildren();
    releaseUrls();
    cutSection.hidden = false;
    listedDisks = reply.complete ? reply.disks : null;
    imageDisks = reply.disks;
    requestFiles();
    requestMap();
  }

  // A name as a shell takes it: quoted unless it is plain, and never read
  // as an option.
  function shellWord(text) {
    const name = text.startsWith('-') ? `./${text}` : text;
    return /^[A-Za-z0-9._+,:@%\/=-]+$/.test(name) ? name : `'${name.replace(/'/g, "'\\''")}'`;
  }

  // The option that names the plan, as the command shows it; none for the
  // built-in plan.
  const planOption = () => {
    if (plan === null) return '';
    return plan.own ? ' --files' : ` --plan ${shellWord(plan.name)}`;
  };

  function updateCommand() {
    command.textContent = `sorak --disk ${diskSelect.value || 0}${planOption()} ${shellWord(imageName)}`;
    updateEditCommand();
  }

  // An option's value as a shell takes it: quoted unless it is plain.
  const optionWord = (text) => (/^[A-Za-z0-9._+,:@%\/=-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`);

  // A file's name without its last extension, with characters that file
  // systems refuse replaced.
  const stemOf = (name, fallback) => name.replace(/\.[^.]*$/, '').replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_') || fallback;

  // What the header edit sets, as d88make's options say it.
  function editOptions() {
    const name = editName.value;
    let options = name !== '' ? ` --name=${optionWord(name)}` : '';
    if (editProtect.value) options += ` --protect=${editProtect.value}`;
    if (editMedia.value) options += ` --media=${editMedia.value}`;
    return options;
  }

  const editedName = () => `${imageStem()}-edit.d88`;

  function updateEditCommand() {
    editCommand.textContent = imageName === '' ? ''
      : `d88make --from=${shellWord(imageName)} -d ${diskSelect.value || 0}${editOptions()} ${shellWord(editedName())}`;
  }

  // A blank disk's file is named by its geometry as typed; a name of one
  // in lower case, as the names' table has it.
  const blankName = (geometry) => `blank-${stemOf(/x/i.test(geometry) ? geometry : geometry.toLowerCase(), 'disk')}.d88`;
  const nameOption = () => (makeName.value !== '' ? ` --name=${optionWord(makeName.value)}` : '');

  function updateMakeCommand() {
    const geometry = geometryInput.value;
    makeCommand.textContent = `d88make --blank=${optionWord(geometry)}${nameOption()} ${shellWord(blankName(geometry))}`;
  }

  // The image's name without its extension, with characters that file
  // systems refuse replaced: what the ZIP and the new image are named after.
  function imageStem() {
    const stem = imageName.replace(/\.[^.]*$/, '').replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_');
    return stem || 'image';
  }

  const zipName = (disk) => `${imageStem()}-disk${disk}.zip`;
  const putName = () => `${imageStem()}-put.d88`;

  // The last part of a path: what a browser saves a disk's file as.
  const lastPart = (p) => p.slice(p.lastIndexOf('/') + 1);

  function download(bytes, name, type, list = urls) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    list.push(url);
    return el('a', { href: url, download: name }, name);
  }

  // What a make did: the new image to save when d88make would write it, or
  // its refusal, and the lines it prints with its exit status.
  function renderMade(box, list, reply, commandText) {
    box.replaceChildren();
    releaseUrlList(list);
    if (reply.error) {
      box.append(el('div', { class: 'error', role: 'alert' }, reply.error));
      return;
    }
    const { result, image, newName } = reply;
    if (image) {
      box.append(el('p', { class: 'zip' }, 'The new image: ',
        download(image, newName, 'application/octet-stream', list),
        el('span', { class: 'size' }, `${number(image.length)} bytes`)));
    } else {
      const errors = result.lines.filter((l) => l.stream === 'stderr');
      box.append(el('div', { class: 'error mono', role: 'alert' }, errors.map((l) => l.text).join('\n')));
    }
    const transcript = el('pre', { class: 'transcript' });
    for (const l of result.lines) transcript.append(el('span', { class: l.stream }, l.text), '\n');
    box.append(el('h4', {}, 'What d88make prints'), el('p', { class: 'hint' }, 'Same as ', el('code', {}, commandText)),
      transcript, el('p', { class: 'make-status' }, `Exit status: ${result.status}`));
  }

  // The line after a make: what was written, or that nothing was.
  function madeSummary(reply) {
    if (reply.error) return '';
    const { result, newName } = reply;
    return result.ready ? `${newName} made.` : `Nothing made; exit status ${result.status}.`;
  }

  // Hands a make to the worker; the command it is the same as waits with
  // it for the answer.
  let pendingMake = null;
  function startMake(message, commandText, text) {
    // What the last make of its kind offered goes as this one starts.
    if (message.kind === 'edit') {
      editResults.replaceChildren();
      releaseUrlList(editUrls);
    } else {
      makeResults.replaceChildren();
      releaseUrlList(makeUrls);
    }
    request += 1;
    pendingMake = commandText;
    setBusy(true, text);
    worker.postMessage({ ...message, type: 'make', id: request }, message.buffer ? [message.buffer] : []);
  }

  function makeBlank() {
    if (!ready || busy) return;
    const geometry = geometryInput.value;
    startMake({ kind: 'blank', geometry, setName: makeName.value !== '', name: makeName.value, newName: blankName(geometry) },
      makeCommand.textContent, 'Making a blank disk…');
  }

  function makeFromRaw(file) {
    if (!ready || busy) return;
    const geometry = geometryInput.value;
    const newName = `${stemOf(file.name, 'raw')}.d88`;
    const commandText = `d88make --raw=${optionWord(file.name)} --geometry=${optionWord(geometry)}${nameOption()} ${shellWord(newName)}`;
    const base = { kind: 'raw', geometry, setName: makeName.value !== '', name: makeName.value, rawName: file.name, newName };
    makeResults.replaceChildren();
    releaseUrlList(makeUrls);
    if (file.size > kMaxImage) {
      makeResults.append(el('div', { class: 'error', role: 'alert' }, `${file.name}: larger than 1 GiB`));
      return;
    }
    request += 1;
    const id = request;
    setBusy(true, `Reading ${file.name}…`);
    file.arrayBuffer().then(
      (buffer) => {
        if (id !== request) return;
        startMake({ ...base, buffer }, commandText, `Making ${newName}…`);
      },
      (error) => {
        if (id !== request) return;
        setBusy(false, '');
        makeResults.append(el('div', { class: 'error', role: 'alert' },
          `cannot read ${file.name}: ${(error && error.message) || error}`));
      });
  }

  function makeEdited() {
    if (!ready || busy || imageName === '') return;
    const protect = editProtect.value === 'on' ? 1 : editProtect.value === 'off' ? 0 : -1;
    startMake({ kind: 'edit', disk: Number(diskSelect.value || 0), setName: editName.value !== '', name: editName.value,
      protect, media: editMedia.value, newName: editedName() }, editCommand.textContent, 'Making the changed copy…');
  }

  function renderCut(disk, reply) {
    results.replaceChildren();
    releaseUrls();
    forgetPut();
    const { result, files, zip } = reply;
    const lines = result.lines;
    const errors = lines.filter((l) => l.kind === 'message' && l.file < 0);

    if (files.length === 0) {
      // A disk whose file system holds no file is told so in a note.
      const notes = lines.filter((l) => l.kind === 'note' && l.file < 0);
      const said = errors.length ? errors : notes;
      showError(said.length ? said.map((l) => l.text).join('\n')
        : 'sorak wrote no file for this image.');
    }
    if (files.length > 0) {
      if (errors.length) {
        results.append(el('div', { class: 'error mono', role: 'alert' }, errors.map((l) => l.text).join('\n')));
      }
      const list = el('ul', { class: 'files' });
      files.forEach((f, i) => {
        const messages = lines.filter((l) => l.kind !== 'progress' && l.file === i);
        // A disk's file is named by its path and saved by its own name.
        const link = download(f.bytes, lastPart(f.name), 'application/octet-stream');
        link.textContent = f.name;
        const item = el('li', {}, link,
          el('span', { class: 'size' }, `${number(f.size)} bytes`));
        for (const m of messages) item.append(el('p', { class: 'msg mono stderr' }, m.text));
        list.append(item);
      });
      results.append(el('h3', {}, 'The files'), list);
      if (zip) {
        const name = zipName(disk);
        const folders = result.folders && result.folders.length > 0 ? ', with their folders' : '';
        const all = plan === null ? 'All ten in one ZIP: '
          : files.length === 1 ? `In one ZIP${folders}: ` : files.length === 2 ? `Both in one ZIP${folders}: `
            : `All ${number(files.length)} in one ZIP${folders}: `;
        results.append(el('p', { class: 'zip' }, all, download(zip, name, 'application/zip'),
          el('span', { class: 'size' }, `${number(zip.length)} bytes`)));
      }
    }
    const transcript = el('pre', { class: 'transcript' });
    for (const l of lines) {
      transcript.append(el('span', { class: l.stream }, l.text), '\n');
    }
    results.append(el('h3', {}, 'What sorak prints'), transcript,
      el('p', {}, `Exit status: ${result.status}`));
    // The disk's own files are written through its file system, from the
    // files' list: the put by a plan's sectors is for a plan's files.
    if (files.length > 0 && !planOwnFiles()) {
      lastCut = { disk, builtin: plan === null, files: files.map((f) => ({ name: f.name, size: f.size })) };
      putCommand.textContent =
        `sorak --disk ${disk}${planOption()} --put=${shellWord(putName())} ${shellWord(imageName)}`;
      showPutHint();
      putArea.hidden = false;
    }
  }

  // How the put takes chosen files, in the words of the plan cut: the
  // built-in plan's as the page is written, a plan's with its own names.
  function showPutHint() {
    if (lastCut.builtin) {
      putHint.replaceChildren(...builtinPutHint.map((node) => node.cloneNode(true)));
      return;
    }
    const names = lastCut.files.map((f) => f.name);
    const shownNames = names.length > 12 ? [...names.slice(0, 12), '…'] : names;
    putHint.replaceChildren('Choose the files you changed, or drop them on this section: each is taken as the file of the plan that has its name (',
      el('code', {}, shownNames.join(', ')), '), in any case, or with a browser\'s copy number such as ',
      el('code', {}, `${names[0]} (1)`), '. Those not chosen are left as they are in the image.');
  }

  // ASCII letters in one case: no other letter folds into one of them.
  const upper = (text) => text.replace(/[a-z]/g, (ch) => ch.toUpperCase());

  // The file of the cut that a chosen file stands for, or -1. For the
  // built-in plan: its name without its extension and a browser's copy
  // number (" (1)", or "(1)" as some browsers write it), compared with the
  // cut's names in either case. A plan's names have extensions of their
  // own, so only the case and the copy number are let go: at the end of
  // the name ("game.2d (1)"), or before its extension, where browsers put
  // it on a second download ("game (1).2d"). No name of a plan holds a
  // space or a parenthesis, so a name that still has one after that is
  // none of them.
  function planIndex(fileName) {
    if (lastCut.builtin) {
      let stem = fileName;
      const dot = stem.lastIndexOf('.');
      if (dot > 0) stem = stem.slice(0, dot);
      stem = upper(stem.replace(/ ?\(\d+\)$/, ''));
      return lastCut.files.findIndex((f) => f.name === stem);
    }
    const forms = [fileName, fileName.replace(/ ?\(\d+\)$/, ''), fileName.replace(/ ?\(\d+\)(\.[^.]*)$/, '$1')];
    for (const form of forms.map(upper)) {
      const index = lastCut.files.findIndex((f) => upper(f.name) === form);
      if (index >= 0) return index;
    }
    return -1;
  }

  // Reads the chosen files and hands them to the put: each matched to one
  // of the ten (or the plan's), read no further than its length and one
  // byte (enough to tell a wrong size, which the put words from the file's
  // own size).
  function choosePut(list) {
    if (!ready || busy || !lastCut) return;
    const chosen = [...list];
    if (chosen.length === 0) return;
    putResults.replaceChildren();
    releasePutUrls();
    clearError();
    const byIndex = new Map();
    const others = [];
    const take = (index, file) => {
      if (!byIndex.has(index)) byIndex.set(index, []);
      byIndex.get(index).push(file);
    };
    for (const file of chosen) {
      const index = planIndex(file.name);
      if (index < 0) {
        others.push(file.name);
      } else {
        take(index, file);
      }
    }
    startPut(byIndex, others);
  }

  function startPut(byIndex, others) {
    // Two files for one name: either could be the edited one, so neither
    // is taken, as a folder could never hold both.
    const twice = [...byIndex].filter(([, files]) => files.length > 1);
    if (twice.length > 0) {
      const [index, files] = twice[0];
      putResults.append(el('div', { class: 'error', role: 'alert' },
        `${files.map((f) => f.name).join(', ')}: all taken for ${lastCut.files[index].name}; ` +
        'choose one file for each name. Nothing was put back.'));
      state.textContent = '';
      return;
    }
    request += 1;
    const id = request;
    const { disk } = lastCut;
    const newName = putName();
    const taken = [...byIndex].sort((a, b) => a[0] - b[0]).map(([index, [file]]) => ({ index, file }));
    setBusy(true, `Putting ${taken.length} ${taken.length === 1 ? 'file' : 'files'} back…`);
    // A file no longer than that is read as it is, not as a slice: a slice
    // of what the browser takes for an empty file reads nothing from disk,
    // so a file gone since it was chosen would pass for an empty one.
    const part = (file, length) => (file.size <= length ? file : file.slice(0, length));
    Promise.all(taken.map(({ index, file }) =>
      part(file, lastCut.files[index].size + 1).arrayBuffer().then(
        (buffer) => ({ index, name: file.name, state: 'present', size: file.size, buffer }),
        (error) => ({ index, name: file.name, state: 'unreadable', size: file.size,
          reason: String((error && error.message) || error) })))).then((files) => {
      if (id !== request) return;
      const matches = files.map((f) => ({ name: f.name, as: lastCut.files[f.index].name }));
      pendingPut = { matches, others };
      worker.postMessage({ type: 'put', id, disk, newName, files },
        files.filter((f) => f.buffer).map((f) => f.buffer));
    });
  }

  // What the put did: which chosen file was taken for which name, the new
  // image to save when sorak would write it, and the lines sorak prints.
  function renderPut(reply) {
    putResults.replaceChildren();
    releasePutUrls();
    const { matches, others } = pendingPut || { matches: [], others: [] };
    pendingPut = null;
    if (reply.error) {
      putResults.append(el('div', { class: 'error', role: 'alert' }, reply.error));
      return;
    }
    const { result, image, newName } = reply;
    if (matches.length > 0) {
      const list = el('ul', { class: 'taken' });
      for (const m of matches) list.append(el('li', {}, el('span', { class: 'mono' }, m.as), ' from ', m.name));
      putResults.append(el('p', {}, 'Taken:'), list);
    }
    if (others.length > 0) {
      const what = lastCut && !lastCut.builtin ? 'Not in the plan' : 'Not one of the ten';
      putResults.append(el('p', { class: 'warning' }, `${what}, left out: ${others.join(', ')}`));
    }
    if (image) {
      putResults.append(el('p', { class: 'zip' }, 'The new image: ',
        download(image, newName, 'application/octet-stream', putUrls),
        el('span', { class: 'size' }, `${number(image.length)} bytes`)));
    } else {
      const errors = result.lines.filter((l) => l.kind === 'message');
      putResults.append(el('div', { class: 'error mono', role: 'alert' }, errors.map((l) => l.text).join('\n')));
    }
    const transcript = el('pre', { class: 'transcript' });
    for (const l of result.lines) transcript.append(el('span', { class: l.stream }, l.text), '\n');
    putResults.append(el('h4', {}, 'What sorak prints'), transcript,
      el('p', { class: 'put-status' }, `Exit status: ${result.status}`));
  }

  // The line after a put: what was written, or that nothing was.
  function putSummary(reply) {
    if (reply.error) return '';
    const { result, newName } = reply;
    if (!result.ready) return `${imageName}: nothing written to ${newName}; exit status ${result.status}.`;
    // A progress line for each file put back; the new image's belongs to no file.
    const count = result.lines.filter((l) => l.kind === 'progress' && l.file >= 0).length;
    const status = result.status !== 0 ? `; exit status ${result.status}` : '';
    return `${imageName}: ${count} ${count === 1 ? 'file' : 'files'} put back into ${newName}${status}.`;
  }

  // A name as sorak's messages show it: control characters as \xHH.
  const shownName = (name) => name.replace(/[\u0000-\u001f\u007f]/g,
    (ch) => `\\x${ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);

  // What the plan in use is, beside its chooser, and what follows from it:
  // the command, and no cut offered while the plan has a fault. A cut shown
  // followed the plan before, so it goes, and the put with it.
  function showPlan() {
    if (plan === null) {
      planChosen.textContent = 'Plan: the built-in one (DRIVER and MUS00 to MUS08).';
      planFiles.textContent = '';
      planFiles.hidden = true;
    } else if (plan.own) {
      planChosen.textContent = 'Plan: the disk\'s own files, by name, as its file system holds them.';
      planFiles.textContent = '';
      planFiles.hidden = true;
    } else if (plan.fault !== null) {
      planChosen.textContent = `Plan: ${plan.name}, which sorak refuses.`;
      planFiles.textContent = '';
      planFiles.hidden = true;
    } else {
      const count = plan.files.length;
      planChosen.textContent = `Plan: ${plan.name} (${number(count)} ${count === 1 ? 'file' : 'files'}).`;
      // A plan may name a thousand files: the first few tell which plan it is.
      const shown = plan.files.slice(0, 20).map((f) => `${f.name} (${number(f.length)} bytes)`);
      if (count > shown.length) shown.push(`and ${number(count - shown.length)} more`);
      planFiles.textContent = `Files: ${shown.join(', ')}.`;
      planFiles.hidden = false;
    }
    planError.textContent = planFaulty() ? plan.fault : '';
    planError.hidden = !planFaulty();
    planBlocked.textContent = planFaulty() ? `Nothing to cut: ${plan.fault}` : '';
    planBlocked.hidden = !planFaulty();
    planBuiltin.hidden = plan === null;
    planOwn.hidden = planOwnFiles();
    results.replaceChildren();
    releaseUrls();
    forgetPut();
    updateCommand();
    // The disk's files are written into only while the page follows them.
    showFilesPut();
    // The map letters what the plan now in use reads.
    requestMap();
  }

  // A plan that sorak refuses without parsing it (too long, or unreadable),
  // or that the module could not take: the page stops at it. The module
  // keeps the plan it had, which nothing uses while the page has the fault:
  // only another plan or the built-in one brings the cut back.
  function refusePlan(name, line) {
    plan = { name, files: null, fault: line };
    setBusy(false, '');
    showPlan();
  }

  function choosePlan(file) {
    if (!ready || busy) return;
    request += 1;
    const id = request;
    clearError();
    const shown = shownName(file.name);
    // Refused unread, as sorak reads no more of it than tells it too long.
    if (file.size > kMaxPlan) {
      refusePlan(file.name, `sorak: ${shown}: larger than 1 MiB`);
      return;
    }
    setBusy(true, `Reading the plan ${file.name}…`);
    // A map asked for before is of the plan before: it is not drawn.
    mapId += 1;
    file.arrayBuffer().then(
      (buffer) => worker.postMessage({ type: 'plan', id, name: file.name, buffer }, [buffer]),
      (error) => {
        if (id !== request) return;
        refusePlan(file.name, `sorak: cannot read ${shown}: ${(error && error.message) || error}`);
      });
  }

  function useBuiltinPlan() {
    if (!ready || busy || plan === null) return;
    request += 1;
    clearError();
    setBusy(true, 'Going back to the built-in plan…');
    mapId += 1;
    worker.postMessage({ type: 'builtin-plan', id: request });
  }

  function useOwnFiles() {
    if (!ready || busy || planOwnFiles()) return;
    request += 1;
    clearError();
    setBusy(true, 'Taking the disk\'s own files…');
    mapId += 1;
    worker.postMessage({ type: 'files-plan', id: request });
  }

  function readImage(file) {
    if (!ready || busy) return;
    forgetImage();
    request += 1;
    const id = request;
    // Refused before it is read: reading it would take the memory only to
    // be refused after.
    if (file.size > kMaxImage) {
      setBusy(false, '');
      showError(`${file.name}: larger than 1 GiB`);
      return;
    }
    setBusy(true, `Reading ${file.name}…`);
    imageSize = file.size;
    file.arrayBuffer().then(
      (buffer) => worker.postMessage({ type: 'open', id, name: file.name, buffer }, [buffer]),
      (error) => {
        if (id !== request) return;
        setBusy(false, '');
        showError(`cannot read ${file.name}: ${(error && error.message) || error}`);
      });
  }

  // The line after a cut: the count, then what makes sorak's status not 0.
  function cutSummary(disk, files, status) {
    if (files.length === 0) return `${imageName}: no file written; exit status ${status}.`;
    let text = `${imageName}: ${files.length} files cut from disk ${disk}`;
    const short = files.filter((f) => f.read < f.size).map((f) => f.name);
    if (short.length > 0) text += `, ${short.length} short (${short.join(', ')})`;
    const flagged = files.filter((f) => f.flagged).map((f) => f.name);
    if (flagged.length > 0) {
      text += `, ${flagged.length} with sectors marked damaged or deleted (${flagged.join(', ')})`;
    }
    if (status !== 0) text += `; exit status ${status}`;
    return `${text}.`;
  }

  function onMessage(event) {
    const m = event.data;
    if (m.type === 'ready') {
      ready = true;
      setBusy(false, 'Ready. Nothing is sent anywhere.');
      document.body.dataset.ready = 'true';
      return;
    }
    if (m.type === 'fatal') {
      showError(`The reader could not start: ${m.message}`);
      state.textContent = '';
      return;
    }
    if (typeof m.id === 'string') {
      onMapMessage(m);
      return;
    }
    if (m.id !== request) return;
    if (m.type === 'plan') {
      if (m.error) {
        refusePlan(m.name, `sorak: ${shownName(m.name)}: ${m.error}`);
        return;
      }
      const count = m.result.ok ? m.result.files.length : 0;
      plan = { name: m.name, files: m.result.ok ? m.result.files : null, fault: m.result.ok ? null : m.result.line };
      setBusy(false, m.result.ok ? `Plan ${m.name}: ${number(count)} ${count === 1 ? 'file' : 'files'} to cut.` : '');
      showPlan();
    } else if (m.type === 'builtin-plan') {
      plan = null;
      setBusy(false, 'The built-in plan is in use again.');
      showPlan();
      // The button that took it back is gone: the focus goes to the chooser.
      planInput.focus();
    } else if (m.type === 'files-plan') {
      plan = { own: true, name: null, files: null, fault: null };
      setBusy(false, 'The disk\'s own files are in use: a cut takes them by name.');
      showPlan();
      // The button that took them is gone: the focus goes to the one that
      // takes the built-in plan back.
      planBuiltin.focus();
    } else if (m.type === 'error') {
      setBusy(false, '');
      showError(m.message);
    } else if (m.type === 'opened') {
      if (m.error) {
        setBusy(false, '');
        showError(m.error);
      } else {
        imageName = m.name;
        chosen.textContent = `Image: ${imageName}`;
        setBusy(false, `${imageName} read.`);
        // What the listing's document cost to hand over, for its test.
        listing.dataset.bytes = String(m.listingBytes);
        renderListing(m.listing);
      }
    } else if (m.type === 'cut') {
      setBusy(false, '');
      renderCut(m.disk, m);
      state.textContent = cutSummary(m.disk, m.files, m.result.status);
    } else if (m.type === 'files-put') {
      const pending = fsPutPending || { files: 0, deletes: 0 };
      setBusy(false, '');
      renderFilesPut(m);
      state.textContent = filesPutSummary(m, pending);
    } else if (m.type === 'put') {
      setBusy(false, '');
      renderPut(m);
      state.textContent = putSummary(m);
    } else if (m.type === 'make') {
      setBusy(false, '');
      if (m.kind === 'edit') renderMade(editResults, editUrls, m, pendingMake);
      else renderMade(makeResults, makeUrls, m, pendingMake);
      pendingMake = null;
      state.textContent = madeSummary(m);
    }
  }

  // The worker is made from its text in this page, so the page needs no
  // file beside it and fetches nothing, from disk or from a server.
  function start() {
    const source = $('worker-source').textContent;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    try {
      worker = new Worker(url);
    } catch (error) {
      URL.revokeObjectURL(url);
      showError(`This browser could not start the page's reader: ${(error && error.message) || error}`);
      state.textContent = '';
      return;
    }
    worker.onmessage = (event) => {
      if (event.data.type === 'ready' || event.data.type === 'fatal') URL.revokeObjectURL(url);
      onMessage(event);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      ready = false;
      setBusy(false, '');
      showError(`The reader stopped: ${event.message || 'it could not be started'}.`);
    };
  }

  fileInput.addEventListener('change', () => {
    if (fileInput.files.length > 0) readImage(fileInput.files[0]);
    fileInput.value = '';
  });
  planInput.addEventListener('change', () => {
    if (planInput.files.length > 0) choosePlan(planInput.files[0]);
    planInput.value = '';
  });
  planBuiltin.addEventListener('click', useBuiltinPlan);
  planOwn.addEventListener('click', useOwnFiles);
  putInput.addEventListener('change', () => {
    choosePut(putInput.files);
    putInput.value = '';
  });
  // Files dropped on the cut section, once it offers the put, are edited
  // files; on the disk's files, while they can be written into, files to
  // put there; anywhere else a file dropped is an image.
  const dropsOnPut = (event) => !putArea.hidden && event.target instanceof Node
    && cutSection.contains(event.target);
  const dropsOnFiles = (event) => !fsPut.hidden && event.target instanceof Node
    && filesArea.contains(event.target);
  const dropKind = (event) => {
    if (dropsOnFiles(event)) return 'files';
    return dropsOnPut(event) ? 'put' : 'image';
  };
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.dataset.drop = dropKind(event);
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) delete document.body.dataset.drop;
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    delete document.body.dataset.drop;
    const files = event.dataTransfer && event.dataTransfer.files;
    if (!files || files.length === 0) return;
    const kind = dropKind(event);
    if (kind === 'files') addFilesPut(files);
    else if (kind === 'put') choosePut(files);
    else readImage(files[0]);
  });
  makeForm.addEventListener('submit', (event) => {
    event.preventDefault();
    makeBlank();
  });
  rawInput.addEventListener('change', () => {
    if (rawInput.files.length > 0) makeFromRaw(rawInput.files[0]);
    rawInput.value = '';
  });
  editForm.addEventListener('submit', (event) => {
    event.preventDefault();
    makeEdited();
  });
  for (const input of [geometryInput, makeName]) input.addEventListener('input', updateMakeCommand);
  editName.addEventListener('input', updateEditCommand);
  for (const input of [editProtect, editMedia]) input.addEventListener('change', updateEditCommand);
  diskSelect.addEventListener('change', () => {
    updateCommand();
    requestFiles();
    requestMap();
  });
  cutForm.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!ready || busy || planFaulty()) return;
    clearError();
    request += 1;
    const disk = Number(diskSelect.value || 0);
    setBusy(true, `Cutting disk ${disk}…`);
    worker.postMessage({ type: 'cut', id: request, disk });
  });

  updateMakeCommand();
  start();
})();
