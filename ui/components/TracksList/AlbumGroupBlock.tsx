import { useLingui } from '@lingui/react';
import { memo } from 'react';
import type { AlbumGroup } from '../../types/backend';
import { Cover, PlayingIndicator, formatDuration } from './external';
import type { Selection } from './selection';
import TrackRow, { type RowHandlers } from './TrackRow';
import styles from './TracksList.module.css';

type Props = RowHandlers & {
  tracksGroup: AlbumGroup;
  rowHeight: number;
  showArtistInTitle: boolean;
  selectedTracks: Selection;
  currentTrackId: string | null;
  /** The list's one row in the Tab order, or null. */
  tabStopId: string | null;
};

/** The first line under an album's name: its year, then " - " and its genres when it has any. */
export function groupYearLine(group: Pick<AlbumGroup, 'year' | 'genres'>): string {
  const year = group.year === null ? '' : String(group.year);
  return group.genres.length > 0 ? `${year} - ${group.genres.join(', ')}` : year;
}

function AlbumGroupBlock({
  tracksGroup,
  rowHeight,
  showArtistInTitle,
  selectedTracks,
  currentTrackId,
  tabStopId,
  ...handlers
}: Props) {
  const { i18n } = useLingui();
  const { tracks } = tracksGroup;
  const first = tracks[0];
  if (first === undefined) return null;
  return (
    <div className={styles.group} data-track-group={encodeURIComponent(tracksGroup.label)}>
      <div className={styles.groupAside}>
        <Cover track={first} iconSize={36} />
        <h3 className={styles.groupTitle}>{tracksGroup.label}</h3>
        <div className={styles.groupInfo}>
          <div>{groupYearLine(tracksGroup)}</div>
          <div>
            {i18n._({ id: 'ya5FP6', message: '{0, plural, one {# track} other {# tracks}}', values: { 0: tracks.length } })},{' '}
            {formatDuration(tracksGroup.duration)}
          </div>
        </div>
      </div>
      <ul className={styles.groupRows}>
        {tracks.map((track, index) => (
          <TrackRow
            key={track.id}
            track={track}
            index={index}
            selected={selectedTracks.has(track.id)}
            draggable={false}
            isPlaying={track.id === currentTrackId}
            hasSelectedAbove={index > 0 && selectedTracks.has(tracks[index - 1]!.id)}
            tabbable={track.id === tabStopId}
            simplified
            showArtistInTitle={showArtistInTitle}
            style={{ height: rowHeight }}
            playingIndicator={<PlayingIndicator />}
            {...handlers}
          />
        ))}
      </ul>
    </div>
  );
}

export default memo(AlbumGroupBlock);
