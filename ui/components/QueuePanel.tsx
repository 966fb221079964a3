// What plays after the current track: count and length, the next tracks 20 at a time, and the actions
// to play one now, remove one, move one by dragging, or drop them all. Every change goes to the player.
import { DndContext, closestCenter, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { useLingui } from '@lingui/react';
import { useMemo, useState, type KeyboardEvent } from 'react';
import { useFormattedDuration } from '../hooks/useFormattedDuration';
import { usePlayer } from '../hooks/usePlayerState';
import type { Track } from '../types/backend';
import Cover from './Cover';
import { moveTrack } from './TracksList/reorder';
import { useDragSensors, verticalOnly } from './TracksList/useDragSensors';
import Button from './widgets/Button';
import styles from './QueuePanel.module.css';

export const QUEUE_PAGE_SIZE = 20;

type QueueProps = { queue: readonly Track[]; queueCursor: number | null };

export default function QueuePanel({ queue, queueCursor }: QueueProps) {
  const hasUpcoming = queueCursor !== null && queueCursor + 1 < queue.length;
  return (
    <div className={styles.panel}>
      {hasUpcoming ? <QueueList queue={queue} queueCursor={queueCursor} /> : <QueueEmptyNotice />}
    </div>
  );
}

export function QueueEmptyNotice() {
  const { i18n } = useLingui();
  return <div className={styles.empty}>{i18n._({ id: '1qOdTf', message: 'Queue is empty' })}</div>;
}

export function QueueHeaderSummary({ count, duration }: { count: number; duration: number }) {
  const { i18n } = useLingui();
  const formatted = useFormattedDuration(duration);
  return (
    <span className={styles.summary}>
      {i18n._({ id: 'ya5FP6', message: '{0, plural, one {# track} other {# tracks}}', values: { 0: count } })}, {formatted}
    </span>
  );
}

// Rows are known to the drag kit by their queue position: a track may be queued more than once.
const rowID = (position: number) => `queue-${position}`;
const positionOf = (id: string | number) => Number(String(id).slice('queue-'.length));

export function QueueList({ queue, queueCursor }: { queue: readonly Track[]; queueCursor: number }) {
  const { i18n } = useLingui();
  const player = usePlayer();
  const [shownCount, setShownCount] = useState(QUEUE_PAGE_SIZE);

  const upcoming = useMemo(() => queue.slice(queueCursor + 1), [queue, queueCursor]);
  const totalDuration = useMemo(() => upcoming.reduce((sum, track) => sum + track.duration, 0), [upcoming]);
  const shown = upcoming.slice(0, shownCount);
  const ids = shown.map((_, i) => rowID(queueCursor + i + 1));

  const sensors = useDragSensors();

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (!over || over.id === active.id) return;
    player.setQueue(moveTrack(queue, positionOf(active.id), positionOf(over.id)));
  };

  return (
    <>
      <div className={styles.header}>
        <Button bSize="small" onClick={() => player.clearQueue()}>
          {i18n._({ id: 'xPrua0', message: 'clear queue' })}
        </Button>
        <QueueHeaderSummary count={upcoming.length} duration={totalDuration} />
      </div>
      <DndContext sensors={sensors} collisionDetection={closestCenter} modifiers={[verticalOnly]} onDragEnd={onDragEnd}>
        <SortableContext items={ids} strategy={verticalListSortingStrategy}>
          <ul className={styles.list}>
            {shown.map((track, index) => (
              <QueueTrackRow key={ids[index]} track={track} index={index} queueCursor={queueCursor} />
            ))}
            {upcoming.length > shown.length && (
              <li>
                <Button block onClick={() => setShownCount((count) => Math.min(count + QUEUE_PAGE_SIZE, upcoming.length))}>
                  {i18n._({ id: 'FJ9qCF', message: 'see more' })}
                </Button>
              </li>
            )}
          </ul>
        </SortableContext>
      </DndContext>
    </>
  );
}

const DRAG_KEYS = new Set([' ', 'Enter', 'Escape', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);

export function QueueTrackRow({ track, index, queueCursor }: { track: Track; index: number; queueCursor: number }) {
  const player = usePlayer();
  const position = queueCursor + index + 1;
  const { attributes, listeners, setNodeRef, transform, transition } = useSortable({
    id: rowID(position),
    data: { type: 'queue-track' },
  });

  const onKeyDown = (event: KeyboardEvent<HTMLLIElement>) => {
    listeners?.onKeyDown?.(event);
    // a key that moves a row acts once: not also as a window shortcut
    if (DRAG_KEYS.has(event.key)) event.stopPropagation();
  };

  return (
    <li
      ref={setNodeRef}
      className={styles.row}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      {...attributes}
      {...listeners}
      onKeyDown={onKeyDown}
      onDoubleClick={() => void player.startFromQueue(position).catch(() => undefined)}
    >
      <div className={styles.cover}>
        <Cover track={track} iconSize={12} />
      </div>
      <div className={styles.info}>
        <div className={styles.title}>{track.title}</div>
        <div className={styles.details}>
          {track.artists.join(', ')} - {track.album}
        </div>
      </div>
      <button type="button" className={styles.remove} onClick={() => player.removeFromQueue(index)}>
        ×
      </button>
    </li>
  );
}
