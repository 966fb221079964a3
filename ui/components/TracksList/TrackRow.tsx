import { memo, type CSSProperties, type MouseEvent, type ReactNode } from 'react';
import { useFormattedDuration } from './external';
import type { Track } from '../../types/backend';
import styles from './TracksList.module.css';
import { classNames } from '../widgets/classNames';

export type RowHandlers = {
  /** A mouse button press and a click of the row. */
  onTrackSelect: (event: MouseEvent, id: string) => void;
  onContextMenu: (event: MouseEvent, id: string) => void;
  /** A double click of the row. */
  onPlaybackStart: (id: string) => void;
};

export type TrackRowProps = RowHandlers & {
  track: Track;
  /** Position in the shown list (default layout) or in the group (grouped layout). */
  index: number;
  selected: boolean;
  draggable: boolean;
  isPlaying: boolean;
  hasSelectedAbove: boolean;
  /** The list's one row in the Tab order; the others are reached with the arrow keys. */
  tabbable: boolean;
  /** No artist, album and genre cells. */
  simplified: boolean;
  showArtistInTitle: boolean;
  style?: CSSProperties | undefined;
  /** The drag-and-drop parts of a sortable row (Part of the default layout only). */
  dragRef?: ((element: HTMLElement | null) => void) | undefined;
  dragProps?: Record<string, unknown> | undefined;
  dragClassName?: string | undefined;
  /** The line marking where a dragged row would land. */
  overlay?: ReactNode;
  playingIndicator?: ReactNode;
};

function TrackRow(props: TrackRowProps) {
  const { track, index, selected, isPlaying, hasSelectedAbove, simplified, showArtistInTitle } = props;
  const duration = useFormattedDuration(track.duration);
  const id = track.id;
  return (
    <li
      ref={props.dragRef}
      {...props.dragProps}
      role="option"
      aria-selected={selected}
      aria-disabled="false"
      tabIndex={props.tabbable ? 0 : -1}
      data-track-id={id}
      data-is-playing={isPlaying}
      className={classNames(
        styles.row,
        index % 2 === 0 && styles.even,
        selected && styles.selected,
        selected && hasSelectedAbove && styles.selectedAbove,
        simplified && styles.simplified,
        props.dragClassName,
      )}
      style={props.style}
      onMouseDown={(event) => props.onTrackSelect(event, id)}
      onClick={(event) => props.onTrackSelect(event, id)}
      onContextMenu={(event) => props.onContextMenu(event, id)}
      onDoubleClick={() => props.onPlaybackStart(id)}
    >
      {props.overlay}
      <div className={classNames(styles.cell, styles.colPlaying)}>{isPlaying ? props.playingIndicator : null}</div>
      <div className={classNames(styles.cell, styles.colTitle)}>
        {track.title}
        {showArtistInTitle && track.artists.length > 0 && (
          <span className={styles.titleArtists}>— {track.artists.join(', ')}</span>
        )}
      </div>
      <div className={classNames(styles.cell, styles.colDuration)}>{duration}</div>
      {!simplified && (
        <>
          <div className={classNames(styles.cell, styles.colArtist)}>{track.artists.join(', ')}</div>
          <div className={classNames(styles.cell, styles.colAlbum)}>{track.album}</div>
          <div className={classNames(styles.cell, styles.colGenre)}>{track.genres.join(', ')}</div>
        </>
      )}
    </li>
  );
}

export default memo(TrackRow);
