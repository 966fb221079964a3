// A settings record kept in memory, with get_config and set_config answering as the back end does.
import type { Config } from '../types/backend';
import type { Answer } from './fakeChannel';
import { makeConfig } from './fixtures';

export function configStore(initial: Partial<Config> = {}) {
  let stored = makeConfig(initial);
  const setConfig: Answer = (args) => {
    stored = args.config as Config;
    return null;
  };
  return {
    stored: () => stored,
    /** Changes keys the way the back end's own one-key writers do. */
    update: (change: Partial<Config>) => {
      stored = { ...stored, ...change };
    },
    setConfig,
    answers: {
      'plugin:config|get_config': () => stored,
      'plugin:config|set_config': setConfig,
    } satisfies Record<string, Answer>,
  };
}
