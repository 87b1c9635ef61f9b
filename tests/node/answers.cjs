// Many calls of probe.cjs's kind in one process (a Windows process under Wine costs a start):
// each record against this machine and compared with this machine's record, as JSON in OUT.
//
//   node answers.cjs OUT HEADER OWN_RECORD RECORD...
'use strict';
const fs = require('fs');
const { codesOf, answer } = require('./probe.cjs');

const [out, header, own, ...files] = process.argv.slice(2);
const codes = codesOf(header);
const ownRecord = fs.readFileSync(own);
const answers = files.map((file) => {
  const record = fs.readFileSync(file);
  return { file, against: answer(codes, 'against', [record]), compare: answer(codes, 'compare', [record, ownRecord]) };
});
fs.writeFileSync(out, JSON.stringify(answers));
