// Preloaded (node --require) before the package: any child process it would start throws.
'use strict';
const childProcess = require('child_process');
const { syncBuiltinESMExports } = require('module');

for (const name of ['spawn', 'spawnSync', 'exec', 'execSync', 'execFile', 'execFileSync', 'fork']) {
  childProcess[name] = () => {
    throw new Error(`child_process.${name} was called: the package must start no process`);
  };
}
syncBuiltinESMExports();
