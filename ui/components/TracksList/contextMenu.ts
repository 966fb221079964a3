// The native context menu of a track list's rows, built anew for every opening.
import DatabaseBridge from '../../lib/DatabaseBridge';
import { t } from '../../lib/i18n';
import { logAndNotify, toastManager } from '../../lib/toast';
import { writeText } from '../../shell/clipboard';
import { message } from '../../shell/dialog';
import type { MenuEntry } from '../../shell/menu';
import { revealItemInDir } from '../../shell/opener';
import type { Playlist, Track } from '../../types/backend';
import { addTracksToPlaylist, createPlaylist, playback, removeTracks, setSearch, type QueueOrigin } from './external';

export type ExtraContextMenuEntry = {
  label: string;
  action: (selectedIds: string[]) => void;
};

export type TrackMenuContext = {
  /** The selection when the menu opened, in selection order. */
  selectedIds: string[];
  /** The track of the row that was right-clicked. */
  track: Track;
  playlists: Playlist[];
  queueOrigin: QueueOrigin;
  extraContextMenu?: ExtraContextMenuEntry[] | undefined;
  /** Opens the track's edit page. */
  editTrack: (trackID: string) => void;
  /** The refresh: every view reloads its data. */
  invalidate: () => Promise<void>;
};

function distinct(values: string[]): string[] {
  return [...new Set(values)];
}

/** The values the menu offers to search for: the artists in order, then the album, each once. */
export function searchValues(track: Track): string[] {
  return distinct([...track.artists, track.album]);
}

/** The values the menu offers to copy: the title, then the search values, each once. */
export function copyValues(track: Track): string[] {
  return distinct([track.title, ...searchValues(track)]);
}

async function queueTracks(ids: string[], next: boolean): Promise<void> {
  try {
    const tracks = await DatabaseBridge.getTracks(ids);
    if (next) playback.addNextInQueue(tracks);
    else playback.addToQueue(tracks);
  } catch (err) {
    logAndNotify(err);
  }
}

/** A menu action whose failure is reported, never thrown. */
function reported(action: Promise<unknown>): void {
  action.catch((err) => logAndNotify(err));
}

async function confirmAndRemove(ids: string[], invalidate: () => Promise<void>): Promise<void> {
  try {
    const confirmed = await message(
      t({
        id: '7hffX7',
        message: 'Are you sure you want to remove {0} track(s) from your library?',
        values: { 0: ids.length },
      }),
      {
        title: t({ id: '-WSzSX', message: 'Remove tracks' }),
        kind: 'warning',
        okLabel: t({ id: 't_YqKh', message: 'Remove' }),
        cancelLabel: t({ id: 'dEgA5A', message: 'Cancel' }),
      },
    );
    if (!confirmed) return;
    await removeTracks(ids);
  } catch (err) {
    // the tracks stay in the library; nothing to reload
    logAndNotify(err);
    return;
  }
  await invalidate();
}

function playlistSubmenu(context: TrackMenuContext): MenuEntry {
  const { selectedIds, queueOrigin, invalidate } = context;
  const openPlaylistID = queueOrigin.type === 'playlist' ? queueOrigin.playlistID : null;
  const others = context.playlists.filter((playlist) => playlist.id !== openPlaylistID);
  const items: MenuEntry[] = [
    {
      kind: 'item',
      text: t({ id: '74LJxx', message: 'Create new playlist...' }),
      action: () => {
        void createPlaylist(t({ id: 'dMizp8', message: 'New playlist' }), selectedIds).then(invalidate);
      },
    },
    { kind: 'separator' },
  ];
  if (others.length === 0) {
    items.push({ kind: 'item', text: t({ id: '72U6QS', message: 'No playlists' }), enabled: false, action: () => undefined });
  }
  for (const playlist of others) {
    items.push({
      kind: 'item',
      text: playlist.name,
      action: () => {
        void addTracksToPlaylist(playlist.id, selectedIds).then((added) => {
          if (added)
            toastManager.add({
              title: t({
                id: 'sX-FZd',
                message: '{0} track(s) were added to "{1}"',
                values: { 0: selectedIds.length, 1: playlist.name },
              }),
              type: 'success',
            });
        });
      },
    });
  }
  return { kind: 'submenu', text: t({ id: 'gLfZlz', message: 'Add to playlist' }), items };
}

/** The menu's entries, in their order; each action acts on the selection taken when the menu opened. */
export function buildTrackContextMenu(context: TrackMenuContext): MenuEntry[] {
  const { selectedIds, track, extraContextMenu, invalidate } = context;
  const entries: MenuEntry[] = [
    {
      kind: 'item',
      text: t({
        id: 'GEVatD',
        message: '{selectedCount, plural, one {# track selected} other {# tracks selected}}',
        values: { selectedCount: selectedIds.length },
      }),
      enabled: false,
      action: () => undefined,
    },
    { kind: 'separator' },
    { kind: 'item', text: t({ id: '5vhe0W', message: 'Add to queue' }), action: () => void queueTracks(selectedIds, false) },
    { kind: 'item', text: t({ id: 'PDeHJT', message: 'Play next' }), action: () => void queueTracks(selectedIds, true) },
    { kind: 'separator' },
    playlistSubmenu(context),
    { kind: 'separator' },
    ...searchValues(track).map((item): MenuEntry => ({
      kind: 'item',
      text: t({ id: 'YyH0th', message: 'Search for "{item}"', values: { item } }),
      action: () => setSearch(item),
    })),
    { kind: 'separator' },
    ...copyValues(track).map((item): MenuEntry => ({
      kind: 'item',
      text: t({ id: '6LOECU', message: 'Copy "{item}"', values: { item } }),
      action: () => reported(writeText(item)),
    })),
  ];
  if (extraContextMenu && extraContextMenu.length > 0) {
    entries.push({ kind: 'separator' });
    for (const extra of extraContextMenu) {
      entries.push({ kind: 'item', text: extra.label, action: () => extra.action(selectedIds) });
    }
  }
  entries.push(
    { kind: 'separator' },
    { kind: 'item', text: t({ id: 'RRdLhn', message: 'Edit track' }), action: () => context.editTrack(track.id) },
    { kind: 'separator' },
    {
      kind: 'item',
      text: t({ id: 'gpjuYK', message: 'Show in file manager' }),
      action: () => reported(revealItemInDir(track.path)),
    },
    {
      kind: 'item',
      text: t({ id: '-Cv-V9', message: 'Remove from library' }),
      action: () => void confirmAndRemove(selectedIds, invalidate),
    },
  );
  return entries;
}
