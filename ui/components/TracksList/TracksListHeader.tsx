import { useLingui } from '@lingui/react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import type { CSSProperties } from 'react';
import { changeLibrarySort } from '../../lib/changeLibrarySort';
import { configQuery } from '../../lib/queries';
import type { SortBy } from '../../types/backend';
import Icon from '../widgets/Icon';
import styles from './TracksList.module.css';
import { classNames } from '../widgets/classNames';

type Column = { titleId: string | null; sortBy: SortBy | null; className: string };

/** The columns shared by the header and the rows of the flat list. */
export const COLUMNS: readonly Column[] = [
  { titleId: null, sortBy: null, className: styles.colPlaying! },
  { titleId: 'MHrjPM', sortBy: 'Title', className: styles.colTitle! },
  { titleId: 'lkz6PL', sortBy: 'Duration', className: styles.colDuration! },
  { titleId: '0s5Sjx', sortBy: 'Artist', className: styles.colArtist! },
  { titleId: 'XWgxXq', sortBy: 'Album', className: styles.colAlbum! },
  { titleId: 'Mrdyk9', sortBy: 'Genre', className: styles.colGenre! },
];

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
      <span className={styles.headerTitle}>{title}</span>
      {sorted && <Icon name={config?.library_sort_order === 'Asc' ? 'chevronUp' : 'chevronDown'} size={12} />}
    </button>
  );
}

export default function TracksListHeader({ sortable = true }: { sortable?: boolean }) {
  const { i18n } = useLingui();
  return (
    <div role="group" aria-label={i18n._('dseaqh')} className={styles.header}>
      {COLUMNS.map((column, i) => (
        <TracksListHeaderCell
          key={i}
          title={column.titleId === null ? '\u00a0' : i18n._(column.titleId)}
          sortBy={sortable ? column.sortBy : null}
          className={column.className}
        />
      ))}
    </div>
  );
}
