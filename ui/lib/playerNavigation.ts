// The one way back from the playing queue to the view it was started from.
import type { QueueOrigin } from './playQueue';

/** The router's navigate, as much of it as this needs. */
export type QueueOriginNavigate = (options: {
  to: string;
  params?: Record<string, string>;
  search: { jump_to_playing_track: true };
  replace: true;
}) => unknown;

/**
 * Replaces the current history entry with the origin's view, asking it to select and show the playing
 * track. A queue opened from files, or no queue, has no view to go back to.
 */
export function goToQueueOrigin(origin: QueueOrigin | null | undefined, navigate: QueueOriginNavigate): void {
  const search = { jump_to_playing_track: true } as const;
  switch (origin?.type) {
    case 'library':
      navigate({ to: '/library', search, replace: true });
      break;
    case 'playlist':
      navigate({ to: '/playlists/$playlistID', params: { playlistID: origin.playlistID }, search, replace: true });
      break;
    case 'artist':
      navigate({ to: '/artists/$artistID', params: { artistID: origin.artistID }, search, replace: true });
      break;
    case 'compilations':
      navigate({ to: '/artists/presets/compilations', search, replace: true });
      break;
    default:
      break;
  }
}
