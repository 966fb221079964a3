import { useLingui } from '@lingui/react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useLayoutEffect, useRef, type CSSProperties } from 'react';
import { changeLibrarySort } from '../../lib/changeLibrarySort';
import type { CatalogMessage } from '../../lib/i18n';
import { configQuery } from '../../lib/queries';
import type { SortBy } from '../../types/backend';
import Icon from '../widgets/Icon';
import styles from './TracksList.module.css';
import { classNames } from '../widgets/classNames';

/** `titleWidth`: the custom property through which the column's cells are kept at least as wide as its title. */
type Column = { title: CatalogMessage | null; sortBy: SortBy | null; className: string; titleWidth: string | null };

/** The columns shared by the header and the rows of the flat list. */
export const COLUMNS: readonly Column[] = [
  { title: null, sortBy: null, className: styles.colPlaying!, titleWidth: null },
  {
    title: { id: 'MHrjPM', message: 'Title' },
    sortBy: 'Title',
    className: styles.colTitle!,
    titleWidth: '--title-width-title',
  },
  {
    title: { id: 'lkz6PL', message: 'Duration' },
    sortBy: 'Duration',
    className: styles.colDuration!,
    titleWidth: '--title-width-duration',
  },
  {
    title: { id: '0s5Sjx', message: 'Artist' },
    sortBy: 'Artist',
    className: styles.colArtist!,
    titleWidth: '--title-width-artist',
  },
  {
    title: { id: 'XWgxXq', message: 'Album' },
    sortBy: 'Album',
    className: styles.colAlbum!,
    titleWidth: '--title-width-album',
  },
  {
    title: { id: 'Mrdyk9', message: 'Genre' },
    sortBy: 'Genre',
    className: styles.colGenre!,
    titleWidth: '--title-width-genre',
  },
];

// Besides its text, a title needs its padding (4 px each side), the cell's left border and, in a
// sortable header, room for the sort chevron, kept whether or not the column is the sorted one so that
// the columns do not move when the sort changes.
const TITLE_PADDING = 8 + 1;
const CHEVRON_WIDTH = 12;

/** The width of a cell's title text as laid out, whatever the width of its box; 0 without a layout. */
function textWidth(element: Element): number {
  const range = document.createRange();
  range.selectNodeContents(element);
  return typeof range.getBoundingClientRect === 'function' ? range.getBoundingClientRect().width : 0;
}

type CellProps = { title: string; sortBy: SortBy | null; className?: string; style?: CSSProperties };

export function TracksListHeaderCell({ title, sortBy, className, style }: CellProps) {
  const queryClient = useQueryClient();
  const { data: config } = useQuery(configQuery);
  const sorted = sortBy !== null && config?.library_sort_by === sortBy;
  return (
    <button
      type="button"
      className={classNames(styles.headerCell, className)}
      style={style}
      disabled={sortBy === null}
      onClick={sortBy === null ? undefined : () => void changeLibrarySort(sortBy, queryClient)}
    >
      <span className={styles.headerTitle} data-title>
        {title}
      </span>
      {sorted && <Icon name={config?.library_sort_order === 'Asc' ? 'chevronUp' : 'chevronDown'} size={12} />}
    </button>
  );
}

export default function TracksListHeader({ sortable = true }: { sortable?: boolean }) {
  const { i18n } = useLingui();
  const headerRef = useRef<HTMLDivElement>(null);
  const titles = COLUMNS.map((column) => (column.title === null ? '' : i18n._(column.title))).join('\n');

  // No title is ever clipped, in any language: each column is held at least as wide as its title, through
  // custom properties set on the list frame, which holds the rows too, so that rows and header stay aligned.
  useLayoutEffect(() => {
    const header = headerRef.current;
    const frame = header?.parentElement;
    if (!header || !frame) return;
    const cells = header.querySelectorAll('[data-title]');
    COLUMNS.forEach((column, i) => {
      const cell = cells[i];
      if (!column.titleWidth || !cell) return;
      const width = Math.ceil(textWidth(cell)) + TITLE_PADDING + (sortable && column.sortBy ? CHEVRON_WIDTH : 0);
      frame.style.setProperty(column.titleWidth, `${width}px`);
    });
  }, [titles, sortable]);

  return (
    <div
      ref={headerRef}
      role="group"
      aria-label={i18n._({ id: 'dseaqh', message: 'Track list sorting options' })}
      className={styles.header}
      data-list-header
    >
      {COLUMNS.map((column, i) => (
        <TracksListHeaderCell
          key={i}
          title={column.title === null ? '\u00a0' : i18n._(column.title)}
          sortBy={sortable ? column.sortBy : null}
          className={column.className}
        />
      ))}
    </div>
  );
}
