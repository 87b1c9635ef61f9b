// The ES module form: the same functions as the CommonJS one, which it loads.
import hwid from './index.js';

export const {
  get, record, against, compare, againstFacts, compareFacts, getAsync, recordAsync, againstAsync, compareAsync,
  againstFactsAsync, compareFactsAsync, version, TarnikHWIDError, promises,
} = hwid;
export default hwid;
