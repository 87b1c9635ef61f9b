// tarnik-hwid: this computer's hardware identifier (HWID), its record and the comparison of
// records, as the tarnik-hwid console tool gives them.

/** The library's code names. */
export type TarnikHWIDCode =
  | 'TARNIK_HWID_E_ARGUMENT'
  | 'TARNIK_HWID_E_BUFFER_TOO_SMALL'
  | 'TARNIK_HWID_E_NO_ADAPTER'
  | 'TARNIK_HWID_E_SYSTEM'
  | 'TARNIK_HWID_E_UNSUPPORTED'
  | 'TARNIK_HWID_E_RECORD'
  | 'TARNIK_HWID_E_NO_MEMORY'
  | 'TARNIK_HWID_E_INTERNAL';

/** The four facts a HWID is made of, as a comparison names them. */
export type Fact = 'computer_name' | 'processor' | 'adapter_address' | 'volume_serial';

/** A record: what `tarnik-hwid --json` prints. Newer versions add keys; none goes away. */
export interface RecordData {
  version: string;
  hwid?: string;
  facts?: { [key: string]: unknown };
  fragments?: { PC_Name_H: string; CPU_ID_H: string; MAC_H: string; HDD_H: string };
  joined?: string;
  warnings?: Array<{ code: string; text: string }>;
  error?: { [key: string]: unknown };
  [key: string]: unknown;
}

/** This machine's record, as an object and as the exact text to keep. */
export interface HWIDRecord {
  /** The 32 upper-case hexadecimal digits. */
  hwid: string;
  /** The record's text, exactly as the console tool writes it: keep this. */
  text: string;
  record: RecordData;
}

/** One fact that differs between the record and this machine (or the newer record). */
export interface Change {
  fact: Fact;
  from: string;
  to: string;
  moves_hwid: boolean;
  cause_code: string;
  cause: string;
  [key: string]: unknown;
}

/** What `tarnik-hwid --against RECORD --json` (or `--compare OLD NEW --json`) prints. */
export interface ComparisonData {
  version: string;
  same_hwid: boolean;
  record_hwid?: string;
  hwid?: string;
  changes: Change[];
  [key: string]: unknown;
}

export interface Comparison extends ChangedFacts {
  /** The comparison's text, exactly as the console tool writes it. */
  text: string;
  comparison: ComparisonData;
}

/** Which facts changed, without the comparison's JSON. */
export interface ChangedFacts {
  /** The HWID is the same. */
  same: boolean;
  /** The facts whose part of the HWID differs (the library's mask, by name). */
  changed: Fact[];
}

/** A saved record: its text, its bytes (UTF-8, or UTF-16 with its byte-order mark), or what
 * record() returned. */
export type SavedRecord = string | ArrayBufferView | ArrayBuffer | { text: string };

/** What the library reports when it cannot answer: `code` is its code name, `message` the
 * console tool's words. */
export class TarnikHWIDError extends Error {
  name: 'TarnikHWIDError';
  code: TarnikHWIDCode;
  /** The system's error code for TARNIK_HWID_E_SYSTEM (errno, or the Win32 error), else 0. */
  systemCode: number;
  /** Where the HWID could not be computed for a record: the failure's record, as text. */
  text?: string;
  record?: RecordData;
}

/** This machine's HWID: 32 upper-case hexadecimal digits. Throws a TarnikHWIDError. */
export function get(): string;
/** This machine's record. Throws a TarnikHWIDError (with the failure's record). */
export function record(): HWIDRecord;
/** A saved record compared with this machine. */
export function against(saved: SavedRecord): Comparison;
/** Two saved records compared; nothing of this machine is read. */
export function compare(oldRecord: SavedRecord, newRecord: SavedRecord): Comparison;

/** Which facts of a saved record differ on this machine, as against() but without the JSON. */
export function againstFacts(saved: SavedRecord): ChangedFacts;
/** Which facts differ between two saved records, as compare() but without the JSON. */
export function compareFacts(oldRecord: SavedRecord, newRecord: SavedRecord): ChangedFacts;

/** The same, computed on a thread of Node's pool. */
export function getAsync(): Promise<string>;
export function recordAsync(): Promise<HWIDRecord>;
export function againstAsync(saved: SavedRecord): Promise<Comparison>;
export function compareAsync(oldRecord: SavedRecord, newRecord: SavedRecord): Promise<Comparison>;
export function againstFactsAsync(saved: SavedRecord): Promise<ChangedFacts>;
export function compareFactsAsync(oldRecord: SavedRecord, newRecord: SavedRecord): Promise<ChangedFacts>;

export const promises: {
  get: typeof getAsync;
  record: typeof recordAsync;
  against: typeof againstAsync;
  compare: typeof compareAsync;
  againstFacts: typeof againstFactsAsync;
  compareFacts: typeof compareFactsAsync;
};

/** The library's version, "1.0.0.0". */
export function version(): string;
