// The ES module form has the CommonJS form's functions, and them all as its default export.
import * as hwid from './index.js';

export * from './index.js';
export default hwid;
