import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../lib/i18n';
import player from '../../lib/player';
import { toastManager } from '../../lib/toast';
import { setChannel } from '../../shell/core';
import type { MenuEntry } from '../../shell/menu';
import PlaylistsAPI from '../../stores/PlaylistsAPI';
import { useLibraryUIStore } from '../../stores/store';
import { CommandError, fakeBackend } from '../../test/fakeChannel';
import { makeTrack } from '../../test/fixtures';
import type { Playlist } from '../../types/backend';
import { buildTrackContextMenu, copyValues, searchValues, type TrackMenuContext } from './contextMenu';

const playlist = (id: string, name: string, tracks: string[] = []): Playlist => ({ id, name, tracks, import_path: null });

const clicked = makeTrack({ id: 't2', title: 'Song', artists: ['Ann', 'Bob'], album: 'Record', path: '/music/song.mp3' });

function context(overrides: Partial<TrackMenuContext> = {}): TrackMenuContext {
  return {
    selectedIds: ['t5', 't2', 't9'],
    track: clicked,
    playlists: [playlist('p1', 'Road'), playlist('p2', 'Chill')],
    queueOrigin: { type: 'library' },
    editTrack: vi.fn(),
    invalidate: vi.fn(() => Promise.resolve()),
    ...overrides,
  };
}

/** The menu as lines of text: separators as "---", submenus with their items indented. */
function outline(entries: MenuEntry[], indent = ''): string[] {
  return entries.flatMap((entry) => {
    if (entry.kind === 'separator') return [`${indent}---`];
    if (entry.kind === 'submenu') return [`${indent}${entry.text} >`, ...outline(entry.items, `${indent}  `)];
    return [`${indent}${entry.text}${entry.enabled === false ? ' (disabled)' : ''}`];
  });
}

function choose(entries: MenuEntry[], text: string): void {
  for (const entry of entries) {
    if (entry.kind === 'item' && entry.text === text) return entry.action();
    if (entry.kind === 'submenu') {
      const found = entry.items.find((item) => item.kind === 'item' && item.text === text);
      if (found && found.kind === 'item') return found.action();
    }
  }
  throw new Error(`no menu item "${text}"`);
}

beforeAll(async () => {
  await loadLanguage('en');
});

beforeEach(() => {
  useLibraryUIStore.setState({ search: '' });
});

afterEach(() => {
  setChannel(null);
  vi.restoreAllMocks();
});

describe('the values offered', () => {
  it.each([
    [['Ann', 'Bob'], 'Record', 'Song', ['Ann', 'Bob', 'Record'], ['Song', 'Ann', 'Bob', 'Record']],
    [['Same'], 'Same', 'Same', ['Same'], ['Same']],
    [['Ann', 'Ann'], '', 'T', ['Ann', ''], ['T', 'Ann', '']],
  ])('artists %j, album %j, title %j', (artists, album, title, search, copy) => {
    const track = makeTrack({ artists, album, title });
    expect(searchValues(track)).toEqual(search);
    expect(copyValues(track)).toEqual(copy);
  });
});

describe('buildTrackContextMenu', () => {
  it('lists the items in order, with the other playlists and the view extras', () => {
    const entries = buildTrackContextMenu(
      context({
        queueOrigin: { type: 'playlist', playlistID: 'p2' },
        extraContextMenu: [{ label: 'Remove from playlist', action: () => undefined }],
      }),
    );
    expect(outline(entries)).toEqual([
      '3 tracks selected (disabled)',
      '---',
      'Add to queue',
      'Play next',
      '---',
      'Add to playlist >',
      '  Create new playlist...',
      '  ---',
      '  Road',
      '---',
      'Search for "Ann"',
      'Search for "Bob"',
      'Search for "Record"',
      '---',
      'Copy "Song"',
      'Copy "Ann"',
      'Copy "Bob"',
      'Copy "Record"',
      '---',
      'Remove from playlist',
      '---',
      'Edit track',
      '---',
      'Show in file manager',
      'Remove from library',
    ]);
  });

  it('offers a disabled "No playlists" when the open playlist is the only one', () => {
    const entries = buildTrackContextMenu(
      context({
        selectedIds: ['t2'],
        playlists: [playlist('p2', 'Chill')],
        queueOrigin: { type: 'playlist', playlistID: 'p2' },
      }),
    );
    const lines = outline(entries);
    expect(lines[0]).toBe('1 track selected (disabled)');
    expect(lines).toContain('  No playlists (disabled)');
    expect(lines).not.toContain('  Chill');
  });

  it('queues the selection read back by id, in selection order', async () => {
    const tracks = ['t5', 't2', 't9'].map((id) => makeTrack({ id }));
    const backend = fakeBackend({ 'plugin:database|get_tracks': () => tracks });
    const addToQueue = vi.spyOn(player, 'addToQueue').mockImplementation(() => undefined);
    const addNext = vi.spyOn(player, 'addNextInQueue').mockImplementation(() => undefined);
    const entries = buildTrackContextMenu(context());

    choose(entries, 'Add to queue');
    await vi.waitFor(() => expect(addToQueue).toHaveBeenCalledWith(tracks));
    choose(entries, 'Play next');
    await vi.waitFor(() => expect(addNext).toHaveBeenCalledWith(tracks));
    expect(backend.callsOf('plugin:database|get_tracks').map((c) => c.args)).toEqual([
      { ids: ['t5', 't2', 't9'] },
      { ids: ['t5', 't2', 't9'] },
    ]);
  });

  it('reports a failed read and leaves the queue alone', async () => {
    fakeBackend({
      'plugin:database|get_tracks': () => {
        throw new CommandError('database is locked');
      },
    });
    const addToQueue = vi.spyOn(player, 'addToQueue');
    const toast = vi.spyOn(toastManager, 'add');
    choose(buildTrackContextMenu(context()), 'Add to queue');
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith({ title: 'database is locked', type: 'danger' }));
    expect(addToQueue).not.toHaveBeenCalled();
  });

  it('removes from the library only after OK, then refreshes', async () => {
    let answer = false;
    const backend = fakeBackend({
      'plugin:dialog|message': () => answer,
      'plugin:database|remove_tracks': () => null,
    });
    const ctx = context();
    choose(buildTrackContextMenu(ctx), 'Remove from library');
    await vi.waitFor(() => expect(backend.callsOf('plugin:dialog|message')).toHaveLength(1));
    expect(backend.callsOf('plugin:dialog|message')[0]!.args).toEqual({
      message: 'Are you sure you want to remove 3 track(s) from your library?',
      title: 'Remove tracks',
      kind: 'warning',
      okButtonLabel: 'Remove',
      cancelButtonLabel: 'Cancel',
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(backend.callsOf('plugin:database|remove_tracks')).toHaveLength(0);
    expect(ctx.invalidate).not.toHaveBeenCalled();

    answer = true;
    choose(buildTrackContextMenu(ctx), 'Remove from library');
    await vi.waitFor(() => expect(ctx.invalidate).toHaveBeenCalledOnce());
    expect(backend.callsOf('plugin:database|remove_tracks')[0]!.args).toEqual({ ids: ['t5', 't2', 't9'] });
  });

  it('reports a failed removal and does not refresh', async () => {
    fakeBackend({
      'plugin:dialog|message': () => true,
      'plugin:database|remove_tracks': () => {
        throw new CommandError('disk I/O error');
      },
    });
    const toast = vi.spyOn(toastManager, 'add');
    const ctx = context();
    choose(buildTrackContextMenu(ctx), 'Remove from library');
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith({ title: 'disk I/O error', type: 'danger' }));
    expect(ctx.invalidate).not.toHaveBeenCalled();
  });

  it('appends the selection to a playlist and says so; two quick additions keep both', async () => {
    const stored: Record<string, string[]> = { p1: ['t1'] };
    fakeBackend({
      'plugin:database|get_playlist': (args) => playlist(String(args.id), 'Road', stored[String(args.id)]),
      'plugin:database|set_playlist_tracks': (args) => {
        stored[String(args.id)] = args.tracks as string[];
        return null;
      },
    });
    const toast = vi.spyOn(toastManager, 'add');
    choose(buildTrackContextMenu(context({ selectedIds: ['t5', 't2'] })), 'Road');
    choose(buildTrackContextMenu(context({ selectedIds: ['t7'] })), 'Road');
    await vi.waitFor(() => expect(toast).toHaveBeenCalledTimes(2));
    expect(stored.p1).toEqual(['t1', 't5', 't2', 't7']);
    expect(toast).toHaveBeenCalledWith({ title: '2 track(s) were added to "Road"', type: 'success' });
  });

  it('an addition from the menu overlapping a removal from the same playlist keeps both', async () => {
    const stored: Record<string, string[]> = { p1: ['t1', 't3'] };
    fakeBackend({
      'plugin:database|get_playlist': (args) => playlist(String(args.id), 'Road', stored[String(args.id)]),
      'plugin:database|set_playlist_tracks': async (args) => {
        // answer later than the read, so that unserialised edits would overlap
        await new Promise((resolve) => setTimeout(resolve, 5));
        stored[String(args.id)] = args.tracks as string[];
        return null;
      },
    });
    const toast = vi.spyOn(toastManager, 'add');
    const removal = PlaylistsAPI.removeTracks('p1', ['t1']);
    choose(buildTrackContextMenu(context({ selectedIds: ['t5'] })), 'Road');
    await removal;
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith({ title: '1 track(s) were added to "Road"', type: 'success' }));
    expect(stored.p1).toEqual(['t3', 't5']);
  });

  it('shows no success toast when the addition failed', async () => {
    fakeBackend({
      'plugin:database|get_playlist': () => {
        throw new CommandError('Playlist not found');
      },
    });
    const toast = vi.spyOn(toastManager, 'add');
    choose(buildTrackContextMenu(context()), 'Road');
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith({ title: 'Playlist not found', type: 'danger' }));
    expect(toast).toHaveBeenCalledOnce();
  });

  it('creates "New playlist" with the selection and refreshes, also after a failure', async () => {
    const backend = fakeBackend({ 'plugin:database|create_playlist': () => playlist('p9', 'New playlist') });
    const ctx = context();
    choose(buildTrackContextMenu(ctx), 'Create new playlist...');
    await vi.waitFor(() => expect(ctx.invalidate).toHaveBeenCalledOnce());
    expect(backend.callsOf('plugin:database|create_playlist')[0]!.args).toEqual({
      name: 'New playlist',
      ids: ['t5', 't2', 't9'],
    });

    backend.answer('plugin:database|create_playlist', () => {
      throw new CommandError('nope');
    });
    choose(buildTrackContextMenu(ctx), 'Create new playlist...');
    await vi.waitFor(() => expect(ctx.invalidate).toHaveBeenCalledTimes(2));
  });

  it('searches, copies, edits and reveals the clicked track', async () => {
    const backend = fakeBackend({
      'plugin:clipboard-manager|write_text': () => null,
      'plugin:opener|reveal_item_in_dir': () => null,
    });
    const ctx = context();
    const entries = buildTrackContextMenu(ctx);

    choose(entries, 'Search for "Record"');
    expect(useLibraryUIStore.getState().search).toBe('Record');
    choose(entries, 'Copy "Bob"');
    choose(entries, 'Edit track');
    expect(ctx.editTrack).toHaveBeenCalledWith('t2');
    choose(entries, 'Show in file manager');
    await vi.waitFor(() => expect(backend.callsOf('plugin:opener|reveal_item_in_dir')).toHaveLength(1));
    expect(backend.callsOf('plugin:clipboard-manager|write_text')[0]!.args).toEqual({ text: 'Bob' });
    expect(backend.callsOf('plugin:opener|reveal_item_in_dir')[0]!.args).toEqual({ paths: ['/music/song.mp3'] });
  });

  it('reports a failed copy or reveal', async () => {
    fakeBackend({});
    const toast = vi.spyOn(toastManager, 'add');
    const entries = buildTrackContextMenu(context());
    choose(entries, 'Copy "Song"');
    choose(entries, 'Show in file manager');
    await vi.waitFor(() => expect(toast).toHaveBeenCalledTimes(2));
    expect(toast.mock.calls.map(([options]) => options.type)).toEqual(['danger', 'danger']);
  });
});
