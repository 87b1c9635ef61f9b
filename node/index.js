'use strict';
// This computer's HWID, its record and the comparison of records, through the library's C ABI in
// a prebuilt Node-API addon: no child process, no network, no install script.

const path = require('path');
const fs = require('fs');

const OK = 0;
const DIFFERENT = 1;

class TarnikHWIDError extends Error {
  constructor(answer) {
    const [, code, systemCode, message, text] = answer;
    super(message);
    this.name = 'TarnikHWIDError';
    // The library's name of the code ("TARNIK_HWID_E_NO_ADAPTER").
    this.code = code;
    // The system's error code for TARNIK_HWID_E_SYSTEM (errno, or the Win32 error), else 0.
    this.systemCode = systemCode;
    // Where the HWID could not be computed for a record, the failure's own record: the error
    // and the facts read before it.
    if (text !== null) {
      this.text = text;
      this.record = JSON.parse(text);
    }
  }
}

// The addon of this platform and processor, loaded at the first call, so that a program that
// runs elsewhere too can require the package and catch the error.
let binding = null;
function addon() {
  if (binding) return binding;
  const platform = `${process.platform}-${process.arch}`;
  const file = path.join(__dirname, 'prebuilds', platform, 'tarnik-hwid.node');
  if (!fs.existsSync(file)) {
    const error = new Error(`tarnik-hwid has no build for ${platform}`);
    error.code = 'ERR_TARNIK_HWID_NO_BUILD';
    throw error;
  }
  const loaded = require(file);
  if (typeof loaded.get !== 'function') {
    // The Windows addon takes Node-API from the program that loads it.
    const error = new Error(`tarnik-hwid: the program ${process.execPath} does not export Node-API`);
    error.code = 'ERR_TARNIK_HWID_NO_NODE_API';
    throw error;
  }
  binding = loaded;
  return binding;
}

// What the caller may give as a record: its text, its bytes (UTF-8, or UTF-16 with its
// byte-order mark), or what record() returned.
function recordArgument(value, name) {
  if (typeof value === 'string' || ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return value;
  if (value !== null && typeof value === 'object' && typeof value.text === 'string') return value.text;
  const error = new TypeError(`The ${name} must be a string, a Buffer, a typed array, an ArrayBuffer or what `
    + `record() returned; got ${value === null ? 'null' : typeof value}`);
  error.code = 'ERR_INVALID_ARG_TYPE';
  throw error;
}

function hwidOf(answer) {
  if (answer[0] !== OK) throw new TarnikHWIDError(answer);
  return answer[4];
}

function recordOf(answer) {
  if (answer[0] !== OK) throw new TarnikHWIDError(answer);
  const text = answer[4];
  const record = JSON.parse(text);
  return { hwid: record.hwid, text, record };
}

// `changed`: the facts whose part of the HWID differs, from the library's mask.
function comparisonOf(answer) {
  if (answer[0] !== OK && answer[0] !== DIFFERENT) throw new TarnikHWIDError(answer);
  const text = answer[4];
  return { same: answer[0] === OK, changed: answer[5], text, comparison: JSON.parse(text) };
}

function factsOf(answer) {
  if (answer[0] !== OK && answer[0] !== DIFFERENT) throw new TarnikHWIDError(answer);
  return { same: answer[0] === OK, changed: answer[5] };
}

function get() {
  return hwidOf(addon().get());
}

function record() {
  return recordOf(addon().record());
}

function against(saved) {
  return comparisonOf(addon().against(recordArgument(saved, 'record')));
}

function compare(oldRecord, newRecord) {
  return comparisonOf(addon().compare(recordArgument(oldRecord, 'old record'), recordArgument(newRecord, 'new record')));
}

// Only which facts changed, without the JSON.
function againstFacts(saved) {
  return factsOf(addon().againstFacts(recordArgument(saved, 'record')));
}

function compareFacts(oldRecord, newRecord) {
  return factsOf(addon().compareFacts(recordArgument(oldRecord, 'old record'), recordArgument(newRecord, 'new record')));
}

// The promise forms run the library on libuv's thread pool. A wrong argument rejects the
// promise, as it throws from the plain form.
async function getAsync() {
  return hwidOf(await addon().getAsync());
}

async function recordAsync() {
  return recordOf(await addon().recordAsync());
}

async function againstAsync(saved) {
  return comparisonOf(await addon().againstAsync(recordArgument(saved, 'record')));
}

async function compareAsync(oldRecord, newRecord) {
  return comparisonOf(await addon().compareAsync(recordArgument(oldRecord, 'old record'),
    recordArgument(newRecord, 'new record')));
}

async function againstFactsAsync(saved) {
  return factsOf(await addon().againstFactsAsync(recordArgument(saved, 'record')));
}

async function compareFactsAsync(oldRecord, newRecord) {
  return factsOf(await addon().compareFactsAsync(recordArgument(oldRecord, 'old record'),
    recordArgument(newRecord, 'new record')));
}

function version() {
  return addon().version();
}

module.exports = {
  get, record, against, compare, againstFacts, compareFacts, getAsync, recordAsync, againstAsync, compareAsync,
  againstFactsAsync, compareFactsAsync, version, TarnikHWIDError,
  promises: {
    get: getAsync, record: recordAsync, against: againstAsync, compare: compareAsync, againstFacts: againstFactsAsync,
    compareFacts: compareFactsAsync,
  },
};
