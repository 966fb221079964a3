// The one component that shows tracks in the views: a flat, virtualized list under a header of column
// titles, or one block per album. Both share the rows, the selection, the keys, the context menu and
// playback on double click.
import { DndContext, type DragEndEvent } from '@dnd-kit/core';
import { SortableContext, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { useLingui } from '@lingui/react';
import { useNavigate, useRouter, useSearch } from '@tanstack/react-router';
import { defaultRangeExtractor, useVirtualizer, type Range } from '@tanstack/react-virtual';
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
  type RefObject,
} from 'react';
import { logAndNotify } from '../../lib/toast';
import { useInvalidate } from '../../hooks/useInvalidate';
import { askedFromKeyboard, isMenuKey, keyboardMenuPlace, popupMenu, type MenuPlace } from '../../shell/menu';
import type { AlbumGroup, Playlist, Track } from '../../types/backend';
import { hasNoModKey, isTypingTarget } from '../widgets/events';
import AlbumGroupBlock from './AlbumGroupBlock';
import { buildTrackContextMenu, type ExtraContextMenuEntry } from './contextMenu';
import { focusedFromKeyboard, keepFocusInList, ROW_SELECTOR, rowElement, rowIdOf } from './keepFocus';
import { PlayingIndicator, playback, useCurrentTrackId, type QueueOrigin } from './external';
import { moveTrack } from './reorder';
import { assignRowSlots, type RowSlots } from './rowSlots';
import { flushScrollSave, readScrollOffset, scheduleScrollSave } from './scrollMemory';
import { firstSelectedTrack, keyboardSelection, menuKeySelection, mouseSelection, type Selection } from './selection';
import TrackRow, { type RowHandlers } from './TrackRow';
import TracksListHeader from './TracksListHeader';
import { useDragSensors, verticalOnly } from './useDragSensors';
import styles from './TracksList.module.css';

export const ROW_HEIGHT_NORMAL = 30;
export const ROW_HEIGHT_COMPACT = 24;
/** Room kept under a row brought into view at the bottom of the list. */
export const SCROLL_PADDING_END = 22;
const OVERSCAN = 20;

type CommonProps = {
  // a TrackViewDensity, or whatever text the settings file holds
  tracksDensity: string;
  queueOrigin: QueueOrigin;
  playlists: Playlist[];
  extraContextMenu?: ExtraContextMenuEntry[] | undefined;
};

export type TracksListProps = CommonProps &
  (
    | {
        layout: 'default';
        data: Track[];
        reorderable?: boolean;
        onReorder?: ((tracks: Track[]) => void) | undefined;
      }
    | { layout: 'grouped'; data: AlbumGroup[]; showArtistInTitle?: boolean }
  );

/** What each layout gives back to the list. */
export type ListHandle = {
  scrollElement: HTMLElement | null;
  scrollToIndex: (position: number) => void;
  /** How much of the scrolling frame's top the sticky column titles cover, in CSS pixels. */
  coveredTop: () => number;
};

export function rowHeightOf(density: string): number {
  return density === 'compact' ? ROW_HEIGHT_COMPACT : ROW_HEIGHT_NORMAL;
}

/**
 * The scroll offset (counted from the top of the rows) that brings a row into view, or null when it
 * is in view already: a row at or past the visible bottom less the end padding is brought up to that
 * line (the last row: to the very end), a row at or above the visible top down to the top.
 */
export function scrollOffsetFor(
  position: number,
  count: number,
  rowHeight: number,
  scrollTop: number,
  viewHeight: number,
): number | null {
  if (count === 0) return null;
  const index = Math.min(Math.max(position, 0), count - 1);
  const top = index * rowHeight;
  const bottom = top + rowHeight;
  if (bottom >= scrollTop + viewHeight - SCROLL_PADDING_END) {
    const maxOffset = Math.max(count * rowHeight - viewHeight, 0);
    if (index === count - 1) return maxOffset;
    return Math.min(bottom - viewHeight + SCROLL_PADDING_END, maxOffset);
  }
  if (top <= scrollTop) return top;
  return null;
}

/** Which list a view shows: the library, one playlist, one artist's albums, the compilations. */
export function listIdentity(origin: QueueOrigin): string {
  switch (origin.type) {
    case 'playlist':
      return `playlist:${origin.playlistID}`;
    case 'artist':
      return `artist:${origin.artistID}`;
    default:
      return origin.type;
  }
}

/**
 * The selection, the focus and the scroll position belong to one list. A view keeps its component when
 * only its route's parameter changes (from one playlist or artist to another), so the list is made anew
 * for each.
 */
export default function TracksList(props: TracksListProps) {
  return <TracksListOf key={listIdentity(props.queueOrigin)} {...props} />;
}

function TracksListOf(props: TracksListProps) {
  const { tracksDensity } = props;
  const shown: Track[] = useMemo(
    () => (props.layout === 'default' ? props.data : props.data.flatMap((group) => group.tracks)),
    [props.layout, props.data],
  );
  const rowHeight = rowHeightOf(tracksDensity);
  const currentTrackId = useCurrentTrackId();
  const navigate = useNavigate();
  const invalidate = useInvalidate();

  const [selection, setSelectionState] = useState<Selection>(() => new Set());
  // handlers read the latest values without being rebuilt, so the rows need not redraw
  const selectionRef = useRef<Selection>(selection);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const propsRef = useRef(props);
  propsRef.current = props;
  const handle = useRef<ListHandle | null>(null);
  const containerRef = useRef<HTMLDivElement | null>(null);
  // a drag under way (by the keyboard or the pointer) owns the keys
  const dragging = useRef(false);

  // The row holding the focus stays rendered wherever the list scrolls (see the layouts), and the
  // keyboard moves the focus with the selection, so the keys keep reaching the list.
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const focusRequest = useRef<string | null>(null);

  const onFocus = useCallback((event: FocusEvent) => {
    const target = event.target as HTMLElement;
    // the row holding the focus, or holding the element that has it (the playing indicator)
    const id = rowIdOf(target);
    setFocusedId(id);
    // The Tab key brought the focus to the rows: the web view scrolls to a row only when it lies
    // outside the frame, not when it lies under the column titles; the list's own rule brings it into
    // view. (The arrow keys move the focus from row to row and bring the row into view themselves.)
    const from = event.relatedTarget;
    const fromRow = from !== null && from.matches(ROW_SELECTOR) && containerRef.current?.contains(from) === true;
    if (id === null || !target.matches(ROW_SELECTOR) || fromRow || !focusedFromKeyboard(target)) return;
    const position = shownRef.current.findIndex((track) => track.id === id);
    if (position !== -1) handle.current?.scrollToIndex(position);
  }, []);
  const onBlur = useCallback((event: FocusEvent) => {
    const next = event.relatedTarget as Node | null;
    // an element taken out of the page is not the user leaving the list: keepFocusInList catches that
    if (!(event.target as Node).isConnected) return;
    if (next === null || !containerRef.current?.contains(next)) setFocusedId(null);
  }, []);

  // The list is one stop of the Tab key: the row that holds the focus, else the first selected row
  // shown, else the first row. Every other row is left out of the Tab order (the arrow keys reach them).
  const tabStopId = useMemo(() => {
    if (focusedId !== null && shown.some((track) => track.id === focusedId)) return focusedId;
    return (firstSelectedTrack(shown, selection) ?? shown[0])?.id ?? null;
  }, [focusedId, shown, selection]);

  const setSelection = useCallback((next: Selection) => {
    if (next === selectionRef.current) return;
    selectionRef.current = next;
    setSelectionState(next);
  }, []);

  const startPlayback = useCallback((id: string) => {
    playback.start(shownRef.current, id, propsRef.current.queueOrigin);
  }, []);

  const onTrackSelect = useCallback(
    (event: MouseEvent, id: string) => {
      const current = selectionRef.current;
      if (event.type === 'click') {
        if (hasNoModKey(event)) setSelection(new Set([id]));
        return;
      }
      if (hasNoModKey(event) && current.has(id)) return;
      setSelection(mouseSelection(shownRef.current, current, id, event));
    },
    [setSelection],
  );

  // The menu of a track's row: its track-only items for that track, the others for the selection.
  const openMenu = useCallback(
    (track: Track, at: MenuPlace | undefined) => {
      const { playlists, extraContextMenu, queueOrigin: origin } = propsRef.current;
      const entries = buildTrackContextMenu({
        selectedIds: [...selectionRef.current],
        track,
        playlists,
        queueOrigin: origin,
        extraContextMenu,
        editTrack: (trackID) => void navigate({ to: '/tracks/$trackID', params: { trackID } }),
        invalidate,
      });
      popupMenu(entries, at).catch((err) => logAndNotify(err));
    },
    [navigate, invalidate],
  );

  // A right press: the menu of the row under the pointer, at the pointer (the press has selected it).
  const onContextMenu = useCallback(
    (event: MouseEvent, id: string) => {
      event.preventDefault();
      // the web view's answer to a menu key, aimed at whatever row lies where it wrongly takes the focused
      // one to be: the key has been answered (onKeyDown), or was not pressed in a row
      if (askedFromKeyboard(event)) return;
      const track = shownRef.current.find((t) => t.id === id);
      if (track) openMenu(track, undefined);
    },
    [openMenu],
  );

  // A menu key: the menu of the row holding the focus, brought into view and opened at it. Its items act on
  // that row and the selection; a row outside the selection is selected first, as a right press does.
  const openKeyboardMenu = useCallback(
    (focused: Element) => {
      const id = rowIdOf(focused);
      const container = containerRef.current;
      const position = id === null ? -1 : shownRef.current.findIndex((track) => track.id === id);
      if (id === null || !container || position === -1) return;
      setSelection(menuKeySelection(selectionRef.current, id));
      handle.current?.scrollToIndex(position);
      const row = rowElement(container, id);
      if (!row) return;
      openMenu(
        shownRef.current[position]!,
        keyboardMenuPlace(row, handle.current?.scrollElement, handle.current?.coveredTop()),
      );
    },
    [openMenu, setSelection],
  );

  const handlers: RowHandlers = useMemo(
    () => ({ onTrackSelect, onContextMenu, onPlaybackStart: startPlayback }),
    [onTrackSelect, onContextMenu, startPlayback],
  );

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLDivElement>) => {
      if (dragging.current) {
        // the drag kit's keys (move, drop, cancel): neither the list nor the window's playback keys act
        event.preventDefault();
        return;
      }
      if (isTypingTarget(event.target)) return;
      if (isMenuKey(event)) {
        // answered here, never by the web view (see askedFromKeyboard); a held key opens one menu
        event.preventDefault();
        if (!event.repeat) openKeyboardMenu(event.target as Element);
        return;
      }
      if (event.key === 'Enter') {
        const target = event.target as HTMLElement;
        if (target.closest('button, a, [role="button"]')) return;
        event.preventDefault();
        const first = firstSelectedTrack(shownRef.current, selectionRef.current);
        if (first) startPlayback(first.id);
      }
      const result = keyboardSelection(shownRef.current, selectionRef.current, event);
      if (result.handled) event.preventDefault();
      setSelection(result.selection);
      if (result.target !== null) {
        handle.current?.scrollToIndex(result.target);
        const id = shownRef.current[result.target]!.id;
        focusRequest.current = id;
        // rendered with the next commit even when far from the rows in view, then focused there
        setFocusedId(id);
      }
    },
    [setSelection, startPlayback, openKeyboardMenu],
  );

  useLayoutEffect(() => {
    const container = containerRef.current;
    const requested = focusRequest.current;
    if (!container || requested === null) return;
    focusRequest.current = null;
    // moved by a key: shown as focused from the keyboard
    rowElement(container, requested)?.focus({ preventScroll: true, focusVisible: true } as FocusOptions);
  });

  // the element holding the focus taken out of the page (the playing indicator of a track no longer
  // playing, a row whose track left the list): the focus stays in the list
  useEffect(() => {
    const container = containerRef.current;
    return container ? keepFocusInList(container) : undefined;
  }, []);

  useJumpToPlayingTrack(currentTrackId, shown, setSelection, handle);

  return (
    <div ref={containerRef} className={styles.list} data-pellory-list onKeyDown={onKeyDown} onFocus={onFocus} onBlur={onBlur}>
      {props.layout === 'default' ? (
        <DefaultList
          tracks={props.data}
          rowHeight={rowHeight}
          reorderable={props.reorderable ?? false}
          onReorder={props.onReorder}
          selection={selection}
          currentTrackId={currentTrackId}
          focusedId={focusedId}
          tabStopId={tabStopId}
          handlers={handlers}
          handle={handle}
          dragging={dragging}
        />
      ) : (
        <GroupedList
          groups={props.data}
          shown={shown}
          rowHeight={rowHeight}
          showArtistInTitle={props.showArtistInTitle ?? false}
          selection={selection}
          currentTrackId={currentTrackId}
          tabStopId={tabStopId}
          handlers={handlers}
          handle={handle}
        />
      )}
    </div>
  );
}

// The menu's "jump to the playing track" lands on the queue's origin view with this parameter set.
function useJumpToPlayingTrack(
  currentTrackId: string | null,
  shown: Track[],
  setSelection: (selection: Selection) => void,
  handle: RefObject<ListHandle | null>,
) {
  const search: { jump_to_playing_track?: boolean } = useSearch({ strict: false });
  const navigate = useNavigate();
  const jump = search.jump_to_playing_track === true;
  useEffect(() => {
    if (!jump || currentTrackId === null) return;
    void navigate({ to: '.', search: { jump_to_playing_track: false } } as never);
    setSelection(new Set([currentTrackId]));
    const position = shown.findIndex((track) => track.id === currentTrackId);
    if (position === -1) return;
    // not cancelled when the parameter goes away: that is this effect's own navigation
    setTimeout(() => handle.current?.scrollToIndex(position), 0);
  }, [jump, currentTrackId, shown, navigate, setSelection, handle]);
}

/** The path of the route a list is shown on, taken when the list is made: its scroll memory's key. */
function useListPath(): string {
  const router = useRouter();
  const [pathname] = useState(() => router.state.location.pathname);
  return pathname;
}

function useScrollMemory(frame: RefObject<HTMLElement | null>, pathname: string) {
  useEffect(() => {
    const element = frame.current;
    if (!element) return;
    const onScroll = () => scheduleScrollSave(pathname, element.scrollTop);
    element.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      element.removeEventListener('scroll', onScroll);
      flushScrollSave(pathname);
    };
  }, [frame, pathname]);
}

// ---- flat layout ----------------------------------------------------------------------------------

type DefaultListProps = {
  tracks: Track[];
  rowHeight: number;
  reorderable: boolean;
  onReorder: ((tracks: Track[]) => void) | undefined;
  selection: Selection;
  currentTrackId: string | null;
  focusedId: string | null;
  tabStopId: string | null;
  handlers: RowHandlers;
  handle: RefObject<ListHandle | null>;
  dragging: RefObject<boolean>;
};

function DefaultList(props: DefaultListProps) {
  const {
    tracks,
    rowHeight,
    reorderable,
    onReorder,
    selection,
    currentTrackId,
    focusedId,
    tabStopId,
    handlers,
    handle,
    dragging,
  } = props;
  const { i18n } = useLingui();
  const pathname = useListPath();
  const frameRef = useRef<HTMLDivElement | null>(null);
  const rowsRef = useRef<HTMLUListElement | null>(null);
  const [initialOffset] = useState(() => readScrollOffset(pathname));
  const [headerHeight, setHeaderHeight] = useState(0);
  const sensors = useDragSensors();

  const estimateSize = useCallback(() => rowHeight, [rowHeight]);
  // The focused row stays in the page however far the list scrolls from it (a row taken out of the
  // page would drop the focus to the page's body), and so does the row that the Tab key enters.
  const keptIndexes = useMemo(() => {
    const kept = new Set<number>();
    for (const id of [focusedId, tabStopId]) {
      const index = id === null ? -1 : tracks.findIndex((track) => track.id === id);
      if (index !== -1) kept.add(index);
    }
    return [...kept];
  }, [tracks, focusedId, tabStopId]);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      const missing = keptIndexes.filter((index) => !indexes.includes(index));
      return missing.length === 0 ? indexes : [...indexes, ...missing].sort((a, b) => a - b);
    },
    [keptIndexes],
  );
  // The virtualizer works by position only: every row has the same height and none is measured, so
  // it needs no per-track keys. Keys per track would make it rebuild its layout of every row for each
  // new list (a sort, a search keystroke); positional keys leave a same-length list untouched.
  const virtualizer = useVirtualizer({
    count: tracks.length,
    getScrollElement: () => frameRef.current,
    estimateSize,
    overscan: OVERSCAN,
    scrollMargin: headerHeight,
    scrollPaddingEnd: SCROLL_PADDING_END,
    initialOffset,
    rangeExtractor,
  });

  useLayoutEffect(() => {
    setHeaderHeight(rowsRef.current?.offsetTop ?? 0);
    if (frameRef.current && initialOffset > 0) frameRef.current.scrollTop = initialOffset;
    // once: the header's height does not change while the list lives, and the first offset is the one to restore
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, on mount
  }, []);

  useScrollMemory(frameRef, pathname);

  const countRef = useRef(tracks.length);
  countRef.current = tracks.length;
  useEffect(() => {
    handle.current = {
      get scrollElement() {
        return frameRef.current;
      },
      scrollToIndex(position: number) {
        const frame = frameRef.current;
        if (!frame) return;
        const header = rowsRef.current?.offsetTop ?? 0;
        const offset = scrollOffsetFor(position, countRef.current, rowHeight, frame.scrollTop, frame.clientHeight - header);
        if (offset !== null) frame.scrollTop = offset;
      },
      coveredTop() {
        return frameRef.current?.querySelector('[data-list-header]')?.getBoundingClientRect().height ?? 0;
      },
    };
    return () => {
      handle.current = null;
    };
  }, [handle, rowHeight]);

  const ids = useMemo(() => (reorderable ? tracks.map((track) => track.id) : []), [reorderable, tracks]);

  const onDragEnd = useCallback(
    ({ active, over }: DragEndEvent) => {
      dragging.current = false;
      if (!over || over.id === active.id || !onReorder) return;
      const from = tracks.findIndex((track) => track.id === active.id);
      const to = tracks.findIndex((track) => track.id === over.id);
      if (from === -1 || to === -1) return;
      onReorder(moveTrack(tracks, from, to));
    },
    [tracks, onReorder, dragging],
  );
  const onDragStart = useCallback(() => {
    dragging.current = true;
  }, [dragging]);
  const onDragCancel = useCallback(() => {
    dragging.current = false;
  }, [dragging]);

  const items = virtualizer.getVirtualItems();
  // Plain rows are keyed by slot: a row keeps its element while its track stays rendered (the focus
  // and the playing indicator survive a new list), and a track coming into view reuses the element of
  // one that left, so a search keystroke or a sort refills the rows in view instead of replacing them.
  // Reorderable rows are keyed by track id for the drag kit.
  const slots = useRef<RowSlots>(new Map());
  let slotKeys: number[] = [];
  if (!reorderable) {
    const assigned = assignRowSlots(
      slots.current,
      items.map((item) => tracks[item.index]!.id),
    );
    slots.current = assigned.slots;
    slotKeys = assigned.keys;
  }

  const rows = items.map((item, i) => {
    const track = tracks[item.index]!;
    const previous = tracks[item.index - 1];
    const rowProps = {
      track,
      index: item.index,
      selected: selection.has(track.id),
      isPlaying: track.id === currentTrackId,
      hasSelectedAbove: previous !== undefined && selection.has(previous.id),
      tabbable: track.id === tabStopId,
      top: item.index * rowHeight,
      rowHeight,
      handlers,
    };
    if (reorderable) return <SortableRow key={track.id} {...rowProps} />;
    return <PlainRow key={slotKeys[i]} {...rowProps} />;
  });

  const list = (
    <ul
      ref={rowsRef}
      role="listbox"
      aria-multiselectable="true"
      aria-label={i18n._({ id: 'eatWNX', message: 'Track list' })}
      className={styles.rows}
      style={{ height: tracks.length * rowHeight }}
    >
      {rows}
    </ul>
  );

  return (
    <div ref={frameRef} className={styles.frame} tabIndex={-1} data-list-frame>
      <TracksListHeader sortable={!reorderable} />
      {reorderable ? (
        <DndContext
          sensors={sensors}
          modifiers={[verticalOnly]}
          onDragStart={onDragStart}
          onDragEnd={onDragEnd}
          onDragCancel={onDragCancel}
        >
          <SortableContext items={ids} strategy={verticalListSortingStrategy}>
            {list}
          </SortableContext>
        </DndContext>
      ) : (
        list
      )}
    </div>
  );
}

type PlacedRowProps = {
  track: Track;
  index: number;
  selected: boolean;
  isPlaying: boolean;
  hasSelectedAbove: boolean;
  tabbable: boolean;
  top: number;
  rowHeight: number;
  handlers: RowHandlers;
};

function placement(top: number, rowHeight: number) {
  return { position: 'absolute', top, left: 0, width: '100%', height: rowHeight, zIndex: 1 } as const;
}

const PlainRow = memo(function PlainRow({ track, top, rowHeight, handlers, ...rest }: PlacedRowProps) {
  return (
    <TrackRow
      track={track}
      {...rest}
      draggable={false}
      simplified={false}
      showArtistInTitle={false}
      style={placement(top, rowHeight)}
      playingIndicator={<PlayingIndicator />}
      {...handlers}
    />
  );
});

function SortableRow({ track, top, rowHeight, handlers, index, ...rest }: PlacedRowProps) {
  const { attributes, listeners, setNodeRef, isDragging, over, active } = useSortable({ id: track.id });
  // nothing moves while dragging: the target row only shows a line where the dragged row would land
  let overlay = null;
  if (active && over?.id === track.id && active.id !== track.id) {
    const activeIndex = (active.data.current as { sortable?: { index: number } } | undefined)?.sortable?.index ?? 0;
    const before = index < activeIndex;
    overlay = <div className={`${styles.dropLine} ${before ? styles.dropBefore : styles.dropAfter}`} />;
  }
  return (
    <TrackRow
      track={track}
      index={index}
      {...rest}
      draggable
      simplified={false}
      showArtistInTitle={false}
      style={placement(top, rowHeight)}
      playingIndicator={<PlayingIndicator />}
      dragRef={setNodeRef}
      dragProps={{ ...attributes, ...listeners }}
      dragClassName={isDragging ? styles.dragging : undefined}
      overlay={overlay}
      {...handlers}
    />
  );
}

// ---- grouped layout -------------------------------------------------------------------------------

type GroupedListProps = {
  groups: AlbumGroup[];
  shown: Track[];
  rowHeight: number;
  showArtistInTitle: boolean;
  selection: Selection;
  currentTrackId: string | null;
  tabStopId: string | null;
  handlers: RowHandlers;
  handle: RefObject<ListHandle | null>;
};

function GroupedList({
  groups,
  shown,
  rowHeight,
  showArtistInTitle,
  selection,
  currentTrackId,
  tabStopId,
  handlers,
  handle,
}: GroupedListProps) {
  const { i18n } = useLingui();
  const frameRef = useRef<HTMLDivElement | null>(null);
  const pathname = useListPath();
  useScrollMemory(frameRef, pathname);

  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    handle.current = {
      get scrollElement() {
        return frameRef.current;
      },
      scrollToIndex(position: number) {
        const list = shownRef.current;
        const track = list[Math.min(Math.max(position, 0), list.length - 1)];
        if (!track) return;
        const frame = frameRef.current;
        if (frame) rowElement(frame, track.id)?.scrollIntoView({ block: 'nearest' });
      },
      coveredTop: () => 0,
    };
    return () => {
      handle.current = null;
    };
  }, [handle]);

  return (
    <div
      ref={frameRef}
      className={styles.frame}
      role="listbox"
      aria-label={i18n._({ id: 'eatWNX', message: 'Track list' })}
      aria-multiselectable="true"
      tabIndex={-1}
      data-list-frame
    >
      {groups.map((group) => (
        <AlbumGroupBlock
          key={group.label}
          tracksGroup={group}
          rowHeight={rowHeight}
          showArtistInTitle={showArtistInTitle}
          selectedTracks={selection}
          currentTrackId={currentTrackId}
          tabStopId={tabStopId}
          {...handlers}
        />
      ))}
    </div>
  );
}
