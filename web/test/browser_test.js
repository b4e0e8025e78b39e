// Drives the page in headless Chromium: loads each test image, reads the
// listing, cuts, saves every download, and compares all of it with what the
// native tools print and write for the same image. Also checks keyboard-only
// use, a phone's width, and that nothing is requested after the page loads.
//
// Environment: WEB_DIR (the built page), SORAK and D88INFO (native tools),
// IMAGES (a folder with sample.d88, flagged.d88, two-disks.d88,
// not-an-image.d88 and short.d88), ARTIFACT_DIR (screenshots), CHROMIUM (the browser).
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const env = (name, fallback) => {
  const value = process.env[name] || fallback;
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const WEB_DIR = path.resolve(env('WEB_DIR'));
const SORAK = path.resolve(env('SORAK'));
const D88INFO = path.resolve(env('D88INFO'));
const IMAGES = path.resolve(env('IMAGES'));
const ARTIFACT_DIR = path.resolve(env('ARTIFACT_DIR'));
const CHROMIUM = env('CHROMIUM', '/usr/bin/chromium');
const PLAN = ['DRIVER', 'MUS00', 'MUS01', 'MUS02', 'MUS03', 'MUS04', 'MUS05', 'MUS06', 'MUS07', 'MUS08'];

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

// The built page on 127.0.0.1, with a log of every request it gets.
function serve() {
  const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
  };
  const log = [];
  const server = http.createServer((req, res) => {
    log.push(req.url);
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const file = path.join(WEB_DIR, name === '/' ? 'index.html' : name);
    if (!file.startsWith(WEB_DIR + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, log, url: `http://127.0.0.1:${server.address().port}/` }));
  });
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
    const transcript = [...document.querySelectorAll('pre.transcript span')];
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

function compareWithNative(got, want, disk) {
  assert.deepEqual(got.shown.stdout, want.stdout, 'progress lines');
  assert.deepEqual(got.shown.stderr, want.stderr, 'messages');
  assert.equal(got.shown.status, `Exit status: ${want.status}`, 'exit status');
  const names = Object.keys(want.written).sort();
  assert.deepEqual(Object.keys(got.files).sort(), names, 'the files offered are the files sorak writes');
  for (const name of names) {
    assert.ok(got.files[name].equals(want.written[name]), `${name} differs from sorak's`);
  }
  assert.deepEqual(got.shown.files.map((f) => f.name), names.length ? PLAN : []);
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

async function main() {
  fs.mkdirSync(ARTIFACT_DIR, { recursive: true });
  const { server, log, url } = await serve();
  const profile = fs.mkdtempSync(path.join(scratch, 'profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1100, height: 1400 },
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  let loaded = false;
  const lateRequests = [];
  const pageErrors = [];
  context.on('request', (request) => {
    if (loaded && !/^(blob|data):/.test(request.url())) lateRequests.push(request.url());
  });
  const page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(message.text());
  });

  await check('the page loads its reader', async () => {
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
    assert.match(await page.textContent('.privacy'), /no network request/);
    // The reader runs in the worker, so no image can hold up the page itself.
    assert.equal(await page.evaluate(() => typeof createSorakModule), 'undefined');
    assert.equal(page.workers().length, 1);
  });
  loaded = true;
  const requestsAtLoad = log.length;

  const cases = [
    { label: 'sample', image: 'sample.d88', disk: 0, keyboard: true },
    { label: 'flagged sectors', image: 'flagged.d88', disk: 0, as: '<img src=x onerror=alert(1)> flagged.d88' },
    { label: 'not an image', image: 'not-an-image.d88', disk: 0 },
    { label: 'no disk', image: 'short.d88', disk: 0 },
    { label: 'a listing too long for the page', image: 'crowded.d88', disk: 0, longListing: true },
    { label: 'second disk of two', image: 'two-disks.d88', disk: 1 },
  ];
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

  await check('no request after the page loaded, and no error in it', async () => {
    assert.deepEqual(lateRequests, []);
    assert.deepEqual(log.slice(requestsAtLoad), []);
    assert.deepEqual(pageErrors, []);
  });

  await context.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.log(String(error.stack || error));
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exitCode = 1;
});
