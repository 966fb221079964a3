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
    const confirmed = await message(t('7hffX7', { 0: ids.length }), {
      title: t('-WSzSX'),
      kind: 'warning',
      okLabel: t('t_YqKh'),
      cancelLabel: t('dEgA5A'),
    });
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
      text: t('74LJxx'),
      action: () => {
        void createPlaylist(t('dMizp8'), selectedIds).then(invalidate);
      },
    },
    { kind: 'separator' },
  ];
  if (others.length === 0) {
    items.push({ kind: 'item', text: t('72U6QS'), enabled: false, action: () => undefined });
  }
  for (const playlist of others) {
    items.push({
      kind: 'item',
      text: playlist.name,
      action: () => {
        void addTracksToPlaylist(playlist.id, selectedIds).then((added) => {
          if (added) toastManager.add({ title: t('sX-FZd', { 0: selectedIds.length, 1: playlist.name }), type: 'success' });
        });
      },
    });
  }
  return { kind: 'submenu', text: t('gLfZlz'), items };
}

/** The menu's entries, in their order; each action acts on the selection taken when the menu opened. */
export function buildTrackContextMenu(context: TrackMenuContext): MenuEntry[] {
  const { selectedIds, track, extraContextMenu, invalidate } = context;
  const entries: MenuEntry[] = [
    { kind: 'item', text: t('GEVatD', { selectedCount: selectedIds.length }), enabled: false, action: () => undefined },
    { kind: 'separator' },
    { kind: 'item', text: t('5vhe0W'), action: () => void queueTracks(selectedIds, false) },
    { kind: 'item', text: t('PDeHJT'), action: () => void queueTracks(selectedIds, true) },
    { kind: 'separator' },
    playlistSubmenu(context),
    { kind: 'separator' },
    ...searchValues(track).map(
      (item): MenuEntry => ({ kind: 'item', text: t('YyH0th', { item }), action: () => setSearch(item) }),
    ),
    { kind: 'separator' },
    ...copyValues(track).map(
      (item): MenuEntry => ({ kind: 'item', text: t('6LOECU', { item }), action: () => reported(writeText(item)) }),
    ),
  ];
  if (extraContextMenu && extraContextMenu.length > 0) {
    entries.push({ kind: 'separator' });
    for (const extra of extraContextMenu) {
      entries.push({ kind: 'item', text: extra.label, action: () => extra.action(selectedIds) });
    }
  }
  entries.push(
    { kind: 'separator' },
    { kind: 'item', text: t('RRdLhn'), action: () => context.editTrack(track.id) },
    { kind: 'separator' },
    { kind: 'item', text: t('gpjuYK'), action: () => reported(revealItemInDir(track.path)) },
    { kind: 'item', text: t('-Cv-V9'), action: () => void confirmAndRemove(selectedIds, invalidate) },
  );
  return entries;
}
