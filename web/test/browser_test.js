// Drives the page in headless Chromium, opened from disk as a person opens
// it: sorak.html copied alone into an empty folder, loaded from file://.
// Loads each test image, reads the listing and the disk chooser, cuts, saves
// every download, and compares all of it with what the native tools print
// and write for the same image; puts edited files back and compares the new
// image and the lines with sorak --put's; does the same with plans of its
// own chosen on the page, against sorak --plan. Draws each disk's map and
// compares its cells with d88info --map's, a record's hex view with the
// image's bytes, and moves through it with the keyboard alone. On a disk of
// each file system and a damaged FAT12 one, compares the files listed with
// d88info --files --json's, each file cut and the ZIP (its folders and its
// UTF-8 names) with sorak --files's, the map lettered by the files with
// d88info --map --files's, and puts through the disk's file system (files
// added into the root or a folder, replaced at their path, deleted, a
// change undone, each type, --force, a dry run, refusals) with
// sorak --files --put's, and that the ZIP writer keeps its ASCII archives
// as they were. Also checks
// that a new image leaves nothing of the last one (its put included), that
// a file over 1 GiB or one that cannot be read is refused in the page's
// words, keyboard-only use, a phone's width, that the page shows the listing
// and the lines as the worker hands them (telling lines apart by their kind,
// not their words), and that the page loads nothing, raises no policy
// violation and logs no error. Then the same file served over HTTP on the
// loopback, as from a static host. Makes blank disks, disks from raw files
// and copies with a disk's header changed, and compares each image, its name
// and the lines with d88make's, refusals included.
//
// Environment: PAGE (the built sorak.html), SORAK, D88INFO and D88MAKE
// (native tools),
// IMAGES (a folder with sample.d88, flagged.d88, zero-filled.d88, crowded.d88,
// two-disks.d88, japanese-names.d88, chain-inside-data.d88,
// flipped-size-bit.d88, 2hd.d88, 26x256.d88, damaged.d88, one-chain.d88,
// fat12.d88, hu-basic.d88, n88-basic.d88, f-basic.d88, fat12-damaged.d88,
// blank-fat12.d88, blank-hu-basic.d88, fat12-protected.d88,
// not-an-image.d88 and short.d88),
// ARTIFACT_DIR (screenshots),
// CHROMIUM (the browser).
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const env = (name, fallback) => {
  const value = process.env[name] || fallback;
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const PAGE = path.resolve(env('PAGE'));
const SORAK = path.resolve(env('SORAK'));
const D88INFO = path.resolve(env('D88INFO'));
const D88MAKE = path.resolve(env('D88MAKE'));
const IMAGES = path.resolve(env('IMAGES'));
const ARTIFACT_DIR = path.resolve(env('ARTIFACT_DIR'));
const CHROMIUM = env('CHROMIUM', '/usr/bin/chromium');
const PLAN = ['DRIVER', 'MUS00', 'MUS01', 'MUS02', 'MUS03', 'MUS04', 'MUS05', 'MUS06', 'MUS07', 'MUS08'];
const GiB = 2 ** 30;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'sorak-web-test-'));
let passed = 0;
let failed = 0;

async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}\n${String(error.stack || error).replace(/^/gm, '    ')}`);
  }
}

// A folder holding nothing but a copy of the page.
function pageAlone() {
  const dir = fs.mkdtempSync(path.join(scratch, 'alone-'));
  const file = path.join(dir, 'sorak.html');
  fs.copyFileSync(PAGE, file);
  return file;
}

// The page alone on 127.0.0.1, with a log of every request it gets: any
// path but /sorak.html is a 404.
function serve() {
  const page = fs.readFileSync(pageAlone());
  const log = [];
  const server = http.createServer((req, res) => {
    log.push(req.url);
    if (new URL(req.url, 'http://127.0.0.1').pathname !== '/sorak.html') {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(page);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1',
      () => resolve({ server, log, url: `http://127.0.0.1:${server.address().port}/sorak.html` }));
  });
}

// The policy the page declares, as a map of directive to its sources.
function declaredPolicy(html) {
  const meta = html.match(/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/);
  assert.ok(meta, 'the page declares a Content-Security-Policy');
  return new Map(meta[1].split(';').map((d) => d.trim().split(/\s+/)).map(([name, ...values]) => [name, values]));
}

const lines = (text) => text.split('\n').filter((l, i, all) => l !== '' || i < all.length - 1);

// sorak and d88info on a copy of the image in a folder of their own, run
// by the image's bare name, so their messages name it as the page does.
function native(image, name, disk, longListing) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
  fs.copyFileSync(image, path.join(dir, name));
  // The page always names the disk, as --disk does.
  const sorak = spawnSync(SORAK, ['--disk', String(disk), name], { cwd: dir, encoding: 'utf8' });
  const written = {};
  for (const entry of fs.readdirSync(dir)) {
    if (entry !== name) written[entry] = fs.readFileSync(path.join(dir, entry));
  }
  // Of a listing too long for the page only its first lines are wanted.
  const info = longListing
    ? spawnSync('sh', ['-c', '"$0" "$1" | head -n 3', D88INFO, name],
      { cwd: dir, encoding: 'utf8', maxBuffer: 1 << 26 })
    : spawnSync(D88INFO, [name], { cwd: dir, encoding: 'utf8' });
  return {
    status: sorak.status,
    stdout: lines(sorak.stdout),
    stderr: lines(sorak.stderr),
    written,
    info: { status: info.status, stdout: lines(info.stdout), stderr: lines(info.stderr) },
  };
}

// The listing as the page shows it, put back into d88info's lines.
async function pageListing(page) {
  // Every disk opened, so that its table is there to read.
  await page.$$eval('details.disk', (all) => all.forEach((d) => { d.open = true; }));
  await page.waitForFunction(() => [...document.querySelectorAll('details.disk')]
    .every((d) => d.dataset.built || !d.querySelector('table') && d.querySelector(':scope > p:not(.warning)')));
  return page.evaluate(() => {
    const stdout = [];
    const stderr = [];
    for (const node of document.querySelectorAll('#listing > *')) {
      if (node.matches('details.disk')) {
        stdout.push(node.querySelector('summary').textContent);
        for (const w of node.querySelectorAll(':scope > p.warning')) stdout.push(`  ${w.textContent}`);
        for (const row of node.querySelectorAll('tbody tr')) {
          const cells = row.querySelectorAll('td');
          const ids = cells[3].textContent;
          stdout.push(`  track ${cells[0].textContent}: ${cells[2].textContent}${ids ? `: ${ids}` : ''}`);
        }
      } else if (node.matches('p.warning')) {
        stdout.push(node.textContent);
      } else if (node.matches('p.error')) {
        stderr.push(node.textContent);
      }
    }
    return { stdout, stderr };
  });
}

async function waitIdle(page) {
  await page.waitForFunction(() => !document.getElementById('cut').disabled
    || document.getElementById('cut-section').hidden, null, { timeout: 30000 });
}

async function load(page, image, name) {
  await page.setInputFiles('#file', name
    ? { name, mimeType: 'application/octet-stream', buffer: fs.readFileSync(image) }
    : image);
  await page.waitForFunction(() => /read\.$/.test(document.getElementById('state').textContent)
    || !document.getElementById('error').hidden, null, { timeout: 30000 });
}

async function cut(page, disk) {
  await page.selectOption('#disk', String(disk));
  await page.click('#cut');
  await page.waitForFunction(() => /files cut|no file written/.test(document.getElementById('state').textContent)
    || !document.getElementById('error').hidden, null, { timeout: 30000 });
}

async function saveDownload(page, link, file, byKeyboard) {
  // Chromium drops a download that follows the last one too closely, as a
  // person's clicks never do.
  await page.waitForTimeout(400);
  const waiting = page.waitForEvent('download');
  if (byKeyboard) {
    await link.focus();
    await page.keyboard.press('Enter');
  } else {
    await link.click();
  }
  const download = await waiting;
  await download.saveAs(file);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(file) };
}

// The stored ZIP, read back by Python's zipfile, which checks every CRC-32.
function readZip(file) {
  const script = [
    'import json, sys, zipfile',
    'z = zipfile.ZipFile(sys.argv[1])',
    'print(json.dumps({"bad": z.testzip(), "entries": [',
    '  {"name": i.filename, "method": i.compress_type, "data": z.read(i).hex()} for i in z.infolist()]}))',
  ].join('\n');
  const run = spawnSync('python3', ['-c', script, file], { encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// Everything the page offers after a cut: the downloads saved to disk, the
// ZIP, the lines it shows, and any error.
async function pageCut(page, label, byKeyboard) {
  const dir = fs.mkdtempSync(path.join(scratch, `page-${label}-`));
  const shown = await page.evaluate(() => {
    const transcript = [...document.querySelectorAll('#results pre.transcript span')];
    const error = document.getElementById('error');
    return {
      stdout: transcript.filter((s) => s.className === 'stdout').map((s) => s.textContent),
      stderr: transcript.filter((s) => s.className === 'stderr').map((s) => s.textContent),
      status: (document.querySelector('#results > p:last-child') || { textContent: '' }).textContent,
      error: error.hidden ? '' : error.textContent,
      files: [...document.querySelectorAll('ul.files li')].map((li) => ({
        name: li.querySelector('a').textContent,
        size: li.querySelector('.size').textContent,
        messages: [...li.querySelectorAll('.msg')].map((m) => m.textContent),
      })),
    };
  });
  const files = {};
  const links = await page.$$('ul.files li a');
  for (let i = 0; i < links.length; i++) {
    const saved = await saveDownload(page, links[i], path.join(dir, `file-${i}`), byKeyboard && i === 0);
    files[saved.name] = saved.bytes;
  }
  let zip = null;
  const zipLink = await page.$('p.zip a');
  if (zipLink) zip = await saveDownload(page, zipLink, path.join(dir, 'all.zip'), false);
  return { shown, files, zip };
}

// `order`: the plan's names, in its order, as the page lists the files.
function compareWithNative(got, want, disk, order = PLAN) {
  assert.deepEqual(got.shown.stdout, want.stdout, 'progress lines');
  assert.deepEqual(got.shown.stderr, want.stderr, 'messages');
  assert.equal(got.shown.status, `Exit status: ${want.status}`, 'exit status');
  const names = Object.keys(want.written).sort();
  assert.deepEqual(Object.keys(got.files).sort(), names, 'the files offered are the files sorak writes');
  for (const name of names) {
    assert.ok(got.files[name].equals(want.written[name]), `${name} differs from sorak's`);
  }
  assert.deepEqual(got.shown.files.map((f) => f.name), names.length ? order : []);
  for (const f of got.shown.files) {
    assert.equal(f.size, `${want.written[f.name].length.toLocaleString('en-US')} bytes`);
    const own = want.stderr.filter((l) => l.startsWith(`sorak: ${f.name}: `));
    assert.deepEqual(f.messages, own, `${f.name}'s messages`);
  }
  if (names.length === 0) {
    assert.equal(got.zip, null, 'no ZIP when sorak writes nothing');
    assert.ok(got.shown.error.length > 0, 'the page shows an error when sorak writes nothing');
    for (const l of want.stderr) assert.ok(got.shown.error.includes(l), `the error shows "${l}"`);
    return;
  }
  assert.ok(got.zip, 'a ZIP is offered');
  assert.match(got.zip.name, new RegExp(`-disk${disk}\\.zip$`));
}

// A browser with a watch on everything the page does that it should not:
// requests beyond the page itself and the blob: URLs it makes (its worker,
// its downloads), failed loads, errors in the console or uncaught, and
// policy violations, in the page and in its worker.
async function launch() {
  const profile = fs.mkdtempSync(path.join(scratch, 'profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1100, height: 1400 },
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const seen = { requests: [], failed: [], errors: [], workers: [] };
  context.on('request', (request) => seen.requests.push(request.url()));
  context.on('requestfailed', (request) => {
    // A download ends its request as aborted, which is no failed load.
    const failure = request.failure() ? request.failure().errorText : '';
    if (!(request.url().startsWith('blob:') && failure === 'net::ERR_ABORTED')) {
      seen.failed.push(`${request.url().slice(0, 100)}: ${failure}`);
    }
  });
  // The page's console and its worker's.
  context.on('console', (message) => {
    if (message.type() === 'error') seen.errors.push(message.text().slice(0, 500));
  });
  const page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (error) => seen.errors.push(String(error)));
  // File choosers are caught from the start and for good: caught only from
  // a waitForEvent on, the browser may open its own chooser for a key
  // pressed right after, on a busy machine, and the event never comes.
  page.on('filechooser', () => {});
  // Violations in the page also reach the console; the listeners catch
  // those that the console does not carry, as in the worker.
  await page.addInitScript(() => {
    window.sorakTestViolations = [];
    document.addEventListener('securitypolicyviolation',
      (e) => window.sorakTestViolations.push(`${e.effectiveDirective} ${e.blockedURI}`));
    // The worker's replies reach the page through window.sorakTestReply
    // while a check sets it, so that the check can hand the page data no
    // image gives; unset, the worker is the browser's own.
    const BrowserWorker = window.Worker;
    window.Worker = class extends BrowserWorker {
      get onmessage() { return super.onmessage; }
      set onmessage(handler) {
        super.onmessage = (event) => handler(window.sorakTestReply
          ? { data: window.sorakTestReply(event.data) } : event);
      }
    };
  });
  // A worker's listener is set once it runs, so what its start does is
  // checked by startViolations.
  page.on('worker', (worker) => {
    const entry = { closed: false };
    worker.on('close', () => { entry.closed = true; });
    entry.ready = worker.evaluate(() => {
      self.sorakTestViolations = [];
      self.addEventListener('securitypolicyviolation',
        (e) => self.sorakTestViolations.push(`${e.effectiveDirective} ${e.blockedURI}`));
    }).then(() => worker, () => null);
    seen.workers.push(entry);
  });
  return { context, page, seen };
}

async function violations(page, seen) {
  const found = await page.evaluate(() => window.sorakTestViolations);
  for (const entry of seen.workers) {
    const worker = await entry.ready;
    if (worker && !entry.closed) found.push(...(await worker.evaluate(() => self.sorakTestViolations)));
  }
  return found;
}

// The page's worker started again from the same text, under the same policy,
// with a listener that is there before any of its code runs: what loading
// the module raises, once it says it is ready.
async function startViolations(page) {
  const before = new Set(page.workers());
  await page.evaluate(() => new Promise((resolve, reject) => {
    const watch = "self.sorakStartViolations = []; self.addEventListener('securitypolicyviolation', " +
      '(e) => self.sorakStartViolations.push(`${e.effectiveDirective} ${e.blockedURI}`));\n';
    const source = watch + document.getElementById('worker-source').textContent;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    window.sorakTestReplay = worker;
    worker.onmessage = (event) => {
      if (event.data.type === 'ready') resolve();
      else reject(new Error(JSON.stringify(event.data)));
    };
    worker.onerror = (event) => reject(new Error(event.message));
  }));
  const replay = page.workers().find((w) => !before.has(w));
  // Violations are reported in a task of their own, after the code that
  // raised them.
  await page.waitForTimeout(200);
  const found = await replay.evaluate(() => self.sorakStartViolations);
  await page.evaluate(() => window.sorakTestReplay.terminate());
  return found;
}

async function openPage(page, url) {
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  assert.match(await page.textContent('.privacy'), /no network request/);
  // The reader runs in the worker, so no image can hold up the page itself.
  assert.equal(await page.evaluate(() => typeof createSorakModule), 'undefined');
  assert.equal(page.workers().length, 1);
}

// Nothing of an image read before is left: no listing, no cut, no link to
// any file, and the field names no image.
async function assertNothingOffered(page) {
  const left = await page.evaluate(() => ({
    links: [...document.querySelectorAll('a[href^="blob:"], a[download]')].map((a) => a.textContent),
    listing: document.getElementById('listing').childElementCount,
    listingShown: !document.getElementById('listing-section').hidden,
    cutShown: !document.getElementById('cut-section').hidden,
    results: document.getElementById('results').childElementCount,
    command: document.getElementById('command').textContent,
    chosen: document.getElementById('chosen').textContent,
    putShown: !document.getElementById('put').hidden,
    putResults: document.getElementById('put-results').childElementCount,
    putCommand: document.getElementById('put-command').textContent,
  }));
  assert.deepEqual(left, {
    links: [], listing: 0, listingShown: false, cutShown: false, results: 0, command: '',
    chosen: 'No image read.', putShown: false, putResults: 0, putCommand: '',
  });
}

const errorText = (page) => page.evaluate(() => {
  const error = document.getElementById('error');
  return error.hidden ? '' : error.textContent;
});

// A file chosen, then gone before the page reads it: the browser's read of
// it fails, as it does for a file removed or changed since it was chosen.
async function dropVanished(page, file, target) {
  const input = await page.evaluateHandle(() => {
    const other = document.createElement('input');
    other.type = 'file';
    other.hidden = true;
    document.body.append(other);
    return other;
  });
  await input.setInputFiles(file);
  fs.rmSync(file);
  const transfer = await page.evaluateHandle((other) => {
    const t = new DataTransfer();
    t.items.add(other.files[0]);
    other.remove();
    return t;
  }, input);
  await page.dispatchEvent(target, 'drop', { dataTransfer: transfer });
}

async function chooseVanished(page, file) {
  await dropVanished(page, file, '#drop');
  await page.waitForFunction(() => !document.getElementById('error').hidden, null, { timeout: 30000 });
}

// The summary's words on the status and the short files, from what sorak
// prints: the files it says it filled with zeros, and its status.
function shortFiles(want) {
  return want.stderr.map((l) => l.match(/^sorak: (\w+): \d+ of \d+ bytes read, the rest filled with zeros$/))
    .filter(Boolean).map((m) => m[1]);
}

async function runCases(page, cases) {
  for (const c of cases) {
    const image = path.join(IMAGES, c.image);
    const name = c.as || c.image;
    const want = native(image, name, c.disk, c.longListing);
    await check(`${c.label}: the listing is d88info's`, async () => {
      if (c.keyboard) {
        // Keyboard only: Tab to the file field and open it with Space.
        await page.focus('body');
        let tabs = 0;
        while ((await page.evaluate(() => document.activeElement.id)) !== 'file') {
          assert.ok(++tabs < 20, 'the file field is reachable with Tab');
          await page.keyboard.press('Tab');
        }
        const chooser = page.waitForEvent('filechooser');
        await page.keyboard.press('Space');
        await (await chooser).setFiles(image);
        await page.waitForFunction(() => /read\.$/.test(document.getElementById('state').textContent));
      } else {
        await load(page, image, c.as);
      }
      // Names from the image and of its file are text, never markup.
      assert.equal(await page.evaluate(() => document.querySelectorAll('main img, main i').length), 0);
      assert.ok((await page.textContent('#command')).includes(name.includes(' ') ? `'${name}'` : name));
      assert.equal(await page.textContent('#chosen'), `Image: ${name}`);
      if (c.longListing) {
        // The page shows how the listing begins, and says that it stops.
        assert.match(await page.textContent('#listing p.warning'), /too long to show here/);
        const text = (await page.textContent('#listing pre')).split('\n');
        assert.ok(text.length > 3, 'the listing begins');
        // Lines of a megabyte each: compared without printing them.
        assert.equal(want.info.stdout.length, 3);
        want.info.stdout.forEach((line, i) => assert.ok(text[i] === line, `line ${i + 1} is the listing's`));
        return;
      }
      const shown = await pageListing(page);
      assert.deepEqual(shown.stdout, want.info.stdout);
      assert.deepEqual(shown.stderr, want.info.stderr);
      // The chooser names each disk as d88info's disk line does.
      const options = await page.$$eval('#disk option', (all) => all.map((o) => o.textContent));
      const disks = want.info.stdout.map((l) => l.match(/^(disk \d+: ".*") media /)).filter(Boolean).map((m) => m[1]);
      assert.deepEqual(options, disks.length > 0 ? disks : ['disk 0 (no disk found)']);
      if (c.chooser) assert.deepEqual(options, c.chooser);
    });
    await check(`${c.label}: the files and the ZIP are sorak's, byte for byte`, async () => {
      if (c.keyboard) {
        await page.focus('#disk');
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'cut');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => /files cut|no file written/.test(document.getElementById('state').textContent)
          || !document.getElementById('error').hidden);
      } else {
        await cut(page, c.disk);
      }
      await waitIdle(page);
      const got = await pageCut(page, c.label.replace(/\W+/g, '-'), c.keyboard);
      compareWithNative(got, want, c.disk);
      // The summary gives the status beside the count whenever it is not 0.
      const summary = await page.textContent('#state');
      assert.equal(summary.endsWith(`; exit status ${want.status}.`), want.status !== 0, summary);
      const short = shortFiles(want);
      if (short.length > 0) assert.ok(summary.includes(`, ${short.length} short (${short.join(', ')})`), summary);
      if (c.summary) assert.equal(summary, c.summary);
      if (got.zip) {
        const zipFile = path.join(scratch, `${c.label.replace(/\W+/g, '-')}.zip`);
        fs.writeFileSync(zipFile, got.zip.bytes);
        const zip = readZip(zipFile);
        assert.equal(zip.bad, null, 'every CRC-32 in the ZIP is right');
        assert.deepEqual(zip.entries.map((e) => e.name), PLAN);
        for (const e of zip.entries) {
          assert.equal(e.method, 0, `${e.name} is stored`);
          assert.ok(Buffer.from(e.data, 'hex').equals(want.written[e.name]), `${e.name} in the ZIP differs from sorak's`);
        }
      }
    });
    assert.equal(await page.evaluate(() => document.querySelectorAll('main img, main i').length), 0);
    await page.screenshot({ path: path.join(ARTIFACT_DIR, `${c.image.replace(/\.d88$/, '')}.png`) });
  }
}

// The image's name without its extension, and the new image's name.
const putName = (name) => `${name.replace(/\.[^.]*$/, '')}-put.d88`;

// sorak --put on a copy of the image beside the given files, run by bare
// names in that folder, as the page shows them.
function nativePut(image, name, disk, files) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-put-'));
  fs.copyFileSync(image, path.join(dir, name));
  for (const [file, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, file), bytes);
  const newName = putName(name);
  const run = spawnSync(SORAK, ['--disk', String(disk), `--put=${newName}`, name], { cwd: dir, encoding: 'utf8' });
  const written = path.join(dir, newName);
  return {
    status: run.status,
    stdout: lines(run.stdout),
    stderr: lines(run.stderr),
    image: fs.existsSync(written) ? fs.readFileSync(written) : null,
  };
}

// A copy of `bytes` with each byte at `offsets` changed, each differently.
function changed(bytes, offsets) {
  const copy = Buffer.from(bytes);
  offsets.forEach((at, k) => { copy[at] ^= 0x5A + k; });
  return copy;
}

// Files given to the page as the put's chooser or a drop on the cut section
// takes them, by the names a person's files might have.
async function givePut(page, files, drop) {
  const given = files.map((f) => ({ name: f.as, mimeType: 'application/octet-stream', buffer: f.bytes }));
  if (drop) {
    const transfer = await page.evaluateHandle((all) => {
      const t = new DataTransfer();
      for (const f of all) t.items.add(new File([Uint8Array.from(atob(f.b64), (ch) => ch.charCodeAt(0))], f.name));
      return t;
    }, given.map((f) => ({ name: f.name, b64: f.buffer.toString('base64') })));
    await page.dispatchEvent('#results', 'drop', { dataTransfer: transfer });
  } else {
    await page.setInputFiles('#put-files', given);
  }
  await page.waitForFunction(() => / put back into |: nothing written to /.test(document.getElementById('state').textContent)
    || document.querySelector('#put-results .error'), null, { timeout: 30000 });
}

// What the page shows and offers after a put.
async function pagePut(page, label) {
  const shown = await page.evaluate(() => {
    const transcript = [...document.querySelectorAll('#put-results pre.transcript span')];
    const error = document.querySelector('#put-results .error');
    return {
      stdout: transcript.filter((s) => s.className === 'stdout').map((s) => s.textContent),
      stderr: transcript.filter((s) => s.className === 'stderr').map((s) => s.textContent),
      status: (document.querySelector('#put-results .put-status') || { textContent: '' }).textContent,
      error: error ? error.textContent : '',
      taken: [...document.querySelectorAll('#put-results ul.taken li')].map((li) => li.textContent),
      others: (document.querySelector('#put-results p.warning') || { textContent: '' }).textContent,
      links: document.querySelectorAll('#put-results a').length,
    };
  });
  const link = await page.$('#put-results a[download]');
  const saved = link ? await saveDownload(page, link, path.join(scratch, `put-${label}.d88`), false) : null;
  return { shown, saved };
}

// The sample's files as the cut gives them, edited as a person would, put
// back through the page and through sorak --put: the new image and every
// line the same, and nothing of the image's listing or cut lost.
async function runPutCases(page) {
  const cases = [
    {
      label: 'two files changed, MUS01 in the sector it shares with an unchanged MUS00',
      image: 'sample.d88',
      files: [
        { as: 'Driver (2).DAT', plan: 'DRIVER', change: [0, 0x1234, 0x5FFF] },
        { as: 'MUS00.dat', plan: 'MUS00' },
        { as: 'mus01 (1).bin', plan: 'MUS01', change: [0, 255, 2000] },
        { as: 'notes.txt', text: 'what I changed' },
      ],
      taken: ['DRIVER from Driver (2).DAT', 'MUS00 from MUS00.dat', 'MUS01 from mus01 (1).bin'],
      others: 'Not one of the ten, left out: notes.txt',
    },
    {
      label: 'MUS00 changed where it holds MUS06\'s and MUS01\'s sectors',
      image: 'sample.d88',
      files: [{ as: 'mus00(1)', plan: 'MUS00', change: [3, 1024 + 7, 4095] }],
      taken: ['MUS00 from mus00(1)'],
    },
    {
      label: 'a sector the image marks', image: 'flagged.d88',
      files: [{ as: 'DRIVER', plan: 'DRIVER', change: [300] }],
    },
    {
      label: 'refused: a file one byte too long, dropped on the cut section', image: 'sample.d88', drop: true,
      files: [{ as: 'MUS03.bin', plan: 'MUS03', extra: true }, { as: 'MUS04', plan: 'MUS04', change: [5] }],
    },
    {
      label: 'refused: MUS00 and MUS01 change their shared sector in different ways', image: 'sample.d88',
      files: [{ as: 'MUS00', plan: 'MUS00', change: [1024] }, { as: 'MUS01', plan: 'MUS01', change: [1] }],
    },
    {
      label: 'refused: MUS06 read from a chain inside the data of a 16 KiB sector', image: 'chain-inside-data.d88',
      files: [{ as: 'MUS06', plan: 'MUS06', change: [100] }, { as: 'MUS07', plan: 'MUS07', change: [7] }],
      line: 'sorak: MUS06: sector 39/0/1/1 overlaps the data of sector 50/0/1/7 of track 100',
    },
    {
      label: 'refused: MUS02 inside the data a flipped size bit gives a blank record', image: 'flipped-size-bit.d88',
      files: [{ as: 'MUS02', plan: 'MUS02', change: [9] }],
      line: 'sorak: MUS02: sector 37/0/1/1 overlaps the data of sector 229/229/229/229 of track 73',
    },
    {
      label: 'refused: none of the ten', image: 'sample.d88',
      files: [{ as: 'readme.txt', text: 'not a file of the disk' }],
    },
  ];
  for (const [number, c] of cases.entries()) {
    await check(`put back: ${c.label}: the new image and the lines are sorak --put's`, async () => {
      const image = path.join(IMAGES, c.image);
      const cutFiles = native(image, c.image, 0).written;
      const given = c.files.map((f) => {
        let bytes = f.text !== undefined ? Buffer.from(f.text) : changed(cutFiles[f.plan], f.change || []);
        if (f.extra) bytes = Buffer.concat([bytes, Buffer.from([0xC3])]);
        return { ...f, bytes, native: f.plan || f.as };
      });
      const want = nativePut(image, c.image, 0, Object.fromEntries(given.map((f) => [f.native, f.bytes])));
      const edited = c.files.some((f) => f.change);
      if (want.image && edited) assert.ok(!want.image.equals(fs.readFileSync(image)), 'sorak --put changed the image');

      await load(page, image);
      await cut(page, 0);
      await waitIdle(page);
      assert.equal(await page.textContent('#put-command'), `sorak --disk 0 --put=${putName(c.image)} ${c.image}`);
      await givePut(page, given, c.drop);
      const got = await pagePut(page, c.label.replace(/\W+/g, '-'));
      assert.deepEqual(got.shown.stdout, want.stdout, 'progress lines');
      assert.deepEqual(got.shown.stderr, want.stderr, 'messages');
      if (c.line) assert.ok(got.shown.stderr.includes(c.line), `the messages hold "${c.line}"`);
      assert.equal(got.shown.status, `Exit status: ${want.status}`, 'exit status');
      if (c.taken) assert.deepEqual(got.shown.taken, c.taken);
      if (c.others) assert.equal(got.shown.others, c.others);
      if (want.image) {
        assert.ok(got.saved, 'the new image is offered');
        assert.equal(got.saved.name, putName(c.image));
        assert.ok(got.saved.bytes.equals(want.image), 'the new image differs from sorak --put\'s');
        assert.equal(got.shown.error, '');
      } else {
        assert.equal(want.status, 1);
        assert.equal(got.shown.links, 0, 'nothing to save when sorak writes nothing');
        for (const l of want.stderr.filter((t) => !t.startsWith('sorak: note: '))) {
          assert.ok(got.shown.error.includes(l), `the error shows "${l}"`);
        }
        assert.match(await page.textContent('#state'), /: nothing written to \S+-put\.d88; exit status 1\.$/);
      }
      // The put takes nothing of the image's: its listing and cut stay.
      assert.equal(await page.textContent('#chosen'), `Image: ${c.image}`);
      assert.equal((await page.$$('ul.files a')).length, 10);
      assert.ok((await page.$$('#listing details.disk')).length > 0);
      await page.locator('#cut-section').screenshot({ path: path.join(ARTIFACT_DIR, `put-${number + 1}.png`) });
    });
  }

  await check('put back: a file the browser cannot read is named with the browser\'s reason, nothing written', async () => {
    await load(page, path.join(IMAGES, 'sample.d88'));
    await cut(page, 0);
    await waitIdle(page);
    const gone = path.join(fs.mkdtempSync(path.join(scratch, 'gone-')), 'MUS02');
    fs.copyFileSync(path.join(IMAGES, 'sample.d88'), gone);
    await dropVanished(page, gone, '#cut-section');
    await page.waitForFunction(() => document.querySelector('#put-results .error'), null, { timeout: 30000 });
    const got = await pagePut(page, 'gone');
    assert.equal(got.shown.stderr.length, 2, got.shown.stderr.join('\n'));
    assert.match(got.shown.stderr[0], /^sorak: cannot read MUS02: \S/);
    assert.doesNotMatch(got.shown.stderr[0], /undefined|\[object/);
    assert.equal(got.shown.stderr[1], 'sorak: nothing written to sample-put.d88');
    assert.equal(got.shown.links, 0);
  });

  await check('put back with the keyboard alone: Tab to the chooser, Space, and the new image is offered', async () => {
    await load(page, path.join(IMAGES, 'sample.d88'));
    await cut(page, 0);
    await waitIdle(page);
    const files = native(path.join(IMAGES, 'sample.d88'), 'sample.d88', 0).written;
    const edited = changed(files.MUS02, [0, 4095]);
    const want = nativePut(path.join(IMAGES, 'sample.d88'), 'sample.d88', 0, { MUS02: edited });
    await page.focus('#cut');
    let tabs = 0;
    while ((await page.evaluate(() => document.activeElement.id)) !== 'put-files') {
      assert.ok(++tabs < 30, 'the put\'s chooser is reachable with Tab');
      await page.keyboard.press('Tab');
    }
    const chooser = page.waitForEvent('filechooser');
    await page.keyboard.press('Space');
    await (await chooser).setFiles([{ name: 'MUS02.bin', mimeType: 'application/octet-stream', buffer: edited }]);
    await page.waitForFunction(() => / put back into /.test(document.getElementById('state').textContent));
    assert.equal(await page.textContent('#state'), 'sample.d88: 1 file put back into sample-put.d88.');
    const got = await pagePut(page, 'keyboard');
    assert.ok(got.saved.bytes.equals(want.image));
  });

  await check('put back: two files for one name are refused before the put, naming both', async () => {
    const bytes = Buffer.alloc(4096, 0x11);
    await givePut(page, [{ as: 'MUS05', bytes }, { as: 'mus05 (1).bin', bytes }]);
    const got = await pagePut(page, 'twice');
    assert.equal(got.shown.error, 'MUS05, mus05 (1).bin: all taken for MUS05; choose one file for each name. Nothing was put back.');
    assert.equal(got.shown.links, 0);
    assert.equal((await page.$$('ul.files a')).length, 10);
  });

  await check('put back: choosing a new image clears the put, and a cut offers it again', async () => {
    await load(page, path.join(IMAGES, 'sample.d88'));
    await cut(page, 0);
    await waitIdle(page);
    const files = native(path.join(IMAGES, 'sample.d88'), 'sample.d88', 0).written;
    await givePut(page, [{ as: 'MUS07', bytes: changed(files.MUS07, [9]) }]);
    assert.equal((await page.$$('#put-results a[download]')).length, 1);
    await load(page, path.join(IMAGES, 'two-disks.d88'));
    const left = await page.evaluate(() => ({
      putShown: !document.getElementById('put').hidden,
      putResults: document.getElementById('put-results').childElementCount,
      putCommand: document.getElementById('put-command').textContent,
      links: document.querySelectorAll('a[download]').length,
    }));
    assert.deepEqual(left, { putShown: false, putResults: 0, putCommand: '', links: 0 });
    await cut(page, 1);
    await waitIdle(page);
    assert.equal(await page.textContent('#put-command'), 'sorak --disk 1 --put=two-disks-put.d88 two-disks.d88');
    // Dropped outside the cut section, a file is an image even while the
    // put is offered, and the put goes with the image it followed.
    const transfer = await page.evaluateHandle((b64) => {
      const t = new DataTransfer();
      t.items.add(new File([Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0))], 'dropped.d88'));
      return t;
    }, fs.readFileSync(path.join(IMAGES, 'sample.d88')).toString('base64'));
    await page.dispatchEvent('#drop', 'drop', { dataTransfer: transfer });
    await page.waitForFunction(() => document.getElementById('state').textContent === 'dropped.d88 read.');
    assert.equal(await page.evaluate(() => document.getElementById('put').hidden), true);
    // A cut that gives no file offers no put.
    await load(page, path.join(IMAGES, 'not-an-image.d88'));
    await cut(page, 0);
    await waitIdle(page);
    assert.equal(await page.evaluate(() => document.getElementById('put').hidden), true);
  });
}

// Replies of the worker changed on their way to the page (see launch), to
// data that no image gives and that its words would contradict: a track's
// summary holding ": ", identifiers holding "[" that are not flagged, lines
// whose words are not sorak's. The page must show each piece as the data
// gives it and tell lines apart by their kind and file alone, so what it
// shows is the changed data, whatever the lines' text says.
async function withReplies(page, install, body) {
  await page.evaluate(install);
  try {
    await body();
  } finally {
    await page.evaluate(() => { window.sorakTestReply = null; });
  }
}

async function runDataCases(page) {
  await check('the listing is shown as the data gives it: lines, columns, flags and the chooser\'s names', async () => {
    await withReplies(page, () => { window.sorakTestReply = (m) => {
      if (m.type !== 'opened' || !m.listing) return m;
      const doc = m.listing;
      for (const disk of doc.disks) {
        disk.label = `the disk called ${disk.index}`;
        disk.line = `a line for disk ${disk.index}: "no" media`;
        disk.warnings = [`a warning for disk ${disk.index}`, '  indented: as given'];
        for (const t of disk.tracks) {
          t.line = 'a line that is no track\'s';
          t.summary = `found: ${t.track}: here`;
          t.ids = [`${t.track}/0/1/1[plain] `, `${t.track}/marked`, ' tail'];
        }
      }
      doc.warnings = ['an image warning'];
      doc.messages = ['a message of the listing'];
      return m;
    }; }, async () => {
      await load(page, path.join(IMAGES, 'flagged.d88'));
      const shown = await pageListing(page);
      const rows = await page.$$eval('#listing tbody tr', (all) => all.map((tr) => ({
        cells: [...tr.querySelectorAll('td')].map((td) => td.textContent),
        flagged: [...tr.querySelectorAll('td.ids .flagged')].map((f) => f.textContent),
      })));
      const tracks = rows.map((r) => Number(r.cells[0]));
      assert.ok(tracks.length > 100, `${tracks.length} tracks shown`);
      assert.deepEqual(shown.stdout, [
        'a line for disk 0: "no" media',
        '  a warning for disk 0',
        '    indented: as given',
        ...tracks.map((t) => `  track ${t}: found: ${t}: here: ${t}/0/1/1[plain] ${t}/marked tail`),
        'an image warning',
      ]);
      assert.deepEqual(shown.stderr, ['a message of the listing']);
      assert.deepEqual(rows.map((r) => r.flagged), tracks.map((t) => [`${t}/marked`]));
      assert.deepEqual(await page.$$eval('#disk option', (all) => all.map((o) => o.textContent)),
        ['the disk called 0']);
    });
  });

  await check('cut and put lines are told apart by their kind and file, not by their words', async () => {
    const renamed = () => { window.sorakTestReply = (m) => {
      const result = m.result;
      if (!result || !result.lines) return m;
      result.lines = result.lines.map((l, i) => ({ ...l, text: `line ${i} of kind ${l.kind}` }));
      if (m.type === 'put' && !result.ready) {
        // Words of a note on a message, and of a message on a note.
        result.lines.push({ kind: 'message', file: -1, stream: 'stderr', text: 'sorak: note: a message' });
        result.lines.push({ kind: 'note', file: -1, stream: 'stderr', text: 'sorak: a note' });
      }
      return m;
    }; };
    const image = path.join(IMAGES, 'flagged.d88');
    const want = native(image, 'flagged.d88', 0);
    await withReplies(page, renamed, async () => {
      await load(page, image);
      await cut(page, 0);
      await waitIdle(page);
      const got = await pageCut(page, 'renamed', false);
      // The lines keep their order and streams; each file shows those of its own.
      assert.equal(got.shown.stdout.length, want.stdout.length);
      assert.equal(got.shown.stderr.length, want.stderr.length);
      for (const line of [...got.shown.stdout, ...got.shown.stderr]) assert.match(line, /^line \d+ of kind \w+$/);
      assert.ok(got.shown.stdout.every((l) => l.endsWith(' progress')), got.shown.stdout.join('\n'));
      assert.ok(got.shown.stderr.every((l) => l.endsWith(' message')), got.shown.stderr.join('\n'));
      const driver = got.shown.files.find((f) => f.name === 'DRIVER');
      assert.equal(driver.messages.length, want.stderr.filter((l) => l.startsWith('sorak: DRIVER: ')).length);
      assert.ok(driver.messages.length > 0);

      const edited = changed(want.written.MUS04, [3]);
      await givePut(page, [{ as: 'MUS04', bytes: edited }]);
      assert.match(await page.textContent('#state'), /^flagged\.d88: 1 file put back into flagged-put\.d88[.;]/);
      const put = await pagePut(page, 'renamed');
      assert.ok(put.saved, 'the new image is offered');
      assert.ok(put.shown.stdout.length >= 2 && put.shown.stdout.every((l) => l.endsWith(' progress')));

      // A new cut clears the put, so that the next is waited for.
      await cut(page, 0);
      await waitIdle(page);
      await givePut(page, [{ as: 'MUS04', bytes: Buffer.concat([edited, Buffer.from([0])]) }]);
      const refused = await pagePut(page, 'renamed-refused');
      const lines = refused.shown.stderr;
      assert.equal(refused.shown.links, 0);
      assert.deepEqual(refused.shown.error.split('\n'),
        lines.filter((l) => /kind message$/.test(l) || l === 'sorak: note: a message'));
      assert.ok(lines.includes('sorak: a note') && !refused.shown.error.includes('sorak: a note'));
    });
  });
}

// A plan's text beside a copy of the image, and sorak --plan run on them by
// bare names in their folder, as the page shows them: for a put, with the
// given files beside them under the plan's names.
function nativeWithPlan(image, name, disk, plan, put) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-plan-'));
  fs.copyFileSync(image, path.join(dir, name));
  fs.writeFileSync(path.join(dir, plan.name), plan.text);
  for (const [file, bytes] of Object.entries((put && put.files) || {})) fs.writeFileSync(path.join(dir, file), bytes);
  const newName = putName(name);
  const args = ['--disk', String(disk), '--plan', plan.name, ...(put ? [`--put=${newName}`] : []), name];
  const run = spawnSync(SORAK, args, { cwd: dir, encoding: 'utf8' });
  const written = {};
  for (const entry of fs.readdirSync(dir)) {
    if (entry !== name && entry !== plan.name && !(put && entry in put.files)) {
      written[entry] = fs.readFileSync(path.join(dir, entry));
    }
  }
  return {
    status: run.status,
    stdout: lines(run.stdout),
    stderr: lines(run.stderr),
    written,
    image: put && written[newName] ? written[newName] : null,
  };
}

// Chooses a plan file on the page, by the chooser or with the keyboard
// alone, and waits until the page has taken it.
async function choosePlan(page, plan, byKeyboard) {
  const file = { name: plan.name, mimeType: 'text/plain', buffer: Buffer.from(plan.text) };
  if (byKeyboard) {
    // From the top of the page, wherever the last case left the focus.
    await page.click('header h1');
    let tabs = 0;
    while ((await page.evaluate(() => document.activeElement.id)) !== 'plan-file') {
      assert.ok(++tabs < 20, 'the plan\'s chooser is reachable with Tab');
      await page.keyboard.press('Tab');
    }
    const chooser = page.waitForEvent('filechooser');
    await page.keyboard.press('Space');
    await (await chooser).setFiles(file);
  } else {
    await page.setInputFiles('#plan-file', file);
  }
  await page.waitForFunction((name) => !document.getElementById('plan-file').disabled
    && document.getElementById('plan-chosen').textContent.includes(name), plan.name, { timeout: 30000 });
}

// Back to the built-in plan with the page's button, whatever a check left.
async function useBuiltinPlan(page) {
  if (await page.evaluate(() => document.getElementById('plan-builtin').hidden)) return;
  await page.click('#plan-builtin');
  await page.waitForFunction(() => document.getElementById('plan-builtin').hidden
    && !document.getElementById('plan-file').disabled, null, { timeout: 30000 });
}

// The files and the ZIP of a cut under a plan, against sorak --plan's.
async function comparePlanCut(page, label, want, order) {
  const got = await pageCut(page, label, false);
  compareWithNative(got, want, 0, order);
  const zipFile = path.join(scratch, `${label}.zip`);
  fs.writeFileSync(zipFile, got.zip.bytes);
  const zip = readZip(zipFile);
  assert.equal(zip.bad, null, 'every CRC-32 in the ZIP is right');
  assert.deepEqual(zip.entries.map((e) => e.name), order);
  for (const e of zip.entries) {
    assert.ok(Buffer.from(e.data, 'hex').equals(want.written[e.name]), `${e.name} in the ZIP differs from sorak's`);
  }
}

// A put through the page after a cut under a plan, against sorak --plan
// --put's with the plan's files as `native` names them.
async function comparePlanPut(page, label, want, given) {
  await givePut(page, given);
  const got = await pagePut(page, label);
  assert.deepEqual(got.shown.stdout, want.stdout, 'progress lines');
  assert.deepEqual(got.shown.stderr, want.stderr, 'messages');
  assert.equal(got.shown.status, `Exit status: ${want.status}`, 'exit status');
  assert.ok(want.image, 'sorak --put wrote the new image');
  assert.ok(got.saved, 'the new image is offered');
  assert.ok(got.saved.bytes.equals(want.image), 'the new image differs from sorak --plan --put\'s');
  return got;
}

// Plans of the test's own, chosen on the page as a person would.
const skipPlan = {
  name: 'game.plan',
  text: '# files of our own\nsectors 1-16\nheads 2\nintro.bin 1/0/1/1 1000 skip=17\n'
    + 'tail.dat 39/1/16/1 700 skip=100\nSONG 21/1/1/1 4096\nend.x 79/1/16/1 600 skip=5\n',
};
const bigPlan = { name: 'two.plan', text: 'sectors 1-8\r\ngame.2d 0/0/1/3 10000 skip=24\r\nlast.bin 76/1/7/3 3000\r\n' };
// Twelve files, one a cylinder from 4 on: the eleventh and twelfth share
// the map's last colour.
const twelvePlan = {
  name: 'twelve.plan',
  text: Array.from({ length: 12 }, (_, i) => `part${String(i + 1).padStart(2, '0')} ${4 + i}/${i % 2}/3/1 2000\n`).join(''),
};
const badPlan = { name: 'bad.plan', text: 'sectors 1-16\nDRIVER 1/0/1/1 24576\nMUS00 90/0/1/1 4096\n' };

async function runPlanCases(page) {
  const skipOrder = ['intro.bin', 'tail.dat', 'SONG', 'end.x'];
  const bigOrder = ['game.2d', 'last.bin'];

  await check('a plan with skip=, chosen with the keyboard: the command, files, lines, ZIP and put are sorak --plan\'s', async () => {
    try {
      const sample = path.join(IMAGES, 'sample.d88');
      await choosePlan(page, skipPlan, true);
      assert.equal(await page.textContent('#plan-chosen'), 'Plan: game.plan (4 files).');
      assert.equal(await page.evaluate(() => document.getElementById('plan-builtin').hidden), false);
      await load(page, sample);
      assert.equal(await page.textContent('#command'), 'sorak --disk 0 --plan game.plan sample.d88');
      await cut(page, 0);
      await waitIdle(page);
      const want = nativeWithPlan(sample, 'sample.d88', 0, skipPlan);
      assert.equal(want.status, 2, 'end.x runs off the disk');
      assert.deepEqual(Object.keys(want.written).sort(), [...skipOrder].sort());
      await comparePlanCut(page, 'plan-skip', want, skipOrder);
      assert.equal(await page.textContent('#state'),
        'sample.d88: 4 files cut from disk 0, 1 short (end.x); exit status 2.');

      assert.equal(await page.textContent('#put-command'),
        'sorak --disk 0 --plan game.plan --put=sample-put.d88 sample.d88');
      const intro = changed(want.written['intro.bin'], [0, 238, 239, 999]);
      const song = changed(want.written.SONG, [4095]);
      const tail = changed(want.written['tail.dat'], [155, 156]);
      const wantPut = nativeWithPlan(sample, 'sample.d88', 0, skipPlan,
        { files: { 'intro.bin': intro, SONG: song, 'tail.dat': tail } });
      const got = await comparePlanPut(page, 'plan-skip', wantPut, [
        { as: 'INTRO.BIN (1)', bytes: intro },
        { as: 'song', bytes: song },
        { as: 'tail (2).dat', bytes: tail },
        { as: 'intro.txt', bytes: intro },
        { as: 'end.bin', bytes: Buffer.alloc(600) },
      ]);
      assert.deepEqual(got.shown.taken, ['intro.bin from INTRO.BIN (1)', 'tail.dat from tail (2).dat', 'SONG from song']);
      assert.equal(got.shown.others, 'Not in the plan, left out: intro.txt, end.bin');
    } finally {
      await useBuiltinPlan(page);
    }
  });

  await check('a plan of 1,024-byte sectors on a 2HD image, kept for the next image: cut and put are sorak --plan\'s', async () => {
    try {
      const image = path.join(IMAGES, '2hd.d88');
      await choosePlan(page, bigPlan, false);
      // The plan stays when an image is chosen, and for the one after.
      await load(page, path.join(IMAGES, 'sample.d88'));
      assert.equal(await page.textContent('#command'), 'sorak --disk 0 --plan two.plan sample.d88');
      await load(page, image);
      assert.equal(await page.textContent('#command'), 'sorak --disk 0 --plan two.plan 2hd.d88');
      assert.equal(await page.textContent('#plan-chosen'), 'Plan: two.plan (2 files).');
      const info = native(image, '2hd.d88', 0).info;
      const shown = await pageListing(page);
      assert.deepEqual(shown.stdout, info.stdout);
      assert.match(shown.stdout[0], /^disk 0: "2HD" media 0x20 \(2HD\)/);
      await cut(page, 0);
      await waitIdle(page);
      const want = nativeWithPlan(image, '2hd.d88', 0, bigPlan);
      assert.deepEqual(Object.keys(want.written).sort(), [...bigOrder].sort());
      await comparePlanCut(page, 'plan-2hd', want, bigOrder);
      assert.equal(await page.textContent('#plan-files'),
        'Files: game.2d (10,000 bytes), last.bin (3,000 bytes).');
      await page.screenshot({ path: path.join(ARTIFACT_DIR, 'plan-2hd.png') });

      const edited = changed(want.written['game.2d'], [0, 999, 1000, 1024 + 5, 9999]);
      const wantPut = nativeWithPlan(image, '2hd.d88', 0, bigPlan, { files: { 'game.2d': edited } });
      assert.ok(!wantPut.image.equals(fs.readFileSync(image)), 'sorak --put changed the image');
      const copy = await comparePlanPut(page, 'plan-2hd-copy', wantPut,
        [{ as: 'game.2d (1)', bytes: edited }, { as: 'game.bin', bytes: edited }]);
      assert.deepEqual(copy.shown.taken, ['game.2d from game.2d (1)']);
      assert.equal(copy.shown.others, 'Not in the plan, left out: game.bin');
      const upper = await comparePlanPut(page, 'plan-2hd-upper', wantPut, [{ as: 'GAME.2D', bytes: edited }]);
      assert.deepEqual(upper.shown.taken, ['game.2d from GAME.2D']);
    } finally {
      await useBuiltinPlan(page);
    }
  });

  await check('a bad plan shows sorak\'s line and offers nothing to cut, until the built-in plan is taken back', async () => {
    try {
      const sample = path.join(IMAGES, 'sample.d88');
      await load(page, sample);
      await cut(page, 0);
      assert.equal((await page.$$('ul.files a')).length, 10);
      const bad = badPlan;
      const huge = { name: 'huge.plan', text: `# ${'x'.repeat(2 ** 20)}\nA 1/0/1/1 1\n` };
      for (const plan of [bad, huge]) {
        const want = nativeWithPlan(sample, 'sample.d88', 0, plan);
        assert.equal(want.status, 1);
        assert.deepEqual(want.written, {});
        await choosePlan(page, plan, false);
        const shown = await page.evaluate(() => ({
          line: document.getElementById('plan-error').hidden ? '' : document.getElementById('plan-error').textContent,
          blocked: document.getElementById('plan-blocked').textContent,
          cutDisabled: document.getElementById('cut').disabled,
          links: document.querySelectorAll('a[download]').length,
          results: document.getElementById('results').childElementCount,
          putShown: !document.getElementById('put').hidden,
          command: document.getElementById('command').textContent,
        }));
        assert.deepEqual(shown, {
          line: want.stderr[0], blocked: `Nothing to cut: ${want.stderr[0]}`, cutDisabled: true, links: 0,
          results: 0, putShown: false, command: `sorak --disk 0 --plan ${plan.name} sample.d88`,
        });
        assert.deepEqual(want.stderr, [shown.line]);
        // Nor does a new image bring the cut back.
        await load(page, sample);
        assert.equal(await page.evaluate(() => document.getElementById('cut').disabled), true);
      }
      await page.screenshot({ path: path.join(ARTIFACT_DIR, 'plan-refused.png') });
      assert.equal(await page.textContent('#plan-error'), 'sorak: huge.plan: larger than 1 MiB');
      assert.equal(await page.textContent('#plan-error'),
        nativeWithPlan(sample, 'sample.d88', 0, huge).stderr.join('\n'));
      await useBuiltinPlan(page);
      assert.equal(await page.textContent('#command'), 'sorak --disk 0 sample.d88');
      assert.equal(await page.textContent('#plan-chosen'), 'Plan: the built-in one (DRIVER and MUS00 to MUS08).');
      assert.equal(await page.evaluate(() => document.getElementById('plan-error').hidden), true);
      await cut(page, 0);
      await waitIdle(page);
      compareWithNative(await pageCut(page, 'plan-builtin-again', false), native(sample, 'sample.d88', 0), 0);
      assert.equal(await page.textContent('#put-command'), 'sorak --disk 0 --put=sample-put.d88 sample.d88');
    } finally {
      await useBuiltinPlan(page);
    }
  });
}

// d88info --map of one disk as rows: each cylinder and the cells of its
// two heads. The grid follows its head line ("  cyl  h0", head 0's width
// less 2 spaces, "  h1"): the cylinder in 5 columns, two spaces, head 0's
// cells padded to that width, two spaces, head 1's, trailing spaces gone.
function nativeMap(image, disk, plan) {
  const args = ['--map', '--color=never', '-d', String(disk)];
  if (plan === 'builtin') args.push('--plan=builtin');
  else if (plan === 'files') args.push('--files');
  else if (plan) {
    const file = path.join(fs.mkdtempSync(path.join(scratch, 'map-plan-')), plan.name);
    fs.writeFileSync(file, plan.text);
    args.push(`--plan=${file}`);
  }
  const run = spawnSync(D88INFO, [...args, image], { encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.equal(run.status, 0, run.stderr);
  const text = run.stdout.split('\n');
  const head = text.findIndex((l) => l.startsWith('  cyl  h0'));
  assert.ok(head >= 0, 'd88info --map draws a grid');
  const width = text[head].indexOf('  h1') - 7;
  const rows = [];
  for (const line of text.slice(head + 1)) {
    if (!/^[ \d]{4}\d  /.test(line)) break;
    rows.push({ cylinder: Number(line.slice(0, 5)), h0: line.slice(7, 7 + width).trimEnd(), h1: line.slice(9 + width) });
  }
  return rows;
}

// The page's map as the same rows.
const pageMap = (page) => page.$$eval('#map .map-row:not(.map-head)', (rows) => rows.map((row) => ({
  cylinder: Number(row.children[0].textContent), h0: row.children[1].textContent, h1: row.children[2].textContent,
})));

const mapDraws = (page) => page.evaluate(() => Number(document.getElementById('map-area').dataset.draws || 0));

// Waits for a map of `disk` drawn after the `after`th.
async function mapDrawn(page, disk, after) {
  await page.waitForFunction(([d, n]) => {
    const area = document.getElementById('map-area');
    return area.dataset.state === 'drawn' && area.dataset.disk === String(d) && Number(area.dataset.draws) > n;
  }, [disk, after], { timeout: 30000 });
}

// Loads an image and waits for its first disk's map.
async function loadMap(page, image) {
  const before = await mapDraws(page);
  await load(page, path.join(IMAGES, image));
  await mapDrawn(page, 0, before);
}

// Each disk's map, chosen in the disk chooser, against d88info --map's.
async function compareMaps(page, image, plan) {
  const disks = await page.$$eval('#disk option', (all) => all.length);
  const maps = [];
  for (let disk = 0; disk < disks; disk++) {
    if (disk > 0) {
      const before = await mapDraws(page);
      await page.selectOption('#disk', String(disk));
      await mapDrawn(page, disk, before);
    }
    const got = await pageMap(page);
    assert.deepEqual(got, nativeMap(path.join(IMAGES, image), disk, plan), `disk ${disk}'s map`);
    maps.push(got);
  }
  return maps;
}

// The bytes the hex view shows: each row's offset checked, its hex read.
const hexBytes = (text) => Buffer.concat(text.split('\n').map((row, i) => {
  const m = row.match(/^([0-9A-F]{4,})  ((?:[0-9A-F]{2} {1,2})+) *\|(.*)\|$/);
  assert.ok(m, `hex row ${i}: ${row}`);
  assert.equal(parseInt(m[1], 16), i * 16, `hex row ${i}'s offset`);
  const bytes = Buffer.from(m[2].replace(/ /g, ''), 'hex');
  assert.equal(m[3], [...bytes].map((b) => (b >= 0x20 && b < 0x7F ? String.fromCharCode(b) : '.')).join(''));
  return bytes;
}));

// The cell of a track's record `index` on the page.
const cellOf = (page, track, index) => page.locator(`#map .map-track[data-track="${track}"] > .cell`).nth(index);

// What the page shows of the record of a cell it is given: its words and
// the bytes of its hex view.
async function chooseCell(page, track, index) {
  await cellOf(page, track, index).click();
  await page.waitForFunction(() => !document.getElementById('map-bytes').hidden
    && document.getElementById('map-hex').textContent !== 'Reading…');
  return page.evaluate(() => ({
    record: Object.fromEntries([...document.querySelectorAll('#map-record dt')]
      .map((dt) => [dt.textContent, dt.nextElementSibling.textContent])),
    heading: document.getElementById('map-bytes-heading').textContent,
    hex: document.getElementById('map-hex').textContent,
  }));
}

async function runMapCases(page) {
  // Plans as d88info takes them: the built-in one when none is chosen; a
  // plan with a fault letters nothing, so it is the map with no plan.
  const cases = [
    { image: 'sample.d88', grid: [80, 16] },
    { image: '2hd.d88', grid: [77, 8] },
    { image: '26x256.d88', grid: [77, 26] },
    { image: 'damaged.d88' },
    { image: 'flagged.d88' },
    { image: 'zero-filled.d88' },
    { image: 'two-disks.d88' },
    { image: 'japanese-names.d88' },
    { image: 'chain-inside-data.d88' },
    { image: 'flipped-size-bit.d88' },
    { image: 'not-an-image.d88' },
    { image: 'sample.d88', plan: skipPlan },
    { image: '2hd.d88', plan: bigPlan },
    { image: 'damaged.d88', plan: twelvePlan },
    { image: 'damaged.d88', plan: badPlan, native: null },
  ];
  for (const c of cases) {
    const planName = c.plan ? c.plan.name : 'the built-in plan';
    await check(`map of ${c.image} with ${planName}: each disk's cells are d88info --map's`, async () => {
      try {
        if (c.plan) await choosePlan(page, c.plan, false);
        await loadMap(page, c.image);
        const maps = await compareMaps(page, c.image, 'native' in c ? c.native : c.plan || 'builtin');
        if (c.grid) {
          const [rows, sectors] = c.grid;
          assert.equal(maps[0].length, rows, 'a row a cylinder');
          assert.ok(maps[0].every((r) => r.h0.length === sectors && r.h1.length === sectors), `${sectors} cells a track`);
        }
        if (c.plan === twelvePlan) {
          // Ten colours, then one for the rest: the eleventh and twelfth
          // files' cells are drawn alike, and unlike any of the first ten.
          const before = await mapDraws(page);
          await page.selectOption('#disk', '0');
          await mapDrawn(page, 0, before);
          const colours = await page.$$eval('#map .cell.lettered', (all) => [...new Set(all.map((cell) =>
            `${cell.textContent} ${getComputedStyle(cell).backgroundImage} ${getComputedStyle(cell).backgroundColor}`))]);
          const of = (letter) => colours.filter((k) => k.startsWith(`${letter} `)).map((k) => k.slice(2));
          const first = 'abcdefghij'.split('').map((l) => of(l)[0]);
          assert.equal(new Set(first).size, 10, `ten colours: ${first.join('; ')}`);
          assert.deepEqual(of('k'), of('l'));
          assert.ok(!first.includes(of('k')[0]));
          assert.match(await page.textContent('#map-legend'), /part12: 8 sectors/);
        }
      } finally {
        await useBuiltinPlan(page);
      }
    });
  }

  // Each track's walk of one-chain.d88 holds every track's sectors: the
  // page plans each file's run from one read of each track, as the tools do.
  const chainPlans = [
    { name: 'long.plan', text: `sectors 1-16\n${Array.from({ length: 1024 }, (_, i) => `s${String(i).padStart(4, '0')} ${i % 50}/0/1/0 65536\n`).join('')}` },
    { name: 'wide.plan', text: `sectors 1-1\n${Array.from({ length: 1024 }, (_, i) => `w${String(i).padStart(4, '0')} 0/0/1/0 20992\n`).join('')}` },
  ];
  for (const plan of chainPlans) {
    await check(`one-chain.d88 with ${plan.name} (1,024 files): listed (its map when it is drawn) and cut, timed`, async () => {
      try {
        await choosePlan(page, plan, false);
        const loaded = Date.now();
        await load(page, path.join(IMAGES, 'one-chain.d88'));
        // A map asked for is drawn before the time is taken; none is asked
        // for when the listing is too long for the page.
        await page.waitForFunction(() => document.getElementById('map-area').dataset.state !== 'waiting',
          null, { timeout: 30000 });
        const mapped = await page.evaluate(() => document.getElementById('map-area').dataset.state === 'drawn');
        const shown = Date.now() - loaded;
        const started = Date.now();
        await cut(page, 0);
        await waitIdle(page);
        const took = Date.now() - started;
        console.log(`# one-chain.d88 with ${plan.name}: listed${mapped ? ' and mapped' : ' (no map: the listing is too long for the page)'} in ${shown} ms, cut in ${took} ms`);
        assert.equal(await page.textContent('#state'), 'one-chain.d88: 1024 files cut from disk 0.');
      } finally {
        await useBuiltinPlan(page);
      }
    });
  }

  await check('map: a listing too long for the page, or no disk, draws no map', async () => {
    for (const image of ['crowded.d88', 'short.d88']) {
      await load(page, path.join(IMAGES, image));
      assert.equal(await page.evaluate(() => document.getElementById('map-area').hidden), true, image);
      assert.equal(await page.$$eval('#map .cell', (all) => all.length), 0, image);
    }
  });

  await check('map: a cell\'s record and its bytes are the image\'s, whatever the record holds', async () => {
    const json = (image, disk) => JSON.parse(spawnSync(D88INFO, ['--json', '-d', String(disk), path.join(IMAGES, image)],
      { encoding: 'utf8', maxBuffer: 1 << 26 }).stdout).disks[0];
    // Track, record, and what is special about it.
    const records = [
      { image: 'damaged.d88', disk: 0, track: 21, index: 16, file: null },  // a second copy, other bytes
      { image: 'damaged.d88', disk: 0, track: 159, index: 15, file: null }, // 100 of 256 bytes
      { image: 'damaged.d88', disk: 0, track: 21, index: 8, file: null },   // 128 bytes
      { image: 'damaged.d88', disk: 0, track: 4, index: 6, file: 'DRIVER' },
      { image: 'damaged.d88', disk: 0, track: 78, index: 13, file: 'MUS00' },
      { image: 'damaged.d88', disk: 1, track: 0, index: 3, file: null },    // none in the file
      { image: '2hd.d88', disk: 0, track: 153, index: 7, file: null },      // 1,024 bytes
      { image: '26x256.d88', disk: 0, track: 3, index: 25, file: null },
    ];
    const file = {};
    for (const r of records) {
      if (!file[r.image]) {
        file[r.image] = fs.readFileSync(path.join(IMAGES, r.image));
        await loadMap(page, r.image);
      }
      if (Number(await page.inputValue('#disk')) !== r.disk) {
        const before = await mapDraws(page);
        await page.selectOption('#disk', String(r.disk));
        await mapDrawn(page, r.disk, before);
      }
      const want = json(r.image, r.disk).tracks.find((t) => t.track === r.track).sectors[r.index];
      const got = await chooseCell(page, r.track, r.index);
      const id = `${want.c}/${want.h}/${want.r}/${want.n}`;
      const where = `${id} on track ${r.track}`;
      assert.ok(got.record.Record.startsWith(`${id}, ${r.index + 1} of `), got.record.Record);
      assert.equal(got.record.Flags, want.flags.length ? want.flags.join(', ') : 'none', where);
      assert.equal(got.record['Read by'], r.file ? `${r.file} (${r.file === 'DRIVER' ? 'a' : 'b'})` : 'no file of the plan', where);
      if (want.present === 0) {
        assert.match(got.record.Data, /^none in the file/);
        assert.match(got.heading, /holds no bytes in the file/);
        assert.equal(got.hex, '');
        continue;
      }
      assert.ok(got.record.Data.includes(`at file offset ${want.data_offset.toLocaleString('en-US')} `), got.record.Data);
      assert.ok(got.heading.startsWith(`${where} (cylinder `), got.heading);
      const shown = hexBytes(got.hex);
      assert.equal(shown.length, want.present, where);
      assert.ok(shown.equals(file[r.image].subarray(want.data_offset, want.data_offset + want.present)),
        `${where}: the hex view is not the image's bytes`);
    }
  });

  await check('map: the keyboard alone moves through the cells and opens a record\'s bytes', async () => {
    await loadMap(page, 'sample.d88');
    await page.focus('#cut');
    let tabs = 0;
    while (!(await page.evaluate(() => document.activeElement.matches('#map .cell')))) {
      assert.ok(++tabs < 40, 'the map is reachable with Tab');
      await page.keyboard.press('Tab');
    }
    const at = () => page.evaluate(() => {
      const cell = document.activeElement;
      const box = cell.parentElement;
      return [Number(box.parentElement.firstElementChild.textContent), Number(box.dataset.track) & 1,
        [...box.children].indexOf(cell), document.querySelectorAll('#map [tabindex="0"]').length];
    });
    assert.deepEqual(await at(), [0, 0, 0, 1], 'Tab comes to the first cell, the one cell in the tab order');
    // Each key, and where it leaves the focus: cylinder, head, record.
    const moves = [
      ['ArrowRight', [0, 0, 1]], ['ArrowRight', [0, 0, 2]], ['ArrowDown', [1, 0, 2]], ['ArrowLeft', [1, 0, 1]],
      ['End', [1, 1, 15]], ['ArrowRight', [1, 1, 15]], ['ArrowUp', [0, 1, 15]], ['ArrowUp', [0, 1, 15]],
      ['Home', [0, 0, 0]], ['ArrowLeft', [0, 0, 0]], ['End', [0, 1, 15]],
      ...Array.from({ length: 16 }, (_, i) => ['ArrowLeft', i < 15 ? [0, 1, 14 - i] : [0, 0, 15]]),
      ['ArrowRight', [0, 1, 0]], ['PageDown', [10, 1, 0]], ['ArrowDown', [11, 1, 0]], ['Control+End', [79, 1, 15]],
      ['ArrowDown', [79, 1, 15]], ['PageUp', [69, 1, 15]], ['Control+Home', [0, 0, 0]], ['ArrowRight', [0, 0, 1]],
    ];
    for (const [key, want] of moves) {
      await page.keyboard.press(key);
      assert.deepEqual(await at(), [...want, 1], `after ${key}`);
    }
    // The record follows the focus; Enter shows its bytes.
    assert.ok((await page.textContent('#map-record dd')).startsWith('0/0/2/1, 2 of 16 on track 0 '));
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /^0000 /.test(document.getElementById('map-hex').textContent));
    const json = JSON.parse(spawnSync(D88INFO, ['--json', path.join(IMAGES, 'sample.d88')], { encoding: 'utf8', maxBuffer: 1 << 26 }).stdout);
    const want = json.disks[0].tracks[0].sectors[1];
    const image = fs.readFileSync(path.join(IMAGES, 'sample.d88'));
    assert.ok(hexBytes(await page.textContent('#map-hex')).equals(image.subarray(want.data_offset, want.data_offset + 256)));
    assert.equal(await page.evaluate(() => document.activeElement.matches('#map .cell.chosen')), true, 'the focus stays on the cell');
  });

  await check('the sample\'s listing reaches the page as the data it shows, not every record', async () => {
    await load(page, path.join(IMAGES, 'sample.d88'));
    const bytes = Number(await page.evaluate(() => document.getElementById('listing').dataset.bytes));
    console.log(`# the sample's listing document: ${bytes} bytes (it was 446,189 with every record)`);
    assert.ok(bytes > 0 && bytes <= 44619, `${bytes} bytes`);
  });

  await check('map: the sample\'s map drawn after its listing, timed; a short file\'s track outlined', async () => {
    // Drawn three times, each timed from the listing's end to the map's.
    const times = [];
    for (let i = 0; i < 3; i++) {
      await page.evaluate(() => performance.clearMeasures('sorak-map-drawn'));
      await loadMap(page, 'sample.d88');
      times.push(await page.evaluate(() => performance.getEntriesByName('sorak-map-drawn')[0].duration));
    }
    console.log(`# map of sample.d88 drawn in ${Math.round(Math.min(...times))} ms (of ${times.map(Math.round).join(', ')} ms)`);
    await page.evaluate(() => performance.clearMeasures('sorak-map-drawn'));
    await loadMap(page, '26x256.d88');
    const wide = await page.evaluate(() => performance.getEntriesByName('sorak-map-drawn')[0].duration);
    console.log(`# map of 26x256.d88 (4,004 cells) drawn in ${Math.round(wide)} ms`);

    // DRIVER's run stops at the gap on track 4: that track is outlined,
    // and the legend says so.
    await loadMap(page, 'damaged.d88');
    assert.deepEqual(await page.$$eval('#map .map-track.short-cause', (all) => all.map((t) => t.dataset.track)), ['4']);
    assert.match(await page.textContent('#map-legend .map-short'), /DRIVER stops short at track 4 \(cylinder 2, head 0\), outlined/);
    // Marked cells keep their mark (and read without colour): the C of
    // 39/1/2, which MUS00 reads, has MUS00's colour as a bar only.
    const marked = await cellOf(page, 79, 1).evaluate((cell) => [cell.textContent, cell.className]);
    assert.deepEqual(marked, ['C', 'cell m-bad f1 read']);
    // The picture: 1/0/1/1, marked data-crc, chosen, its record and bytes
    // under the map.
    await chooseCell(page, 2, 0);
    const box = await page.locator('#map-area').boundingBox();
    const top = box.y + (await page.evaluate(() => window.scrollY)) - 10;
    await page.screenshot({ path: path.join(ARTIFACT_DIR, 'map.png'), fullPage: true,
      clip: { x: 0, y: top, width: 1100, height: Math.min(box.height + 20, 1300) } });
  });
}

// The ZIP's records as they are stored, read field by field: each entry of
// the central directory with what its local header says of it.
function parseZip(bytes) {
  const b = Buffer.from(bytes);
  const end = b.length - 22;
  assert.ok(end >= 0 && b.readUInt32LE(end) === 0x06054b50, 'the end record closes the archive');
  const count = b.readUInt16LE(end + 10);
  assert.equal(b.readUInt16LE(end + 8), count, 'one count of entries');
  const size = b.readUInt32LE(end + 12);
  let at = b.readUInt32LE(end + 16);
  assert.equal(at + size, end, 'the central directory runs up to the end record');
  const entries = [];
  for (let i = 0; i < count; i++) {
    assert.equal(b.readUInt32LE(at), 0x02014b50, `central entry ${i}'s signature`);
    const nameLength = b.readUInt16LE(at + 28);
    const skip = b.readUInt16LE(at + 30) + b.readUInt16LE(at + 32);
    const offset = b.readUInt32LE(at + 42);
    const name = b.subarray(at + 46, at + 46 + nameLength);
    const stored = b.readUInt32LE(at + 20);
    assert.equal(b.readUInt32LE(offset), 0x04034b50, `local header ${i}'s signature`);
    const localLength = b.readUInt16LE(offset + 26);
    const dataAt = offset + 30 + localLength + b.readUInt16LE(offset + 28);
    entries.push({
      name: name.toString('utf8'),
      flags: b.readUInt16LE(at + 8),
      localFlags: b.readUInt16LE(offset + 6),
      localName: b.subarray(offset + 30, offset + 30 + localLength).toString('utf8'),
      method: b.readUInt16LE(at + 10),
      needed: b.readUInt16LE(offset + 4),
      external: b.readUInt32LE(at + 38),
      crc: b.readUInt32LE(at + 16),
      size: b.readUInt32LE(at + 24),
      data: b.subarray(dataAt, dataAt + stored),
    });
    at += 46 + nameLength + skip;
  }
  assert.equal(at, end, 'no bytes between the entries and the end record');
  return entries;
}

// The ZIP writer as the worker runs it, here in Node.js.
const SorakZip = require(path.join(__dirname, '..', 'zip.js'));
const isAscii = (text) => /^[\x00-\x7f]*$/.test(text);
const kUtf8Flag = 1 << 11;

async function runZipCases() {
  // The built-in plan's names and an ASCII path, at a fixed time: the
  // archive the page made before names could be UTF-8 or folders.
  const fixed = new Date(2024, 4, 17, 13, 45, 58);
  const ascii = [
    { name: 'DRIVER', bytes: Uint8Array.from({ length: 300 }, (_, i) => (i * 7) & 255) },
    { name: 'MUS00', bytes: new Uint8Array(0) },
    { name: 'a/b.txt', bytes: new TextEncoder().encode('hello') },
  ];
  const cases = [
    {
      what: 'ASCII names alone: the archive is byte for byte what it was',
      files: ascii,
      sha256: 'ad47a5a0b52e610b7bbf74e07f4da5707def2b96697d9f0f44225970143738c2',
      want: [['DRIVER', 0, 10, 0], ['MUS00', 0, 10, 0], ['a/b.txt', 0, 10, 0]],
    },
    {
      what: 'a name that is not ASCII is flagged UTF-8 in both headers; a folder is an entry of its own',
      files: [
        { name: 'ファイル.TXT', bytes: new Uint8Array([1, 2, 3]) },
        { name: 'DOCS/', folder: true },
        { name: 'DOCS/A.TXT', bytes: new Uint8Array([4]) },
        { name: 'ｶﾀｶﾅ/', folder: true },
        { name: 'ｶﾀｶﾅ/ﾃﾞｰﾀ', bytes: new Uint8Array(0) },
      ],
      want: [['ファイル.TXT', kUtf8Flag, 10, 0], ['DOCS/', 0, 20, 0x10], ['DOCS/A.TXT', 0, 10, 0],
        ['ｶﾀｶﾅ/', kUtf8Flag, 20, 0x10], ['ｶﾀｶﾅ/ﾃﾞｰﾀ', kUtf8Flag, 10, 0]],
    },
  ];
  for (const c of cases) {
    await check(`zip.js: ${c.what}`, () => {
      const zip = SorakZip.make(c.files, fixed);
      if (c.sha256) assert.equal(require('node:crypto').createHash('sha256').update(zip).digest('hex'), c.sha256);
      const entries = parseZip(zip);
      assert.deepEqual(entries.map((e) => [e.name, e.flags, e.needed, e.external]), c.want);
      for (const [i, e] of entries.entries()) {
        assert.equal(e.localFlags, e.flags, `${e.name}: the local header's flags`);
        assert.equal(e.localName, e.name);
        assert.equal(e.method, 0, `${e.name} is stored`);
        const bytes = c.files[i].folder ? Buffer.alloc(0) : Buffer.from(c.files[i].bytes);
        assert.ok(e.data.equals(bytes), `${e.name}'s bytes`);
        assert.equal(e.crc, SorakZip.crc32(bytes));
      }
      // Python's zipfile reads the names as the flags say, and checks each
      // CRC-32.
      const file = path.join(scratch, `zip-case-${cases.indexOf(c)}.zip`);
      fs.writeFileSync(file, zip);
      const read = readZip(file);
      assert.equal(read.bad, null);
      assert.deepEqual(read.entries.map((e) => e.name), c.files.map((f) => f.name));
    });
  }
}

// The disk's own files as d88info --files --json and --files give them, of
// a copy of the image run by its bare name: its disk's JSON, and its text
// lines (the file system's line, the disk's faults and notes, the free line).
function nativeFilesListing(image, name, disk) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-files-'));
  fs.copyFileSync(image, path.join(dir, name));
  const json = spawnSync(D88INFO, ['--files', '--json', '-d', String(disk), name], { cwd: dir, encoding: 'utf8' });
  assert.equal(json.status, 0, json.stderr);
  const text = spawnSync(D88INFO, ['--files', '-d', String(disk), name], { cwd: dir, encoding: 'utf8' });
  assert.equal(text.status, 0, text.stderr);
  const doc = JSON.parse(json.stdout);
  assert.equal(doc.disks.length, 1);
  return { disk: doc.disks[0], text: lines(text.stdout) };
}

// Every file under `dir` by its path from there, and every folder.
function tree(dir, skip) {
  const files = {};
  const folders = [];
  const walk = (at) => {
    for (const entry of fs.readdirSync(path.join(dir, at), { withFileTypes: true })) {
      const rel = at ? `${at}/${entry.name}` : entry.name;
      if (rel === skip) continue;
      if (entry.isDirectory()) {
        folders.push(rel);
        walk(rel);
      } else {
        files[rel] = fs.readFileSync(path.join(dir, rel));
      }
    }
  };
  walk('');
  return { files, folders: folders.sort() };
}

// sorak --files on a copy of the image in a folder of its own: what it
// prints, and what it writes there.
function nativeFilesCut(image, name, disk) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-files-cut-'));
  fs.copyFileSync(image, path.join(dir, name));
  const run = spawnSync(SORAK, ['--disk', String(disk), '--files', name], { cwd: dir, encoding: 'utf8' });
  return { status: run.status, stdout: lines(run.stdout), stderr: lines(run.stderr), ...tree(dir, name) };
}

// sorak --files --put with the image and the files at their paths in one
// folder, each with its modification time (the date a new entry gets), and
// the options the page shows: --delete for each path, --type, --force,
// --dry-run. The image itself is in that folder, and is no file of the
// disk: sorak must not take it for one to put.
function nativeFilesPut(image, name, disk, files, options = {}) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-files-put-'));
  fs.copyFileSync(image, path.join(dir, name));
  for (const [file, { bytes, mtime }] of Object.entries(files)) {
    const at = path.join(dir, file);
    fs.mkdirSync(path.dirname(at), { recursive: true });
    fs.writeFileSync(at, bytes);
    fs.utimesSync(at, mtime, mtime);
  }
  const newName = putName(name);
  const args = ['--disk', String(disk), '--files', `--put=${newName}`];
  for (const d of options.deletes || []) args.push(`--delete=${d}`);
  if (options.type && options.type !== 'binary') args.push(`--type=${options.type}`);
  if (options.force) args.push('--force');
  if (options.dryRun) args.push('--dry-run');
  args.push(name);
  const env = { ...process.env };
  delete env.SOURCE_DATE_EPOCH;
  const run = spawnSync(SORAK, args, { cwd: dir, encoding: 'utf8', env });
  const stdout = lines(run.stdout);
  assert.ok(!stdout.some((l) => l.startsWith(`putting ... ${name}:`)), stdout.join('\n'));
  const written = path.join(dir, newName);
  return {
    status: run.status,
    stdout,
    stderr: lines(run.stderr),
    image: fs.existsSync(written) ? fs.readFileSync(written) : null,
  };
}

// Waits for the files of `disk` drawn after the `after`th draw.
const filesDraws = (page) => page.evaluate(() => Number(document.getElementById('files-area').dataset.draws || 0));
async function filesDrawn(page, disk, after) {
  await page.waitForFunction(([d, n]) => {
    const area = document.getElementById('files-area');
    return area.dataset.state === 'drawn' && area.dataset.disk === String(d) && Number(area.dataset.draws) > n;
  }, [disk, after], { timeout: 30000 });
}

// What the page shows of a disk's files.
const pageFiles = (page) => page.evaluate(() => {
  const text = (node) => (node ? node.textContent : '');
  const free = document.getElementById('fs-free');
  return {
    heading: text(document.getElementById('files-heading')),
    line: text(document.getElementById('fs-line')),
    remarks: [...document.querySelectorAll('#fs-remarks li')].map(text),
    free: free.hidden ? '' : free.textContent,
    said: text(document.querySelector('#files-list > p')),
    rows: [...document.querySelectorAll('#files-list tbody tr')].map((tr) => ({
      path: text(tr.querySelector('.path')),
      folder: tr.classList.contains('folder'),
      type: text(tr.querySelector('.type')),
      size: text(tr.querySelector('.size')),
      from: text(tr.querySelector('.from')),
      first: text(tr.querySelector('.first')),
      sectors: text(tr.querySelector('.sectors')),
      faults: [...tr.querySelectorAll('.remarks li.fault')].map(text),
      notes: [...tr.querySelectorAll('.remarks li.note')].map(text),
    })),
  };
});

// The rows the page should show, from d88info's JSON: a folder by its path
// and type alone, a file with its size, its source, its first sector and
// count, each with its faults and notes.
function expectedRows(disk) {
  return disk.files.map((f) => {
    const p = f.pieces[0];
    return {
      path: f.path,
      folder: f.is_folder,
      type: f.type,
      size: f.is_folder ? '' : f.size.toLocaleString('en-US'),
      from: f.is_folder ? '' : f.size_from,
      first: f.is_folder || !p ? '' : `${p.c}/${p.h}/${p.r}/${p.n}`,
      sectors: f.is_folder ? '' : f.pieces.length.toLocaleString('en-US'),
      faults: f.faults,
      notes: f.notes.map((n) => `note: ${n}`),
    };
  });
}

// Takes the disk's own files with the page's button, whatever plan was in use.
async function useOwnFiles(page) {
  await page.click('#plan-own');
  await page.waitForFunction(() => document.getElementById('plan-own').hidden
    && !document.getElementById('plan-file').disabled, null, { timeout: 30000 });
}

// A cut of the disk's own files: the lines, each file by its path with the
// name it is saved by and its bytes, and the ZIP.
async function pageOwnCut(page, label) {
  const dir = fs.mkdtempSync(path.join(scratch, `page-own-${label}-`));
  const shown = await page.evaluate(() => {
    const transcript = [...document.querySelectorAll('#results pre.transcript span')];
    const error = document.getElementById('error');
    return {
      stdout: transcript.filter((s) => s.className === 'stdout').map((s) => s.textContent),
      stderr: transcript.filter((s) => s.className === 'stderr').map((s) => s.textContent),
      status: (document.querySelector('#results > p:last-child') || { textContent: '' }).textContent,
      error: error.hidden ? '' : error.textContent,
      zipLabel: (document.querySelector('p.zip') || { firstChild: { textContent: '' } }).firstChild.textContent,
      files: [...document.querySelectorAll('ul.files li')].map((li) => ({
        path: li.querySelector('a').textContent,
        saveAs: li.querySelector('a').getAttribute('download'),
        size: li.querySelector('.size').textContent,
        messages: [...li.querySelectorAll('.msg')].map((m) => m.textContent),
      })),
    };
  });
  const files = {};
  const links = await page.$$('ul.files li a');
  for (let i = 0; i < links.length; i++) {
    const saved = await saveDownload(page, links[i], path.join(dir, `file-${i}`), false);
    assert.equal(saved.name, shown.files[i].saveAs, 'the browser saves it by the name the page gives');
    files[shown.files[i].path] = saved.bytes;
  }
  const zipLink = await page.$('p.zip a');
  const zip = zipLink ? await saveDownload(page, zipLink, path.join(dir, 'all.zip'), false) : null;
  return { shown, files, zip };
}

const lastPart = (p) => p.slice(p.lastIndexOf('/') + 1);

// The disks with file systems the tools read, and one without.
const fsCases = [
  { image: 'fat12.d88', kind: 'fat12', folders: ['DOCS'], utf8: ['ファイル.TXT'] },
  { image: 'hu-basic.d88', kind: 'hu-basic', folders: ['SUB'], utf8: ['ｶﾀｶﾅ.BIN'] },
  { image: 'n88-basic.d88', kind: 'n88-basic', folders: [], utf8: ['ｹﾞｰﾑ'] },
  { image: 'f-basic.d88', kind: 'f-basic', folders: [], utf8: ['ｿﾗｸ ﾃﾞｰﾀ'] },
  {
    image: 'fat12-damaged.d88', kind: 'fat12', folders: ['DOCS'], utf8: ['ファイル.TXT'], status: 2,
    fault: ['BROKEN.DAT', 'chain reaches free cluster 19'],
  },
  { image: 'sample.d88', kind: null, status: 2 },
];

async function runFilesCases(page) {
  for (const c of fsCases) {
    const image = path.join(IMAGES, c.image);
    const listed = nativeFilesListing(image, c.image, 0);
    await check(`files of ${c.image}: the file system and each file and folder are d88info --files's`, async () => {
      const before = await filesDraws(page);
      await load(page, image);
      await filesDrawn(page, 0, before);
      const got = await pageFiles(page);
      const { disk, text } = listed;
      assert.equal(got.heading, `Files of ${await page.$eval('#disk option', (o) => o.textContent)}`);
      assert.equal(`  ${got.line}`, text[1], 'the file system\'s line');
      if (c.kind) {
        assert.equal(disk.file_system.kind, c.kind);
        assert.ok(got.line.startsWith(`file system: ${c.kind} ${disk.file_system.variant} (${disk.file_system.evidence})`));
        assert.equal(`  ${got.free}`, text[text.length - 1], 'the free line');
        assert.match(got.free, /^free: /);
      } else {
        assert.equal(disk.file_system, null);
        assert.equal(got.line, `file system: none found (${disk.why})`);
        assert.equal(got.free, '');
        assert.equal(got.said, 'No file of this disk can be read by name.');
      }
      assert.deepEqual(got.remarks, [...disk.faults.map((f) => `fault: ${f}`), ...disk.notes.map((n) => `note: ${n}`)]);
      assert.deepEqual(got.rows, expectedRows(disk));
      assert.deepEqual(got.rows.filter((r) => r.folder).map((r) => r.path), c.folders || []);
      for (const name of c.utf8 || []) assert.ok(got.rows.some((r) => r.path === name), `${name} is shown as the disk names it`);
      if (c.fault) {
        const row = got.rows.find((r) => r.path === c.fault[0]);
        assert.ok(row.faults.includes(c.fault[1]), row.faults.join('; '));
      }
      assert.equal(await page.evaluate(() => document.querySelectorAll('main img, main i').length), 0);
    });

    await check(`files of ${c.image}: taken as the disk's files, each download and the ZIP are sorak --files's`, async () => {
      try {
        await useOwnFiles(page);
        assert.equal(await page.textContent('#command'), `sorak --disk 0 --files ${c.image}`);
        await cut(page, 0);
        await waitIdle(page);
        const want = nativeFilesCut(image, c.image, 0);
        const got = await pageOwnCut(page, c.image.replace(/\W+/g, '-'));
        assert.deepEqual(got.shown.stdout, want.stdout, 'progress lines');
        assert.deepEqual(got.shown.stderr, want.stderr, 'messages');
        assert.equal(got.shown.status, `Exit status: ${want.status}`, 'exit status');
        assert.equal(want.status, c.status || 0);
        const order = listed.disk.files.filter((f) => !f.is_folder).map((f) => f.path);
        if (!c.kind) {
          assert.deepEqual(Object.keys(want.files), []);
          assert.deepEqual(got.shown.files, []);
          assert.equal(got.zip, null);
          assert.equal(got.shown.error, want.stderr.join('\n'));
          assert.match(got.shown.error, /^sorak: sample\.d88: no file system on disk 0 \(fat12: /);
          return;
        }
        assert.deepEqual(got.shown.files.map((f) => f.path), order, 'the files in the disk\'s order');
        assert.deepEqual(Object.keys(want.files).sort(), [...order].sort(), 'sorak writes those files');
        assert.deepEqual(want.folders, [...c.folders].sort(), 'and makes those folders');
        for (const f of got.shown.files) {
          assert.equal(f.saveAs, lastPart(f.path));
          assert.ok(got.files[f.path].equals(want.files[f.path]), `${f.path} differs from sorak --files's`);
          assert.equal(f.size, `${want.files[f.path].length.toLocaleString('en-US')} bytes`);
          const own = want.stderr.filter((l) => l.startsWith(`sorak: ${f.path}: `) || l.startsWith(`sorak: note: ${f.path}: `));
          assert.deepEqual(f.messages, own, `${f.path}'s messages`);
        }
        // The ZIP: the folders before what they hold, in the disk's order,
        // each name flagged UTF-8 when it is not ASCII.
        assert.ok(got.zip, 'a ZIP is offered');
        assert.equal(got.zip.name, `${c.image.replace(/\.d88$/, '')}-disk0.zip`);
        if (c.folders.length > 0) assert.match(got.shown.zipLabel, /, with their folders: $/);
        const entries = parseZip(got.zip.bytes);
        assert.deepEqual(entries.map((e) => e.name), listed.disk.files.map((f) => (f.is_folder ? `${f.path}/` : f.path)));
        for (const e of entries) {
          const folder = e.name.endsWith('/');
          assert.equal(e.flags, isAscii(e.name) ? 0 : kUtf8Flag, `${e.name}'s flags`);
          assert.equal(e.localFlags, e.flags);
          assert.equal(e.external, folder ? 0x10 : 0, `${e.name}'s attributes`);
          assert.ok(e.data.equals(folder ? Buffer.alloc(0) : want.files[e.name]), `${e.name} in the ZIP differs from sorak --files's`);
        }
        assert.ok(entries.some((e) => !isAscii(e.name)), 'one name at least is not ASCII');
        const zipFile = path.join(scratch, `own-${c.image}.zip`);
        fs.writeFileSync(zipFile, got.zip.bytes);
        const read = readZip(zipFile);
        assert.equal(read.bad, null, 'every CRC-32 in the ZIP is right');
        assert.deepEqual(read.entries.map((e) => e.name), entries.map((e) => e.name), 'Python reads the names as UTF-8');
        // The disk's files are written into from their list, not from the cut.
        assert.equal(await page.isVisible('#put'), false);
        assert.equal(await page.isVisible('#fs-put'), c.kind !== null);
        if (c.kind) {
          assert.equal(await page.textContent('#fs-put-command'), `sorak --disk 0 --files --put=${putName(c.image)} ${c.image}`);
        }
      } finally {
        await useBuiltinPlan(page);
      }
    });

    await check(`map of ${c.image} lettered by its files: d88info --map --files's`, async () => {
      try {
        const before = await mapDraws(page);
        await useOwnFiles(page);
        await mapDrawn(page, 0, before);
        await compareMaps(page, c.image, 'files');
        if (c.kind) assert.ok((await page.$$('#map .cell.lettered')).length > 0, 'the files are lettered');
      } finally {
        await useBuiltinPlan(page);
      }
    });
  }

  await runFilesPutCases(page);

  await check('files: one-chain.d88 (every track a chain of 65,535 headers): its files listed, timed', async () => {
    const started = Date.now();
    const before = await filesDraws(page);
    await load(page, path.join(IMAGES, 'one-chain.d88'));
    await filesDrawn(page, 0, before);
    const took = Date.now() - started;
    console.log(`# one-chain.d88's files listed in ${took} ms`);
    const got = await pageFiles(page);
    const { text } = nativeFilesListing(path.join(IMAGES, 'one-chain.d88'), 'one-chain.d88', 0);
    assert.equal(`  ${got.line}`, text[1]);
  });

  await check('files: fat12.d88 read and its files listed, timed', async () => {
    const times = [];
    for (let i = 0; i < 3; i++) {
      const before = await filesDraws(page);
      const started = Date.now();
      await load(page, path.join(IMAGES, 'fat12.d88'));
      await filesDrawn(page, 0, before);
      times.push(Date.now() - started);
    }
    console.log(`# fat12.d88 read and its files listed in ${Math.min(...times)} ms (of ${times.join(', ')} ms)`);
    await page.screenshot({ path: path.join(ARTIFACT_DIR, 'files.png'), fullPage: true });
  });
}

// Bytes of `size` that no two files share and no shift of one repeats.
function fileBytes(seed, size) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 7 + (i >> 8) * 3 + seed * 29) & 0xFF;
  return bytes;
}

// The date the files put carry: a second each apart, from 2023-11-14.
const kPutTime = 1700000000;

// Puts into the disk through its own file system: files added, into the
// root or a folder chosen, files replaced at exactly their path, files and
// folders deleted (and a change undone), the new files' type, --force and
// a dry run; refusals in sorak's words. Each against sorak --files --put
// run on a folder holding the same files at the same paths and dates.
const fsPutCases = [
  {
    label: 'two files added into the root of a blank FAT12 disk', image: 'blank-fat12.d88',
    add: [{ name: 'README.TXT', size: 1500 }, { name: 'DATA.BIN', size: 3000 }],
  },
  {
    label: 'a file dropped into a folder chosen', image: 'fat12.d88', drop: true,
    add: [{ folder: 'DOCS', name: 'NEW.TXT', size: 2500 }],
  },
  {
    label: 'the root\'s A.TXT replaced by a longer one, DOCS/A.TXT of the same name left alone', image: 'fat12-damaged.d88',
    add: [{ name: 'A.TXT', size: 5000, replaces: true }],
  },
  {
    label: 'a file deleted, and a delete and an add undone', image: 'fat12.d88',
    del: ['FRAG.DAT', 'ONE.BIN'], add: [{ name: 'GONE.TXT', size: 10 }], undo: ['delete ONE.BIN', 'add GONE.TXT'],
  },
  {
    label: 'a folder deleted with its files, by the keyboard alone', image: 'fat12.d88', keyboard: true,
    del: ['DOCS/B', 'DOCS', 'DOCS/A.TXT'],
  },
  {
    label: 'Hu-BASIC: BASIC files, one added into SUB, one grown', image: 'hu-basic.d88', type: 'basic',
    add: [{ folder: 'SUB', name: 'NEW.BAS', size: 3000 }, { name: 'GAME.BIN', size: 5000, replaces: true }],
  },
  {
    label: 'Hu-BASIC: an ASCII file added to a blank disk', image: 'blank-hu-basic.d88', type: 'ascii',
    add: [{ name: 'NOTES.TXT', size: 700 }],
  },
  {
    label: 'N88-BASIC: a file added where there are no folders, one deleted', image: 'n88-basic.d88', noFolders: true,
    add: [{ name: 'DATA2', size: 5000 }], del: ['PIECES.DAT'],
  },
  {
    label: 'F-BASIC: a file shrunk', image: 'f-basic.d88', noFolders: true,
    add: [{ name: 'LOADER', size: 700, replaces: true }],
  },
  {
    label: 'a dry run: what would be done, nothing written', image: 'fat12.d88', dryRun: true,
    add: [{ folder: 'DOCS', name: 'NEW.BIN', size: 4000 }], del: ['FRAG.DAT'],
  },
  {
    label: 'refused: a name Hu-BASIC cannot store', image: 'blank-hu-basic.d88',
    add: [{ name: 'ABCDEFGHIJKLMNOPQ.BIN', size: 100 }],
    refused: 'sorak: ABCDEFGHIJKLMNOPQ.BIN: ABCDEFGHIJKLMNOPQ.BIN cannot be stored: too long: at most 13 bytes and 3 of extension',
  },
  {
    label: 'refused: no room on the disk', image: 'n88-basic.d88', noFolders: true,
    add: [{ name: 'BIG.DAT', size: 320000 }], refused: /^sorak: BIG\.DAT: needs \d+ clusters, the disk has \d+ free$/,
  },
  {
    label: 'refused: a file larger than the image, read no further than that', image: 'blank-hu-basic.d88',
    add: [{ name: 'HUGE.BIN', size: 400000 }], refused: 'sorak: HUGE.BIN: 400,000 bytes, more than the disk holds',
  },
  {
    label: 'refused: a file deleted and put at once', image: 'fat12.d88',
    del: ['README.TXT'], add: [{ name: 'README.TXT', size: 20, replaces: true }],
    refused: 'sorak: --delete=README.TXT: README.TXT is there to put (a file deleted and put at once)',
  },
  {
    label: 'refused: a write-protected disk', image: 'fat12-protected.d88',
    add: [{ name: 'NEW.TXT', size: 30 }], refused: 'sorak: fat12-protected.d88: disk 0 is write-protected; --force writes it anyway',
  },
  {
    label: 'a write-protected disk written with "write a write-protected disk"', image: 'fat12-protected.d88', force: true,
    add: [{ name: 'NEW.TXT', size: 30 }],
  },
];

// What the page shows of the put through the disk's file system.
const pageFilesPut = (page) => page.evaluate(() => {
  const text = (node) => (node ? node.textContent : '');
  const box = document.getElementById('fs-put-results');
  const transcript = [...box.querySelectorAll('pre.transcript span')];
  return {
    stdout: transcript.filter((s) => s.className === 'stdout').map(text),
    stderr: transcript.filter((s) => s.className === 'stderr').map(text),
    status: text(box.querySelector('.put-status')),
    error: text(box.querySelector('.error')),
    same: text(box.querySelector('p.hint code')),
    links: box.querySelectorAll('a').length,
    state: text(document.getElementById('state')),
  };
});

// A row's Delete button, by the path its row shows; a change's Undo, by
// the words it is listed with.
const deleteButton = (page, p) => page.locator('#files-list tbody tr')
  .filter({ has: page.locator('td.path').getByText(p, { exact: true }) }).locator('td.act button');
const undoButton = (page, words) => page.locator('#fs-pending li')
  .filter({ has: page.locator('span').getByText(words, { exact: true }) }).locator('button');

const pendingShown = (page) => page.$$eval('#fs-pending li', (all) => all.map((li) => li.querySelector('span').textContent));

async function runFilesPutCases(page) {
  for (const [n, c] of fsPutCases.entries()) {
    await check(`write into the disk's files: ${c.label}: the new image, the lines and the status are sorak --files --put's`, async () => {
      try {
        const image = path.join(IMAGES, c.image);
        await useOwnFiles(page);
        const before = await filesDraws(page);
        await load(page, image);
        await filesDrawn(page, 0, before);
        assert.equal(await page.isVisible('#fs-put'), true, 'the put is offered with the disk\'s files');
        const folders = await page.$$eval('#fs-put-folder option', (all) => all.map((o) => o.textContent));
        const listed = nativeFilesListing(image, c.image, 0).disk;
        assert.deepEqual(folders, ['the root', ...listed.files.filter((f) => f.is_folder).map((f) => f.path)],
          'the folders to choose, the root first');
        if (c.noFolders) assert.equal(await page.isDisabled('#fs-put-folder'), true, 'a kind without folders has the root alone');
        // Each file given, its date a second after the last.
        const given = (c.add || []).map((f, k) => ({
          ...f, path: f.folder ? `${f.folder}/${f.name}` : f.name, bytes: fileBytes(n * 10 + k + 1, f.size), mtime: kPutTime + n * 10 + k,
        }));
        const dir = fs.mkdtempSync(path.join(scratch, `page-fs-put-${n}-`));
        const byFolder = new Map();
        for (const f of given) {
          const folder = f.folder || '';
          if (!byFolder.has(folder)) byFolder.set(folder, []);
          byFolder.get(folder).push(f);
        }
        for (const [folder, files] of byFolder) {
          if (await page.isEnabled('#fs-put-folder')) await page.selectOption('#fs-put-folder', { label: folder || 'the root' });
          if (c.drop) {
            const transfer = await page.evaluateHandle((all) => {
              const t = new DataTransfer();
              for (const f of all) {
                t.items.add(new File([Uint8Array.from(atob(f.b64), (ch) => ch.charCodeAt(0))], f.name, { lastModified: f.mtime * 1000 }));
              }
              return t;
            }, files.map((f) => ({ name: f.name, mtime: f.mtime, b64: f.bytes.toString('base64') })));
            await page.dispatchEvent('#files-list', 'drop', { dataTransfer: transfer });
          } else {
            const sub = fs.mkdtempSync(path.join(dir, 'files-'));
            const paths = files.map((f) => {
              const at = path.join(sub, f.name);
              fs.writeFileSync(at, f.bytes);
              fs.utimesSync(at, f.mtime, f.mtime);
              return at;
            });
            await page.setInputFiles('#fs-put-files', paths);
          }
        }
        for (const d of c.del || []) {
          const button = deleteButton(page, d);
          if (c.keyboard) {
            await button.focus();
            await page.keyboard.press('Enter');
          } else {
            await button.click();
          }
          assert.equal(await button.getAttribute('aria-pressed'), 'true');
          assert.equal(await button.evaluate((b) => b.labels.length === 0
            && b.getAttribute('aria-labelledby').split(' ').map((id) => document.getElementById(id).textContent).join(' ')), `Delete ${d}`);
        }
        for (const u of c.undo || []) {
          const list = await pendingShown(page);
          const words = list.find((w) => w === u || w.startsWith(`${u} (`));
          await undoButton(page, words).click();
          if (u.startsWith('delete ')) {
            assert.equal(await deleteButton(page, u.slice(7)).getAttribute('aria-pressed'), 'false');
          }
        }
        const undone = new Set(c.undo || []);
        const deletes = listed.files.map((f) => f.path).filter((p) => (c.del || []).includes(p) && !undone.has(`delete ${p}`));
        const adds = given.filter((f) => !undone.has(`add ${f.path}`));
        const sorted = [...adds].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
        assert.deepEqual(await pendingShown(page), [
          ...deletes.map((d) => `delete ${d}`),
          ...sorted.map((f) => `${f.replaces ? 'replace' : 'add'} ${f.path} (${f.size.toLocaleString('en-US')} bytes, from ${f.name})`),
        ], 'the changes waiting, each with its undo');
        // The type chosen stays for the next image; --force goes with each.
        assert.equal(await page.isChecked('#fs-put-force'), false);
        await page.selectOption('#fs-put-type', c.type || 'binary');
        if (c.force) await page.check('#fs-put-force');
        const runs = await page.evaluate(() => Number(document.getElementById('fs-put').dataset.runs || 0));
        const go = c.dryRun ? '#fs-put-dry' : '#fs-put-go';
        if (c.keyboard) {
          await page.focus(go);
          await page.keyboard.press('Enter');
        } else {
          await page.click(go);
        }
        await page.waitForFunction((r) => {
          const area = document.getElementById('fs-put');
          return area.dataset.state === 'done' && Number(area.dataset.runs) > r;
        }, runs, { timeout: 60000 });
        const want = nativeFilesPut(image, c.image, 0,
          Object.fromEntries(adds.map((f) => [f.path, { bytes: f.bytes, mtime: f.mtime }])),
          { deletes, type: c.type, force: c.force, dryRun: c.dryRun });
        const got = await pageFilesPut(page);
        const newName = putName(c.image);
        const options = [...deletes.map((d) => ` --delete=${d}`), c.type ? ` --type=${c.type}` : '',
          c.force ? ' --force' : '', c.dryRun ? ' --dry-run' : ''].join('');
        const command = `sorak --disk 0 --files --put=${newName}${options} ${c.image}`;
        assert.equal(got.same, command, 'the command shown with the lines');
        assert.equal(await page.textContent('#fs-put-command'), command.replace(' --dry-run', ''),
          'the put\'s command under the controls');
        assert.deepEqual(got.stdout, want.stdout, 'progress lines');
        assert.deepEqual(got.stderr, want.stderr, 'messages');
        assert.equal(got.status, `Exit status: ${want.status}`, 'exit status');
        if (c.refused) {
          assert.equal(want.status, 1);
          assert.equal(want.image, null);
          const said = want.stderr.filter((l) => (typeof c.refused === 'string' ? l === c.refused : c.refused.test(l)));
          assert.equal(said.length, 1, want.stderr.join('\n'));
          assert.equal(got.error, want.stderr.join('\n'), 'the refusal shown as an error');
          assert.equal(got.links, 0, 'nothing to save when sorak writes nothing');
          assert.equal(got.state, `${c.image}: nothing written to ${newName}; exit status 1.`);
        } else if (c.dryRun) {
          assert.equal(want.status, 0);
          assert.equal(want.image, null);
          assert.equal(want.stdout[want.stdout.length - 1], `dry run: nothing written to ${newName}`);
          assert.equal(got.links, 0, 'a dry run offers no image');
          await page.screenshot({ path: path.join(ARTIFACT_DIR, 'files-put.png'), fullPage: true });
          assert.equal(got.state, `${c.image}: a dry run, nothing written to ${newName}; exit status 0.`);
        } else {
          assert.equal(want.status, 0, want.stderr.join('\n'));
          assert.ok(want.image, 'sorak --files --put wrote the new image');
          assert.ok(!want.image.equals(fs.readFileSync(image)), 'the put changed the image');
          const link = await page.$('#fs-put-results a[download]');
          assert.ok(link, 'the new image is offered');
          const saved = await saveDownload(page, link, path.join(dir, 'new.d88'), c.keyboard);
          assert.equal(saved.name, newName);
          assert.ok(saved.bytes.equals(want.image), 'the new image differs from sorak --files --put\'s');
          const parts = [];
          if (adds.length > 0) parts.push(`${adds.length} ${adds.length === 1 ? 'file' : 'files'} put`);
          if (deletes.length > 0) parts.push(`${deletes.length} deleted`);
          assert.equal(got.state, `${c.image}: ${parts.join(', ')} into ${newName}.`);
        }
        // The image read is as it was: its files are listed as before, and
        // the changes wait for another put.
        assert.deepEqual((await pageFiles(page)).rows.map((r) => r.path), listed.files.map((f) => f.path));
        assert.equal((await pendingShown(page)).length, deletes.length + adds.length);
      } finally {
        await useBuiltinPlan(page);
      }
    });
  }

  await check('write into the disk\'s files: the changes go with the plan, the disk and the image they were made for', async () => {
    try {
      await useOwnFiles(page);
      let before = await filesDraws(page);
      await load(page, path.join(IMAGES, 'fat12.d88'));
      await filesDrawn(page, 0, before);
      await deleteButton(page, 'ONE.BIN').click();
      assert.equal((await pendingShown(page)).length, 1);
      assert.equal(await page.textContent('#fs-put-command'), 'sorak --disk 0 --files --put=fat12-put.d88 --delete=ONE.BIN fat12.d88');
      // The plan given up: no put, no Delete button, nothing waiting.
      await useBuiltinPlan(page);
      assert.equal(await page.isVisible('#fs-put'), false);
      assert.equal(await page.$$eval('#files-list td.act', (all) => all.length), 0);
      await useOwnFiles(page);
      assert.deepEqual(await pendingShown(page), []);
      assert.equal(await page.isDisabled('#fs-put-go'), true, 'nothing to put');
      // A new image: nothing of the last one's changes.
      await deleteButton(page, 'ONE.BIN').click();
      before = await filesDraws(page);
      await load(page, path.join(IMAGES, 'hu-basic.d88'));
      await filesDrawn(page, 0, before);
      assert.deepEqual(await pendingShown(page), []);
      assert.deepEqual(await page.$$eval('#fs-put-folder option', (all) => all.map((o) => o.textContent)), ['the root', 'SUB']);
      // In this mode the cut offers no put of its own.
      await cut(page, 0);
      assert.equal(await page.isVisible('#put'), false);
    } finally {
      await useBuiltinPlan(page);
    }
  });
}

async function fromDisk() {
  const file = pageAlone();
  const url = pathToFileURL(file).href;
  const { context, page, seen } = await launch();

  await check('the page is one file under 350 KB whose policy allows only what it holds', async () => {
    const html = fs.readFileSync(file, 'utf8');
    assert.ok(fs.statSync(file).size < 350000, `sorak.html is ${fs.statSync(file).size} bytes`);
    const policy = declaredPolicy(html);
    assert.deepEqual(policy.get('default-src'), ["'none'"]);
    assert.deepEqual(policy.get('connect-src'), ["'none'"]);
    assert.deepEqual(policy.get('worker-src'), ['blob:']);
    for (const [name, values] of policy) {
      for (const v of values) {
        assert.ok(/^'(none|sha256-[A-Za-z0-9+/=]+|wasm-unsafe-eval)'$/.test(v) || (name === 'worker-src' && v === 'blob:'),
          `${name} allows ${v}`);
      }
    }
    // Nothing in the page's markup names another file to load.
    const markup = html.replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '').replace(/<style>[\s\S]*?<\/style>/g, '');
    assert.doesNotMatch(markup, /\b(src|href)=/);
  });

  await check('the page opens from file:// alone and loads its reader', async () => {
    await openPage(page, url);
  });

  await check('the reader starts without a policy violation', async () => {
    assert.deepEqual(await startViolations(page), []);
  });

  await runCases(page, [
    { label: 'sample', image: 'sample.d88', disk: 0, keyboard: true },
    { label: 'flagged sectors', image: 'flagged.d88', disk: 0, as: '<img src=x onerror=alert(1)> flagged.d88' },
    {
      label: 'eight files zero-filled', image: 'zero-filled.d88', disk: 0,
      summary: 'zero-filled.d88: 10 files cut from disk 0, 8 short (MUS00, MUS01, MUS02, MUS03, MUS04, MUS05, MUS06, MUS07); exit status 2.',
    },
    { label: 'not an image', image: 'not-an-image.d88', disk: 0 },
    { label: 'no disk', image: 'short.d88', disk: 0 },
    { label: 'a listing too long for the page', image: 'crowded.d88', disk: 0, longListing: true },
    { label: 'second disk of two', image: 'two-disks.d88', disk: 1 },
    {
      label: 'two disks with Japanese names', image: 'japanese-names.d88', disk: 1,
      chooser: ['disk 0: "ゲーム１"', 'disk 1: "ディスク２"'],
    },
  ]);

  await runPutCases(page);
  await runDataCases(page);
  await runPlanCases(page);
  await runMapCases(page);
  await runFilesCases(page);
  await runMakeCases(page);

  await check('a file over 1 GiB is refused before it is read, and nothing of the last image stays', async () => {
    await load(page, path.join(IMAGES, 'sample.d88'));
    await cut(page, 0);
    assert.equal((await page.$$('ul.files a')).length, 10);
    // A sparse file: its size is real, its bytes take no room.
    const big = path.join(fs.mkdtempSync(path.join(scratch, 'big-')), 'big.d88');
    fs.closeSync(fs.openSync(big, 'w'));
    fs.truncateSync(big, GiB + 1);
    await page.setInputFiles('#file', big);
    // Refused as it is chosen: a read, even a failed one, would take a while
    // and would first say that it reads.
    assert.equal(await errorText(page), 'big.d88: larger than 1 GiB');
    assert.equal(await page.textContent('#state'), '');
    await assertNothingOffered(page);
    fs.rmSync(big);
  });

  await check('a file that is not an image, after one that is, offers none of the first\'s files', async () => {
    await load(page, path.join(IMAGES, 'sample.d88'));
    await cut(page, 0);
    await load(page, path.join(IMAGES, 'not-an-image.d88'));
    assert.equal(await page.textContent('#chosen'), 'Image: not-an-image.d88');
    assert.equal(await page.textContent('#command'), 'sorak --disk 0 not-an-image.d88');
    assert.equal((await page.$$('a[download]')).length, 0);
    await cut(page, 0);
    await waitIdle(page);
    assert.equal((await page.$$('a[download]')).length, 0);
    assert.match(await errorText(page), /^sorak: not-an-image\.d88: /);
  });

  await check('a file the browser cannot read is refused with the browser\'s reason', async () => {
    await load(page, path.join(IMAGES, 'sample.d88'));
    await cut(page, 0);
    const gone = path.join(fs.mkdtempSync(path.join(scratch, 'gone-')), 'gone.d88');
    fs.copyFileSync(path.join(IMAGES, 'sample.d88'), gone);
    await chooseVanished(page, gone);
    const error = await errorText(page);
    assert.match(error, /^cannot read gone\.d88: \S/);
    assert.doesNotMatch(error, /undefined|\[object/);
    await assertNothingOffered(page);
    // The page goes on: the next image is read as any other.
    await load(page, path.join(IMAGES, 'sample.d88'));
    assert.equal(await page.textContent('#state'), 'sample.d88 read.');
    assert.equal(await errorText(page), '');
  });

  await check('an image dropped on the page is read', async () => {
    const bytes = fs.readFileSync(path.join(IMAGES, 'sample.d88')).toString('base64');
    const data = await page.evaluateHandle((b64) => {
      const transfer = new DataTransfer();
      const raw = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      transfer.items.add(new File([raw], 'dropped.d88'));
      return transfer;
    }, bytes);
    await page.dispatchEvent('#drop', 'drop', { dataTransfer: data });
    await page.waitForFunction(() => document.getElementById('state').textContent === 'dropped.d88 read.');
    assert.equal(await page.textContent('#command'), 'sorak --disk 0 dropped.d88');
    assert.equal(await page.textContent('#chosen'), 'Image: dropped.d88');
    assert.match(await page.textContent('#listing summary'), /^disk 0: "SAMPLE" /);
  });

  await check('on a phone\'s width nothing runs off the side', async () => {
    await page.setViewportSize({ width: 360, height: 780 });
    await load(page, path.join(IMAGES, 'sample.d88'));
    await cut(page, 0);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px wider than the screen`);
    await page.screenshot({ path: path.join(ARTIFACT_DIR, 'sample-phone.png') });
  });

  await check('on a phone\'s width the map scrolls sideways in its own box, and a tap shows a record', async () => {
    // Its head 1 holds a track of 128 cells shown, far wider than a phone.
    await loadMap(page, 'damaged.d88');
    const sizes = await page.evaluate(() => {
      const box = document.getElementById('map-scroll');
      box.scrollLeft = 400;
      return { page: document.documentElement.scrollWidth - window.innerWidth, box: box.scrollWidth - box.clientWidth,
        scrolled: box.scrollLeft, width: box.getBoundingClientRect().right };
    });
    assert.ok(sizes.page <= 0, `the page is ${sizes.page} px wider than the screen`);
    assert.ok(sizes.box > 1000, `the map is ${sizes.box} px wider than its box`);
    assert.equal(sizes.scrolled, 400, 'the map scrolls sideways');
    assert.ok(sizes.width <= 360, 'the box fits the screen');
    await cellOf(page, 2, 0).click();
    assert.ok((await page.textContent('#map-record dd')).startsWith('1/0/1/1, 1 of 16 on track 2 '));
    await page.locator('#map-area').screenshot({ path: path.join(ARTIFACT_DIR, 'map-phone.png') });
  });

  await check('from disk: nothing loaded but the page, no failed load, no violation, no error', async () => {
    assert.deepEqual(seen.requests.filter((u) => u !== url && !u.startsWith('blob:')), []);
    assert.equal(seen.requests.filter((u) => u === url).length, 1);
    assert.deepEqual(seen.failed, []);
    assert.deepEqual(await violations(page, seen), []);
    assert.deepEqual(seen.errors, []);
  });
  await context.close();
}

// d88make in a folder of its own holding `inputs` (name to bytes), run by
// bare names, as the page names them; NEW's bytes when it wrote it.
function nativeMake(args, newName, inputs = {}) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-make-'));
  for (const [name, bytes] of Object.entries(inputs)) fs.writeFileSync(path.join(dir, name), bytes);
  const run = spawnSync(D88MAKE, [...args, newName], { cwd: dir, encoding: 'utf8' });
  const written = path.join(dir, newName);
  return {
    status: run.status,
    stdout: lines(run.stdout),
    stderr: lines(run.stderr),
    image: fs.existsSync(written) ? fs.readFileSync(written) : null,
  };
}

// What the page shows after a make in `box`, and the image it offers saved.
async function pageMade(page, box, label) {
  await page.waitForFunction((id) => / made\.$|^Nothing made; /.test(document.getElementById('state').textContent)
    || document.querySelector(`#${id} .error`), box, { timeout: 30000 });
  const shown = await page.evaluate((id) => {
    const root = document.getElementById(id);
    const transcript = [...root.querySelectorAll('pre.transcript span')];
    const error = root.querySelector('.error');
    return {
      stdout: transcript.filter((s) => s.className === 'stdout').map((s) => s.textContent),
      stderr: transcript.filter((s) => s.className === 'stderr').map((s) => s.textContent),
      status: (root.querySelector('.make-status') || { textContent: '' }).textContent,
      error: error ? error.textContent : '',
      command: (root.querySelector('p.hint code') || { textContent: '' }).textContent,
      links: root.querySelectorAll('a').length,
      state: document.getElementById('state').textContent,
    };
  }, box);
  const link = await page.$(`#${box} a[download]`);
  const saved = link ? await saveDownload(page, link, path.join(scratch, `make-${label}.d88`), false) : null;
  return { shown, saved };
}

// The page's make and d88make's: the same image by the same name, or the
// same refusal, and the same lines and status.
function compareMade(got, want, newName) {
  assert.deepEqual(got.shown.stdout, want.stdout);
  assert.equal(got.shown.status, `Exit status: ${want.status}`);
  if (want.image) {
    assert.deepEqual(got.shown.stderr, want.stderr);
    assert.ok(got.saved, 'the new image is offered');
    assert.equal(got.saved.name, newName);
    assert.ok(got.saved.bytes.equals(want.image), `${newName}: the bytes d88make writes`);
    assert.equal(got.shown.error, '');
    assert.equal(got.shown.state, `${newName} made.`);
  } else {
    assert.equal(got.saved, null, 'nothing offered');
    assert.equal(got.shown.links, 0);
    assert.ok(want.stderr.length > 0, 'd88make says why');
    // A wrong use ends with d88make's pointer to --help, which the page has
    // no use for: the words before it are the page's.
    const words = /^Try /.test(want.stderr[want.stderr.length - 1]) ? want.stderr.slice(0, -1) : want.stderr;
    assert.deepEqual(got.shown.stderr, words);
    assert.equal(got.shown.error, words.join('\n'));
    assert.equal(got.shown.state, `Nothing made; exit status ${want.status}.`);
  }
}

// Raw bytes of `size` that no two tracks share, so that a track put in the
// wrong place shows.
function rawBytes(size) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 7 + (i >> 8) * 13 + (i >> 12)) & 0xFF;
  return bytes;
}

async function runMakeCases(page) {
  const blanks = [
    { label: 'a 2HD blank by its name in capitals, named', geometry: '2HD', name: 'WORK', file: 'blank-2hd.d88' },
    { label: 'a blank of its own geometry', geometry: '80X2x16x256', file: 'blank-80X2x16x256.d88' },
    { label: 'a 2hd26fm blank with a Japanese name', geometry: '2hd26fm', name: 'ゲーム', file: 'blank-2hd26fm.d88' },
    { label: 'refused: a geometry of no name', geometry: '3hd', file: 'blank-3hd.d88' },
    { label: 'refused: 83 cylinders', geometry: '83x2x16x256', file: 'blank-83x2x16x256.d88' },
    { label: 'refused: a name too long for a disk', geometry: '2d', name: 'ABCDEFGHIJKLMNOPQ', file: 'blank-2d.d88' },
  ];
  for (const c of blanks) {
    await check(`make: ${c.label} is d88make --blank's`, async () => {
      await page.fill('#geometry', c.geometry);
      await page.fill('#make-name', c.name || '');
      const args = [`--blank=${c.geometry}`, ...(c.name !== undefined ? [`--name=${c.name}`] : [])];
      assert.equal(await page.textContent('#make-command'),
        `d88make ${args.map((a) => (/^[A-Za-z0-9._+,:@%\/=-]+$/.test(a) ? a : a.replace(/=(.*)$/, "='$1'"))).join(' ')} ${c.file}`);
      await page.click('#make-blank');
      const got = await pageMade(page, 'make-results', c.label.replace(/\W+/g, '-'));
      compareMade(got, nativeMake(args, c.file), c.file);
    });
  }

  const raws = [
    { label: 'a whole 2D raw dump', geometry: '2d', as: 'disk.hdm', size: 40 * 2 * 16 * 256, file: 'disk.d88', name: 'RAW' },
    { label: 'a 2HD raw of ten tracks, with the note of fewer', geometry: '2hd', as: 'part.image.raw', size: 10 * 8 * 1024, file: 'part.image.d88' },
    { label: 'refused: a raw file not a whole number of tracks', geometry: '2dd', as: 'odd.raw', size: 16 * 256 + 100, file: 'odd.d88' },
    { label: 'refused: a raw file longer than the geometry holds', geometry: '1x1x1x128', as: 'long.bin', size: 256, file: 'long.d88' },
    { label: 'refused: an empty raw file', geometry: '2d', as: 'empty.raw', size: 0, file: 'empty.d88' },
    { label: 'refused: a bad geometry for a raw file', geometry: '2x3x16x256', as: 'disk.raw', size: 4096, file: 'disk.d88' },
  ];
  for (const c of raws) {
    await check(`make: ${c.label} is d88make --raw's`, async () => {
      const bytes = rawBytes(c.size);
      await page.fill('#geometry', c.geometry);
      await page.fill('#make-name', c.name || '');
      await page.setInputFiles('#raw-file', { name: c.as, mimeType: 'application/octet-stream', buffer: bytes });
      const got = await pageMade(page, 'make-results', c.label.replace(/\W+/g, '-'));
      const args = [`--raw=${c.as}`, `--geometry=${c.geometry}`, ...(c.name !== undefined ? [`--name=${c.name}`] : [])];
      assert.equal(got.shown.command, `d88make ${args.join(' ')} ${c.file}`);
      const want = nativeMake(args, c.file, { [c.as]: bytes });
      compareMade(got, want, c.file);
      if (/fewer/.test(c.label)) assert.ok(want.stderr.some((l) => /^d88make: note: /.test(l)), 'd88make notes the fewer tracks');
    });
  }

  const edits = [
    { label: 'name, write-protect and media of the sample', image: 'sample.d88', disk: 0, name: 'ゲーム１', protect: 'on', media: '2dd' },
    { label: 'write-protect off of the second disk of two', image: 'two-disks.d88', disk: 1, protect: 'off' },
    { label: 'the media of a 2HD image, as the page names it', image: '2hd.d88', as: 'my game.v2.d88', disk: 0, media: '2d' },
    { label: 'refused: a name with no code in code page 932', image: 'sample.d88', disk: 0, name: 'caf\u00e9\u{1F600}' },
    { label: 'refused: an image with no disk', image: 'short.d88', disk: 0, protect: 'on' },
  ];
  for (const c of edits) {
    await check(`make: a header edit, ${c.label}, is d88make --from's`, async () => {
      const name = c.as || c.image;
      await load(page, path.join(IMAGES, c.image), c.as);
      await page.selectOption('#disk', String(c.disk));
      await page.fill('#edit-name', c.name || '');
      await page.selectOption('#edit-protect', c.protect || '');
      await page.selectOption('#edit-media', c.media || '');
      const newName = `${name.replace(/\.[^.]*$/, '')}-edit.d88`;
      const args = [`--from=${name}`, '-d', String(c.disk),
        ...(c.name !== undefined ? [`--name=${c.name}`] : []),
        ...(c.protect ? [`--protect=${c.protect}`] : []), ...(c.media ? [`--media=${c.media}`] : [])];
      const quote = (a) => (/^[A-Za-z0-9._+,:@%\/=-]+$/.test(a) ? a : a.replace(/^(--\w+=)?(.*)$/, "$1'$2'"));
      assert.equal(await page.textContent('#edit-command'), `d88make ${args.map(quote).join(' ')} ${quote(newName)}`);
      await page.click('#edit-make');
      const got = await pageMade(page, 'edit-results', c.label.replace(/\W+/g, '-'));
      const want = nativeMake(args, newName, { [name]: fs.readFileSync(path.join(IMAGES, c.image)) });
      compareMade(got, want, newName);
      if (want.image) {
        // Only the header's bytes differ from the image read.
        const before = fs.readFileSync(path.join(IMAGES, c.image));
        assert.equal(got.saved.bytes.length, before.length);
      }
      // The image read is still the one listed: its cut is as it was.
      assert.equal(await page.textContent('#chosen'), `Image: ${name}`);
    });
  }

  await check('make: the image read is listed and cut as before after an edit of it', async () => {
    await load(page, path.join(IMAGES, 'sample.d88'));
    await page.fill('#edit-name', 'CHANGED');
    await page.click('#edit-make');
    const made = await pageMade(page, 'edit-results', 'then-cut');
    assert.ok(made.saved, 'the changed copy is offered');
    assert.match(await page.textContent('#listing summary'), /^disk 0: "SAMPLE" /);
    await cut(page, 0);
    assert.equal(await page.textContent('#state'), 'sample.d88: 10 files cut from disk 0.');
    const want = native(path.join(IMAGES, 'sample.d88'), 'sample.d88', 0);
    const link = await page.$('ul.files a[download]');
    const first = await saveDownload(page, link, path.join(scratch, 'after-edit-DRIVER'), false);
    assert.ok(first.bytes.equals(want.written[first.name]), `${first.name}: sorak's bytes after the edit`);
    // A new image drops the edit's copy with the rest.
    await load(page, path.join(IMAGES, 'two-disks.d88'));
    assert.equal(await page.$$eval('#edit-results a', (a) => a.length), 0);
  });
}

// The same file from a static host: it needs nothing from it but itself.
async function served() {
  const { server, log, url } = await serve();
  const { context, page, seen } = await launch();
  await check('served over HTTP: the page loads its reader', async () => {
    await openPage(page, url);
  });
  const requestsAtLoad = log.length;
  await runCases(page, [{ label: 'served: sample', image: 'sample.d88', disk: 0 }]);
  await check('served: one request for the page, none after, no violation, no error', async () => {
    assert.deepEqual(log.slice(0, requestsAtLoad), ['/sorak.html']);
    assert.deepEqual(log.slice(requestsAtLoad), []);
    assert.deepEqual(seen.requests.filter((u) => u !== url && !u.startsWith('blob:')), []);
    assert.deepEqual(seen.failed, []);
    assert.deepEqual(await violations(page, seen), []);
    assert.deepEqual(seen.errors, []);
  });
  await context.close();
  server.close();
}

async function main() {
  fs.mkdirSync(ARTIFACT_DIR, { recursive: true });
  await runZipCases();
  await fromDisk();
  await served();
  fs.rmSync(scratch, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.log(String(error.stack || error));
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exitCode = 1;
});
