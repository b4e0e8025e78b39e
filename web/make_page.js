// Makes sorak.html, the page as one file that needs nothing beside it: the
// template with the styles and the page's script inline, the worker's
// scripts joined into one text that the page starts as a worker of its own,
// and the WebAssembly module inside that text, gzipped then base64, which
// the worker unpacks and hands to the loader as bytes (packed, the module
// takes two fifths of the room). Its Content-Security-Policy allows the
// inline script and style by their SHA-256 hashes, so any other script or
// style is refused.
//
// node make_page.js TEMPLATE STYLE APP ZIP LOADER WORKER WASM OUTPUT
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const [template, style, app, zip, loader, worker, wasm, output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node make_page.js TEMPLATE STYLE APP ZIP LOADER WORKER WASM OUTPUT');
  process.exit(2);
}

function fail(text) {
  console.error(`make_page: ${text}`);
  process.exit(1);
}

// Line ends as the HTML parser leaves them, so that the hashes are of the
// text that the browser hashes, whatever line ends a checkout has.
const read = (file) => fs.readFileSync(file, 'utf8').replace(/\r\n?/g, '\n');

// Text inside <script> or <style> ends at the first "</script" or "</style"
// whatever it is in the code, and "<!--" or "<script" can keep a script open
// past its end tag; rather than rewrite code to avoid them, the build stops.
function checkInline(text, name, tag) {
  const lower = text.toLowerCase();
  for (const bad of [`</${tag}`, '<!--', '<script']) {
    if (lower.includes(bad)) fail(`${name} holds "${bad}", which would end or confuse its <${tag}> element`);
  }
  return text;
}

const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;

const styleText = checkInline(read(style), style, 'style');
const appText = checkInline(read(app), app, 'script');
// One script for the worker: the loader first (it is not strict code), then
// the module's bytes, the ZIP writer and the worker's own code in one strict
// function, so that nothing of theirs is left global but the loader's name.
// The gzip header's time is 0, so the same module always makes the same page.
const module64 = zlib.gzipSync(fs.readFileSync(wasm), { level: 9 }).toString('base64');
const workerText = checkInline([
  read(loader),
  '(function () {',
  "'use strict';",
  `const sorakModuleGzip64 = '${module64}';`,
  read(zip),
  read(worker),
  '})();',
  '',
].join('\n'), 'the worker script', 'script');

const csp = [
  "default-src 'none'",
  `script-src ${hash(appText)} 'wasm-unsafe-eval'`,
  'worker-src blob:',
  `style-src ${hash(styleText)}`,
  "connect-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

// The markers are found in the template alone, so that no text put in
// (the code may hold "@APP@" or "$&") is taken for one.
const parts = { CSP: csp, STYLE: styleText, APP: appText, WORKER: workerText };
const pieces = read(template).split(/@(CSP|STYLE|APP|WORKER)@/);
const seen = pieces.filter((_, i) => i % 2 === 1);
for (const key of Object.keys(parts)) {
  if (seen.filter((k) => k === key).length !== 1) fail(`${template} must hold @${key}@ once`);
}
const page = pieces.map((piece, i) => (i % 2 === 1 ? parts[piece] : piece)).join('');

fs.mkdirSync(path.dirname(output), { recursive: true });
const temporary = `${output}.part`;
fs.writeFileSync(temporary, page);
fs.renameSync(temporary, output);
