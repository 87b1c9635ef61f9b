// A CommonJS consumer of every declaration, for tsc --noEmit --strict.
import hwid = require('tarnik-hwid');
import { TarnikHWIDError, type Comparison, type Fact, type HWIDRecord, type TarnikHWIDCode } from 'tarnik-hwid';

const digits: string = hwid.get();
const own: HWIDRecord = hwid.record();
const kept: string = own.text;
const changed: Fact[] = hwid.against(kept).changed;
const both: Comparison = hwid.compare(own, new Uint8Array([123, 125]));
const same: boolean = both.same && both.comparison.same_hwid;
const versionText: string = hwid.version();
const facts: Fact[] = hwid.againstFacts(own).changed.concat(hwid.compareFacts(kept, own).changed);

async function later(): Promise<string> {
  const record = await hwid.recordAsync();
  const comparison = await hwid.againstAsync(record);
  const pair = await hwid.compareAsync(new ArrayBuffer(2), record.text);
  const viaPromises: string = await hwid.promises.get();
  const masked: boolean = (await hwid.againstFactsAsync(record)).same && (await hwid.promises.compareFacts(record, record)).same;
  const factsAsync: Fact[] = (await hwid.compareFactsAsync(record, record)).changed;
  if (masked && factsAsync.length) return '';
  return (await hwid.getAsync()) + comparison.text + pair.changed.join() + viaPromises;
}

function why(error: unknown): TarnikHWIDCode | undefined {
  if (error instanceof TarnikHWIDError) {
    const system: number = error.systemCode;
    return system >= 0 && error.record?.version !== undefined ? error.code : error.code;
  }
  return undefined;
}

export { digits, changed, same, versionText, facts, later, why };
