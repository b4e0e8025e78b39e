// The page: starts the worker from the text the page holds, hands it the
// chosen image, shows its listing, and offers the cut files. Everything the
// image says (disk names, file names, messages) is untrusted text: it only
// ever reaches the page as text nodes.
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

  let worker = null;
  let ready = false;
  let busy = false;
  let request = 0; // id of the request whose answer is awaited
  let imageName = ''; // the image read, whose listing and files are shown
  let urls = [];

  // The tools read no more than this from a stream; the page holds the
  // whole image in memory, so it takes no more either.
  const kMaxImage = 2 ** 30;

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

  function setBusy(value, text) {
    busy = value;
    fileInput.disabled = !ready || value;
    cutButton.disabled = !ready || value;
    state.textContent = text;
  }

  function releaseUrls() {
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
  }

  // Drops everything shown of the image read before, so that no listing,
  // command or file of it can pass for the next one's, whatever becomes of
  // the next read.
  function forgetImage() {
    imageName = '';
    chosen.textContent = 'No image read.';
    clearError();
    results.replaceChildren();
    releaseUrls();
    cutSection.hidden = true;
    diskSelect.replaceChildren();
    command.textContent = '';
    listing.replaceChildren();
    listingSection.hidden = true;
  }

  const number = (n) => n.toLocaleString('en-US');

  // The disk name as d88info prints it: a byte outside printable ASCII, or
  // a quote or backslash, as \xHH (the listing carries one byte per char).
  function shownName(name) {
    let out = '';
    for (const ch of name) {
      const code = ch.codePointAt(0);
      if (code < 0x20 || code > 0x7e || ch === '"' || ch === '\\') {
        out += '\\x' + code.toString(16).toUpperCase().padStart(2, '0');
      } else {
        out += ch;
      }
    }
    return out;
  }

  // One track's line of d88info's text listing, split into the columns of
  // the table: what the walk found, and the identifiers with their flags.
  function trackCells(line, track) {
    const prefix = `  track ${track}: `;
    if (!line.startsWith(prefix)) return null;
    const rest = line.slice(prefix.length);
    const colon = rest.indexOf(': ');
    if (colon < 0) return { summary: rest, ids: '' };
    return { summary: rest.slice(0, colon), ids: rest.slice(colon + 2) };
  }

  function idsCell(ids) {
    const cell = el('td', { class: 'ids mono' });
    if (!ids.includes('[')) {
      cell.textContent = ids;
      return cell;
    }
    ids.split(' ').forEach((token, i) => {
      if (i > 0) cell.append(' ');
      cell.append(token.includes('[') ? el('span', { class: 'flagged' }, token) : token);
    });
    return cell;
  }

  // The listing as d88info writes it, one folding table per disk: the disk's
  // line, its warnings, then a row per track; the image's warnings after.
  function listingNodes(doc, text) {
    const nodes = [];
    let at = 0;
    const next = () => (at < text.length ? text[at++] : null);
    for (const disk of doc.disks) {
      const line = next();
      if (line === null) return null;
      const details = el('details', { class: 'disk' }, el('summary', { class: 'mono' }, line));
      if (doc.disks.length === 1) details.open = true;
      for (let i = 0; i < disk.warnings.length; i++) {
        const warning = next();
        if (warning === null) return null;
        details.append(el('p', { class: 'mono warning' }, warning.trim()));
      }
      const rows = [];
      for (const t of disk.tracks) {
        const cells = trackCells(next() || '', t.track);
        if (cells === null) return null;
        rows.push({ track: t.track, offset: t.offset, ...cells });
      }
      if (rows.length === 0) {
        details.append(el('p', {}, 'Every track of this disk is absent.'));
      } else {
        // A disk's table is built when it is first opened: 64 disks of
        // tracks at once would keep the page busy for nothing.
        const build = () => {
          if (details.dataset.built) return;
          details.dataset.built = 'true';
          details.append(trackTable(disk.index, rows));
        };
        if (doc.disks.length === 1) build();
        else details.addEventListener('toggle', () => { if (details.open) build(); });
      }
      nodes.push(details);
    }
    for (let i = 0; i < doc.warnings.length; i++) {
      const warning = next();
      if (warning === null) return null;
      nodes.push(el('p', { class: 'mono warning' }, warning));
    }
    return at === text.length ? nodes : null;
  }

  function trackTable(index, rows) {
    const body = el('tbody');
    for (const row of rows) {
      body.append(el('tr', {},
        el('td', { class: 'mono' }, String(row.track)),
        el('td', { class: 'mono col-offset' }, String(row.offset)),
        el('td', {}, row.summary),
        idsCell(row.ids)));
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

  function renderListing(reply) {
    const text = reply.text.split('\n');
    if (text[text.length - 1] === '') text.pop();
    listing.replaceChildren();
    if (reply.names.length === 0) {
      listing.append(el('p', { class: 'error' }, `d88info: ${imageName}: no disk found in the image`));
    }
    // Should the text and the document ever disagree, or the listing be too
    // long to hold, the text is shown as it is rather than a table that
    // could mislead.
    const nodes = reply.complete && reply.listing ? listingNodes(reply.listing, text) : null;
    if (nodes) {
      listing.append(...nodes);
    } else {
      if (!reply.complete) {
        listing.append(el('p', { class: 'warning' },
          `The listing of ${imageName} is too long to show here; it stops after the lines below. ` +
          `d88info ${imageName} lists it in full.`));
      }
      listing.append(el('pre', { class: 'transcript listing-text' }, reply.text));
    }
    listingSection.hidden = false;

    diskSelect.replaceChildren();
    const count = Math.max(reply.names.length, 1);
    for (let i = 0; i < count; i++) {
      const name = reply.names[i];
      const label = name !== undefined ? `disk ${i}: "${shownName(name)}"` : `disk ${i} (no disk found)`;
      diskSelect.append(el('option', { value: String(i) }, label));
    }
    updateCommand();
    results.replaceChildren();
    releaseUrls();
    cutSection.hidden = false;
  }

  // A name as a shell takes it: quoted unless it is plain, and never read
  // as an option.
  function shellWord(text) {
    const name = text.startsWith('-') ? `./${text}` : text;
    return /^[A-Za-z0-9._+,:@%\/=-]+$/.test(name) ? name : `'${name.replace(/'/g, "'\\''")}'`;
  }

  function updateCommand() {
    command.textContent = `sorak --disk ${diskSelect.value || 0} ${shellWord(imageName)}`;
  }

  // A name to save the ZIP under: the image's name without its extension,
  // with characters that file systems refuse replaced.
  function zipName(disk) {
    const stem = imageName.replace(/\.[^.]*$/, '').replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_');
    return `${stem || 'image'}-disk${disk}.zip`;
  }

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    urls.push(url);
    return el('a', { href: url, download: name }, name);
  }

  function renderCut(disk, reply) {
    results.replaceChildren();
    releaseUrls();
    const { result, files, zip } = reply;
    const lines = result.lines;
    const errors = lines.filter((l) => l.stream === 'stderr' && l.file < 0);

    if (files.length === 0) {
      showError(errors.length ? errors.map((l) => l.text).join('\n')
        : 'sorak wrote no file for this image.');
    }
    if (files.length > 0) {
      if (errors.length) {
        results.append(el('div', { class: 'error mono', role: 'alert' }, errors.map((l) => l.text).join('\n')));
      }
      const list = el('ul', { class: 'files' });
      files.forEach((f, i) => {
        const messages = lines.filter((l) => l.stream === 'stderr' && l.file === i);
        const item = el('li', {}, download(f.bytes, f.name, 'application/octet-stream'),
          el('span', { class: 'size' }, `${number(f.size)} bytes`));
        for (const m of messages) item.append(el('p', { class: 'msg mono stderr' }, m.text));
        list.append(item);
      });
      results.append(el('h3', {}, 'The files'), list);
      if (zip) {
        const name = zipName(disk);
        results.append(el('p', { class: 'zip' }, 'All ten in one ZIP: ', download(zip, name, 'application/zip'),
          el('span', { class: 'size' }, `${number(zip.length)} bytes`)));
      }
    }
    const transcript = el('pre', { class: 'transcript' });
    for (const l of lines) {
      transcript.append(el('span', { class: l.stream }, l.text), '\n');
    }
    results.append(el('h3', {}, 'What sorak prints'), transcript,
      el('p', {}, `Exit status: ${result.status}`));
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
    if (m.id !== request) return;
    if (m.type === 'error') {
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
        renderListing(m.listing);
      }
    } else if (m.type === 'cut') {
      setBusy(false, '');
      renderCut(m.disk, m);
      state.textContent = cutSummary(m.disk, m.files, m.result.status);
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
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const files = event.dataTransfer && event.dataTransfer.files;
    if (files && files.length > 0) readImage(files[0]);
  });
  diskSelect.addEventListener('change', updateCommand);
  cutForm.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!ready || busy) return;
    clearError();
    request += 1;
    const disk = Number(diskSelect.value || 0);
    setBusy(true, `Cutting disk ${disk}…`);
    worker.postMessage({ type: 'cut', id: request, disk });
  });

  start();
})();
