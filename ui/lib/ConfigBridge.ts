// The settings record: the values injected before the page loaded, fresh reads, and writes that always
// send the whole record.
import { invoke } from '../shell/core';
import type { Config } from '../types/backend';
import { createSerialQueue } from './serialQueue';
import { logAndNotify } from './toast';

// Every write is a read-modify-write of the whole record; running them one after another keeps two
// overlapping writes from sending back each other's old values. The back end's own one-key writers
// (start view, sleep blocker, menu bar) take their turn in the same queue (`inTurn`): a page write that
// had read the record before one of them would otherwise put the old value back.
const writes = createSerialQueue();

function initialConfig(): Config {
  const config = window.__PELLORY_INITIAL_CONFIG;
  if (config === undefined) throw new Error('Config has not been injected from the back-end');
  return config;
}

const ConfigBridge = {
  /** A start-up value; stays as it was when the page loaded. */
  getInitial<K extends keyof Config>(key: K): Config[K] {
    return initialConfig()[key];
  },

  /** The whole current record, read from the back end. */
  getAll(): Promise<Config> {
    return invoke<Config>('plugin:config|get_config');
  },

  async get<K extends keyof Config>(key: K): Promise<Config[K]> {
    const config = await ConfigBridge.getAll();
    return config[key];
  },

  /** Writes one key. A failed read goes to the caller; a failed write is reported here and not passed on. */
  set<K extends keyof Config>(key: K, value: Config[K]): Promise<void> {
    return ConfigBridge.multiSet({ [key]: value });
  },

  /** Writes several keys in one `set_config` call, laid over a fresh copy of the record. */
  async multiSet(values: Partial<Config>): Promise<void> {
    await ConfigBridge.trySet(values);
  },

  /**
   * Runs a command that changes the stored record on the back end's side in turn with the page's
   * writes, so that no write of the page reads the record before it and writes after it. Its result
   * and failure go to the caller.
   */
  inTurn<T>(command: () => Promise<T>): Promise<T> {
    return writes(command);
  },

  /**
   * As `multiSet`, for callers that must not report success after a failed write: resolves true when
   * the record was written, false when the write failed (already reported). A failed read still rejects.
   * `values` may be computed from the fresh record, inside the same queued write, so that a change
   * derived from the current value (adding to a list) never loses an overlapping one.
   */
  trySet(values: Partial<Config> | ((current: Config) => Partial<Config>)): Promise<boolean> {
    return writes(async () => {
      const current = await ConfigBridge.getAll();
      const config = { ...current, ...(typeof values === 'function' ? values(current) : values) };
      try {
        await invoke('plugin:config|set_config', { config });
        return true;
      } catch (err) {
        logAndNotify(err);
        return false;
      }
    });
  },
};

export default ConfigBridge;
