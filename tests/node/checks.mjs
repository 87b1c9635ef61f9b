// The installed package as a program uses it, on Linux and under Wine alike, with child_process
// made to throw (no-child-process.cjs): both module forms, the promise forms beside the plain
// ones, worker threads, and hostile arguments and records.
//
//   node --require ./no-child-process.cjs checks.mjs HWID_FILE RECORD_FILE SAVED...
//
// HWID_FILE and RECORD_FILE hold what the console tool printed on this machine (the HWID, and
// --json); SAVED are records to compare. Prints a line a check, and ends with 1 if any failed.
import { createRequire } from 'module';
import { readFileSync } from 'fs';
import { Worker } from 'worker_threads';
import * as esm from 'tarnik-hwid';
import esmDefault from 'tarnik-hwid';

const require = createRequire(import.meta.url);
const hwid = require('tarnik-hwid');
const [hwidFile, recordFile, ...savedFiles] = process.argv.slice(2);
const expectedHwid = readFileSync(hwidFile, 'utf8').trim();
const expectedRecord = readFileSync(recordFile, 'utf8');
const saved = savedFiles.map((file) => readFileSync(file));

let failures = 0;
function check(condition, what) {
  console.log(`${condition ? 'ok:  ' : 'FAIL:'} ${what}`);
  if (!condition) failures += 1;
}

// What a call gives, as one comparable value: its result, or its error's kind, code and message.
function outcome(run) {
  try {
    return settled(run());
  } catch (error) {
    return failed(error);
  }
}
function settled(value) {
  return { value: typeof value === 'string' ? value : value.text ?? value.changed };
}
function failed(error) {
  return { error: error.name, code: error.code, message: error.message };
}
async function outcomeAsync(run) {
  try {
    return settled(await run());
  } catch (error) {
    return failed(error);
  }
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

const names = ['get', 'record', 'against', 'compare', 'againstFacts', 'compareFacts', 'getAsync', 'recordAsync',
  'againstAsync', 'compareAsync', 'againstFactsAsync', 'compareFactsAsync', 'version', 'TarnikHWIDError'];
check(names.every((name) => esm[name] === hwid[name] && esmDefault[name] === hwid[name]),
  'ES module and CommonJS give the same functions');

check(hwid.get() === expectedHwid, `get(): ${hwid.get()}, the tool's ${expectedHwid}`);
check(await hwid.getAsync() === expectedHwid && await hwid.promises.get() === expectedHwid,
  'getAsync() and promises.get(): the same');
const own = hwid.record();
check(own.text === expectedRecord && own.hwid === expectedHwid && own.record.hwid === expectedHwid,
  'record(): the text of the tool\'s --json, and as an object');
check((await hwid.recordAsync()).text === expectedRecord, 'recordAsync(): the same text');
const again = hwid.against(own);
check(again.same && again.changed.length === 0 && again.comparison.same_hwid === true,
  'against(record()): the same HWID, nothing changed');
// The mask and the JSON of one comparison name the same facts.
const windows = saved.find((_, i) => savedFiles[i].endsWith('windows.json'));
if (windows) {
  const both = hwid.against(windows);
  check(!both.same && JSON.stringify(both.changed) === JSON.stringify(hwid.againstFacts(windows).changed)
    && both.comparison.changes.filter((c) => c.moves_hwid).map((c) => c.fact).join() === both.changed.join(),
    `against(windows.json): changed ${JSON.stringify(both.changed)}, as its JSON and againstFacts() say`);
}

for (const [index, record] of saved.entries()) {
  for (const [what, run, runAsync] of [
    ['against', () => hwid.against(record), () => hwid.againstAsync(record)],
    ['compare to this machine', () => hwid.compare(record, own), () => hwid.compareAsync(record, own)],
    ['compare from this machine', () => hwid.compare(own.text, record), () => hwid.promises.compare(own.text, record)],
    ['againstFacts', () => hwid.againstFacts(record), () => hwid.againstFactsAsync(record)],
    ['compareFacts', () => hwid.compareFacts(record, own), () => hwid.promises.compareFacts(record, own)],
  ]) {
    const now = outcome(run);
    const later = await outcomeAsync(runAsync);
    check(same(now, later) && (now.value !== undefined || now.error === 'TarnikHWIDError'),
      `${savedFiles[index]}: ${what}, plain and as a promise: ${JSON.stringify(now).slice(0, 80)}`);
  }
}

// Arguments of the wrong type: a TypeError from the plain form, the same rejection from the
// promise form; never a crash, never an answer.
const badArguments = [undefined, null, 42, true, {}, [], { text: 5 }, Symbol('record'), () => '{}',
  new Map(), 12n];
for (const bad of badArguments) {
  const label = typeof bad === 'symbol' ? 'a symbol' : typeof bad === 'bigint' ? 'a bigint' : JSON.stringify(bad) ?? String(bad);
  const now = outcome(() => hwid.against(bad));
  const later = await outcomeAsync(() => hwid.againstAsync(bad));
  const pair = [outcome(() => hwid.compare(own, bad)), outcome(() => hwid.compare(bad, own)),
    outcome(() => hwid.againstFacts(bad)), outcome(() => hwid.compareFacts(own, bad))];
  check(now.error === 'TypeError' && now.code === 'ERR_INVALID_ARG_TYPE' && same(now, later)
    && pair.every((p) => p.error === 'TypeError'), `against/compare/againstFacts/compareFacts(${label}): TypeError`);
}

// The addon itself, called past the JavaScript checks, with anything at all: it throws, never
// crashes, and answers only what it can read.
const platform = `${process.platform}-${process.arch}`;
const addon = require(require.resolve('tarnik-hwid').replace(/index\.js$/, `prebuilds/${platform}/tarnik-hwid.node`));
for (const [what, run] of [
  ['against()', () => addon.against()], ['compare(one)', () => addon.compare(own.text)],
  ['against({})', () => addon.against({})], ['against(null)', () => addon.against(null)],
  ['compare(1, 2)', () => addon.compare(1, 2)], ['againstAsync(undefined)', () => addon.againstAsync(undefined)],
  ['compareFacts(one)', () => addon.compareFacts(own.text)], ['againstFactsAsync(7)', () => addon.againstFactsAsync(7)],
]) {
  const got = outcome(run);
  check(got.error === 'TypeError', `the addon's ${what}: ${JSON.stringify(got)}`);
}

// Hostile records, as text and as bytes of every kind: an unusable record is TARNIK_HWID_E_RECORD
// with the reader's words, whatever view of memory it comes in.
const recordBytes = Buffer.from(own.text);
const hostile = [
  ['empty text', ''], ['NUL', '\0'], ['a lone surrogate', '\ud800'], ['not JSON', 'no'],
  ['a number', '42'], ['an array', '[]'], ['deep nesting', '['.repeat(100000)],
  ['a string of 4 MiB', `"${'x'.repeat(4 << 20)}"`], ['a byte-order mark alone', Buffer.from([0xff, 0xfe])],
  ['the record cut short', recordBytes.subarray(0, 100)],
  ['the record in a Float64Array', new Float64Array(recordBytes.buffer.slice(0, recordBytes.length & ~7))],
  ['an empty ArrayBuffer', new ArrayBuffer(0)],
  ['a DataView of the record', new DataView(recordBytes.buffer, recordBytes.byteOffset, recordBytes.length)],
];
for (const [what, record] of hostile) {
  const now = outcome(() => hwid.against(record));
  const later = await outcomeAsync(() => hwid.againstAsync(record));
  check(same(now, later) && (now.value !== undefined || now.code === 'TARNIK_HWID_E_RECORD'),
    `against(${what}): ${JSON.stringify(now).slice(0, 100)}`);
}
// A DataView or a Uint8Array over the record's own bytes reads as the record.
check(hwid.against(new Uint8Array(recordBytes)).same && hwid.against(recordBytes.buffer.slice(
  recordBytes.byteOffset, recordBytes.byteOffset + recordBytes.length)).same, 'the record as a Uint8Array and an ArrayBuffer');

// Records changed at random (a fixed seed): each is an answer or TARNIK_HWID_E_RECORD, and the
// promise form gives the same.
let seed = 43;
const random = (n) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
};
let mutants = 0;
let mutantFailures = 0;
for (let round = 0; round < 300; round += 1) {
  const bytes = Buffer.from(saved.length ? saved[round % saved.length] : recordBytes);
  for (let edits = 1 + random(4); edits > 0; edits -= 1) bytes[random(bytes.length)] = random(256);
  const now = outcome(() => hwid.compare(bytes, own));
  const later = await outcomeAsync(() => hwid.compareAsync(bytes, own));
  mutants += 1;
  if (!same(now, later) || (now.value === undefined && now.code !== 'TARNIK_HWID_E_RECORD')) {
    mutantFailures += 1;
    console.log(`  mutant ${round}: ${JSON.stringify(now).slice(0, 200)}`);
  }
}
check(mutantFailures === 0, `${mutants} records changed at random: an answer or TARNIK_HWID_E_RECORD, both forms alike`);

// Many promises at once from several worker threads (each loads the addon for itself).
const workerSource = `
  const { parentPort, workerData } = require('worker_threads');
  const hwid = require(workerData.package);
  Promise.all(Array.from({ length: workerData.calls }, (_, i) =>
    i % 5 === 0 ? hwid.recordAsync().then((r) => r.hwid) : hwid.getAsync()))
    .then((all) => parentPort.postMessage(all), (error) => parentPort.postMessage(String(error)));
`;
const workers = 6;
const calls = 40;
const results = await Promise.all(Array.from({ length: workers }, () => new Promise((resolve, reject) => {
  const worker = new Worker(workerSource, { eval: true, workerData: { package: require.resolve('tarnik-hwid'), calls } });
  worker.once('message', resolve);
  worker.once('error', reject);
})));
const all = results.flat();
check(all.length === workers * calls && all.every((h) => h === expectedHwid),
  `${workers} worker threads, ${calls} promises each at once: all ${expectedHwid}`);

console.log(failures ? `${failures} checks failed` : 'all checks passed');
process.exitCode = failures ? 1 : 0;
