import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import DatabaseBridge from './DatabaseBridge';
import { isDatabaseOpening, resetDatabaseOpeningForTests } from './databaseOpening';
import { dispatch, setChannel } from '../shell/core';
import { CommandError, fakeBackend } from '../test/fakeChannel';

const refusal = (command: string) =>
  `state not managed for field \`dbState\` on command \`${command}\`. You must call \`.manage()\` before using this command`;

beforeEach(() => resetDatabaseOpeningForTests());
afterEach(() => setChannel(null));

// A back end whose database opens when told: every database command is refused until then, and the
// word goes to the page's listeners.
function openingDatabase() {
  let open = false;
  let listenerId = 0;
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    'plugin:event|listen': () => ++listenerId,
    'plugin:event|unlisten': () => null,
  };
  for (const [command, value] of [
    ['get_all_playlists', []],
    ['has_compilations', false],
    ['scan_library', { track_count: 0 }],
  ] as const) {
    answers[`plugin:database|${command}`] = () => {
      if (!open) throw new CommandError(refusal(command));
      return value;
    };
  }
  const backend = fakeBackend(answers);
  const databaseCalls = () => backend.calls.filter((c) => c.cmd.startsWith('plugin:database|'));
  return {
    backend,
    databaseCalls,
    open(word = true) {
      open = true;
      if (!word) return;
      for (const call of backend.callsOf('plugin:event|listen')) {
        if (call.args.event === 'DatabaseReady') {
          dispatch(call.args.handler as number, JSON.stringify({ event: 'DatabaseReady', id: 1, payload: null }));
        }
      }
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 50));

describe('calls while the library database opens', () => {
  it('wait for the word that it is open, without asking again meanwhile, then are sent once more', async () => {
    const db = openingDatabase();
    const playlists = DatabaseBridge.getAllPlaylists();
    await settle();
    expect(isDatabaseOpening()).toBe(true);
    // a call made while it opens waits before it is sent at all
    const scan = DatabaseBridge.importTracks(['/m']);
    await new Promise((resolve) => setTimeout(resolve, 500));
    // the refused call, and the one read that tells whether the word went out before the page listened
    expect(db.databaseCalls().map((c) => c.cmd)).toEqual([
      'plugin:database|get_all_playlists',
      'plugin:database|has_compilations',
    ]);
    db.open();
    await expect(playlists).resolves.toEqual([]);
    await expect(scan).resolves.toEqual({ track_count: 0 });
    expect(isDatabaseOpening()).toBe(false);
    expect(
      db
        .databaseCalls()
        .map((c) => c.cmd)
        .slice(2),
    ).toEqual(expect.arrayContaining(['plugin:database|get_all_playlists', 'plugin:database|scan_library']));
    expect(db.databaseCalls()).toHaveLength(4);
    // each refusal is kept in the log; the view is not shown it
    const refused = db.backend.logLines().filter((l) => l.message.startsWith('state not managed'));
    expect(refused).toHaveLength(1);
  });

  it('need no word when the database opened before the page listened', async () => {
    const db = openingDatabase();
    let first = true;
    db.backend.answer('plugin:event|listen', () => {
      // the word goes out while the listener is being put in place: nobody hears it
      if (first) db.open(false);
      first = false;
      return 1;
    });
    await expect(DatabaseBridge.getAllPlaylists()).resolves.toEqual([]);
    expect(isDatabaseOpening()).toBe(false);
  });

  it('any other failure passes on at once', async () => {
    fakeBackend({ 'plugin:database|get_all_playlists': () => Promise.reject(new CommandError('database is locked')) });
    await expect(DatabaseBridge.getAllPlaylists()).rejects.toBe('database is locked');
    expect(isDatabaseOpening()).toBe(false);
  });
});
