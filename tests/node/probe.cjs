// One call of the installed package, for the scenarios that compare with the console tool (as
// tests/library/probe.c does for the C library): on standard output what it gives, on standard
// error the library's code, the system's code and the message, each on a line.
//
//   node probe.cjs HEADER get | record | against FILE | compare OLD NEW
//
// The code's number comes from the header's own enumeration, by the code name the error carries.
'use strict';
const fs = require('fs');
const hwid = require('tarnik-hwid');

const [header, call, ...files] = process.argv.slice(2);
const codes = {};
for (const [, name, value] of fs.readFileSync(header, 'utf8').matchAll(/\b(TARNIK_HWID_\w+) = (-?\d+)/g)) {
  codes[name] = Number(value);
}
const records = files.map((file) => fs.readFileSync(file));
let out = '';
let code = codes.TARNIK_HWID_OK;
let system = 0;
let message = '';
try {
  if (call === 'get') {
    out = `${hwid.get()}\n`;
  } else if (call === 'record') {
    out = hwid.record().text;
  } else {
    const result = call === 'against' ? hwid.against(records[0]) : hwid.compare(records[0], records[1]);
    out = result.text;
    code = result.same ? codes.TARNIK_HWID_OK : codes.TARNIK_HWID_DIFFERENT;
  }
} catch (error) {
  if (!(error instanceof hwid.TarnikHWIDError) || !(error.code in codes)) throw error;
  code = codes[error.code];
  system = error.systemCode;
  message = error.message;
  out = error.text === undefined ? '' : error.text;
}
fs.writeSync(1, out);
fs.writeSync(2, `${code}\n${system}\n${message}`);
