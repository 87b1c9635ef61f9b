// One call of the installed package, for the scenarios that compare with the console tool (as
// tests/library/probe.c does for the C library): on standard output what it gives, on standard
// error the library's code, the system's code and the message, each on a line.
//
//   node probe.cjs HEADER get | record | against FILE | compare OLD NEW
//
// The code's number comes from the header's own enumeration, by the code name the error carries.
// answers.cjs makes many calls in one process with it.
'use strict';
const fs = require('fs');
const hwid = require('tarnik-hwid');

// The library's codes by name, from the header's own enumeration.
function codesOf(header) {
  const codes = {};
  for (const [, name, value] of fs.readFileSync(header, 'utf8').matchAll(/\b(TARNIK_HWID_\w+) = (-?\d+)/g)) {
    codes[name] = Number(value);
  }
  return codes;
}

// One call: { out, code, system, message }, as the C library's probe reports it.
function answer(codes, call, records) {
  const got = { out: '', code: codes.TARNIK_HWID_OK, system: 0, message: '' };
  try {
    if (call === 'get') {
      got.out = `${hwid.get()}\n`;
    } else if (call === 'record') {
      got.out = hwid.record().text;
    } else {
      const result = call === 'against' ? hwid.against(records[0]) : hwid.compare(records[0], records[1]);
      got.out = result.text;
      got.code = result.same ? codes.TARNIK_HWID_OK : codes.TARNIK_HWID_DIFFERENT;
    }
  } catch (error) {
    if (!(error instanceof hwid.TarnikHWIDError) || !(error.code in codes)) throw error;
    Object.assign(got, { code: codes[error.code], system: error.systemCode, message: error.message,
      out: error.text === undefined ? '' : error.text });
  }
  return got;
}

if (require.main === module) {
  const [header, call, ...files] = process.argv.slice(2);
  const got = answer(codesOf(header), call, files.map((file) => fs.readFileSync(file)));
  fs.writeSync(1, got.out);
  fs.writeSync(2, `${got.code}\n${got.system}\n${got.message}`);
}

module.exports = { codesOf, answer };
