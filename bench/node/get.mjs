// The Node package's get() (and getAsync()), in the same batches as c_get.c, and what a Node
// developer does without it: the console tool started for each call.
//
//   node get.mjs get|async N BATCHES
//   node get.mjs spawn TOOL N
import { execFileSync } from 'child_process';
import { performance } from 'perf_hooks';
import hwid from 'tarnik-hwid';

const [what, ...args] = process.argv.slice(2);
if (what === 'spawn') {
  const [tool, n] = [args[0], Number(args[1])];
  for (let i = 0; i < n; i += 1) {
    const start = performance.now();
    execFileSync(tool, { encoding: 'utf8' }).trim();
    console.log(((performance.now() - start) * 1000).toFixed(3));
  }
} else {
  const [n, batches] = args.map(Number);
  hwid.get(); // the addon loaded before the clock starts
  for (let b = 0; b < batches; b += 1) {
    const start = performance.now();
    if (what === 'async') {
      for (let i = 0; i < n; i += 1) await hwid.getAsync();
    } else {
      for (let i = 0; i < n; i += 1) hwid.get();
    }
    console.log(((performance.now() - start) * 1000 / n).toFixed(3));
  }
}
