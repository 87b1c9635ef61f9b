// An ES module consumer, for tsc --noEmit --strict: the named exports and the default one.
import hwid, { get, record, against, compare, promises, TarnikHWIDError } from 'tarnik-hwid';
import type { SavedRecord } from 'tarnik-hwid';

const saved: SavedRecord = record();
const first: string = get() + hwid.get();
const outcome: boolean = against(saved).same && compare(saved, saved).same;
const all: Promise<string[]> = Promise.all([promises.get(), hwid.getAsync()]);
const failure = new Error('x') instanceof TarnikHWIDError;

export { first, outcome, all, failure };
