// One call of the installed package, for the scenarios that compare with the console tool (as
// tests/library/probe.c does for the C library): on standard output what it gives, on standard
// error the library's code, the system's code and the message, each on a line.
//
//   node probe.cjs HEADER get | record | against FILE | compare OLD NEW | against-facts FILE
//                         | compare-facts OLD NEW
//
// The two last print the mask of the changed facts as a number, as probe.c does: the bits are the
// header's, by the names of the comparison's JSON.
// The code's number comes from the header's own enumeration, by the code name the error carries.
// answers.cjs makes many calls in one process with it.
'use strict';
const fs = require('fs');
const hwid = require('tarnik-hwid');

const FACTS = { computer_name: 'NAME', processor: 'PROCESSOR', adapter_address: 'ADAPTER', volume_serial: 'VOLUME' };

// The library's codes by name, from the header's own enumeration, and its fact bits.
function codesOf(header) {
  const text = fs.readFileSync(header, 'utf8');
  const codes = {};
  for (const [, name, value] of text.matchAll(/\b(TARNIK_HWID_\w+) = (-?\d+)/g)) codes[name] = Number(value);
  const bits = {};
  for (const [, name, value] of text.matchAll(/#define TARNIK_HWID_FACT_(\w+)\s+0x([0-9A-Fa-f]+)u/g)) bits[name] = parseInt(value, 16);
  codes.bit = (fact) => bits[FACTS[fact]];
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
      const result = {
        against: () => hwid.against(records[0]),
        compare: () => hwid.compare(records[0], records[1]),
        'against-facts': () => hwid.againstFacts(records[0]),
        'compare-facts': () => hwid.compareFacts(records[0], records[1]),
      }[call]();
      got.out = call.endsWith('-facts') ? `${result.changed.reduce((mask, fact) => mask | codes.bit(fact), 0)}\n` : result.text;
      got.code = result.same ? codes.TARNIK_HWID_OK : codes.TARNIK_HWID_DIFFERENT;
    }
  } catch (error) {
    if (!(error instanceof hwid.TarnikHWIDError) || !(error.code in codes)) throw error;
    // After a failure the mask calls give no fact (probe.c prints 0).
    Object.assign(got, { code: codes[error.code], system: error.systemCode, message: error.message,
      out: call.endsWith('-facts') ? '0\n' : error.text ?? '' });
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
